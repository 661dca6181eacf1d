#include "prefs/Settings.h"

juce::PropertiesFile::Options getSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Sorvantis";
    options.filenameSuffix = ".settings";
    options.folderName = {};
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

juce::PropertiesFile& getSettingsFile()
{
    // Deliberately never destroyed: it lives as long as the module, and no
    // static destructor has to run in a host that unloads us late.
    static juce::ApplicationProperties* properties = []
    {
        auto* p = new juce::ApplicationProperties();
        p->setStorageParameters (getSettingsOptions());
        return p;
    }();

    return *properties->getUserSettings();
}

void saveSetting (const juce::String& key, const juce::var& value)
{
    auto& settings = getSettingsFile();
    settings.setValue (key, value);
    settings.saveIfNeeded();
}
