#include "send/SorvantisSendEditor.h"
#include "send/SorvantisSendProcessor.h"
#include "tests/TestPlayHead.h"

#include "bridge/PVBridge.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

// The processors here claim slots in the scratch section that SendProcessorTests.cpp
// sets up for the whole program, never in the one real plug-ins share.

namespace
{
constexpr int masterIndex = bridgeMasterGroup;

void selectGroup (SorvantisSendProcessor& processor, int groupIndex)
{
    auto* parameter = processor.apvts.getParameter ("group");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) groupIndex));
}

int selectedGroup (SorvantisSendProcessor& processor)
{
    return (int) processor.apvts.getRawParameterValue ("group")->load();
}

/** An editor opened the way a host opens it, on a processor prepared to publish. */
class SendEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        playHead.timeInSamples = 48000; // one place on the timeline for every block
        processor.setPlayHead (&playHead);
        processor.setRateAndBufferSizeDetails (48000.0, blockLength);
        processor.prepareToPlay (48000.0, blockLength);
    }

    void openEditor()
    {
        editor.reset (dynamic_cast<SorvantisSendEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        box = findBox();
        ASSERT_NE (box, nullptr);
    }

    juce::ComboBox* findBox() const
    {
        for (auto* child : editor->getChildren())
            if (auto* comboBox = dynamic_cast<juce::ComboBox*> (child))
                return comboBox;

        return nullptr;
    }

    /** The group the processor stamps on its next block in the bridge. */
    int publishedGroup()
    {
        juce::AudioBuffer<float> buffer (2, blockLength);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return getBridgeMapping().slots()[processor.getBridgeSlot()].groupIndex.load();
    }

    void TearDown() override
    {
        // As a host does: the window goes before its processor.
        editor.reset();
    }

    static constexpr int blockLength = 64;
    SorvantisSendProcessor processor;
    TestPlayHead playHead;
    std::unique_ptr<SorvantisSendEditor> editor;
    juce::ComboBox* box = nullptr;
};

//==============================================================================
class SendEditorOpensOnTheGroup : public SendEditor, public ::testing::WithParamInterface<int>
{
};

TEST_P (SendEditorOpensOnTheGroup, ShowsTheChoiceTheParameterHolds)
{
    const int groupIndex = GetParam();
    selectGroup (processor, groupIndex);
    ASSERT_NO_FATAL_FAILURE (openEditor());

    // Item IDs run 1..8 for the priorities and 9 for Master.
    EXPECT_EQ (box->getSelectedId(), groupIndex + 1);
    EXPECT_EQ (box->getText(), processor.apvts.getParameter ("group")->getCurrentValueAsText());
}

INSTANTIATE_TEST_SUITE_P (SorvantisSendEditor, SendEditorOpensOnTheGroup, ::testing::Values (0, 4, masterIndex));

TEST_F (SendEditor, ListsTheParametersChoicesInOrder)
{
    ASSERT_NO_FATAL_FAILURE (openEditor());
    auto* group = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("group"));
    ASSERT_NE (group, nullptr);

    ASSERT_EQ (box->getNumItems(), group->choices.size());

    for (int i = 0; i < box->getNumItems(); ++i)
    {
        EXPECT_EQ (box->getItemText (i), group->choices[i]) << "item " << i;
        EXPECT_EQ (box->getItemId (i), i + 1) << "item " << i;
    }

    EXPECT_EQ (box->getItemText (masterIndex), "Master");
}

TEST_F (SendEditor, AChoiceInTheBoxIsPublishedFromTheNextBlockOn)
{
    selectGroup (processor, masterIndex);
    ASSERT_NO_FATAL_FAILURE (openEditor());
    ASSERT_EQ (publishedGroup(), masterIndex);

    // What a click on "Priority 3" in the open list does.
    box->setSelectedId (3, juce::sendNotificationSync);

    EXPECT_EQ (selectedGroup (processor), 2);
    EXPECT_EQ (publishedGroup(), 2);
}

TEST_F (SendEditor, FollowsTheHostsAutomationWhileOpen)
{
    ASSERT_NO_FATAL_FAILURE (openEditor());
    selectGroup (processor, 5);

    EXPECT_EQ (box->getSelectedId(), 6);
    EXPECT_EQ (box->getText(), "Priority 6");
}

TEST_F (SendEditor, HasAFixedWindowWithTheBoxCentredNearTheBottom)
{
    ASSERT_NO_FATAL_FAILURE (openEditor());

    EXPECT_EQ (editor->getWidth(), 480);
    EXPECT_EQ (editor->getHeight(), 240);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (165, 176, 150, 30));
    EXPECT_TRUE (box->isVisible());
    EXPECT_EQ (processor.getActiveEditor(), editor.get());
}

TEST_F (SendEditor, ClosingTheWindowLeavesTheProcessorWorking)
{
    ASSERT_NO_FATAL_FAILURE (openEditor());
    box->setSelectedId (8, juce::sendNotificationSync);
    editor.reset();

    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    EXPECT_EQ (publishedGroup(), 7);

    // A second window opens on the choice the first one made.
    ASSERT_NO_FATAL_FAILURE (openEditor());
    EXPECT_EQ (box->getSelectedId(), 8);
}

//==============================================================================
/** Mean colour of a rectangle of an image, per channel, 0..255. */
juce::Colour meanColour (const juce::Image& image, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    double r = 0, g = 0, b = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
    }

    const auto n = (double) area.getWidth() * area.getHeight();
    return juce::Colour ((juce::uint8) juce::roundToInt (r / n), (juce::uint8) juce::roundToInt (g / n),
                         (juce::uint8) juce::roundToInt (b / n));
}

int largestChannelDifference (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()) });
}

TEST_F (SendEditor, PaintsTheWholeBackPlateScaledIntoTheWindow)
{
    selectGroup (processor, masterIndex);
    ASSERT_NO_FATAL_FAILURE (openEditor());

    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (snapshot.getBounds(), juce::Rectangle<int> (0, 0, 480, 240));

    // Kept in the build tree for a person to look at; nothing below depends on it.
    const juce::File snapshotFile (juce::String (SORVANTIS_SNAPSHOT_DIR) + "/send-editor.png");
    snapshotFile.getParentDirectory().createDirectory();
    snapshotFile.deleteFile();

    if (auto stream = snapshotFile.createOutputStream())
        juce::PNGImageFormat().writeImageToStream (snapshot, *stream);

    const auto plate = juce::ImageFileFormat::loadFrom (BinaryData::polyvanebackplate_png,
                                                        (size_t) BinaryData::polyvanebackplate_pngSize);
    ASSERT_TRUE (plate.isValid());

    // Block by block, the window shows the picture at its size: each 8 x 8 block of
    // the window has the mean colour of the matching block of the picture. Block
    // means stay clear of the resampling filter's influence at sharp edges.
    constexpr int block = 8;
    const double scaleX = (double) plate.getWidth() / snapshot.getWidth();
    const double scaleY = (double) plate.getHeight() / snapshot.getHeight();
    const auto boxArea = box->getBounds().expanded (block);
    int comparedBlocks = 0;

    for (int y = 0; y < snapshot.getHeight(); y += block)
    {
        for (int x = 0; x < snapshot.getWidth(); x += block)
        {
            const juce::Rectangle<int> windowBlock (x, y, block, block);

            if (windowBlock.intersects (boxArea))
                continue;

            const auto plateBlock = windowBlock.toDouble()
                                        .transformedBy (juce::AffineTransform::scale ((float) scaleX, (float) scaleY))
                                        .toNearestInt();

            const auto shown = meanColour (snapshot, windowBlock);
            const auto drawn = meanColour (plate, plateBlock);
            ASSERT_LE (largestChannelDifference (shown, drawn), 10)
                << "block at " << x << ", " << y << ": window " << shown.toDisplayString (false)
                << ", picture " << drawn.toDisplayString (false);
            ++comparedBlocks;
        }
    }

    // All of the window but the box and its margin.
    EXPECT_GT (comparedBlocks, 1600);

    // Two points that must hold: the dark blue-teal corner, not the plain fallback
    // fill, and the pink of the product word across the upper third.
    const auto corner = snapshot.getPixelAt (4, 4);
    EXPECT_NE (corner.getARGB(), SorvantisSendEditor::fallbackColour);
    EXPECT_GT (corner.getBlue(), corner.getRed());

    int pinkPixels = 0;

    for (int y = 0; y < snapshot.getHeight() / 3; ++y)
        for (int x = 0; x < snapshot.getWidth(); ++x)
            if (const auto c = snapshot.getPixelAt (x, y); c.getRed() > 200 && c.getRed() > c.getBlue() + 40)
                ++pinkPixels;

    EXPECT_GT (pinkPixels, 2000);
}
} // namespace
