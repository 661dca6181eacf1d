#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Keys and defaults of the per-user settings file that the main and summing
    plug-ins share. */
namespace SettingsKeys
{
inline constexpr const char* checkForUpdates = "checkForUpdates";
inline constexpr const char* refreshRate = "refreshRate";
inline constexpr const char* uiScale = "uiScale";
inline constexpr const char* tutorialSeen = "tutorialSeen";

inline constexpr bool defaultCheckForUpdates = true;
inline constexpr int defaultRefreshRate = 48; // Hz
inline constexpr double defaultUiScale = 1.0;
inline constexpr bool defaultTutorialSeen = false;
} // namespace SettingsKeys

/** Where and how the settings file is stored; the same wherever it is opened. */
juce::PropertiesFile::Options getSettingsOptions();

/** The editor side's settings, one object per loaded module, created on first
    use and kept until the module is unloaded. Message thread only. */
juce::PropertiesFile& getSettingsFile();

/** Stores a value and writes the file at once, so the change is on disk before
    the caller returns. */
void saveSetting (const juce::String& key, const juce::var& value);
