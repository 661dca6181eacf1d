#pragma once

#include <juce_core/juce_core.h>

class SorvantisProcessor;

/** The running version that the published version file is compared against:
    the plug-in's own version from the build, so the two cannot drift apart. */
inline constexpr const char* runningVersion = SORVANTIS_VERSION_STRING;

/** Lines of the version file that carry our newest version start with this. */
inline constexpr const char* versionLinePrefix = "Sorvantis:";

/** https://<maker's domain>/version.txt, the domain being a build setting. */
juce::URL getVersionFileUrl();

/** Starts the background check once per processor; later calls do nothing.
    The URL is a parameter so that tests can point the check at a local server. */
void startUpdateCheck (SorvantisProcessor& processor, const juce::URL& versionFile = getVersionFileUrl());

/** The thread body: fetches the version file and sets the processor's
    updateAvailable flag when it lists a newer version. */
void runUpdateCheck (SorvantisProcessor& processor, const juce::URL& versionFile);

/** Field-by-field comparison of dotted decimal versions ("2.1.1" > "2.1.0",
    "2.1.0.1" > "2.1.0", "2.1" is not newer than "2.1.0"). */
bool isNewerVersion (const juce::String& remote, const juce::String& local);
