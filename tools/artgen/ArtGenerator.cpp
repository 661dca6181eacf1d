// Draws every embedded picture of the three plug-ins and writes them as PNGs.
//
// The editors place their widgets in a fixed 845 x 540 design space and draw
// no captions of their own, so everything a user reads around the controls
// (knob names, section titles, the lettering of the switches) lives in these
// pictures. Drawing them from code keeps the art in line with the widget
// rectangles: every position below is one of the editor's rectangles in
// design units, and full-frame pictures are rendered at 2240 x 1432 with the
// design space scaled onto them.
//
// Usage: SorvantisArtGen <output folder> [preview folder]

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>

namespace
{
//==============================================================================
// Canvas and picture sizes.
constexpr int designWidth = 845;
constexpr int designHeight = 540;
constexpr int fullFrameWidth = 2240;
constexpr int fullFrameHeight = 1432;

//==============================================================================
// Palette: warm cream and rose on a dark plum-grey, with one accent per
// knob group (teal for the target window, amber for the extras, pink for the
// levels).
namespace Palette
{
    // These colours are built at static initialisation, and mainKnobs below copies teal, amber and
    // pink while it is built; that works because objects in one file are initialised in order of
    // definition, so this namespace must stay above that table.
    const juce::Colour backgroundTop { 0xff201c26 };
    const juce::Colour backgroundBottom { 0xff131117 };
    const juce::Colour panelEdge { 0xff2e2935 };
    const juce::Colour well { 0xff0d0c11 };
    const juce::Colour displayWindow { 0xff060608 };
    const juce::Colour displayGrid { 0xff15141b };
    const juce::Colour cream { 0xfff3e8d2 };
    const juce::Colour creamDim { 0xffb9ae9b };
    const juce::Colour rose { 0xffe2475f };
    const juce::Colour roseDeep { 0xffa82a40 };
    const juce::Colour pink { 0xfff27aa0 };
    const juce::Colour teal { 0xff2fbfb0 };
    const juce::Colour amber { 0xfff2a93b };
    const juce::Colour ink { 0xff1d1418 };
    const juce::Colour segmentIdle { 0xff2a2530 };
    const juce::Colour pointerDot { 0xfffff3b0 };
}

//==============================================================================
// Fonts. Captions use a condensed display face; the installer script puts the
// Debian packages that hold them in place before this program runs.
struct Fonts
{
    juce::Typeface::Ptr display;   // captions and lettering (capitals only)
    juce::Typeface::Ptr condensed; // the product word and small print

    // title() draws with the display face and caption() with the condensed one, so knob and group
    // captions go through title() while the product word, the readout caption and the small print
    // go through caption().
    juce::Font title (float height) const { return juce::Font (display).withHeight (height); }
    juce::Font caption (float height) const { return juce::Font (condensed).withHeight (height); }
};

// Tries each path in turn and returns the first face that both loads and parses, so the listed
// order is the order of preference; returns an empty pointer when none does, which main treats as
// fatal.
juce::Typeface::Ptr loadTypeface (const juce::StringArray& candidates)
{
    for (auto& path : candidates)
    {
        juce::File file (path);
        juce::MemoryBlock data;

        if (file.existsAsFile() && file.loadFileAsData (data))
            if (auto face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize()))
                return face;
    }

    return {};
}

//==============================================================================
// Widget rectangles of the editors, in design units.
struct KnobSpot
{
    // Left edge of the knob's 44-unit square in design units, so its centre lies at x + 22;
    // drawKnobRow and writePreviews also use the value 602 to pick out SC TRIM, so moving that
    // knob means changing those tests too.
    int x;
    const char* caption;
    juce::Colour accent;
};

// Top edge of the knob squares; with knobSize 44 every knob centre in the row lies at y 465, and
// the deck drawn by drawBackground starts above them at y 397.
constexpr int knobRowY = 443;
constexpr int knobSize = 44;

// The band display's rectangle: drawDisplayWindow paints its bezel 4 units outside it, and
// drawDisplayLegend centres its key on its centre x of 422.5.
const juce::Rectangle<float> displayArea { 38.0f, 88.0f, 769.0f, 208.0f };
const juce::Rectangle<float> readoutBox { 685.0f, 20.0f, 126.0f, 52.0f };
// The momentary button rectangles; drawings go through visiblePill rather than these bounds,
// because the pill picture stretched into a button does not fill it.
const juce::Rectangle<int> bypassBounds { 338, 33, 70, 26 };
const juce::Rectangle<int> nullBounds { 416, 33, 70, 26 };

// The pill pictures cover 164 x 63 of their 176 x 75 pixels, so the visible
// pill inside a 70 x 26 button is a little left of and above its centre.
constexpr float pillPictureWidth = 176.0f, pillPictureHeight = 75.0f;
// drawPill draws inside this rectangle of its 176 x 75 image, and visiblePill scales the same
// rectangle into a button, so the two stay in step as long as both read it.
const juce::Rectangle<float> pillInPicture { 1.0f, 1.0f, 164.0f, 63.0f };

// Scales the pill's place in its picture by the button's size over the picture's. For the 70 x 26
// BYPASS button at 338, 33: sx = 70 / 176 ≈ 0.398 and sy = 26 / 75 ≈ 0.347, giving a visible pill
// at about 338.4, 33.3, 65.2 x 21.8.
juce::Rectangle<float> visiblePill (juce::Rectangle<int> button)
{
    const auto sx = (float) button.getWidth() / pillPictureWidth;
    const auto sy = (float) button.getHeight() / pillPictureHeight;
    return { (float) button.getX() + pillInPicture.getX() * sx, (float) button.getY() + pillInPicture.getY() * sy,
             pillInPicture.getWidth() * sx, pillInPicture.getHeight() * sy };
}

// Leader control (INPUT | SC) and mode control (PRIORITY | GREATER | WAVE):
// one framed strip per control, one segment per button. Each segment lies
// inside its button (INPUT 35, 334, 61 x 35; SC 96, 334, 59 x 35; PRIORITY
// 593, 334, 87 x 35; GREATER 680, 334, 73 x 35; WAVE 753, 334, 57 x 35) and
// covers the area where the button draws its own caption.
const juce::Rectangle<float> leaderFrame { 30.0f, 331.0f, 130.0f, 43.0f };
// Listed in the order of leaderLabels, which is also the lit index drawLeaderLayer takes: 0 lights
// INPUT, 1 lights SC.
const juce::Rectangle<float> leaderSegments[] = { { 37.5f, 335.5f, 58.0f, 34.0f },
                                                  { 97.5f, 335.5f, 56.0f, 34.0f } };
const char* const leaderLabels[] = { "INPUT", "SC" };

const juce::Rectangle<float> modeFrame { 592.0f, 331.0f, 223.0f, 43.0f };
// Same order as modeLabels and the lit index drawModeLayer takes: 0 PRIORITY, 1 GREATER, 2 WAVE.
const juce::Rectangle<float> modeSegments[] = { { 597.0f, 335.5f, 81.5f, 34.0f },
                                                { 680.5f, 335.5f, 72.0f, 34.0f },
                                                { 754.5f, 335.5f, 55.5f, 34.0f } };
const char* const modeLabels[] = { "PRIORITY", "GREATER", "WAVE" };

// Lies in the gap between the two control frames, which end at x 160 and start at x 592, on the
// same strip of y.
const juce::Rectangle<float> updateBadge { 356.0f, 338.0f, 133.0f, 30.0f };

// Summing editor: trim knobs of priorities 1..8 and the enable switches of
// priorities 3..8.
constexpr int trimKnobY = 347;
// Left edges of the trim knobs, indexed by priority minus one; the same index picks the chip
// colour in priorityColours.
const int trimKnobX[] = { 126, 207, 289, 366, 443, 522, 601, 675 };
const juce::Colour priorityColours[] = { juce::Colour (0xff4488ff), juce::Colour (0xff44dd66), juce::Colour (0xffffaa33),
                                         juce::Colour (0xffff4444), juce::Colour (0xffcc66ff), juce::Colour (0xff33dddd),
                                         juce::Colour (0xffffe24a), juce::Colour (0xffff88cc) };

//==============================================================================
// Drawing helpers.
juce::Image makeFullFrame()
{
    // Cleared to transparent, so layers that draw only segments, captions or a badge leave the
    // rest of the frame see-through; back-plates must cover every pixel themselves, which main
    // checks.
    return juce::Image (juce::Image::ARGB, fullFrameWidth, fullFrameHeight, true);
}

// A Graphics context on a full-frame picture that takes design units.
struct DesignGraphics
{
    // Scales design units onto whatever image it wraps, about 2.651 by 2.652 for a full frame, so
    // every helper below can take design coordinates; the resampling quality affects any image
    // drawn through this context.
    explicit DesignGraphics (juce::Image& image) : g (image)
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.addTransform (juce::AffineTransform::scale ((float) image.getWidth() / (float) designWidth,
                                                      (float) image.getHeight() / (float) designHeight));
    }

    juce::Graphics g;
};

// Takes the font by value so the extra kerning stays local to this call; tracking is added space
// between characters as a proportion of the font height.
void drawTextSpaced (juce::Graphics& g, const juce::String& text, juce::Font font, float tracking,
                     juce::Rectangle<float> box, juce::Justification just)
{
    font.setExtraKerningFactor (tracking);
    g.setFont (font);
    g.drawText (text, box, just, false);
}

// Draws, in order, the optional travel ticks, a shadow, the accent collar 3 units wider than the
// body, then the dark cap with its highlight and rim; each later layer covers the earlier ones
// inside its circle.
void drawKnobDisc (juce::Graphics& g, juce::Point<float> centre, juce::Colour accent, float bodyRadius, bool withTicks)
{
    // Travel marks: eleven ticks over the knob's 288 degree travel (the
    // framework's default rotary range, which the knobs keep).
    constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
    // pi × 1.2 to pi × 2.8 is 216 to 504 degrees, measured clockwise from straight up because dx
    // is sin and dy is minus cos: tick 0 points down-left, tick 5 (360 degrees) straight up, tick
    // 10 down-right, 28.8 degrees apart.
    constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;
    const float tickInner = bodyRadius + 6.0f, tickOuter = bodyRadius + 9.0f;

    // With withTicks in the loop condition, false skips every tick, as for the trim knobs of the
    // summing back-plate.
    for (int i = 0; withTicks && i <= 10; ++i)
    {
        const auto angle = startAngle + (endAngle - startAngle) * (float) i / 10.0f;
        // The start, middle and end ticks reach one unit further, are drawn 1.4 thick instead of
        // 1.0 and at double the alpha.
        const auto major = (i == 0 || i == 5 || i == 10);
        const auto dx = std::sin (angle), dy = -std::cos (angle);
        const auto outer = major ? tickOuter + 1.0f : tickOuter;
        g.setColour (accent.withAlpha (major ? 0.8f : 0.4f));
        g.drawLine ({ centre.x + dx * tickInner, centre.y + dy * tickInner, centre.x + dx * outer, centre.y + dy * outer },
                    major ? 1.4f : 1.0f);
    }

    // Soft shadow under the body.
    juce::Path body;
    // The shadow follows the collar's outline, not the smaller cap, so it spreads from the knob's
    // outer edge.
    body.addEllipse (centre.x - bodyRadius - 3.0f, centre.y - bodyRadius - 3.0f, (bodyRadius + 3.0f) * 2.0f,
                     (bodyRadius + 3.0f) * 2.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 6, { 0, 2 }).drawForPath (g, body);

    // Coloured collar.
    const auto collar = juce::Rectangle<float> (centre.x - bodyRadius - 3.0f, centre.y - bodyRadius - 3.0f,
                                                (bodyRadius + 3.0f) * 2.0f, (bodyRadius + 3.0f) * 2.0f);
    // Vertical gradient over the collar's own box, from a brightened accent at its top to a
    // darkened one at its bottom.
    g.setGradientFill (juce::ColourGradient (accent.brighter (0.25f), collar.getX(), collar.getY(),
                                             accent.darker (0.6f), collar.getX(), collar.getBottom(), false));
    g.fillEllipse (collar);

    // Dark cap on which the pale pointer dot turns.
    const auto cap = juce::Rectangle<float> (centre.x - bodyRadius, centre.y - bodyRadius, bodyRadius * 2.0f,
                                             bodyRadius * 2.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3541), centre.x, cap.getY(),
                                             juce::Colour (0xff111015), centre.x, cap.getBottom(), false));
    g.fillEllipse (cap);

    // A faint highlight on the upper half, and a thin inner rim.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.10f), centre.x, cap.getY(),
                                             juce::Colours::transparentWhite, centre.x, centre.y, false));
    // The highlight gradient ends at the knob's centre line, so only the upper half of the cap, 2
    // units in from its edge, is lightened.
    g.fillEllipse (cap.reduced (2.0f));
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawEllipse (cap, 1.0f);
}

// Centres the caption on the knob in a 90-unit box whose top the caller gives; drawKnobRow passes
// y 497, just below the knob squares, which end at 487.
void drawKnobCaption (juce::Graphics& g, const Fonts& fonts, float centreX, float top, const juce::String& caption)
{
    g.setColour (Palette::cream.withAlpha (0.9f));
    drawTextSpaced (g, caption, fonts.title (14.0f), 0.06f, { centreX - 45.0f, top, 90.0f, 14.0f },
                    juce::Justification::centred);
}

// Draws a full-width faint rule 16 units below y, then an accent bar as wide as the caption plus 6
// units each side, 2 thick and starting half a unit above the rule so it covers it, then the
// caption over both.
void drawGroupCaption (juce::Graphics& g, const Fonts& fonts, float left, float right, float y, const juce::String& caption,
                       juce::Colour accent)
{
    // Caption centred over a light rule that spans the group.
    auto font = fonts.title (15.0f);
    font.setExtraKerningFactor (0.18f);
    // Measured with the same kerning the caption is drawn with, so the accent bar matches the
    // drawn text.
    const auto textWidth = font.getStringWidthFloat (caption);
    const auto centreX = (left + right) * 0.5f;
    const auto ruleY = y + 16.0f;

    g.setColour (Palette::cream.withAlpha (0.22f));
    g.fillRect (juce::Rectangle<float> (left, ruleY, right - left, 1.0f));
    g.setColour (accent);
    g.fillRect (juce::Rectangle<float> (centreX - textWidth * 0.5f - 6.0f, ruleY - 0.5f, textWidth + 12.0f, 2.0f));

    g.setColour (Palette::cream);
    g.setFont (font);
    g.drawText (caption, juce::Rectangle<float> (centreX - 100.0f, y, 200.0f, 15.0f), juce::Justification::centred, false);
}

// Paints the whole design rectangle opaque first, which lets the main and summing back-plates pass
// main's opacity check; the deck, glow and top highlight are then laid over it.
void drawBackground (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (Palette::backgroundTop, 0.0f, 0.0f, Palette::backgroundBottom, 0.0f,
                                             (float) designHeight, false));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) designWidth, (float) designHeight));

    // The knob deck: a slightly lighter band under the knob row, below the
    // summing editor's trim knobs (which end at y 391).
    const juce::Rectangle<float> deck { 0.0f, 397.0f, (float) designWidth, (float) designHeight - 397.0f };
    // The deck runs from y 397 to the bottom edge; the group captions (from y 402) and the knob
    // row sit on it.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff25212b), 0.0f, deck.getY(), juce::Colour (0xff17151b), 0.0f,
                                             deck.getBottom(), false));
    g.fillRect (deck);
    // A dark line on the deck's top edge with a faint light line one unit below it marks the edge
    // as an engraved step.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (deck.withHeight (1.0f));
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.fillRect (deck.withHeight (1.0f).translated (0.0f, 1.0f));

    // A faint warm glow behind the title corner.
    g.setGradientFill (juce::ColourGradient (Palette::rose.withAlpha (0.10f), 120.0f, 40.0f,
                                             Palette::rose.withAlpha (0.0f), 420.0f, 260.0f, true));
    // The glow gradient is radial (last argument true), centred at 120, 40 and fading to nothing
    // at 420, 260, about 372 units away, so this full-rectangle fill tints only the top-left area.
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) designWidth, (float) designHeight));

    // Thin highlight along the top edge.
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) designWidth, 1.0f));
}

// Lays the text out from x with its baseline at the given y and returns it as one path, so callers
// can shadow, measure and gradient-fill the word as a shape; drawSendBackplate passes 0, 0 and
// moves the path afterwards.
juce::Path makeWordPath (juce::Font font, float tracking, const juce::String& text, float x, float baseline)
{
    font.setExtraKerningFactor (tracking);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, x, baseline);
    juce::Path path;
    glyphs.createPath (path);
    return path;
}

void drawTitle (juce::Graphics& g, const Fonts& fonts, const juce::String& subtitle)
{
    // The product word, then a rose bar and the editor's subtitle under it.
    const auto word = makeWordPath (fonts.caption (44.0f), 0.01f, "Sorvantis", 36.0f, 55.0f);
    // The shadow is drawn before the fill so it lies under the word; the gradient spans the word's
    // own bounds, cream at its top to dim cream at its bottom.
    juce::DropShadow (juce::Colours::black.withAlpha (0.8f), 5, { 0, 2 }).drawForPath (g, word);
    const auto b = word.getBounds();
    g.setGradientFill (juce::ColourGradient (Palette::cream, 0.0f, b.getY(), Palette::creamDim, 0.0f, b.getBottom(), false));
    g.fillPath (word);

    g.setColour (Palette::rose);
    // A 24 by 3 bar under the word's left end; the subtitle box starts 6 units to its right.
    g.fillRoundedRectangle ({ 38.0f, 64.0f, 24.0f, 3.0f }, 1.5f);
    g.setColour (Palette::creamDim);
    drawTextSpaced (g, subtitle, fonts.title (13.0f), 0.16f, { 68.0f, 59.0f, 260.0f, 13.0f },
                    juce::Justification::centredLeft);
}

// Draws only the box and its caption; the value text goes inside readoutBox, as writePreviews
// shows with its sample reading.
void drawReadoutBox (juce::Graphics& g, const Fonts& fonts)
{
    juce::Path box;
    box.addRoundedRectangle (readoutBox, 6.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 6, { 0, 2 }).drawForPath (g, box);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff8f0df), 0.0f, readoutBox.getY(), juce::Colour (0xffe6d9bf),
                                             0.0f, readoutBox.getBottom(), false));
    g.fillPath (box);
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.strokePath (box, juce::PathStrokeType (1.0f));

    // Tiny caption to the left of the box.
    g.setColour (Palette::creamDim.withAlpha (0.7f));
    // The caption box ends 6 units left of the readout box and is right-aligned, so the word sits
    // just against it.
    drawTextSpaced (g, "VALUE", fonts.caption (10.0f), 0.2f, { readoutBox.getX() - 50.0f, readoutBox.getCentreY() - 6.0f, 44.0f, 12.0f },
                    juce::Justification::centredRight);
}

// frame colours the bezel outline: the main back-plate passes a brightened panel edge, the summing
// one pink.
void drawDisplayWindow (juce::Graphics& g, juce::Colour frame)
{
    // Bezel, then the near-black window the band display paints into.
    const auto bezel = displayArea.expanded (4.0f);
    juce::Path bezelPath;
    bezelPath.addRoundedRectangle (bezel, 6.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.8f), 8, { 0, 3 }).drawForPath (g, bezelPath);
    g.setColour (Palette::well);
    g.fillPath (bezelPath);
    g.setColour (frame);
    g.strokePath (bezelPath, juce::PathStrokeType (1.5f));

    g.setColour (Palette::displayWindow);
    g.fillRect (displayArea);

    // Faint level grid: quarter lines of the bar height.
    g.setColour (Palette::displayGrid);
    // Lines at a quarter, half and three quarters of the display's 208-unit height, that is at y
    // 140, 192 and 244.
    for (int i = 1; i < 4; ++i)
        g.fillRect (juce::Rectangle<float> (displayArea.getX(), displayArea.getY() + displayArea.getHeight() * (float) i / 4.0f,
                                            displayArea.getWidth(), 1.0f));
}

// Key to the band display's colours, centred under the display.
void drawDisplayLegend (juce::Graphics& g, const Fonts& fonts)
{
    struct Item
    {
        const char* label;
        juce::Colour colour;
        bool line;
    };

    // INPUT, SIDECHAIN and FILL use the same colour values as priorityColours 0, 1 and 3; items
    // with line set get a thin bar instead of a square swatch.
    const Item items[] = { { "INPUT", juce::Colour (0xff4488ff), false },
                           { "SIDECHAIN", juce::Colour (0xff44dd66), false },
                           { "FILL", juce::Colour (0xffff4444), false },
                           { "SUM", juce::Colours::white.withAlpha (0.7f), true },
                           { "ROLL-OFF", juce::Colour (0xffff8800), true } };

    auto font = fonts.title (12.0f);
    font.setExtraKerningFactor (0.12f);
    constexpr float swatch = 8.0f, gapAfterSwatch = 4.0f, gapBetween = 14.0f, y = 303.0f;

    // First pass measures the whole key so it can be centred: each item adds its swatch, gap,
    // label and a trailing gap, and the phase ramp adds 22 units, a gap and its label. The drawing
    // pass must advance x by exactly these amounts or the key drifts off centre.
    float total = 0.0f;
    for (auto& item : items)
        total += swatch + gapAfterSwatch + font.getStringWidthFloat (item.label) + gapBetween;

    // The phase strip's key: a short green-to-red ramp.
    const auto phaseLabelWidth = font.getStringWidthFloat ("PHASE IN / OUT");
    total += 22.0f + gapAfterSwatch + phaseLabelWidth;

    // Starts half the total width left of the display's centre at x 422.5.
    auto x = displayArea.getCentreX() - total * 0.5f;
    g.setFont (font);

    for (auto& item : items)
    {
        g.setColour (item.colour);
        if (item.line)
            g.fillRect (juce::Rectangle<float> (x, y + 5.0f, swatch, 1.5f));
        else
            g.fillRoundedRectangle ({ x, y + 2.0f, swatch, swatch }, 1.5f);

        x += swatch + gapAfterSwatch;
        const auto w = font.getStringWidthFloat (item.label);
        g.setColour (Palette::creamDim);
        g.drawText (item.label, juce::Rectangle<float> (x, y, w + 4.0f, 13.0f), juce::Justification::centredLeft, false);
        x += w + gapBetween;
    }

    // Horizontal gradient over the 22-unit swatch from hue 0.33 to hue 0; the extra stop at the
    // midpoint puts hue 0.165 there, so the ramp passes through the hues between rather than a
    // straight blend of the two end colours.
    juce::ColourGradient ramp (juce::Colour::fromHSV (0.33f, 0.85f, 0.9f, 1.0f), x, 0.0f,
                               juce::Colour::fromHSV (0.0f, 0.85f, 0.9f, 1.0f), x + 22.0f, 0.0f, false);
    ramp.addColour (0.5, juce::Colour::fromHSV (0.165f, 0.85f, 0.9f, 1.0f));
    g.setGradientFill (ramp);
    g.fillRoundedRectangle ({ x, y + 3.5f, 22.0f, 5.0f }, 1.5f);
    x += 22.0f + gapAfterSwatch;
    g.setColour (Palette::creamDim);
    g.drawText ("PHASE IN / OUT", juce::Rectangle<float> (x, y, phaseLabelWidth + 4.0f, 13.0f), juce::Justification::centredLeft,
                false);
}

// Wraps both visible pills in one stadium-shaped recess: their union, 6 units wider and 5 taller
// on each side, with a corner radius of half its height. With the numbers from visiblePill it
// spans about x 332.4 to 487.6 and y 28.3 to 60.2.
void drawMomentarySlot (juce::Graphics& g)
{
    // Recessed slot that holds the BYPASS and NULL pills.
    const auto slot = visiblePill (bypassBounds).getUnion (visiblePill (nullBounds)).expanded (6.0f, 5.0f);
    g.setColour (Palette::well);
    g.fillRoundedRectangle (slot, slot.getHeight() * 0.5f);
    g.setColour (Palette::panelEdge);
    g.drawRoundedRectangle (slot, slot.getHeight() * 0.5f, 1.0f);
}

// Draws the recessed frame and the idle segments that show where no lit layer is on top, then the
// caption 17 units above the frame's top edge.
void drawSegmentControlFrame (juce::Graphics& g, const Fonts& fonts, juce::Rectangle<float> frame,
                              const juce::Rectangle<float>* segments, int numSegments, const juce::String& caption)
{
    g.setColour (Palette::well);
    g.fillRoundedRectangle (frame, 8.0f);
    g.setColour (Palette::panelEdge);
    g.drawRoundedRectangle (frame, 8.0f, 1.0f);

    for (int i = 0; i < numSegments; ++i)
    {
        g.setColour (Palette::segmentIdle);
        g.fillRoundedRectangle (segments[i], 5.0f);
    }

    g.setColour (Palette::creamDim);
    drawTextSpaced (g, caption, fonts.title (13.0f), 0.2f, { frame.getX() + 2.0f, frame.getY() - 17.0f, 220.0f, 14.0f },
                    juce::Justification::centredLeft);
}

// A lit state of a segmented control: every segment opaque (so the buttons'
// own text underneath is hidden), the selected one rose-red, the others cream.
void drawSegmentLayer (juce::Graphics& g, const Fonts& fonts, const juce::Rectangle<float>* segments, const char* const* labels,
                       int numSegments, int lit)
{
    // Every segment is painted, lit or not, so the whole layer hides the buttons' own text; a lit
    // index outside 0 to numSegments - 1 leaves all of them cream.
    for (int i = 0; i < numSegments; ++i)
    {
        const auto seg = segments[i];
        const auto on = (i == lit);

        if (on)
            g.setGradientFill (juce::ColourGradient (Palette::rose.brighter (0.15f), 0.0f, seg.getY(), Palette::roseDeep,
                                                     0.0f, seg.getBottom(), false));
        else
            g.setGradientFill (juce::ColourGradient (Palette::cream, 0.0f, seg.getY(), juce::Colour (0xffd9cbb0), 0.0f,
                                                     seg.getBottom(), false));

        g.fillRoundedRectangle (seg, 5.0f);
        g.setColour (juce::Colours::white.withAlpha (on ? 0.25f : 0.5f));
        // A one-unit highlight line, one unit below the segment's top and 4 units in from each
        // side, fainter on the lit segment.
        g.fillRoundedRectangle (seg.withHeight (1.0f).translated (0.0f, 1.0f).reduced (4.0f, 0.0f), 0.5f);

        g.setColour (on ? juce::Colour (0xff2a0b12) : Palette::ink);
        // The label is centred on the whole segment moved down by one unit.
        drawTextSpaced (g, labels[i], fonts.title (19.0f), 0.06f, seg.translated (0.0f, 1.0f), juce::Justification::centred);
    }
}

//==============================================================================
// The pictures.
const KnobSpot mainKnobs[] = {
    { 39, "TARGET START", Palette::teal }, { 128, "TARGET END", Palette::teal },  { 212, "THRESHOLD", Palette::teal },
    { 291, "MORE", Palette::amber },       { 369, "SATURATE", Palette::amber },   { 447, "TIGHTEN", Palette::amber },
    { 524, "WINDOW", Palette::amber },     { 602, "SC TRIM", Palette::pink },     { 680, "OUTPUT", Palette::pink },
    { 761, "DRY / WET", Palette::pink },
};

// Group captions span from 34 units left of the group's first knob centre to 34 right of its last.
// Without SC TRIM, the LEVELS group starts at OUTPUT, so its rule and caption narrow to the two
// knobs that remain.
void drawKnobRow (juce::Graphics& g, const Fonts& fonts, bool withScTrim)
{
    constexpr float groupCaptionY = 402.0f;
    constexpr float knobCaptionY = 497.0f;
    constexpr float bodyRadius = 22.0f;

    // Knob x values are left edges; this turns one into a centre, so 39 becomes 61.
    auto centreOf = [] (int x) { return (float) x + (float) knobSize * 0.5f; };

    drawGroupCaption (g, fonts, centreOf (39) - 34.0f, centreOf (212) + 34.0f, groupCaptionY, "TARGET", Palette::teal);
    drawGroupCaption (g, fonts, centreOf (291) - 34.0f, centreOf (524) + 34.0f, groupCaptionY, "EXTRA", Palette::amber);
    drawGroupCaption (g, fonts, centreOf (withScTrim ? 602 : 680) - 34.0f, centreOf (761) + 34.0f, groupCaptionY, "LEVELS",
                      Palette::pink);

    for (auto& knob : mainKnobs)
    {
        if (! withScTrim && knob.x == 602)
            continue;

        const juce::Point<float> centre { centreOf (knob.x), (float) knobRowY + (float) knobSize * 0.5f };
        drawKnobDisc (g, centre, knob.accent, bodyRadius, true);
        drawKnobCaption (g, fonts, centre.x, knobCaptionY, knob.caption);
    }
}

// Fills a recess behind the settings button, one unit inside its 26-unit square, then the maker's
// name small and faint at the bottom left.
void drawFooter (juce::Graphics& g, const Fonts& fonts)
{
    // A shallow recess under the settings (gear) button at 816, 512, 26 x 26.
    const juce::Rectangle<float> gear { 816.0f, 512.0f, 26.0f, 26.0f };
    g.setColour (Palette::well.withAlpha (0.8f));
    g.fillEllipse (gear.reduced (1.0f));
    g.setColour (Palette::panelEdge);
    g.drawEllipse (gear.reduced (1.0f), 1.0f);

    g.setColour (Palette::creamDim.withAlpha (0.45f));
    drawTextSpaced (g, "QUENDERBY", fonts.caption (10.0f), 0.3f, { 38.0f, 520.0f, 200.0f, 12.0f },
                    juce::Justification::centredLeft);
}

// Drawn back to front on a transparent full frame: drawBackground's opaque fill covers every
// pixel, and each later helper paints over what came before where they overlap.
juce::Image drawMainBackplate (const Fonts& fonts)
{
    auto image = makeFullFrame();
    DesignGraphics dg (image);
    auto& g = dg.g;

    drawBackground (g);
    drawTitle (g, fonts, "LOW END PHASE ALIGNMENT");
    drawMomentarySlot (g);
    drawReadoutBox (g, fonts);
    drawDisplayWindow (g, Palette::panelEdge.brighter (0.2f));
    drawDisplayLegend (g, fonts);
    drawSegmentControlFrame (g, fonts, leaderFrame, leaderSegments, 2, "LEADER");
    drawSegmentControlFrame (g, fonts, modeFrame, modeSegments, 3, "CONFLICT MODE");
    drawKnobRow (g, fonts, true);
    drawFooter (g, fonts);
    return image;
}

// Shares the background, title, button slot, readout box and display bezel with the main
// back-plate, but has no legend or segmented controls; it adds the trim row and a knob row without
// SC TRIM.
juce::Image drawSummingBackplate (const Fonts& fonts)
{
    auto image = makeFullFrame();
    DesignGraphics dg (image);
    auto& g = dg.g;

    drawBackground (g);
    drawTitle (g, fonts, "PRIORITY SUMMING");
    drawMomentarySlot (g);
    drawReadoutBox (g, fonts);
    drawDisplayWindow (g, Palette::pink);

    // Trim knobs: pink discs with their captions above; the enable switches
    // of priorities 3..8 are drawn by the editor above the captions.
    for (int k = 0; k < 8; ++k)
    {
        // Trim knobs are 44-unit squares too, so the centre is the left edge plus 22 and y 369; no
        // ticks are drawn for them.
        const juce::Point<float> centre { (float) trimKnobX[k] + 22.0f, (float) trimKnobY + 22.0f };
        drawKnobDisc (g, centre, Palette::pink, 22.0f, false);

        // The caption sits in y 333 to 344, between the enable switches the preview draws at y 303
        // to 332 and the knobs starting at 347, and is moved 3 units right to leave room for the
        // chip.
        const auto captionBox = juce::Rectangle<float> (centre.x - 30.0f, 333.0f, 60.0f, 11.0f);
        g.setColour (Palette::cream.withAlpha (0.9f));
        drawTextSpaced (g, "TRIM " + juce::String (k + 1), fonts.title (12.0f), 0.08f, captionBox.translated (3.0f, 0.0f),
                        juce::Justification::centred);

        // Colour chip that ties the knob to its ticks in the band display.
        auto textWidth = fonts.title (12.0f).getStringWidthFloat ("TRIM " + juce::String (k + 1));
        g.setColour (priorityColours[k]);
        g.fillEllipse (centre.x + 3.0f - textWidth * 0.55f - 8.0f, 336.0f, 5.0f, 5.0f);
    }

    // Section label on the left of the trim row, and a key to the
    // suggestion dots that the editor draws on the knobs' rims on the right.
    g.setColour (Palette::cream);
    drawTextSpaced (g, "PRIORITY", fonts.title (15.0f), 0.16f, { 34.0f, 352.0f, 80.0f, 15.0f }, juce::Justification::centredLeft);
    drawTextSpaced (g, "TRIMS", fonts.title (15.0f), 0.16f, { 34.0f, 368.0f, 80.0f, 15.0f }, juce::Justification::centredLeft);
    g.setColour (Palette::pink);
    g.fillRoundedRectangle ({ 35.0f, 386.0f, 24.0f, 2.0f }, 1.0f);

    // A key for the suggestion dots, a 5.2-unit dot centred at about 742.6, 360 beside its
    // two-line label.
    g.setColour (juce::Colour (0xffff0000));
    g.fillEllipse (740.0f, 357.4f, 5.2f, 5.2f);
    g.setColour (Palette::creamDim);
    drawTextSpaced (g, "SUGGESTED", fonts.title (12.0f), 0.12f, { 750.0f, 353.0f, 70.0f, 13.0f }, juce::Justification::centredLeft);
    drawTextSpaced (g, "TRIM", fonts.title (12.0f), 0.12f, { 750.0f, 366.0f, 70.0f, 13.0f }, juce::Justification::centredLeft);

    drawKnobRow (g, fonts, false);
    drawFooter (g, fonts);
    return image;
}

// Draws only the two inset plates with captions on a transparent frame, so the pill pictures
// placed underneath show around them.
juce::Image drawButtonText (const Fonts& fonts)
{
    auto image = makeFullFrame();
    DesignGraphics dg (image);
    auto& g = dg.g;

    // Each caption sits on a dark inset plate inside its pill, so the pill's
    // colour (rose when on, grey when off) shows as a ring around it. The
    // plate is opaque: the buttons' own text, which the widget draws under
    // this layer in the system font, must not show through the lettering.
    for (auto [bounds, caption] : { std::pair { bypassBounds, "BYPASS" }, std::pair { nullBounds, "NULL" } })
    {
        const auto pill = visiblePill (bounds);
        // The plate is 2.5 units in from the pill's sides and 2.3 from its top and bottom, so a
        // ring of the pill's colour about that wide stays visible.
        const auto plate = pill.reduced (2.5f, 2.3f);

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff17141b), 0.0f, plate.getY(), juce::Colour (0xff2a2530), 0.0f,
                                                 plate.getBottom(), false));
        g.fillRoundedRectangle (plate, plate.getHeight() * 0.5f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawRoundedRectangle (plate, plate.getHeight() * 0.5f, 0.8f);

        g.setColour (Palette::cream);
        drawTextSpaced (g, caption, fonts.title (15.0f), 0.12f, plate.translated (0.3f, 0.6f), juce::Justification::centred);
    }

    return image;
}

// One picture per lit index; main draws one for each of the two leader segments.
juce::Image drawLeaderLayer (const Fonts& fonts, int lit)
{
    auto image = makeFullFrame();
    DesignGraphics dg (image);
    drawSegmentLayer (dg.g, fonts, leaderSegments, leaderLabels, 2, lit);
    return image;
}

// One picture per lit index; main draws one for each of the three modes.
juce::Image drawModeLayer (const Fonts& fonts, int lit)
{
    auto image = makeFullFrame();
    DesignGraphics dg (image);
    drawSegmentLayer (dg.g, fonts, modeSegments, modeLabels, 3, lit);
    return image;
}

// A fully rounded badge over updateBadge with a shadow and an amber gradient; the caption box
// skips the 28 units taken by the arrow circle on the left and 8 on the right.
juce::Image drawUpdateBadge (const Fonts& fonts)
{
    auto image = makeFullFrame();
    DesignGraphics dg (image);
    auto& g = dg.g;

    juce::Path badge;
    badge.addRoundedRectangle (updateBadge, updateBadge.getHeight() * 0.5f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 6, { 0, 2 }).drawForPath (g, badge);
    g.setGradientFill (juce::ColourGradient (Palette::amber.brighter (0.2f), 0.0f, updateBadge.getY(), Palette::amber.darker (0.3f),
                                             0.0f, updateBadge.getBottom(), false));
    g.fillPath (badge);

    // Download arrow in a dark circle, then the caption.
    const auto circle = juce::Rectangle<float> (updateBadge.getX() + 5.0f, updateBadge.getY() + 5.0f, 20.0f, 20.0f);
    g.setColour (Palette::ink);
    g.fillEllipse (circle);
    juce::Path arrow;
    const auto c = circle.getCentre();
    // Two subpaths: a vertical stem from 6 above the circle's centre to 4 below, and a chevron
    // whose point meets the stem's lower end.
    arrow.startNewSubPath (c.x, c.y - 6.0f);
    arrow.lineTo (c.x, c.y + 4.0f);
    arrow.startNewSubPath (c.x - 4.5f, c.y - 0.5f);
    arrow.lineTo (c.x, c.y + 4.0f);
    arrow.lineTo (c.x + 4.5f, c.y - 0.5f);
    g.setColour (Palette::amber.brighter (0.3f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (Palette::ink);
    drawTextSpaced (g, "UPDATE AVAILABLE", fonts.title (14.5f), 0.05f,
                    updateBadge.withTrimmedLeft (28.0f).withTrimmedRight (8.0f).translated (0.0f, 1.0f),
                    juce::Justification::centred);
    return image;
}

// Drawn at pixel size, not through DesignGraphics; writePreviews rescales it to the 44-unit knob
// and rotates it about its centre, so the dot at the top marks the knob's angle.
juce::Image drawKnobPointer()
{
    // A pale dot at the top centre; the knob body is part of the back-plate.
    juce::Image image (juce::Image::ARGB, 177, 170, true);
    juce::Graphics g (image);
    const juce::Rectangle<float> dot { 77.0f, 0.0f, 21.0f, 21.0f };
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfffffbe0), dot.getCentreX() - 3.0f, dot.getY() + 4.0f,
                                             Palette::pointerDot.darker (0.1f), dot.getCentreX(), dot.getBottom(), true));
    g.fillEllipse (dot.reduced (0.5f));
    return image;
}

// Drawn at pixel size into the pillInPicture rectangle, leaving the rest of the 176 x 75 image
// transparent; a highlight bar 4 units below the pill's top and a dark outline one unit inside it
// go over the gradient.
juce::Image drawPill (juce::Colour top, juce::Colour bottom)
{
    juce::Image image (juce::Image::ARGB, 176, 75, true);
    juce::Graphics g (image);
    const auto pill = pillInPicture;
    g.setGradientFill (juce::ColourGradient (top, 0.0f, pill.getY(), bottom, 0.0f, pill.getBottom(), false));
    g.fillRoundedRectangle (pill, pill.getHeight() * 0.5f);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.fillRoundedRectangle (pill.reduced (14.0f, 0.0f).withHeight (3.0f).translated (0.0f, 4.0f), 1.5f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawRoundedRectangle (pill.reduced (1.0f), (pill.getHeight() - 2.0f) * 0.5f, 2.0f);
    return image;
}

// Unlike the full frames, this uses its own 1200 x 600 canvas without DesignGraphics, so its
// coordinates are pixels; fillAll makes it opaque for main's check.
juce::Image drawSendBackplate (const Fonts& fonts)
{
    // 1200 x 600, shown at 480 x 240 (factor 0.4).
    juce::Image image (juce::Image::ARGB, 1200, 600, true);
    juce::Graphics g (image);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff123038), 600.0f, 120.0f, juce::Colour (0xff0a1a22), 0.0f, 600.0f,
                                             true));
    g.fillAll();

    // Faint grid.
    g.setColour (juce::Colours::white.withAlpha (0.035f));
    // Two-pixel lines every 50 pixels in both directions.
    for (int x = 0; x <= 1200; x += 50)
        g.fillRect (x, 0, 2, 600);
    for (int y = 0; y <= 600; y += 50)
        g.fillRect (0, y, 1200, 2);

    // Product word across the upper third, pink with a dark drop shadow.
    auto word = makeWordPath (fonts.caption (200.0f), 0.01f, "Sorvantis", 0.0f, 0.0f);
    const auto wordBounds = word.getBounds();
    // The word was laid out at the origin; this moves it so its horizontal centre lands on x 600
    // and its baseline on y 205.
    word.applyTransform (juce::AffineTransform::translation (600.0f - wordBounds.getCentreX(), 205.0f));
    juce::DropShadow (juce::Colour (0xff02080b).withAlpha (0.9f), 16, { 0, 10 }).drawForPath (g, word);
    const auto b = word.getBounds();
    g.setGradientFill (juce::ColourGradient (Palette::pink.brighter (0.15f), 0.0f, b.getY(), juce::Colour (0xffd85a86), 0.0f,
                                             b.getBottom(), false));
    g.fillPath (word);

    g.setColour (Palette::cream.withAlpha (0.6f));
    drawTextSpaced (g, "SEND", fonts.title (40.0f), 0.6f, { 0.0f, 250.0f, 1200.0f, 44.0f }, juce::Justification::centred);
    return image;
}

//==============================================================================
uint32_t crc32 (const uint8_t* data, size_t size, uint32_t crc = 0)
{
    // Reflected CRC-32 with polynomial 0xedb88320, as PNG chunks use; the value is inverted on
    // entry and on exit, so passing an earlier result as crc carries the checksum on over more
    // data.
    crc = ~crc;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only then, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }

    return ~crc;
}

void appendBigEndian (juce::MemoryBlock& block, uint32_t value)
{
    // Most significant byte first, as PNG stores every integer.
    const uint8_t bytes[] = { (uint8_t) (value >> 24), (uint8_t) (value >> 16), (uint8_t) (value >> 8), (uint8_t) value };
    block.append (bytes, sizeof (bytes));
}

// Writes a chunk in PNG layout: a 4-byte length of the payload alone, the 4-byte type, the
// payload, and a CRC over type and payload but not the length, which is why type and payload are
// first joined in one block.
void appendChunk (juce::MemoryBlock& block, const char* type, const juce::MemoryBlock& payload)
{
    juce::MemoryBlock typeAndData (type, 4);
    typeAndData.append (payload.getData(), payload.getSize());

    appendBigEndian (block, (uint32_t) payload.getSize());
    block.append (typeAndData.getData(), typeAndData.getSize());
    appendBigEndian (block, crc32 (static_cast<const uint8_t*> (typeAndData.getData()), typeAndData.getSize()));
}

// The pictures are drawn in sRGB; say so in the file (sRGB, with the gAMA and
// cHRM equivalents for decoders that only read those), right after IHDR.
juce::MemoryBlock withColourSpaceChunks (const juce::MemoryBlock& png)
{
    // 33 bytes: the 8-byte PNG signature, then the IHDR chunk as 4 bytes of length, 4 of type, 13
    // of data and 4 of CRC; PNG puts IHDR first, so the new chunks go in right after it and before
    // any image data.
    constexpr size_t signatureAndHeader = 8 + 4 + 4 + 13 + 4;

    juce::MemoryBlock srgb, gamma, chromaticities;
    // Rendering intent 0, perceptual, is the single byte of the sRGB chunk.
    const uint8_t perceptual = 0;
    srgb.append (&perceptual, 1);
    // gAMA holds the image gamma times 100000 as one big-endian integer.
    appendBigEndian (gamma, 45455);

    // cHRM holds eight big-endian integers, each a chromaticity times 100000, in the order white
    // point x and y, then red, green and blue x and y.
    for (uint32_t v : { 31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u })
        appendBigEndian (chromaticities, v);

    juce::MemoryBlock out (png.getData(), signatureAndHeader);
    appendChunk (out, "cHRM", chromaticities);
    appendChunk (out, "gAMA", gamma);
    appendChunk (out, "sRGB", srgb);
    // Then everything the encoder wrote after IHDR, unchanged.
    out.append (static_cast<const char*> (png.getData()) + signatureAndHeader, png.getSize() - signatureAndHeader);
    return out;
}

// Returns false if the encoder fails or the file cannot be replaced; the colour-space chunks are
// spliced in between the two steps.
bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat png;

    if (! png.writeImageToStream (image, encoded))
        return false;

    const auto tagged = withColourSpaceChunks (encoded.getMemoryBlock());
    return file.replaceWithData (tagged.getData(), tagged.getSize());
}

// A design-size composite of the main window, for checking alignment by eye.
void writePreviews (const juce::File& folder, const juce::Image& backplate, const juce::Image& text, const juce::Image& leader,
                    const juce::Image& mode, const juce::Image& badge, const juce::Image& pointer, const juce::Image& pillOn,
                    const juce::Image& pillOff, bool summing)
{
    // Drawn at design size, so every full frame goes through the full lambda scaled down by about
    // 2.65.
    juce::Image preview (juce::Image::ARGB, designWidth, designHeight, true);
    juce::Graphics g (preview);
    // The editors draw with the framework's default (medium) resampling quality.
    const auto full = [&] (const juce::Image& img)
    { g.drawImage (img, 0, 0, designWidth, designHeight, 0, 0, img.getWidth(), img.getHeight()); };

    full (backplate);

    // Knob pointers at a few positions, as the knob look-and-feel draws them.
    auto drawKnob = [&] (int x, int y, float proportion)
    {
        // The angle spans pi × 1.2 to pi × 2.8, the same 216 to 504 degrees as the drawn ticks;
        // the pointer is scaled to 44 x 44, moved so its centre is at the origin, rotated there
        // and moved onto the knob's centre.
        const auto angle = juce::MathConstants<float>::pi * (1.2f + 1.6f * proportion);
        auto scaled = pointer.rescaled (knobSize, knobSize, juce::Graphics::mediumResamplingQuality);
        g.drawImageTransformed (scaled, juce::AffineTransform::translation (-22.0f, -22.0f)
                                            .rotated (angle)
                                            .translated ((float) x + 22.0f, (float) y + 22.0f));
    };

    // Each drawn knob turns 0.11 further than the one before, so the main preview's ten knobs end
    // at 0.99; skipped knobs do not advance p.
    float p = 0.0f;
    for (auto& knob : mainKnobs)
    {
        if (summing && knob.x == 602)
            continue;
        drawKnob (knob.x, knobRowY, p);
        p += 0.11f;
    }

    if (summing)
    {
        // Every trim knob sits at 0.5, the middle of its travel, pointing straight up.
        for (int k = 0; k < 8; ++k)
            drawKnob (trimKnobX[k], trimKnobY, 0.5f);

        // The enable switches of priorities 3..8 as the editor draws them,
        // alternating on and off.
        const int switchX[] = { 296, 373, 450, 528, 608, 682 };
        // Even-indexed switches are drawn on and odd ones off.
        for (int i = 0; i < 6; ++i)
        {
            const auto on = (i % 2) == 0;
            const juce::Rectangle<float> r ((float) switchX[i] + 1.0f, 303.0f, 29.0f, 29.0f);
            g.setColour (juce::Colour (on ? 0xffe8b54a : 0xff3b3b44));
            g.fillRoundedRectangle (r, 14.5f);
            g.setColour (juce::Colours::black.withAlpha (0.3f));
            g.drawRoundedRectangle (r, 14.5f, 1.0f);
            g.setColour (juce::Colours::white.withAlpha (on ? 1.0f : 0.85f));
            g.fillEllipse (r.getX() + 2.0f, r.getY() + 2.0f, 25.0f, 25.0f);
        }
    }

    // BYPASS shows the on pill and NULL the off pill.
    g.drawImage (pillOn, bypassBounds.toFloat());
    g.drawImage (pillOff, nullBounds.toFloat());

    // The buttons' own captions, as the framework's default text-button look
    // draws them under the canvas layers.
    auto defaultCaption = [&] (juce::Rectangle<int> b, const char* caption)
    {
        // For the 26-unit-high pills this gives a 15.6 font, a vertical indent of min(4, 8) = 4, a
        // corner of 13, a font-height figure of 9 and a side indent of min(9, 2 + 6) = 8, so the
        // text fits a 54 x 18 box inside the 70 x 26 button.
        const juce::Font font (juce::jmin (16.0f, (float) b.getHeight() * 0.6f));
        const auto yIndent = juce::jmin (4, juce::roundToInt ((float) b.getHeight() * 0.3f));
        const auto corner = juce::jmin (b.getHeight(), b.getWidth()) / 2;
        const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
        const auto indent = juce::jmin (fontHeight, 2 + corner / 2);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawFittedText (caption, b.getX() + indent, b.getY() + yIndent, b.getWidth() - 2 * indent,
                          b.getHeight() - 2 * yIndent, juce::Justification::centred, 2);
    };

    defaultCaption (bypassBounds, "BYPASS");
    defaultCaption (nullBounds, "NULL");

    // The segment captions belong only to the main editor, so the summing preview skips them along
    // with the leader and mode layers.
    if (! summing)
    {
        defaultCaption ({ 35, 334, 61, 35 }, "INPUT");
        defaultCaption ({ 96, 334, 59, 35 }, "SC");
        defaultCaption ({ 593, 334, 87, 35 }, "PRIORITY");
        defaultCaption ({ 680, 334, 73, 35 }, "GREATER");
        defaultCaption ({ 753, 334, 57, 35 }, "WAVE");
    }

    // The text and segment layers go on after the default captions, so the preview shows whether
    // their opaque plates and segments hide them.
    full (text);
    if (! summing)
    {
        full (leader);
        full (mode);
    }
    full (badge);

    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (24.0f));
    g.drawText ("-40.0 dB", readoutBox.toNearestInt(), juce::Justification::centred, false);

    // The first two files are crops taken straight from the full-frame back-plate, unscaled: the
    // top 420 rows and the bottom 432 (1000 + 432 reaches the frame's 1432), each 1120 pixels
    // wide.
    const juce::String prefix = summing ? "preview-summing" : "preview-main";

    // Pieces of the full-size back-plate, as the 150 % interface size shows it.
    writePng (backplate.getClippedImage ({ 0, 0, 1120, 420 }), folder.getChildFile (prefix + "-native-top.png"));
    writePng (backplate.getClippedImage ({ 0, 1000, 1120, 432 }), folder.getChildFile (prefix + "-native-knobs.png"));
    writePng (preview, folder.getChildFile (prefix + ".png"));

    // Close-ups of the busy corners, three times enlarged pixel for pixel.
    const juce::Rectangle<int> closeUps[] = { { 0, 0, 280, 180 }, { 280, 0, 280, 180 }, { 565, 0, 280, 180 },
                                              { 0, 290, 280, 180 }, { 280, 290, 280, 180 }, { 565, 290, 280, 180 },
                                              { 0, 360, 280, 180 }, { 280, 360, 280, 180 }, { 565, 360, 280, 180 } };
    // Nine 280 x 180 crops of the preview in three columns (x 0, 280 and 565, the last reaching
    // the right edge at 845) and rows at y 0, 290 and 360, written three times enlarged as zoom0
    // to zoom8.
    int index = 0;
    for (auto area : closeUps)
    {
        auto crop = preview.getClippedImage (area);
        writePng (crop.rescaled (area.getWidth() * 3, area.getHeight() * 3, juce::Graphics::lowResamplingQuality),
                  folder.getChildFile (prefix + "-zoom" + juce::String (index++) + ".png"));
    }
}
} // namespace

// Exits with 2 without an output folder argument, with 1 when a font is missing, a back-plate is
// not opaque or a file could not be written, and with 0 otherwise.
int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: SorvantisArtGen <output folder> [preview folder]\n";
        return 2;
    }

    Fonts fonts;
    fonts.display = loadTypeface ({ "/usr/share/fonts/opentype/bebas-neue/BebasNeue-Bold.otf",
                                    "/usr/share/fonts/opentype/bebas-neue/BebasNeue-Regular.otf" });
    fonts.condensed = loadTypeface ({ "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf",
                                      "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Medium.ttf" });

    // Both faces are required; nothing is drawn or written when either is missing.
    if (fonts.display == nullptr || fonts.condensed == nullptr)
    {
        std::cerr << "missing fonts: install fonts-bebas-neue and fonts-roboto-unhinted\n";
        return 1;
    }

    // Resolved against the current working directory; the result of createDirectory is not
    // checked, and a folder that could not be made shows up as FAILED writes below.
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    out.createDirectory();

    // Every picture is drawn before anything is written, so the opacity check sees all back-plates
    // first.
    const auto backplate = drawMainBackplate (fonts);
    const auto buttonText = drawButtonText (fonts);
    const auto inputSelected = drawLeaderLayer (fonts, 0);
    const auto scSelected = drawLeaderLayer (fonts, 1);
    const auto prioritySelected = drawModeLayer (fonts, 0);
    const auto greaterSelected = drawModeLayer (fonts, 1);
    const auto waveSelected = drawModeLayer (fonts, 2);
    const auto updateAvailable = drawUpdateBadge (fonts);
    const auto pointer = drawKnobPointer();
    const auto pillOn = drawPill (juce::Colour (0xffef6f86), juce::Colour (0xffc93a55));
    const auto pillOff = drawPill (juce::Colour (0xffe1dee3), juce::Colour (0xffaeaab2));
    const auto sendBackplate = drawSendBackplate (fonts);
    const auto summingBackplate = drawSummingBackplate (fonts);

    // Output file names, each paired with the picture written under it.
    const std::pair<const char*, const juce::Image*> pictures[] = {
        { "v2 backplate.png", &backplate },
        { "button and radio text.png", &buttonText },
        { "Input Selected.png", &inputSelected },
        { "SC Selected.png", &scSelected },
        { "PrioritySelected.png", &prioritySelected },
        { "Greater Selected.png", &greaterSelected },
        { "WaveSelected.png", &waveSelected },
        { "Update Available.png", &updateAvailable },
        { "knob pointer.png", &pointer },
        { "button on.png", &pillOn },
        { "button off.png", &pillOff },
        { "polyvanebackplate.png", &sendBackplate },
        { "sorvantisPVSumBackPlate.png", &summingBackplate },
    };

    bool ok = true;

    // The back-plates must cover the canvas completely.
    for (auto* plate : { &backplate, &summingBackplate, &sendBackplate })
    {
        // Reports only the first non-opaque pixel of each back-plate: setting y to the height and
        // breaking leaves both loops. A failure still lets every file be written, but sets the
        // exit status to 1.
        const juce::Image::BitmapData pixels (*plate, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < plate->getHeight(); ++y)
            for (int x = 0; x < plate->getWidth(); ++x)
                if (pixels.getPixelColour (x, y).getAlpha() != 255)
                {
                    std::cerr << "back-plate not opaque at " << x << ", " << y << "\n";
                    ok = false;
                    y = plate->getHeight();
                    break;
                }
    }

    for (auto& [name, image] : pictures)
    {
        const auto file = out.getChildFile (name);
        // writePng runs before the && so every picture is written even after an earlier failure.
        const auto written = writePng (*image, file);
        ok = ok && written;
        std::cout << (written ? "wrote " : "FAILED ") << file.getFullPathName() << " (" << file.getSize() << " bytes)\n";
    }

    // With a second folder, writes previews of both editors, using the INPUT and GREATER states of
    // the segmented controls.
    if (argc > 2)
    {
        const juce::File previews = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
        previews.createDirectory();
        writePreviews (previews, backplate, buttonText, inputSelected, greaterSelected, updateAvailable, pointer, pillOn,
                       pillOff, false);
        writePreviews (previews, summingBackplate, buttonText, inputSelected, greaterSelected, updateAvailable, pointer,
                       pillOn, pillOff, true);
    }

    return ok ? 0 : 1;
}
