/*
 * Tests that a processor's saved state brings back every parameter and the two roll-off values,
 * and what restoring does with bad input. makeDistinct sets values that differ from the defaults
 * and expectDistinct checks them, so a test can tell whether a restore changed anything.
 * headerOnly builds blobs whose header disagrees with its body, while stateBlockOf wraps
 * well-formed text. Roll-off text is held as a float for use but written back as the double it
 * came as. Parameters saved as "nan" fall back to their defaults, and random bytes must never stop
 * the processor from saving a state.
 */
#include "engine/Parameters.h"
#include "engine/SorvantisProcessor.h"
#include "tests/KickBassMaterial.h"
#include "tests/StateBlock.h"
#include "tests/SummingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
// Builds a header with any magic and any length, whatever the body holds. No closing zero is
// added, so the block can be shorter or longer than its length field claims.
juce::MemoryBlock headerOnly (juce::uint32 magicValue, juce::int32 length, const char* body)
{
    juce::MemoryBlock block;
    // Both fields are stored little-endian, as stateBlockOf's writeInt stores them. A negative
    // length keeps its two's-complement bits, so -5 reads back as -5.
    const auto magic = juce::ByteOrder::swapIfBigEndian (magicValue);
    const auto size = juce::ByteOrder::swapIfBigEndian ((juce::uint32) length);
    block.append (&magic, 4);
    block.append (&size, 4);
    // strlen leaves out the terminator, so an empty body gives a block of just the 8 header bytes.
    block.append (body, std::strlen (body));
    return block;
}

void restore (SorvantisProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

void setValue (SorvantisProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    // The host-facing setter takes a normalised value, so the value in parameter units is mapped
    // into 0 to 1 first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float valueOf (SorvantisProcessor& processor, const char* id)
{
    // The raw value is in parameter units, the same units that setValue was given.
    return processor.apvts.getRawParameterValue (id)->load();
}

/** A processor whose parameters and roll-off values all differ from the defaults. */
void makeDistinct (SorvantisProcessor& processor)
{
    // The roll-off comes only with a state, which also resets the parameters,
    // so it goes first.
    restore (processor, stateBlockOf ("<PARAMETERS rolloffFreq=\"80\" rolloffSlope=\"2\"/>"));
    setValue (processor, ParamIDs::threshold, -22.5f);
    setValue (processor, ParamIDs::sweep, 95.0f);
    setValue (processor, ParamIDs::leader, 1.0f);
    // 33.3 may not survive the trip through the normalised range exactly, which is why
    // expectDistinct compares it with a tolerance.
    setValue (processor, ParamIDs::tightenWindow, 33.3f);
}

void expectDistinct (SorvantisProcessor& processor)
{
    EXPECT_EQ (valueOf (processor, ParamIDs::threshold), -22.5f);
    EXPECT_EQ (valueOf (processor, ParamIDs::sweep), 95.0f);
    EXPECT_EQ (valueOf (processor, ParamIDs::leader), 1.0f);
    EXPECT_NEAR (valueOf (processor, ParamIDs::tightenWindow), 33.3f, 1.0e-4f);
}
} // namespace

TEST (SavedState, RoundTripRestoresEveryParameterAndTheRollOff)
{
    SorvantisProcessor source;
    makeDistinct (source);
    // Confirms the roll-off came from the state before saving, so the round trip below has a
    // non-default value to carry.
    ASSERT_EQ (source.rolloffFreq.load(), 80.0f);

    juce::MemoryBlock state;
    source.getStateInformation (state);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getDoubleAttribute ("rolloffFreq"), 80.0);
    EXPECT_EQ (xml->getDoubleAttribute ("rolloffSlope"), 2.0);

    SorvantisProcessor target;
    restore (target, state);

    expectDistinct (target);
    EXPECT_EQ (target.rolloffFreq.load(), 80.0f);
    EXPECT_EQ (target.rolloffSlope.load(), 2.0f);
    // Compares every parameter, not just the four set above, so a parameter dropped by saving or
    // restoring fails here with its id.
    for (auto* parameter : source.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (valueOf (target, withId->paramID.toRawUTF8()), valueOf (source, withId->paramID.toRawUTF8())) << withId->paramID;
    }
}

TEST (SavedState, ANewInstanceWritesTheNeutralRollOff)
{
    SorvantisProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getDoubleAttribute ("rolloffFreq"), 10000.0);
    EXPECT_EQ (xml->getDoubleAttribute ("rolloffSlope"), 1.0);
    // Pins the number of child elements, so any change in what the state saves shows up here.
    EXPECT_EQ (xml->getNumChildElements(), 16);
}

//==============================================================================
struct BadBlob
{
    const char* name;
    juce::MemoryBlock data;
};

void PrintTo (const BadBlob& c, std::ostream* os) { *os << c.name; }

class UnreadableState : public ::testing::TestWithParam<BadBlob>
{
};

// Each blob below must leave the values from makeDistinct untouched, including roll-off 80 and
// slope 2.
TEST_P (UnreadableState, ChangesNothing)
{
    SorvantisProcessor processor;
    makeDistinct (processor);

    restore (processor, GetParam().data);

    expectDistinct (processor);
    EXPECT_EQ (processor.rolloffFreq.load(), 80.0f);
    EXPECT_EQ (processor.rolloffSlope.load(), 2.0f);
}

// WrongMagic differs only in the magic number, and ZeroLength and NegativeLength carry usable XML
// behind an unusable length. NotXml's length, 20, matches its text exactly. The name lambda gives
// each case a readable test name.
INSTANTIATE_TEST_SUITE_P (
    SavedState, UnreadableState,
    ::testing::Values (
        BadBlob { "Empty", {} },
        BadBlob { "OnlyTheHeader", headerOnly (0x21324356, 10, "") },
        BadBlob { "WrongMagic", headerOnly (0x21324357, 28, "<PARAMETERS rolloffFreq=\"5\"/>") },
        BadBlob { "ZeroLength", headerOnly (0x21324356, 0, "<PARAMETERS rolloffFreq=\"5\"/>") },
        BadBlob { "NegativeLength", headerOnly (0x21324356, -5, "<PARAMETERS rolloffFreq=\"5\"/>") },
        BadBlob { "NotXml", headerOnly (0x21324356, 20, "this is not xml text") }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A root that is not the processor's keeps the parameters but still supplies the roll-off. A
// missing slope reads as 1, and an empty foreign root brings the frequency back to the neutral
// 10000.
TEST (SavedState, AForeignRootKeepsParametersButCarriesItsRollOff)
{
    SorvantisProcessor processor;
    makeDistinct (processor);

    restore (processor, stateBlockOf ("<OTHERPLUGIN rolloffFreq=\"55\"><PARAM id=\"threshold\" value=\"-3\"/></OTHERPLUGIN>"));
    expectDistinct (processor);
    EXPECT_EQ (processor.rolloffFreq.load(), 55.0f);
    EXPECT_EQ (processor.rolloffSlope.load(), 1.0f);

    restore (processor, stateBlockOf ("<OTHERPLUGIN/>"));
    expectDistinct (processor);
    EXPECT_EQ (processor.rolloffFreq.load(), 10000.0f);
}

// With the processor's own root, any roll-off attribute that is absent goes back to neutral (10000
// and 1), while the listed parameters are applied.
TEST (SavedState, ParametersWithoutRollOffResetItToNeutral)
{
    SorvantisProcessor processor;
    makeDistinct (processor);

    restore (processor, stateBlockOf ("<PARAMETERS><PARAM id=\"threshold\" value=\"-60\"/></PARAMETERS>"));

    EXPECT_EQ (valueOf (processor, ParamIDs::threshold), -60.0f);
    EXPECT_EQ (processor.rolloffFreq.load(), 10000.0f);
    EXPECT_EQ (processor.rolloffSlope.load(), 1.0f);
}

// A lower-case root tag is still taken as the processor's own, for both its parameters and its
// roll-off.
TEST (SavedState, TheRootTagTestIgnoresCase)
{
    SorvantisProcessor processor;

    restore (processor, stateBlockOf ("<parameters rolloffSlope=\"3\"><PARAM id=\"sweep\" value=\"70\"/></parameters>"));

    EXPECT_EQ (valueOf (processor, ParamIDs::sweep), 70.0f);
    EXPECT_EQ (processor.rolloffSlope.load(), 3.0f);
}

//==============================================================================
struct RollOffNumberCase
{
    const char* text;  // as a crafted or foreign state writes it
    float inUse;       // what the engine and the display work with
    double writtenBack;
};

void PrintTo (const RollOffNumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class RollOffNumbers : public ::testing::TestWithParam<RollOffNumberCase>
{
};

// The same text goes into both roll-off attributes. inUse is its float conversion, and writtenBack
// is the double that the next saved state must hold.
TEST_P (RollOffNumbers, AreUsedSafelyAndWrittenBackAsTheyCame)
{
    const auto& c = GetParam();
    // NaN never equals itself, so two NaNs count as the same number here.
    const auto sameNumber = [] (double a, double b) { return (std::isnan (a) && std::isnan (b)) || a == b; };

    SorvantisProcessor processor;
    const std::string text (c.text);
    restore (processor, stateBlockOf ("<PARAMETERS rolloffFreq=\"" + text + "\" rolloffSlope=\"" + text + "\"/>"));

    EXPECT_TRUE (sameNumber (processor.rolloffFreq.load(), c.inUse)) << processor.rolloffFreq.load();
    EXPECT_TRUE (sameNumber (processor.rolloffSlope.load(), c.inUse)) << processor.rolloffSlope.load();

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);

    for (const auto* name : { "rolloffFreq", "rolloffSlope" })
        EXPECT_TRUE (sameNumber (xml->getDoubleAttribute (name), c.writtenBack))
            << name << " written as " << xml->getStringAttribute (name);
}

// Examples: 1e300 and 3.5e38 lie above the largest float and become infinity in use, 1e-50 becomes
// 0, yet each is written back at its original double value.
INSTANTIATE_TEST_SUITE_P (
    SavedState, RollOffNumbers,
    ::testing::Values (RollOffNumberCase { "80", 80.0f, 80.0 },
                       RollOffNumberCase { "1e300", std::numeric_limits<float>::infinity(), 1.0e300 },
                       RollOffNumberCase { "-1e300", -std::numeric_limits<float>::infinity(), -1.0e300 },
                       RollOffNumberCase { "3.5e38", std::numeric_limits<float>::infinity(), 3.5e38 },
                       RollOffNumberCase { "1e30", 1.0e30f, 1.0e30 },
                       RollOffNumberCase { "0.1", 0.1f, 0.1 },
                       RollOffNumberCase { "1e-50", 0.0f, 1.0e-50 },
                       RollOffNumberCase { "-inf", -std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<double>::infinity() },
                       RollOffNumberCase { "nan", std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<double>::quiet_NaN() }));

//==============================================================================
namespace
{
/** A state of the processor's own root in which each of the given
    parameters is saved as "nan". */
juce::MemoryBlock stateWithNotANumber (std::initializer_list<juce::String> ids)
{
    // Uses the processor's own root so each "nan" reaches the parameter it names.
    std::string text = "<PARAMETERS>";
    for (const auto& id : ids)
        text += "<PARAM id=\"" + id.toStdString() + "\" value=\"nan\"/>";
    return stateBlockOf (text + "</PARAMETERS>");
}

/** Each parameter holds its default, and the next saved state holds it as a
    number. */
void expectDefaultsWrittenAsNumbers (SorvantisProcessor& processor, std::initializer_list<juce::String> ids)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);

    for (const auto& id : ids)
    {
        auto* parameter = processor.apvts.getParameter (id);
        // getDefaultValue is normalised, so it is mapped back to parameter units to compare it
        // with the raw value.
        const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        EXPECT_EQ (valueOf (processor, id.toRawUTF8()), defaultValue) << id;

        const auto* saved = xml->getChildByAttribute ("id", id);
        ASSERT_NE (saved, nullptr) << id;
        // Defaults to NaN, so a missing value attribute can never compare equal. The cast matches
        // the float precision of the raw value.
        EXPECT_EQ ((float) saved->getDoubleAttribute ("value", std::nan ("")), defaultValue) << saved->toString();
    }
}
} // namespace

TEST (SavedState, AValueThatIsNotANumberLeavesTheParameterAtItsDefault)
{
    const std::initializer_list<juce::String> ids { ParamIDs::output, ParamIDs::threshold };
    EngineTest::PreparedEngine engine;
    restore (engine.processor, stateWithNotANumber (ids));

    expectDefaultsWrittenAsNumbers (engine.processor, ids);

    // A NaN Output would be a gain of 0.
    const auto material = makeKickBassMaterial (48000.0, 24576);
    const auto output = engine.run (EngineTest::channelPair (material, 0), EngineTest::channelPair (material, 2));
    EXPECT_GT (EngineTest::rms (output.left, 4096, 24576), 0.1);
}

TEST (SavedState, AValueThatIsNotANumberLeavesASummingParameterAtItsDefault)
{
    // Mixes parameters that exist only in the summing variant with the shared Output parameter.
    const std::initializer_list<juce::String> ids { SumParamIDs::trim (1), SumParamIDs::enable (3), ParamIDs::output };
    SummingTest::SummingRig rig;
    restore (rig.processor, stateWithNotANumber (ids));

    expectDefaultsWrittenAsNumbers (rig.processor, ids);

    // Priority 1 against its own inverse on priority 3: a NaN Output or a NaN
    // trim of priority 1 would silence the correction.
    const auto tone = EngineTest::sine (SummingTest::rate, 60.0, 0.25f, 24576);
    rig.addSend (SummingTest::priorityGroup (1), EngineTest::Stereo::mono (tone));
    rig.addSend (SummingTest::priorityGroup (3), EngineTest::Stereo::mono (EngineTest::scaled (tone, -1.0f)));
    // Runs 24576 samples. The level is measured from sample 8192 on, which leaves out the start of
    // the run.
    const auto output = rig.run (24576);
    EXPECT_GT (EngineTest::rms (output.left, 8192, 24576), 0.1);
}

TEST (SavedState, RandomBytesNeverBreakTheProcessor)
{
    SorvantisProcessor processor;
    // A fixed seed makes any failing round reproducible.
    std::mt19937 random (20261214);
    std::uniform_int_distribution<int> byte (0, 255);
    std::uniform_int_distribution<int> size (0, 300);

    for (int round = 0; round < 2000; ++round)
    {
        // Sizes from 0 to 300 include empty blobs and blobs shorter than a header.
        juce::MemoryBlock data ((size_t) size (random));
        for (size_t i = 0; i < data.getSize(); ++i)
            data[i] = (char) byte (random);

        // Half of the blobs get a valid header so the parser itself is fed garbage.
        if (round % 2 == 0 && data.getSize() >= 8)
        {
            // Only the magic number is set. The length field stays random, so it may be negative,
            // zero or larger than the blob.
            const auto magic = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356);
            data.copyFrom (&magic, 0, 4);
        }

        // The test passes only if none of the 2000 restores crashes or hangs.
        restore (processor, data);
    }

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // More than 8 bytes means the processor still writes text after its header once all the
    // garbage has been read.
    EXPECT_GT (state.getSize(), 8u);
}
