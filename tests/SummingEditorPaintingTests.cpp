#include "tests/EditorTestSupport.h"

#include "engine/Parameters.h"
#include "sum/SumParameters.h"

#include <cmath>

using namespace EditorTestSupport;

namespace
{
constexpr int numBands = 141; // 20 to 160 Hz, 1 Hz apart
constexpr float pi = juce::MathConstants<float>::pi;

const juce::Colour priorityColours[] = {
    juce::Colour (0xff4488ff), juce::Colour (0xff44dd66), juce::Colour (0xffffaa33), juce::Colour (0xffff4444),
    juce::Colour (0xffcc66ff), juce::Colour (0xff33dddd), juce::Colour (0xffffe24a), juce::Colour (0xffff88cc),
};
const juce::Colour suggestionRed (0xffff0000);
const juce::Colour enabledSwitch (0xffe8b54a);
const juce::Colour disabledSwitch (0xff3b3b44);

// Priority k + 1's trim knob sits at x trimKnobX[k], y 347, 44 x 44.
const int trimKnobX[] = { 126, 207, 289, 366, 443, 522, 601, 675 };
constexpr int trimKnobY = 347;

class SummingPainting : public EditorFixture
{
protected:
    SummingPainting() : EditorFixture (SorvantisProcessor::Variant::summing) {}

    /** Slot geometry of the band display for Target Start 20 Hz and Target End 60 Hz. */
    static constexpr float slotWidth = 769.0f / 41.0f;
    static int slotMiddle (int band) { return (int) (38.0f + ((float) band + 0.5f) * slotWidth); }

    void showBands20To60Hz()
    {
        setFromHost (ParamIDs::hpf, 0.0f);   // 20 Hz
        setFromHost (ParamIDs::sweep, 0.0f); // 60 Hz
    }

    /** A prepared processor whose meters are all 0. */
    void prepareSilentMeters()
    {
        auto& p = processor;
        p.prepareToPlay (48000.0, 512);

        for (auto* v : { &p.inputBandLevels, &p.sidechainBandLevels, &p.sumBandLevels,
                         &p.fillBandLevels, &p.bandPhaseDifferences })
            v->assign (numBands, 0.0f);

        for (auto& levels : p.priorityBandLevels)
            levels.assign (numBands, 0.0f);
    }

    /** Meters as the summing engine publishes them after some playback, with
        input and sidechain levels carrying priorities 1 and 2:
        - band 5 (25 Hz): priority 1 at half the peak, the mix at a quarter;
        - band 10: priority 2 at a quarter;
        - band 20: a large fill level, which this display does not draw;
        - band 30: priority 5 alone, at the peak. */
    void publishPriorityMeters()
    {
        prepareSilentMeters();
        auto& p = processor;

        p.priorityBandLevels[0][5] = 0.5f;
        p.sumBandLevels[5] = 0.25f;
        p.priorityBandLevels[1][10] = 0.25f;
        p.fillBandLevels[20] = 5.0f;
        p.priorityBandLevels[4][30] = 1.0f;

        p.inputBandLevels = p.priorityBandLevels[0];
        p.sidechainBandLevels = p.priorityBandLevels[1];

        p.filledBandSamples = 3;
        p.totalBandSamples = 8;
    }

    void setAllSuggestions (float db)
    {
        for (auto& suggestion : processor.trimSuggestions)
            suggestion = db;
    }

    juce::Image paint (SorvantisEditor& editor)
    {
        editor.timerCallback();
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }

    /** Where priority k + 1's suggestion dot is centred for a suggestion that
        lies at this proportion of the trim range (0 for -48 dB, 1 for +48). */
    static juce::Point<float> dotCentre (int k, float proportion)
    {
        const auto angle = 1.2f * pi + proportion * 1.6f * pi;
        return { (float) trimKnobX[k] + 22.0f + 22.0f * std::sin (angle),
                 (float) trimKnobY + 22.0f - 22.0f * std::cos (angle) };
    }

    /** The pixel that contains a point; a dot of 5.2 units covers all of it. */
    static juce::Colour pixelAt (const juce::Image& image, juce::Point<float> p, float scale = 1.0f)
    {
        return image.getPixelAt ((int) std::floor (p.x * scale), (int) std::floor (p.y * scale));
    }

    static void expectEmptyBandWindow (const juce::Image& image)
    {
        for (const auto point : { juce::Point<int> (60, 200), juce::Point<int> (400, 91), juce::Point<int> (780, 280) })
            EXPECT_TRUE (isDark (image.getPixelAt (point.x, point.y))) << point.toString();
    }
};
} // namespace

TEST_F (SummingPainting, AnUnpreparedProcessorShowsTheBackplateWithEveryDotStraightUp)
{
    auto editor = openEditorWithoutOverlay();
    const auto image = paint (*editor);
    writeSnapshot (image, "summing-unprepared");

    EXPECT_TRUE (editor->sumLevelSnapshot.empty());
    expectEmptyBandWindow (image);
    EXPECT_FALSE (anyPixel (image, { 727, 92, 76, 14 }, isYellow));

    // Until the first preparation every suggestion reads 0 dB: the middle of
    // each trim knob's travel, straight above its centre.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (pixelAt (image, dotCentre (k, 0.5f)), suggestionRed) << "priority " << k + 1;
}

TEST_F (SummingPainting, SeveralPrioritiesDrawTheirTicksTheMixLineAndThePhaseStrip)
{
    showBands20To60Hz();
    publishPriorityMeters();
    auto editor = openEditorWithoutOverlay();
    const auto image = paint (*editor);
    writeSnapshot (image, "summing-priorities");

    // The loudest priority sets the peak: priority 5's tick tops the display
    // (88 to 90, under the flat roll-off curve on 88) and priority 1, at half
    // its level, stands at half height (296 - 104).
    EXPECT_EQ (image.getPixelAt (slotMiddle (30), 89), priorityColours[4]);
    EXPECT_TRUE (isDark (image.getPixelAt (slotMiddle (30), 91))) << "a tick is two units high";
    EXPECT_EQ (image.getPixelAt (slotMiddle (5), 192), priorityColours[0]);
    EXPECT_EQ (image.getPixelAt (slotMiddle (5), 193), priorityColours[0]);
    EXPECT_TRUE (isDark (image.getPixelAt (slotMiddle (5), 250))) << "a tick, not a bar";
    EXPECT_EQ (image.getPixelAt (slotMiddle (10), 244), priorityColours[1]);

    // The mix line of band 5 at a quarter of the height (296 - 52).
    EXPECT_GT (image.getPixelAt (slotMiddle (5), 244).getBrightness(), 0.6f);

    // No fill bars in this display.
    EXPECT_TRUE (isDark (image.getPixelAt (slotMiddle (20), 200)));

    // The phase strip marks the bands where priority 1 or 2 sounds.
    EXPECT_TRUE (isGreen (image.getPixelAt (slotMiddle (5), 91)));
    EXPECT_TRUE (isGreen (image.getPixelAt (slotMiddle (10), 91)));
    EXPECT_TRUE (isDark (image.getPixelAt (slotMiddle (30), 92))) << "priority 5 alone leaves the strip empty";

    EXPECT_TRUE (anyPixel (image, { 727, 92, 76, 14 }, isYellow)) << "restore: 37.5% in yellow";
}

TEST_F (SummingPainting, OnlyLevelsAboveTheAudibleFloorDrawATick)
{
    // Everything is quiet: the peak is the loudest level, 1.5e-4, whose tick
    // tops the display; a level of exactly 1e-4 would stand at two thirds.
    showBands20To60Hz();
    prepareSilentMeters();
    processor.priorityBandLevels[2][10] = 1.5e-4f;
    processor.priorityBandLevels[3][15] = 1.0e-4f;
    auto editor = openEditorWithoutOverlay();
    const auto image = paint (*editor);

    EXPECT_EQ (image.getPixelAt (slotMiddle (10), 89), priorityColours[2]);
    EXPECT_FALSE (anyPixel (image, { slotMiddle (15) - 5, 89, 10, 206 },
                            [] (juce::Colour c) { return c == priorityColours[3]; }));
}

TEST_F (SummingPainting, TargetStartAboveTargetEndLeavesOnlyTheReadout)
{
    publishPriorityMeters();
    processor.filledBandSamples = 0;
    processor.totalBandSamples = 0;
    setFromHost (ParamIDs::hpf, 1.0f);   // Target Start 100 Hz
    setFromHost (ParamIDs::sweep, 0.0f); // Target End 60 Hz
    auto editor = openEditorWithoutOverlay();
    const auto image = paint (*editor);

    for (const auto colour : priorityColours)
        EXPECT_FALSE (anyPixel (image, { 38, 88, 769, 208 }, [colour] (juce::Colour c) { return c == colour; }))
            << colour.toDisplayString (true);

    // No band samples counted: "restore: 0.0%" in grey.
    EXPECT_FALSE (anyPixel (image, { 727, 92, 76, 14 }, isYellow));
    EXPECT_TRUE (anyPixel (image, { 727, 92, 76, 14 }, isGrey));
}

TEST_F (SummingPainting, TheLeaderAndModeParametersChangeNothingOnScreen)
{
    showBands20To60Hz();
    publishPriorityMeters();
    auto editor = openEditorWithoutOverlay();
    const auto before = paint (*editor);

    setFromHost (ParamIDs::leader, 1.0f);
    setFromHost (ParamIDs::modeTrajectory, 1.0f);
    const auto after = paint (*editor);

    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            ASSERT_EQ (before.getPixelAt (x, y), after.getPixelAt (x, y)) << x << ", " << y;
}

//==============================================================================
struct SuggestionCase
{
    const char* name;
    float suggestionDb;
    float proportion; // where on the knob's travel the dot sits; below 0 for none
};

void PrintTo (const SuggestionCase& c, std::ostream* os) { *os << c.name; }

class SuggestionDots : public SummingPainting,
                       public ::testing::WithParamInterface<SuggestionCase>
{
};

TEST_P (SuggestionDots, MarkTheSuggestedTrimOnEveryKnob)
{
    const auto c = GetParam();
    auto editor = openEditorWithoutOverlay();
    setAllSuggestions (c.suggestionDb);

    // The dot shows the suggestion, not the knob: turning the knob leaves it.
    editor->trimKnobs[3].setValue (20.0, juce::sendNotificationSync);
    const auto image = paint (*editor);
    writeSnapshot (image, juce::String ("summing-suggestion-") + c.name);

    for (int k = 0; k < 8; ++k)
    {
        for (const auto elsewhere : { 0.0f, 0.5f, 1.0f })
        {
            if (elsewhere != c.proportion)
            {
                EXPECT_NE (pixelAt (image, dotCentre (k, elsewhere)), suggestionRed) << "priority " << k + 1;
            }
        }

        if (c.proportion >= 0.0f)
        {
            EXPECT_EQ (pixelAt (image, dotCentre (k, c.proportion)), suggestionRed) << "priority " << k + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Suggestions, SuggestionDots,
                          ::testing::Values (SuggestionCase { "0dB", 0.0f, 0.5f },
                                             SuggestionCase { "plus48dB", 48.0f, 1.0f },
                                             SuggestionCase { "minus48dB", -48.0f, 0.0f },
                                             SuggestionCase { "none", SorvantisProcessor::noTrimSuggestion, -1.0f }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST_F (SummingPainting, EnableSwitchesShowTheirStateAndFollowTheHost)
{
    setFromHost (SumParamIDs::enable (5), 0.0f);
    auto editor = openEditorWithoutOverlay();

    // The ring of switch j (priority j + 3), between the body's edge and its dot.
    const auto ringOf = [&] (const juce::Image& image, int j)
    {
        const auto bounds = editor->enableToggles[j].getBounds();
        return image.getPixelAt (bounds.getX() + 2, bounds.getCentreY());
    };

    auto image = paint (*editor);
    writeSnapshot (image, "summing-switches");

    for (int j = 0; j < 6; ++j)
        EXPECT_EQ (ringOf (image, j), j == 2 ? disabledSwitch : enabledSwitch) << "priority " << j + 3;

    setFromHost (SumParamIDs::enable (5), 1.0f);
    setFromHost (SumParamIDs::enable (8), 0.0f);
    image = paint (*editor);
    EXPECT_EQ (ringOf (image, 2), enabledSwitch);
    EXPECT_EQ (ringOf (image, 5), disabledSwitch);
}

TEST (ToggleDot, TheDotOfAWideSwitchSitsAtTheEndOfItsState)
{
    ToggleDotLAF lookAndFeel;
    juce::ToggleButton toggle;
    toggle.setBounds (0, 0, 60, 20);

    const auto isWhitish = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200; };

    for (const auto on : { true, false })
    {
        toggle.setToggleState (on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 60, 20, true);
        {
            juce::Graphics g (image);
            lookAndFeel.drawToggleButton (g, toggle, false, false);
        }

        // The body is inset by 1 and the dot (18 - 4 units across) by 2 more.
        const auto rightEnd = image.getPixelAt (50, 10);
        const auto leftEnd = image.getPixelAt (10, 10);
        EXPECT_TRUE (isWhitish (on ? rightEnd : leftEnd)) << (on ? "on" : "off");
        EXPECT_EQ (on ? leftEnd : rightEnd, on ? enabledSwitch : disabledSwitch) << (on ? "on" : "off");
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "nothing outside the body";
    }
}

TEST_F (SummingPainting, FirstRunOverlayVeilsTheWindowAndItsDots)
{
    showBands20To60Hz();
    publishPriorityMeters();
    setAllSuggestions (0.0f);
    auto editor = openEditor();
    ASSERT_TRUE (editor->tutorialVisible);
    const auto image = paint (*editor);
    writeSnapshot (image, "summing-first-run");

    EXPECT_EQ (image.getPixelAt (300, 370), juce::Colour (0xfff5ede0)) << "the panel over trim knob 3";

    for (int k = 0; k < 8; ++k)
        EXPECT_NE (pixelAt (image, dotCentre (k, 0.5f)), suggestionRed) << "priority " << k + 1;
}

TEST_F (SummingPainting, UpdateBadgeShowsOverTheTrimRow)
{
    auto editor = openEditorWithoutOverlay();
    const auto before = paint (*editor);

    processor.updateAvailable = true;
    const auto after = paint (*editor);
    writeSnapshot (after, "summing-update-available");

    EXPECT_TRUE (editor->updateButton.isVisible());

    // The badge (about 356 to 489 by 338 to 368) covers the captions and the
    // tops of trim knobs 3 to 6 with its light face.
    const auto brightPixels = [] (const juce::Image& image)
    {
        int count = 0;

        for (int y = 338; y < 368; ++y)
            for (int x = 356; x < 489; ++x)
                count += image.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;

        return count;
    };

    EXPECT_GT (brightPixels (after), brightPixels (before) + 1000);
}

class SummingScaledSnapshot : public SummingPainting,
                              public ::testing::WithParamInterface<float>
{
};

TEST_P (SummingScaledSnapshot, PaintsTheWholeWindowAtEveryInterfaceSize)
{
    const auto scale = GetParam();
    showBands20To60Hz();
    publishPriorityMeters();
    setAllSuggestions (48.0f);
    saveSetting (SettingsKeys::uiScale, (double) scale);
    auto editor = openEditorWithoutOverlay();

    const auto image = paint (*editor);
    writeSnapshot (image, "summing-" + juce::String (juce::roundToInt (scale * 100.0f)));

    EXPECT_EQ (image.getWidth(), juce::roundToInt (845.0f * scale));
    EXPECT_EQ (image.getHeight(), juce::roundToInt (540.0f * scale));

    // The ticks and the suggestion dots scale with the canvas.
    const auto at = [&] (float x, float y) { return image.getPixelAt ((int) (x * scale), (int) (y * scale)); };
    EXPECT_TRUE (isDark (at (60.0f, 200.0f)));
    EXPECT_EQ (at ((float) slotMiddle (5), 192.5f), priorityColours[0]);

    for (int k = 0; k < 8; ++k)
    {
        const auto dot = dotCentre (k, 1.0f);
        EXPECT_EQ (at (dot.x, dot.y), suggestionRed) << "priority " << k + 1;
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, SummingScaledSnapshot, ::testing::Values (0.75f, 1.0f, 1.5f));
