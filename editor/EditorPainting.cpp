// The canvas's painting: back-plate, band display, restore read-out and the
// first-run overlay under the widgets; button art layers, update badge and the
// value read-out over them. Everything is drawn in design coordinates.

#include "editor/SorvantisEditor.h"

#include "editor/BandDisplayGeometry.h"
#include "editor/EditorFonts.h"
#include "engine/Parameters.h"
#include "engine/SorvantisProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using BandDisplayGeometry::displayX;
using BandDisplayGeometry::displayY;
using BandDisplayGeometry::displayWidth;
using BandDisplayGeometry::displayHeight;
using BandDisplayGeometry::displayBaseline;
using BandDisplayGeometry::audibleLevel;
constexpr float displayRight = displayX + displayWidth;
constexpr float phaseStripHeight = 7.0f;

constexpr float minimumPeak = 1.0e-4f;
constexpr float minimumBarHeight = 0.5f;

// A restored state may put the roll-off marker anywhere. Drawing keeps it
// within one display width either side of the display (where everything is
// clipped anyway), so every coordinate handed on or turned into an integer
// stays in range.
constexpr float rolloffMarkerReach = displayWidth;

const juce::Colour missingBackplateColour (0xffd4c49a);
const juce::Colour rolloffColour (0xffff8800);

/** A whole number (already truncated or rounded) as an int. A restored state
    may carry any number, and converting one beyond the int range is
    undefined: such a number is held at the end of the range, and NaN reads 0. */
int clampedToInt (double wholeNumber) noexcept
{
    if (std::isnan (wholeNumber))
        return 0;

    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                               (double) std::numeric_limits<int>::max(),
                               wholeNumber);
}

float valueAt (const std::vector<float>& values, int index)
{
    return index >= 0 && index < (int) values.size() ? values[(size_t) index] : 0.0f;
}

float maximumOver (const std::vector<float>& values, int first, int last)
{
    auto result = 0.0f;

    for (int i = first; i < last && i < (int) values.size(); ++i)
        result = juce::jmax (result, values[(size_t) i]);

    return result;
}

void drawOverDesignArea (juce::Graphics& g, const juce::Image& picture)
{
    g.drawImage (picture, 0, 0, SorvantisEditor::designWidth, SorvantisEditor::designHeight,
                 0, 0, picture.getWidth(), picture.getHeight(), false);
}

/** The smallest rectangle of pixels that holds every pixel of an ARGB image
    that is not fully transparent; empty for a fully transparent image. */
juce::Rectangle<int> nonTransparentBounds (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int left = pixels.width, right = 0, top = pixels.height, bottom = 0;

    for (int y = 0; y < pixels.height; ++y)
    {
        for (int x = 0; x < pixels.width; ++x)
        {
            if (pixels.getPixelPointer (x, y)[juce::PixelARGB::indexA] == 0)
                continue;

            left = juce::jmin (left, x);
            right = juce::jmax (right, x + 1);
            top = juce::jmin (top, y);
            bottom = juce::jmax (bottom, y + 1);
        }
    }

    return left < right ? juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom)
                        : juce::Rectangle<int>();
}

void drawBar (juce::Graphics& g, float x, float width, float height, juce::Colour top, juce::Colour bottom)
{
    if (height < minimumBarHeight)
        return;

    // Each gradient spans its own bar, so every bar shows its full colour range.
    g.setGradientFill (juce::ColourGradient (top, x, displayBaseline - height, bottom, x, displayBaseline, false));
    g.fillRect (juce::Rectangle<float> (x, displayBaseline - height, width, height));
}
} // namespace

void FullFrameLayer::draw (juce::Graphics& g, const juce::Image& picture)
{
    if (! picture.isValid())
        return;

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (picture != source || scale != pixelScale)
    {
        source = picture;
        pixelScale = scale;

        // Drawn exactly as the full-size picture would be drawn here, into an
        // image of the design area's pixel size.
        const auto width = juce::roundToInt ((float) SorvantisEditor::designWidth * scale);
        const auto height = juce::roundToInt ((float) SorvantisEditor::designHeight * scale);
        resampled = juce::Image (juce::Image::ARGB, juce::jmax (width, 1), juce::jmax (height, 1), true);

        juce::Graphics resampler (resampled);
        resampler.addTransform (juce::AffineTransform::scale (scale));
        resampler.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        drawOverDesignArea (resampler, picture);

        // One design unit of margin keeps the rounding of the clip's edges
        // off the picture's visible pixels.
        const auto visiblePixels = nonTransparentBounds (resampled);
        visibleArea = visiblePixels.isEmpty() ? juce::Rectangle<int>()
                                              : (visiblePixels.toFloat() / scale).getSmallestIntegerContainer().expanded (1);
    }

    if (visibleArea.isEmpty())
        return;

    // Stretched back over the design area the copy meets the context's pixels
    // one to one, so the renderer copies its pixels instead of resampling.
    juce::Graphics::ScopedSaveState keepClip (g);
    g.reduceClipRegion (visibleArea);
    drawOverDesignArea (g, resampled);
}

void SorvantisEditor::paintInterface (juce::Graphics& g)
{
    if (backplateImage.isValid())
        backplateLayer.draw (g, backplateImage);
    else
        g.fillAll (missingBackplateColour);

    const auto n = (int) sumLevelSnapshot.size();

    if (n > 0)
    {
        const auto bandStartHz = processorRef.bandStartHz;
        const auto bandStepHz = processorRef.bandStepHz;
        const auto centreHz = [&] (int i) { return bandStartHz + (float) i * bandStepHz; };

        // The displayed bands run from the first at or above Target Start to
        // the last at or below Target End.
        int a = 0;

        while (a < n && centreHz (a) < targetStartHz)
            ++a;

        if (a == n)
            a = 0;

        int last = a;

        while (last < n && centreHz (last) <= targetEndHz)
            ++last;

        const auto bw = displayWidth / (float) juce::jmax (last - a, 1);
        const auto slotX = [&] (int i) { return (float) (i - a) * bw + displayX; };

        auto peak = juce::jmax (maximumOver (inputLevelSnapshot, a, last),
                                maximumOver (sidechainLevelSnapshot, a, last),
                                maximumOver (sumLevelSnapshot, a, last),
                                minimumPeak);

        // The summing display scales to the loudest priority as well.
        if (processorRef.isSumming())
            for (const auto& levels : priorityLevelSnapshots)
                peak = juce::jmax (peak, maximumOver (levels, a, last));

        const auto heightOf = [peak] (float level)
        {
            // A level that has no place on the scale (NaN, or infinity over an
            // infinite peak) draws nothing.
            const auto height = level / peak * displayHeight;
            return std::isnan (height) ? 0.0f : juce::jlimit (0.0f, displayHeight, height);
        };

        g.saveState();
        g.reduceClipRegion (juce::Rectangle<int> ((int) displayX, (int) displayY, (int) displayWidth, (int) displayHeight));

        if (a < last)
        {
            for (int i = a; i < last; ++i)
            {
                const auto x = slotX (i);

                // The summing display shows one level tick per priority in
                // place of the input, sidechain and fill bars.
                if (processorRef.isSumming())
                {
                    paintPriorityTicks (g, i, x, bw, peak);
                }
                else
                {
                    drawBar (g, x, bw * 0.32f, heightOf (valueAt (inputLevelSnapshot, i)),
                             juce::Colour (0xff4488ff), juce::Colour (0xff0a1a33));
                    drawBar (g, x + bw * 0.33f, bw * 0.32f, heightOf (valueAt (sidechainLevelSnapshot, i)),
                             juce::Colour (0xff44dd66), juce::Colour (0xff0a2010));
                    drawBar (g, x + bw * 0.66f, bw * 0.33f, heightOf (valueAt (fillLevelSnapshot, i)),
                             juce::Colour (0xffff4444), juce::Colour (0xff330808));
                }

                g.setColour (juce::Colours::white.withAlpha (0.7f));
                g.drawHorizontalLine ((int) (displayBaseline - heightOf (valueAt (sumLevelSnapshot, i))), x, x + bw - 1.0f);
            }

            // Phase agreement: green in phase, red in opposite phase, empty when silent.
            for (int i = a; i < last && i < (int) phaseDifferenceSnapshot.size(); ++i)
            {
                const bool audible = valueAt (inputLevelSnapshot, i) > audibleLevel
                                     || valueAt (sidechainLevelSnapshot, i) > audibleLevel;

                if (! audible)
                    continue;

                const auto difference = phaseDifferenceSnapshot[(size_t) i];
                g.setColour (juce::Colour::fromHSV ((1.0f - std::abs (difference)) * 0.33f, 0.85f, 0.9f, 0.75f));
                g.fillRect (juce::Rectangle<float> (slotX (i), displayY, bw, phaseStripHeight));
            }
        }

        if (! rolloffWeightSnapshot.empty())
        {
            const auto rolloffHz = processorRef.rolloffFreq.load();
            const auto rolloffInRange = rolloffHz < processorRef.bandEndHz;
            const auto markerAt = (rolloffHz - targetStartHz) / juce::jmax (targetEndHz - targetStartHz, 1.0f)
                                      * displayWidth + displayX;
            const auto markerX = juce::jlimit (displayX - rolloffMarkerReach, displayRight + rolloffMarkerReach,
                                               markerAt);

            if (rolloffInRange)
            {
                g.setColour (rolloffColour.withAlpha (0.08f));
                g.fillRect (juce::Rectangle<float> (markerX, displayY, displayRight - markerX, displayHeight));
            }

            juce::Path curve;

            for (int i = a; i < last && i < (int) rolloffWeightSnapshot.size(); ++i)
            {
                const juce::Point<float> point (slotX (i) + bw * 0.5f,
                                                (1.0f - rolloffWeightSnapshot[(size_t) i]) * displayHeight + displayY);

                if (i == a)
                    curve.startNewSubPath (point);
                else
                    curve.lineTo (point);
            }

            g.setColour (rolloffColour.withAlpha (0.85f));
            g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

            if (rolloffInRange)
            {
                const auto wholeHz = clampedToInt (std::trunc ((double) rolloffHz));
                const auto slopeTimesSix = processorRef.rolloffSlope.load() * 6.0f;
                const auto slopeDbPerOctave = clampedToInt (std::round ((double) slopeTimesSix));

                g.setColour (rolloffColour);
                g.drawVerticalLine ((int) markerX, displayY, displayBaseline);
                g.setFont (EditorFonts::impact (11.0f));
                g.drawText (juce::String (wholeHz) + "Hz  -" + juce::String (slopeDbPerOctave) + "dB/oct",
                            (int) markerX + 3, 90, 110, 12, juce::Justification::left, true);
            }
        }

        const auto filled = processorRef.filledBandSamples.load();
        const auto total = processorRef.totalBandSamples.load();
        const auto restorePercent = total >= 1 ? (float) filled * 100.0f / (float) total : 0.0f;

        g.setFont (EditorFonts::impact (13.0f));
        g.setColour (restorePercent > 0.0f ? juce::Colour (0xffffff00) : juce::Colour (0xff666666));
        g.drawText ("restore: " + juce::String (restorePercent, 1) + "%", 727, 92, 76, 14,
                    juce::Justification::right, true);

        g.restoreState();
    }

    // Drawn also before the processor has published any bands, so a first
    // start before playback still shows what the two buttons are about.
    if (tutorialVisible)
        paintTutorialOverlay (g);
}

void SorvantisEditor::paintTutorialOverlay (juce::Graphics& g)
{
    const juce::Colour ink (0xff2a1408);
    const juce::Colour frame (0xff4a2a18);
    const juce::Rectangle<float> panel (52.0f, 60.0f, 740.0f, 400.0f);
    constexpr float corner = 14.0f;

    g.setColour (juce::Colours::black.withAlpha (0.72f));
    g.fillAll();

    g.setColour (juce::Colour (0xfff5ede0));
    g.fillRoundedRectangle (panel, corner);
    g.setColour (frame);
    g.drawRoundedRectangle (panel, corner, 2.5f);

    g.setFont (EditorFonts::impact (28.0f));
    g.setColour (ink);
    g.drawText ("Getting Started with Sorvantis", 72, 78, 700, 36, juce::Justification::centred, true);

    g.setColour (frame.withAlpha (0.3f));
    g.drawHorizontalLine (122, 68.0f, 776.0f);

    static const char* const lines[] = {
        "1.  Place Sorvantis on your kick (or bass) track.",
        "2.  Route the other source to the SIDECHAIN input.",
        "3.  Leave the sidechain track routed normally to your master. Do not silence it.",
        "4.  Use INPUT / SC to set which source leads phase decisions.",
        "5.  Sorvantis outputs only the fill signal. The sum at master is corrected.",
    };

    g.setFont (EditorFonts::impact (24.0f));
    g.setColour (ink);

    for (int i = 0; i < (int) std::size (lines); ++i)
        g.drawText (lines[i], 80, 136 + 38 * i, 684, 34, juce::Justification::centredLeft, true);
}

void SorvantisEditor::paintOverlays (juce::Graphics& g)
{
    if (tutorialVisible)
        return;

    buttonTextLayer.draw (g, buttonTextImage);

    // The summing back-plate has no leader or mode control to light.
    if (! processorRef.isSumming())
    {
        if (inputButton.getToggleState())
            leaderLayer.draw (g, inputSelectedImage);
        else if (scButton.getToggleState())
            leaderLayer.draw (g, scSelectedImage);

        if (priorityButton.getToggleState())
            modeLayer.draw (g, prioritySelectedImage);
        else if (greaterButton.getToggleState())
            modeLayer.draw (g, greaterSelectedImage);
        else if (waveButton.getToggleState())
            modeLayer.draw (g, waveSelectedImage);
    }

    if (processorRef.updateAvailable.load())
        updateBadgeLayer.draw (g, updateBadgeImage);

    paintValueReadout (g);
}

std::vector<ValueReadoutEntry> SorvantisEditor::makeValueReadoutEntries()
{
    std::vector<ValueReadoutEntry> entries {
        { &hpfKnob, ParamIDs::hpf, {} },
        { &sweepKnob, ParamIDs::sweep, {} },
        { &thresholdKnob, ParamIDs::threshold, {} },
        { &moreKnob, ParamIDs::more, {} },
        { &saturationKnob, ParamIDs::saturation, {} },
        { &tightenKnob, ParamIDs::tighten, {} },
        { &tightenWindowKnob, ParamIDs::tightenWindow, {} },
        { &outputKnob, ParamIDs::output, {} },
        { &dryWetKnob, ParamIDs::dryWet, {} },
    };

    // After the main knobs, so a main knob wins over a trim knob.
    if (processorRef.isSumming())
        addTrimReadoutEntries (entries);
    else
        entries.push_back ({ &scTrimKnob, ParamIDs::scTrim, {} });

    return entries;
}

juce::String SorvantisEditor::valueReadoutText()
{
    const auto& entries = valueReadoutEntries;

    // A knob being dragged keeps the read-out while the pointer passes over others.
    auto chosen = std::find_if (entries.begin(), entries.end(),
                                [] (const ValueReadoutEntry& e) { return e.slider->isMouseButtonDown (true); });

    if (chosen == entries.end())
        chosen = std::find_if (entries.begin(), entries.end(),
                               [] (const ValueReadoutEntry& e) { return e.slider->isMouseOver (true); });

    if (chosen == entries.end())
        return {};

    auto* parameter = processorRef.apvts.getParameter (chosen->parameterId);

    if (parameter == nullptr)
        return {};

    juce::String text;

    if (chosen->prefix.isNotEmpty())
        text << chosen->prefix << "  ";

    text << parameter->getCurrentValueAsText();

    if (parameter->getLabel().isNotEmpty())
        text << " " << parameter->getLabel();

    return text;
}

void SorvantisEditor::paintValueReadout (juce::Graphics& g)
{
    const auto text = valueReadoutText();

    if (text.isEmpty())
        return;

    g.setColour (juce::Colours::black);
    g.setFont (EditorFonts::impact (24.0f));
    g.drawText (text, 685, 20, 126, 52, juce::Justification::centred, false);
}
