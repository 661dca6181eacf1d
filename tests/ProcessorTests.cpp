/*
 * Checks what a new, unprepared SorvantisProcessor reports: its fixed queries, its buses and which
 * bus layouts it accepts. The layout cases form a parameterised table. Each row builds a layout
 * with makeLayout and gives the answer isBusesLayoutSupported must return.
 */
#include "engine/SorvantisProcessor.h"
#include "tests/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;
using EngineTest::makeLayout;
} // namespace

TEST (SorvantisProcessor, NewInstanceAnswersItsFixedQueries)
{
    SorvantisProcessor processor;

    EXPECT_EQ (processor.getName(), "Sorvantis");
    // The latency is reported as 240 samples before any preparation.
    EXPECT_EQ (processor.getLatencySamples(), 240);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    // No parameter is handed to the host as its bypass, although the parameter set has one with
    // the id bypass.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // There is one program, and it cannot be switched or renamed. Selecting program 3 and renaming
    // program 0 leave program 0 current with an empty name.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String());
}

TEST (SorvantisProcessor, DeclaresMainSidechainAndOutputBuses)
{
    SorvantisProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 2);
    ASSERT_EQ (processor.getBusCount (false), 1);

    const auto* main = processor.getBus (true, 0);
    const auto* sidechain = processor.getBus (true, 1);
    const auto* output = processor.getBus (false, 0);

    EXPECT_EQ (main->getName(), "Main");
    EXPECT_EQ (sidechain->getName(), "Sidechain");
    EXPECT_EQ (output->getName(), "Output");

    EXPECT_TRUE (main->isEnabled());
    // The sidechain is declared but starts disabled, so a host must enable it; its default layout
    // is still stereo.
    EXPECT_FALSE (sidechain->isEnabled());
    EXPECT_TRUE (output->isEnabled());

    EXPECT_EQ (main->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (sidechain->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (output->getDefaultLayout(), Set::stereo());
}

struct LayoutCase
{
    const char* description;
    juce::AudioProcessor::BusesLayout layout;
    bool accepted;
};

void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.description; }

class BusLayoutRules : public ::testing::TestWithParam<LayoutCase>
{
};

// The table encodes the rule: main input and output must be stereo, and the sidechain may be
// stereo, disabled or absent. Mono, 5.1 or a missing output bus is refused.
TEST_P (BusLayoutRules, AreAnsweredAsDocumented)
{
    SorvantisProcessor processor;
    const auto& c = GetParam();
    EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted) << c.description;
}

// The name generator keeps only lower-case letters, since test names may hold no spaces or commas,
// so "mono sidechain" becomes "monosidechain". Descriptions must still differ after this, or test
// names collide.
INSTANTIATE_TEST_SUITE_P (
    SorvantisProcessor, BusLayoutRules,
    ::testing::Values (
        LayoutCase { "stereo in, disabled sidechain, stereo out",
                     makeLayout ({ Set::stereo(), Set::disabled() }, { Set::stereo() }), true },
        LayoutCase { "stereo in, stereo sidechain, stereo out",
                     makeLayout ({ Set::stereo(), Set::stereo() }, { Set::stereo() }), true },
        LayoutCase { "no sidechain bus at all",
                     makeLayout ({ Set::stereo() }, { Set::stereo() }), true },
        LayoutCase { "mono sidechain",
                     makeLayout ({ Set::stereo(), Set::mono() }, { Set::stereo() }), false },
        LayoutCase { "mono main input",
                     makeLayout ({ Set::mono(), Set::disabled() }, { Set::stereo() }), false },
        LayoutCase { "mono output",
                     makeLayout ({ Set::stereo(), Set::disabled() }, { Set::mono() }), false },
        LayoutCase { "no output bus",
                     makeLayout ({ Set::stereo(), Set::disabled() }, {}), false },
        LayoutCase { "disabled main input",
                     makeLayout ({ Set::disabled(), Set::stereo() }, { Set::stereo() }), false },
        LayoutCase { "surround output",
                     makeLayout ({ Set::stereo(), Set::disabled() }, { Set::create5point1() }), false },
        LayoutCase { "surround main input",
                     makeLayout ({ Set::create5point1(), Set::disabled() }, { Set::stereo() }), false },
        LayoutCase { "surround sidechain",
                     makeLayout ({ Set::stereo(), Set::create5point1() }, { Set::stereo() }), false }),
    [] (const auto& testInfo) { return juce::String (testInfo.param.description).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });
