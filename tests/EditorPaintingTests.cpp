/*
 * Checks what the editor paints by setting the processor's published meter vectors and host
 * parameters directly, painting, and testing sample pixels by colour class or by comparing whole
 * pictures. The EditorPainting fixture gives each test the same steps: showBands20To60Hz fixes the
 * band window, publishMeters fills every meter vector with a known pattern, and paint runs the
 * editor's timer once before taking a snapshot, so whatever the timer copies from the processor
 * (such as sumLevelSnapshot) is current. Parameterised suites repeat one check over extreme
 * roll-off values, mismatched vector lengths, mode segments and interface sizes. ValueReadout is
 * the only fixture that shows the editor in a window and moves the pointer.
 */
#include "tests/EditorTestSupport.h"

#include "engine/Parameters.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace EditorTestSupport;

namespace
{
// Every meter vector in these tests has this many entries, and index b stands for 20 + b Hz, so
// band 10 is 30 Hz and band 20 is 40 Hz; the roll-off weights below are built on the same mapping.
constexpr int numBands = 141; // 20 to 160 Hz, 1 Hz apart

class EditorPainting : public EditorFixture
{
protected:
    /** Slot geometry of the band display for Target Start 20 Hz and Target End 60 Hz. */
    static constexpr float slotWidth = 769.0f / 41.0f;
    // The window from 20 to 60 Hz holds 41 one-hertz bands across 769 pixels that start at x 38,
    // so each slot is about 18.76 px wide; band 10 starts at 38 + 187.6, truncated to 225, band 20
    // at 413 and band 30 at 600.
    static int slotX (int band) { return (int) (38.0f + (float) band * slotWidth); }

    // Target Start and Target End are driven through host parameters, so the editor reads them the
    // same way it reads automation; the normalised values map to the frequencies in the comments.
    void showBands20To60Hz()
    {
        setFromHost (ParamIDs::hpf, 0.0f);   // 20 Hz
        setFromHost (ParamIDs::sweep, 0.0f); // 60 Hz
    }

    /** Meter values as the engine publishes them: band 10 (30 Hz) carries a
        loud input, a sidechain at half its level and a large fill; band 20 an
        input in anti-phase with the sidechain. */
    void publishMeters()
    {
        auto& p = processor;

        // Reassigning all five vectors at once gives them the same length as numBands and clears
        // any earlier values, so only the two bands set below carry a signal.
        for (auto* v : { &p.inputBandLevels, &p.sidechainBandLevels, &p.sumBandLevels,
                         &p.fillBandLevels, &p.bandPhaseDifferences })
            v->assign (numBands, 0.0f);

        // A weight of 1 on every band means no roll-off shading until a test lowers some weights.
        p.bandRolloffWeights.assign (numBands, 1.0f);

        p.inputBandLevels[10] = 1.0f;
        p.sidechainBandLevels[10] = 0.5f;
        p.sumBandLevels[10] = 0.5f;
        p.fillBandLevels[10] = 2.0f; // above the peak: fill does not set it
        p.bandPhaseDifferences[10] = 0.0f;

        p.inputBandLevels[20] = 0.3f;
        p.sidechainBandLevels[20] = 0.3f;
        p.bandPhaseDifferences[20] = 1.0f;

        // 3 of 8 samples filled makes 37.5%, the restore figure the meters test expects in yellow.
        p.filledBandSamples = 3;
        p.totalBandSamples = 8;
        p.bandsPrepared = true;
    }

    juce::Image paint (SorvantisEditor& editor)
    {
        // Calling the timer by hand stands in for the editor's own ticks, so the picture does not
        // depend on timing.
        editor.timerCallback();
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }

    /** The band window painted by the back-plate alone (no bars, no strip). */
    static void expectEmptyBandWindow (const juce::Image& image)
    {
        // Three points spread across the band window, left, upper middle and lower right, each
        // expected to show only the dark back-plate.
        for (const auto point : { juce::Point<int> (60, 200), juce::Point<int> (400, 91), juce::Point<int> (780, 280) })
            EXPECT_TRUE (isDark (image.getPixelAt (point.x, point.y))) << point.toString();

        // The area where the restore read-out is drawn in yellow; with no meters it must hold no
        // yellow pixel.
        EXPECT_FALSE (anyPixel (image, { 727, 92, 76, 14 }, isYellow));
    }
};
} // namespace

TEST_F (EditorPainting, AnUnpreparedProcessorShowsOnlyTheBackplate)
{
    auto editor = openEditorWithoutOverlay();
    const auto image = paint (*editor);

    // Before prepareToPlay the editor takes no sum levels at all, so the snapshot stays empty
    // rather than zero-filled.
    EXPECT_TRUE (editor->sumLevelSnapshot.empty());
    EXPECT_EQ (image.getWidth(), 845);
    expectEmptyBandWindow (image);
    writeSnapshot (image, "unprepared");
}

TEST_F (EditorPainting, ProcessedAudioFillsTheDisplay)
{
    // A 40 Hz input against the same tone in anti-phase on the sidechain.
    auto layout = processor.getBusesLayout();
    // Turning on the stereo sidechain bus gives the processor four channels: 0 and 1 are the main
    // input and 2 and 3 the sidechain.
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;

    // 40 blocks of 512 samples is 20480 samples, about 0.43 s at 48 kHz, or roughly 17 cycles of
    // the 40 Hz tone.
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            // The phase uses the absolute sample index block * 512 + i, so the sine continues
            // without a jump from one block to the next.
            const auto phase = juce::MathConstants<float>::twoPi * 40.0f * (float) (block * 512 + i) / 48000.0f;
            buffer.setSample (0, i, 0.5f * std::sin (phase));
            buffer.setSample (1, i, 0.5f * std::sin (phase));
            // The sidechain carries the same tone negated, which puts it in anti-phase with the
            // input.
            buffer.setSample (2, i, -0.5f * std::sin (phase));
            buffer.setSample (3, i, -0.5f * std::sin (phase));
        }

        processor.processBlock (buffer, midi);
    }

    auto editor = openEditorWithoutOverlay();
    const auto image = paint (*editor);
    writeSnapshot (image, "processed-audio");

    // After real processing the editor's copy of the sum levels has one entry per band.
    EXPECT_EQ (editor->sumLevelSnapshot.size(), (size_t) numBands);
    EXPECT_TRUE (anyPixel (image, { 38, 100, 769, 196 }, isBlue)) << "input bars";
    EXPECT_TRUE (anyPixel (image, { 38, 100, 769, 196 }, isGreen)) << "sidechain bars";
}

TEST_F (EditorPainting, MeterDataDrawsBarsStripAndRestoreReadout)
{
    showBands20To60Hz();
    publishMeters();
    auto editor = openEditorWithoutOverlay();
    const auto image = paint (*editor);
    writeSnapshot (image, "meters");

    // For band 10 this is x 225; within its slot the input bar is probed at +3, the sidechain bar
    // at +9 and the fill bar at +15.
    const auto x = slotX (10);
    EXPECT_TRUE (isBlue (image.getPixelAt (x + 3, 250))) << "input bar at full height";
    EXPECT_TRUE (isBlue (image.getPixelAt (x + 3, 100)));
    EXPECT_TRUE (isGreen (image.getPixelAt (x + 9, 260))) << "sidechain bar at half height";
    EXPECT_TRUE (isDark (image.getPixelAt (x + 9, 150))) << "nothing above the sidechain bar";
    // Band 10's fill of 2.0 exceeds the peak, yet the bar is still expected at full height near
    // the top.
    EXPECT_TRUE (isRed (image.getPixelAt (x + 15, 110))) << "fill above the peak is drawn at full height";

    const auto sumLine = image.getPixelAt (x + 10, 192);
    EXPECT_GT (sumLine.getBrightness(), 0.6f) << "sum line at half height";

    // Row 91 is the phase strip: band 10 has a phase difference of 0 and shows green, band 20 has
    // 1.0 and shows red.
    EXPECT_TRUE (isGreen (image.getPixelAt (x + 9, 91))) << "in-phase band";
    EXPECT_TRUE (isRed (image.getPixelAt (slotX (20) + 9, 91))) << "anti-phase band";
    EXPECT_TRUE (isDark (image.getPixelAt (slotX (30) + 9, 91))) << "silent band leaves the strip empty";

    EXPECT_TRUE (anyPixel (image, { 727, 92, 76, 14 }, isYellow)) << "restore: 37.5% in yellow";
}

TEST_F (EditorPainting, BandsOutsideTheTargetWindowAreNotShown)
{
    publishMeters();
    // With Target Start at 100 Hz above Target End at 60 Hz no band lies inside the window, so the
    // bar area must stay free of blue and green.
    setFromHost (ParamIDs::hpf, 1.0f);   // Target Start 100 Hz
    setFromHost (ParamIDs::sweep, 0.0f); // Target End 60 Hz: an empty window
    auto editor = openEditorWithoutOverlay();
    const auto image = paint (*editor);

    EXPECT_FALSE (anyPixel (image, { 38, 88, 769, 208 }, isBlue));
    EXPECT_FALSE (anyPixel (image, { 38, 88, 769, 208 }, isGreen));
    EXPECT_TRUE (anyPixel (image, { 727, 92, 76, 14 }, isYellow)) << "the restore read-out still shows";
}

TEST_F (EditorPainting, RolloffShadesRightOfItsMarker)
{
    showBands20To60Hz();
    publishMeters();
    processor.rolloffFreq = 40.0f;
    processor.rolloffSlope = 2.0f;

    // Bands above 40 Hz get the weight (40 / f) squared, matching the corner and slope set above;
    // for b = 21 (41 Hz) that is (40 / 41)^2, about 0.95.
    for (int b = 21; b < numBands; ++b)
        processor.bandRolloffWeights[(size_t) b] = std::pow (40.0f / (20.0f + (float) b), 2.0f);

    auto editor = openEditorWithoutOverlay();
    const auto shaded = paint (*editor);
    writeSnapshot (shaded, "rolloff-40Hz");

    // The same editor is painted again with the corner moved to 10 kHz, far right of the 60 Hz
    // window, giving an unshaded picture to compare against.
    processor.rolloffFreq = 10000.0f;
    const auto unshaded = paint (*editor);

    // Marker at (40 - 20) / (60 - 20) x 769 + 38 = 422.5.
    const auto marker = shaded.getPixelAt (422, 200);
    EXPECT_GT (marker.getRed(), 200);
    EXPECT_GT (marker.getRed(), marker.getBlue() + 100);
    // x 600 is band 30 (50 Hz), right of the marker, where the shaded picture must be redder; x
    // 300 lies left of it and must not change.
    EXPECT_GT (shaded.getPixelAt (600, 280).getRed(), unshaded.getPixelAt (600, 280).getRed());
    EXPECT_EQ (shaded.getPixelAt (300, 280), unshaded.getPixelAt (300, 280)) << "nothing left of the marker";
    EXPECT_TRUE (isDark (unshaded.getPixelAt (422, 200))) << "a full roll-off draws no marker";
}

namespace
{
/** How many pixels of two pictures of the same size differ inside an area. */
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // Both pictures are read over the same area, so it must lie inside each of them.
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return count;
}

struct ExtremeRollOff
{
    const char* name;
    float frequencyHz, slope;
};

// Lets GoogleTest print the case by its name in failure messages instead of dumping the struct's
// bytes.
void PrintTo (const ExtremeRollOff& c, std::ostream* os) { *os << c.name; }
} // namespace

class ExtremeRollOffMarker : public EditorPainting, public ::testing::WithParamInterface<ExtremeRollOff>
{
};

TEST_P (ExtremeRollOffMarker, ShadesTheWholeDisplayLikeACornerJustBelowIt)
{
    showBands20To60Hz();
    publishMeters();
    auto editor = openEditorWithoutOverlay();

    // A corner of 0 Hz puts the marker left of the display: all of it is shaded.
    processor.rolloffFreq = 0.0f;
    processor.rolloffSlope = 2.0f;
    const auto reference = paint (*editor);

    processor.rolloffFreq = GetParam().frequencyHz;
    processor.rolloffSlope = GetParam().slope;
    const auto extreme = paint (*editor);

    // Every pixel must match the reference, so an extreme or non-finite corner or slope has to
    // fall back to the off-screen-left case.
    EXPECT_EQ (differingPixels (extreme, reference, extreme.getBounds()), 0);
    EXPECT_TRUE (isDark (extreme.getPixelAt (38, 200))) << "no marker at the display's left edge";
}

// Each case's name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P (
    EditorPainting, ExtremeRollOffMarker,
    ::testing::Values (ExtremeRollOff { "HugeNegativeCorner", -1.0e30f, 2.0f },
                       ExtremeRollOff { "InfiniteNegativeCorner", -std::numeric_limits<float>::infinity(), 2.0f },
                       ExtremeRollOff { "HugeSlope", -1.0e30f, 1.0e30f },
                       ExtremeRollOff { "NaNSlope", -3.0e38f, std::numeric_limits<float>::quiet_NaN() }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (EditorPainting, ANonsensicalSlopeChangesOnlyTheCaptionText)
{
    showBands20To60Hz();
    publishMeters();
    auto editor = openEditorWithoutOverlay();
    // With the corner at 40 Hz the marker lies at x 422.5, and the caption beside it starts at x
    // 425.
    processor.rolloffFreq = 40.0f; // marker at 422.5, caption from 425

    processor.rolloffSlope = 2.0f;
    const auto ordinary = paint (*editor);

    // The caption box covers x 425 to 535 and y 90 to 102.
    const juce::Rectangle<int> caption (425, 90, 110, 12);
    const auto outsideTheCaption = [&] (const juce::Image& image)
    {
        int count = 0;
        // Top band, bottom band, and the parts of the caption's row left and right of it together
        // cover the whole 845 by 540 picture except the caption box.
        for (const auto& area : { juce::Rectangle<int> (0, 0, 845, 90), juce::Rectangle<int> (0, 102, 845, 438),
                                  juce::Rectangle<int> (0, 90, 425, 12), juce::Rectangle<int> (535, 90, 310, 12) })
            count += differingPixels (image, ordinary, area);
        return count;
    };

    // Huge, negative, infinite and NaN slopes may change the caption's number but nothing else in
    // the picture.
    for (const float slope : { 1.0e30f, -1.0e30f, std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN() })
    {
        processor.rolloffSlope = slope;
        const auto image = paint (*editor);
        EXPECT_EQ (outsideTheCaption (image), 0) << slope;
        EXPECT_GT (differingPixels (image, ordinary, caption), 0) << slope << ": the caption shows another number";
    }
}

TEST_F (EditorPainting, ALevelWithoutAPlaceOnTheScaleDrawsNothingForItsBand)
{
    showBands20To60Hz();
    publishMeters();
    auto editor = openEditorWithoutOverlay();
    processor.inputBandLevels[15] = 0.0f;
    processor.sumBandLevels[15] = 0.0f;
    const auto silent = paint (*editor);

    // A NaN level has no place on the scale; the band must then look exactly like one at level 0.
    processor.inputBandLevels[15] = std::numeric_limits<float>::quiet_NaN();
    processor.sumBandLevels[15] = std::numeric_limits<float>::quiet_NaN();
    const auto unplaceable = paint (*editor);

    EXPECT_EQ (differingPixels (unplaceable, silent, unplaceable.getBounds()), 0);
}

//==============================================================================
struct OddSizes
{
    // Length given to each meter vector, followed by the normalised Target Start and Target End
    // for the case.
    size_t sum, input, sidechain, fill, phase, rolloff;
    float targetStartNormalised, targetEndNormalised;
};

class MismatchedMeterVectors : public EditorPainting,
                               public ::testing::WithParamInterface<OddSizes>
{
};

TEST_P (MismatchedMeterVectors, PaintWithoutReadingPastAnyEnd)
{
    const auto c = GetParam();
    processor.sumBandLevels.assign (c.sum, 0.4f);
    processor.inputBandLevels.assign (c.input, 0.8f);
    processor.sidechainBandLevels.assign (c.sidechain, 0.6f);
    processor.fillBandLevels.assign (c.fill, 0.2f);
    processor.bandPhaseDifferences.assign (c.phase, -0.5f);
    processor.bandRolloffWeights.assign (c.rolloff, 0.5f);
    processor.rolloffFreq = 50.0f;
    processor.bandsPrepared = true;
    setFromHost (ParamIDs::hpf, c.targetStartNormalised);
    setFromHost (ParamIDs::sweep, c.targetEndNormalised);

    auto editor = openEditorWithoutOverlay();
    const auto image = paint (*editor);

    // The editor's snapshot takes the sum vector's length as given, however the other vectors
    // differ from it.
    EXPECT_EQ (editor->sumLevelSnapshot.size(), c.sum);
    EXPECT_EQ (image.getWidth(), 845);

    // With no sum levels the band window must look as it does when unprepared, whatever the other
    // vectors hold.
    if (c.sum == 0)
        expectEmptyBandWindow (image);
}

// Cases: empty sum vector; only the sum filled; lengths both shorter and longer than 141 with a
// half window; a short sum in the upper window; single entries with Target Start above Target End;
// and every vector longer than numBands.
INSTANTIATE_TEST_SUITE_P (Sizes, MismatchedMeterVectors,
                          ::testing::Values (OddSizes { 0, 141, 141, 141, 141, 141, 0.0f, 1.0f },
                                             OddSizes { 141, 0, 0, 0, 0, 0, 0.0f, 1.0f },
                                             OddSizes { 141, 10, 200, 5, 3, 1, 0.0f, 0.5f },
                                             OddSizes { 5, 141, 141, 141, 141, 141, 0.5f, 1.0f },
                                             OddSizes { 1, 1, 1, 1, 1, 1, 1.0f, 0.0f },
                                             OddSizes { 300, 300, 300, 300, 300, 300, 0.0f, 1.0f }));

//==============================================================================
TEST_F (EditorPainting, TheOverlayIsDrawnEvenBeforeThePluginIsPrepared)
{
    // Unlike openEditorWithoutOverlay, this opens the editor with the first-run overlay showing.
    auto editor = openEditor();
    ASSERT_TRUE (editor->tutorialVisible);
    const auto image = paint (*editor);
    writeSnapshot (image, "first-run-unprepared");

    const auto panel = image.getPixelAt (300, 370);
    // The overlay panel's colour must show even though the processor was never prepared.
    EXPECT_EQ (panel, juce::Colour (0xfff5ede0));

    // The veil darkens everything around the panel.
    click (editor->gotItButton);
    const auto unveiled = paint (*editor);
    EXPECT_LT (image.getPixelAt (700, 500).getBrightness(), unveiled.getPixelAt (700, 500).getBrightness());
}

TEST_F (EditorPainting, OverlayHidesTheArtLayers)
{
    publishMeters();
    auto editor = openEditor();
    const auto image = paint (*editor);

    // The lit GREATER segment (on by default) is veiled while the overlay is up.
    EXPECT_FALSE (isRed (image.getPixelAt (716, 366)));
}

struct ModeCase
{
    const char* parameterId;
    int litSegmentX;
};

class ModeLayer : public EditorPainting,
                  public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P (ModeLayer, LightsOnlyTheChosenSegment)
{
    const auto c = GetParam();
    // GREATER is on by default, so it is switched off first; then only the case's own parameter is
    // on, which for the GREATER case turns it back on.
    setFromHost (ParamIDs::modeGreaterWins, 0.0f);
    setFromHost (c.parameterId, 1.0f);
    auto editor = openEditorWithoutOverlay();
    const auto image = paint (*editor);

    // x 605, 716 and 782 are the three mode segments; only the chosen one may be red.
    for (const auto segmentX : { 605, 716, 782 })
        EXPECT_EQ (isRed (image.getPixelAt (segmentX, 366)), segmentX == c.litSegmentX) << "segment at x " << segmentX;
}

INSTANTIATE_TEST_SUITE_P (Modes, ModeLayer,
                          ::testing::Values (ModeCase { ParamIDs::modeLeaderAlways, 605 },
                                             ModeCase { ParamIDs::modeGreaterWins, 716 },
                                             ModeCase { ParamIDs::modeTrajectory, 782 }));

TEST_F (EditorPainting, LeaderLayerFollowsTheLeaderParameter)
{
    auto editor = openEditorWithoutOverlay();

    auto image = paint (*editor);
    // With the leader parameter at its default, INPUT at x 66 is lit and SC at x 140 is not;
    // setting it to 1 swaps them.
    EXPECT_TRUE (isRed (image.getPixelAt (66, 366))) << "INPUT lit";
    EXPECT_FALSE (isRed (image.getPixelAt (140, 366)));

    setFromHost (ParamIDs::leader, 1.0f);
    image = paint (*editor);
    EXPECT_FALSE (isRed (image.getPixelAt (66, 366)));
    EXPECT_TRUE (isRed (image.getPixelAt (140, 366))) << "SC lit";
}

TEST_F (EditorPainting, UpdateBadgeShowsWhileAnUpdateIsAvailable)
{
    auto editor = openEditorWithoutOverlay();
    const auto before = paint (*editor);

    processor.updateAvailable = true;
    const auto after = paint (*editor);
    writeSnapshot (after, "update-available");

    EXPECT_TRUE (editor->updateButton.isVisible());
    // The badge area must hold no bright pixel until an update is flagged.
    EXPECT_FALSE (anyPixel (before, { 360, 340, 130, 28 }, [] (juce::Colour c) { return c.getBrightness() > 0.6f; }));
    EXPECT_TRUE (anyPixel (after, { 360, 340, 130, 28 }, [] (juce::Colour c) { return c.getBrightness() > 0.6f; }));
}

class ScaledSnapshot : public EditorPainting,
                       public ::testing::WithParamInterface<float>
{
};

TEST_P (ScaledSnapshot, PaintsTheWholeWindowAtEveryInterfaceSize)
{
    const auto scale = GetParam();
    showBands20To60Hz();
    publishMeters();
    // The scale is saved before the editor opens; the picture is then expected to be 845 times
    // that scale wide.
    saveSetting (SettingsKeys::uiScale, (double) scale);
    auto editor = openEditorWithoutOverlay();

    const auto image = paint (*editor);
    // The snapshot is named by the scale in percent, such as meters-75 or meters-150.
    writeSnapshot (image, "meters-" + juce::String (juce::roundToInt (scale * 100.0f)));

    EXPECT_EQ (image.getWidth(), juce::roundToInt (845.0f * scale));

    // The band window and the input bar of band 10 scale with the canvas.
    const auto at = [&] (float x, float y) { return image.getPixelAt ((int) (x * scale), (int) (y * scale)); };
    EXPECT_TRUE (isDark (at (60.0f, 200.0f)));
    EXPECT_TRUE (isBlue (at ((float) slotX (10) + 3.0f, 250.0f)));
    EXPECT_TRUE (isRed (at (716.0f, 366.0f))) << "GREATER lit";
}

INSTANTIATE_TEST_SUITE_P (Sizes, ScaledSnapshot, ::testing::Values (0.75f, 1.0f, 1.5f));

//==============================================================================
namespace
{
/** The largest difference of any colour channel or alpha between two
    pictures of the same size, in steps of 1/255. */
int largestPixelDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);
            // Each of the four channels counts; the loop runs over a's size, so b must be at least
            // as large.
            largest = juce::jmax (largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()));
            largest = juce::jmax (largest, std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()));
        }
    }

    return largest;
}

/** A full-frame picture drawn over an opaque background in a context with the
    given pixel scale (interface size x display scale). */
juce::Image drawnAtPixelScale (float pixelScale, const std::function<void (juce::Graphics&)>& draw)
{
    // One pixel beyond the rounded-up scaled frame: at 0.75 that is 635 by 406 for a 633.75 by 405
    // frame.
    juce::Image image (juce::Image::ARGB, (int) std::ceil (845.0f * pixelScale) + 1,
                       (int) std::ceil (540.0f * pixelScale) + 1, true);
    juce::Graphics g (image);
    // The opaque fill gives both pictures the same start, so any difference comes from the drawing
    // itself.
    g.fillAll (juce::Colour (0xff336699));
    // After this transform both drawings are made in the 845 by 540 frame and scaled by the
    // renderer.
    g.addTransform (juce::AffineTransform::scale (pixelScale));
    draw (g);
    return image;
}
} // namespace

TEST_F (EditorPainting, ArtLayersLookLikeTheFullSizePicturesDrawnDirectly)
{
    auto editor = openEditorWithoutOverlay();

    // One layer through changes of picture and of pixel scale, as the leader
    // layer sees them when the user switches the leader or the interface size,
    // or moves the window to a screen of twice the pixel density.
    const std::pair<const juce::Image*, float> steps[] = {
        { &editor->backplateImage, 1.0f },
        { &editor->backplateImage, 0.75f },
        { &editor->scSelectedImage, 0.75f },
        { &editor->inputSelectedImage, 1.5f },
        { &editor->inputSelectedImage, 3.0f },
        { &editor->updateBadgeImage, 1.0f },
    };

    // One layer is kept through all steps so it meets each change of picture and scale in turn, as
    // the editor's layer would.
    FullFrameLayer layer;

    for (const auto& step : steps)
    {
        // Plain locals, not a structured binding: the lambdas below capture them.
        const auto* picture = step.first;
        const float pixelScale = step.second;
        ASSERT_TRUE (picture->isValid());

        const auto direct = drawnAtPixelScale (pixelScale, [&] (juce::Graphics& g)
        {
            // The picture is stretched over the whole 845 by 540 frame, the same area the layer
            // fills.
            g.drawImage (*picture, 0, 0, 845, 540, 0, 0, picture->getWidth(), picture->getHeight(), false);
        });
        const auto layered = drawnAtPixelScale (pixelScale, [&] (juce::Graphics& g) { layer.draw (g, *picture); });

        // The renderer steps through the source a little differently along
        // spans of different length, which may round a channel one step apart.
        EXPECT_LE (largestPixelDifference (direct, layered), 1) << "pixel scale " << pixelScale;
    }
}

//==============================================================================
/** The only test that moves the pointer of the (shared, virtual) screen: all
    its steps stay in one test so parallel test processes cannot disturb it. */
class ValueReadout : public EditorPainting
{
protected:
    void SetUp() override
    {
        EditorPainting::SetUp();
        // The editor is shown in an in-memory window so pointer moves reach it as they would on a
        // real screen.
        editor = openEditorWithoutOverlay();
        peer = window.show (*editor);
    }

    void TearDown() override
    {
        // The shared pointer is moved off the window before teardown, so it is not left over any
        // component.
        if (peer != nullptr)
            moveTo ({ -50.0f, -50.0f }, false);

        // The window is taken off the desktop before the editor it shows is destroyed.
        window.removeFromDesktop();
        editor.reset();
    }

    void moveTo (juce::Point<float> position, bool buttonDown)
    {
        // Hover tests ask the system where the pointer is, so the (virtual)
        // screen's pointer goes to the same place; the window sits at 0, 0.
        juce::Desktop::setMousePosition (position.roundToInt());
        window.pointerAt (position, buttonDown);
    }

    juce::Point<float> centreOf (juce::Component& knob) const
    {
        // The knob's centre in editor coordinates; since the window sits at 0, 0 it is also the
        // screen position moveTo needs.
        return editor->getLocalArea (&knob, knob.getLocalBounds()).getCentre().toFloat();
    }

    /** The inside of the read-out box as painted (its light panel without the rim). */
    juce::Image readoutBox()
    {
        // 685, 20, 126, 52 reduced by 8 on each side leaves the 110 by 36 area from 693, 28.
        return editor->createComponentSnapshot (juce::Rectangle<int> (685, 20, 126, 52).reduced (8), true, 1.0f);
    }

    static bool hasText (const juce::Image& box)
    {
        // Text is dark on the light panel, so any pixel darker than 0.3 counts as text.
        return anyPixel (box, box.getBounds(), [] (juce::Colour c) { return c.getBrightness() < 0.3f; });
    }

    static bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    InMemoryDesktopWindow window;
    std::unique_ptr<SorvantisEditor> editor;
    InMemoryPeer* peer = nullptr;
};

TEST_F (ValueReadout, FollowsTheKnobUnderThePointerAndKeepsTheDraggedOne)
{
    ASSERT_NE (peer, nullptr);

    // 420, 200 lies inside the band display, away from every knob.
    moveTo ({ 420.0f, 200.0f }, false);
    EXPECT_FALSE (hasText (readoutBox())) << "no knob under the pointer";

    // The count of repaint requests is kept to show that the move itself, not a timer tick, asks
    // for a repaint.
    const auto repaintsBefore = peer->repaintRequests;
    moveTo (centreOf (editor->hpfKnob), false);
    EXPECT_GT (peer->repaintRequests, repaintsBefore) << "a move repaints at once, without waiting for a tick";

    const auto targetStart = readoutBox();
    EXPECT_TRUE (hasText (targetStart));
    writeSnapshot (editor->createComponentSnapshot (editor->getLocalBounds()), "readout-target-start");

    moveTo (centreOf (editor->sweepKnob), false);
    const auto targetEnd = readoutBox();
    EXPECT_TRUE (hasText (targetEnd));
    EXPECT_FALSE (samePixels (targetStart, targetEnd)) << "the read-out switches with the pointer";

    // Press on Target Start and slide sideways (a vertical-drag knob keeps its
    // value) over Target End: the dragged knob keeps the read-out.
    moveTo (centreOf (editor->hpfKnob), false);
    // Pressing at the centre and moving to Target End while held is a sideways drag, so the
    // read-out must still show Target Start.
    moveTo (centreOf (editor->hpfKnob), true);
    moveTo (centreOf (editor->sweepKnob), true);
    EXPECT_TRUE (samePixels (readoutBox(), targetStart));
    // Releasing over Target End hands the read-out to the knob now under the pointer.
    moveTo (centreOf (editor->sweepKnob), false);
    EXPECT_TRUE (samePixels (readoutBox(), targetEnd));

    // While the first-run overlay is up the read-out stays away.
    editor->tutorialVisible = true;
    const auto veiledOverKnob = readoutBox();
    moveTo ({ 420.0f, 200.0f }, false);
    EXPECT_TRUE (samePixels (veiledOverKnob, readoutBox()));
}

