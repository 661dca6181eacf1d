#include "prefs/UpdateCheck.h"

#include <system_error>

#include "engine/SorvantisProcessor.h"
#include "prefs/BuildSettings.h"
#include "prefs/Settings.h"

namespace
{
constexpr int connectionTimeoutMs = 3000;

// The version file is a few lines. Anything longer is not it, and reading it
// whole would let a hostile server (or a redirect target) grow the host's
// memory without limit.
constexpr int maximumResponseBytes = 64 * 1024;

bool isCheckEnabled()
{
    // A fresh properties object reads the file as last saved, so a change made
    // in another instance's settings panel counts.
    juce::ApplicationProperties properties;
    properties.setStorageParameters (getSettingsOptions());

    auto* settings = properties.getUserSettings();
    return settings == nullptr
        || settings->getBoolValue (SettingsKeys::checkForUpdates, SettingsKeys::defaultCheckForUpdates);
}

/** Publishes the stream for the destructor to cancel, or refuses when the
    processor is already going away. */
bool publishStream (SorvantisProcessor& processor, const std::atomic<bool>& alive, juce::WebInputStream* stream)
{
    const std::lock_guard<std::mutex> lock (processor.webStreamMutex);

    if (stream != nullptr && ! alive.load())
        return false;

    processor.activeWebStream = stream;
    return true;
}

/** The body, or nothing when it is longer than a version file can be. One byte
    past the limit is read to tell the two apart, and nothing beyond it. */
juce::String readVersionFile (juce::InputStream& stream)
{
    juce::MemoryOutputStream body;
    body.writeFromInputStream (stream, maximumResponseBytes + 1);

    if (body.getDataSize() > (size_t) maximumResponseBytes)
        return {};

    return body.toString();
}
} // namespace

juce::URL getVersionFileUrl()
{
    return juce::URL ("https://" + juce::String (BuildSettings::webDomain) + "/version.txt");
}

void startUpdateCheck (SorvantisProcessor& processor, const juce::URL& versionFile)
{
    bool expected = false;

    if (! processor.updateThreadStarted.compare_exchange_strong (expected, true))
        return;

    try
    {
        processor.updateThread = std::thread ([&processor, versionFile] { runUpdateCheck (processor, versionFile); });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the check is skipped for this processor and is
        // not tried again (the started flag stays set).
    }
}

void runUpdateCheck (SorvantisProcessor& processor, const juce::URL& versionFile)
{
    const auto alive = processor.aliveFlag;

    if (! alive->load())
        return;

    // A user who turned the check off is not to contact our server at all.
    if (! isCheckEnabled())
        return;

    juce::WebInputStream stream (versionFile, false);
    stream.withConnectionTimeout (connectionTimeoutMs);

    if (! publishStream (processor, *alive, &stream))
        return;

    juce::String response;

    if (stream.connect (nullptr))
        response = readVersionFile (stream);

    publishStream (processor, *alive, nullptr);

    if (! alive->load() || response.isEmpty())
        return;

    juce::StringArray lines;
    lines.addLines (response);

    for (const auto& line : lines)
    {
        if (! line.startsWith (versionLinePrefix))
            continue;

        if (isNewerVersion (line.fromFirstOccurrenceOf (":", false, false).trim(), runningVersion))
            processor.updateAvailable.store (true);
    }
}

bool isNewerVersion (const juce::String& remote, const juce::String& local)
{
    const auto split = [] (const juce::String& version)
    {
        juce::StringArray fields;

        if (version.isNotEmpty())
            fields.addTokens (version, ".", {});

        return fields;
    };

    const auto remoteFields = split (remote);
    const auto localFields = split (local);

    for (int i = 0; i < remoteFields.size() && i < localFields.size(); ++i)
    {
        const auto a = remoteFields[i].getIntValue();
        const auto b = localFields[i].getIntValue();

        if (a != b)
            return a > b;
    }

    return remoteFields.size() > localFields.size();
}
