#include "prefs/Settings.h"

#include <gtest/gtest.h>

namespace
{
/** A separate reader, as another module or a later session would open the file. */
std::unique_ptr<juce::PropertiesFile> openFreshReader()
{
    return std::make_unique<juce::PropertiesFile> (getSettingsOptions());
}
} // namespace

TEST (SettingsFile, LivesInAPerUserFolderNamedAfterTheApplication)
{
    const auto file = getSettingsOptions().getDefaultFile();
    EXPECT_EQ (file.getFileName(), "Sorvantis.settings");
    EXPECT_TRUE (file.isAChildOf (juce::File ("~")));
}

TEST (SettingsFile, MissingKeysReadAsTheirDefaults)
{
    auto reader = openFreshReader();
    reader->clear(); // the test process starts with an empty home, but be sure

    EXPECT_EQ (reader->getBoolValue (SettingsKeys::checkForUpdates, SettingsKeys::defaultCheckForUpdates), true);
    EXPECT_EQ (reader->getIntValue (SettingsKeys::refreshRate, SettingsKeys::defaultRefreshRate), 48);
    EXPECT_EQ (reader->getDoubleValue (SettingsKeys::uiScale, SettingsKeys::defaultUiScale), 1.0);
    EXPECT_EQ (reader->getBoolValue (SettingsKeys::tutorialSeen, SettingsKeys::defaultTutorialSeen), false);
}

TEST (SettingsFile, AWriteIsOnDiskAtOnceAndSharedWithinTheModule)
{
    saveSetting (SettingsKeys::refreshRate, 30);
    saveSetting (SettingsKeys::uiScale, 1.5);

    // The same module's object answers at once...
    EXPECT_EQ (getSettingsFile().getIntValue (SettingsKeys::refreshRate, 48), 30);
    EXPECT_EQ (&getSettingsFile(), &getSettingsFile());

    // ...and a reader created afterwards finds the values in the saved file.
    auto reader = openFreshReader();
    EXPECT_EQ (reader->getIntValue (SettingsKeys::refreshRate, 48), 30);
    EXPECT_EQ (reader->getDoubleValue (SettingsKeys::uiScale, 1.0), 1.5);

    saveSetting (SettingsKeys::refreshRate, SettingsKeys::defaultRefreshRate);
    saveSetting (SettingsKeys::uiScale, SettingsKeys::defaultUiScale);
}
