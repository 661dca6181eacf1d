#pragma once

#include "editor/SorvantisEditor.h"
#include "engine/SorvantisProcessor.h"
#include "prefs/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace EditorTestSupport
{
/** Every test starts from an empty settings file (the test process already
    runs with a private HOME, see TestMain.cpp). */
inline void useFreshSettings()
{
    auto& settings = getSettingsFile();
    settings.clear();
    settings.getFile().deleteFile();
}

/** What a later editor (or another plug-in module) would read from disk. */
inline std::unique_ptr<juce::PropertiesFile> readSettingsFromDisk()
{
    return std::make_unique<juce::PropertiesFile> (getSettingsOptions());
}

/** A press and release inside the button, as a mouse click delivers them. */
inline void click (juce::Button& button)
{
    const auto centre = button.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &button, &button, now, centre, now, 1, false);
    // Button keeps its mouse handlers protected; the component interface is public.
    auto& component = static_cast<juce::Component&> (button);
    component.mouseDown (event);
    component.mouseUp (event);
}

/** Records what the host hears of parameter changes, in order. */
struct HostParameterLog : public juce::AudioProcessorListener
{
    explicit HostParameterLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostParameterLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        changes.push_back ({ processor.getParameters()[index]->getName (64), newValue });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<float> valuesOf (const juce::String& name) const
    {
        std::vector<float> values;

        for (const auto& c : changes)
            if (c.first == name)
                values.push_back (c.second);

        return values;
    }

    juce::AudioProcessor& processor;
    std::vector<std::pair<juce::String, float>> changes;
};

/** A fresh settings file and a processor whose editors start no network
    request: its update check counts as started already. */
class EditorFixture : public ::testing::Test
{
protected:
    explicit EditorFixture (SorvantisProcessor::Variant variant = SorvantisProcessor::Variant::main)
        : processor (variant)
    {
    }

    void SetUp() override
    {
        useFreshSettings();
        processor.updateThreadStarted = true;
    }

    std::unique_ptr<SorvantisEditor> openEditor()
    {
        return std::make_unique<SorvantisEditor> (processor);
    }

    /** An editor with the first-run overlay already dismissed for good. */
    std::unique_ptr<SorvantisEditor> openEditorWithoutOverlay()
    {
        saveSetting (SettingsKeys::tutorialSeen, true);
        return openEditor();
    }

    float rawValue (const juce::String& parameterId) const
    {
        return processor.apvts.getRawParameterValue (parameterId)->load();
    }

    void setFromHost (const juce::String& parameterId, float normalisedValue)
    {
        processor.apvts.getParameter (parameterId)->setValueNotifyingHost (normalisedValue);
    }

    SorvantisProcessor processor;
};
} // namespace EditorTestSupport
