#pragma once

#include "editor/SorvantisEditor.h"
#include "engine/SorvantisProcessor.h"
#include "prefs/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace EditorTestSupport
{
/** Every test starts from an empty settings file (the test process already
    runs with a private HOME, see TestProgram.cpp). */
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

//==============================================================================
// Loose classes of colour for pixels of a painted window, so that a test
// survives anti-aliased edges and the shading of the art.
inline bool isDark (juce::Colour c) { return c.getRed() < 40 && c.getGreen() < 40 && c.getBlue() < 40; }
inline bool isBlue (juce::Colour c) { return c.getBlue() > c.getRed() + 30 && c.getBlue() > c.getGreen() + 10; }
inline bool isGreen (juce::Colour c) { return c.getGreen() > c.getRed() + 30 && c.getGreen() > c.getBlue() + 30; }
inline bool isRed (juce::Colour c) { return c.getRed() > c.getGreen() + 40 && c.getRed() > c.getBlue() + 20; }
inline bool isYellow (juce::Colour c) { return c.getRed() > 180 && c.getGreen() > 180 && c.getBlue() < 100; }

inline bool isGrey (juce::Colour c)
{
    return c.getRed() > 70 && std::abs (c.getRed() - c.getGreen()) < 8 && std::abs (c.getRed() - c.getBlue()) < 8;
}

/** Whether any pixel inside the area passes the test. */
inline bool anyPixel (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                return true;

    return false;
}

/** Keeps a picture of the window as editor-snapshots/<name>.png beside the
    test program, for a person to look at; nothing compares it. */
inline void writeSnapshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory()
                            .getChildFile ("editor-snapshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();

    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (stream.openedOk() && png.writeImageToStream (image, stream)) << file.getFullPathName();
}

//==============================================================================
/** A screen window that exists only in memory, so that pointer events can be
    delivered through a peer as the windowing system would deliver them. */
class InMemoryPeer : public juce::ComponentPeer
{
public:
    InMemoryPeer (juce::Component& c, int windowStyle) : juce::ComponentPeer (c, windowStyle) {}

    using juce::ComponentPeer::localToGlobal;
    using juce::ComponentPeer::globalToLocal;

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return true; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>&) override { ++repaintRequests; }
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

    juce::Rectangle<int> bounds;
    int repaintRequests = 0;
};

/** A desktop window on an InMemoryPeer that shows one component at its own
    size, at 0, 0, and hands it pointer events. It never moves the pointer of
    the shared (virtual) screen itself. */
struct InMemoryDesktopWindow : public juce::Component
{
    juce::ComponentPeer* createNewPeer (int windowStyle, void*) override { return new InMemoryPeer (*this, windowStyle); }

    /** Puts the content on the desktop; the peer is null if that failed. */
    InMemoryPeer* show (juce::Component& content)
    {
        setBounds (content.getLocalBounds());
        addAndMakeVisible (content);
        addToDesktop (0);
        setVisible (true);
        return dynamic_cast<InMemoryPeer*> (getPeer());
    }

    /** A move, press, drag or release at a point of the window, 20 ms after
        the previous event so that no two events share a time stamp. */
    void pointerAt (juce::Point<float> position, bool buttonDown)
    {
        const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        time += 20;
        getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                     juce::MouseInputSource::defaultPressure, 0.0f, time);
    }

    juce::int64 time = juce::Time::currentTimeMillis();
};

//==============================================================================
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
