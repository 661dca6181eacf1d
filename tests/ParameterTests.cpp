/*
 * Checks the parameters that hosts see on a new SorvantisProcessor against a fixed table, and the
 * type name of its state tree. It also checks that a value set through the normalised host path is
 * stored snapped to its step and clamped to its range. Row order in the table is the order
 * getParameters must return, so a row added or moved here must match the processor's order.
 */
#include "engine/Parameters.h"
#include "engine/SorvantisProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One row per parameter, in its own units. Bool rows keep 0 to 1 with step 0 and give their
// default as 0 or 1.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    bool isBool;
    float minimum, maximum, step, defaultValue;
    const char* label;
};

// Host order, names, ranges and defaults as hosts must see them.
const ExpectedParameter expectedParameters[] = {
    { "bypass",           "Bypass",          true,  0, 1, 0, 0, "" },
    { "leader",           "Leader SC Right", true,  0, 1, 0, 0, "" },
    { "modeLeaderAlways", "Leader Always",   true,  0, 1, 0, 0, "" },
    { "modeGreaterWins",  "Greater Wins",    true,  0, 1, 0, 1, "" },
    { "modeTrajectory",   "Trajectory",      true,  0, 1, 0, 0, "" },
    { "nullTest",         "Null Test",       true,  0, 1, 0, 0, "" },
    { "threshold",        "Threshold",       false, -80, 0, 0.5f, -40, "dB" },
    { "sweep",            "Target End",      false, 60, 160, 1, 120, "Hz" },
    { "more",             "More",            false, 0, 1, 0.01f, 0, "" },
    { "output",           "Output",          false, -12, 12, 0.1f, 0, "dB" },
    { "dryWet",           "Dry/Wet",         false, 0, 1, 0.01f, 1, "" },
    { "saturation",       "Saturation",      false, 0, 1, 0.01f, 0, "" },
    { "hpf",              "Target Start",    false, 20, 100, 1, 20, "Hz" },
    { "tighten",          "Tighten",         false, 0, 1, 0.01f, 0, "" },
    { "tightenWindow",    "Tighten Window",  false, 2, 80, 0.1f, 20, "ms" },
    { "scTrim",           "SC Trim",         false, -24, 24, 0.1f, 0, "dB" },
};
} // namespace

TEST (ParameterSet, HostsSeeSixteenParametersInTableOrder)
{
    SorvantisProcessor processor;
    const auto& params = processor.getParameters();

    // Asserted, not expected, so the loop never indexes past the table's end.
    ASSERT_EQ (params.size(), (int) std::size (expectedParameters));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        // getParameters yields base-class pointers; the cast reaches the id, label and range, and
        // fails for a parameter without an id.
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (withId, nullptr);

        SCOPED_TRACE (expected.id);
        EXPECT_EQ (withId->getParameterID(), expected.id);
        EXPECT_EQ (withId->getVersionHint(), 0);
        EXPECT_EQ (withId->getName (64), expected.name);
        EXPECT_EQ (withId->getLabel(), expected.label);
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_FALSE (withId->isMetaParameter());

        if (expected.isBool)
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (withId), nullptr);
        }
        else
        {
            auto* floatParam = dynamic_cast<juce::AudioParameterFloat*> (withId);
            ASSERT_NE (floatParam, nullptr);
            EXPECT_FLOAT_EQ (floatParam->range.start, expected.minimum);
            EXPECT_FLOAT_EQ (floatParam->range.end, expected.maximum);
            EXPECT_FLOAT_EQ (floatParam->range.interval, expected.step);
            // A skew of 1 maps the range linearly onto 0..1, which the snapping cases below rely
            // on.
            EXPECT_FLOAT_EQ (floatParam->range.skew, 1.0f);
        }

        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (expected.id)->load(), expected.defaultValue);
    }
}

TEST (ParameterSet, StateTreeHasTheParametersType)
{
    SorvantisProcessor processor;
    EXPECT_EQ (processor.apvts.state.getType().toString(), "PARAMETERS");
}

struct SnapCase
{
    const char* id;
    float requested;
    float stored;
};

class ParameterSnapping : public ::testing::TestWithParam<SnapCase>
{
};

// The stored value is the minimum plus the nearest whole number of steps, clamped to the range.
// For threshold, -40.3 gives (-40.3 + 80) / 0.5 = 79.4 steps; that rounds to 79, stored as -40.5.
// For scTrim, 30 lies above 24 and is stored as 24.
TEST_P (ParameterSnapping, StoresTheNearestStepFromTheMinimum)
{
    SorvantisProcessor processor;
    const auto& c = GetParam();
    auto* param = processor.apvts.getParameter (c.id);

    param->setValueNotifyingHost (param->convertTo0to1 (c.requested));
    EXPECT_NEAR (processor.apvts.getRawParameterValue (c.id)->load(), c.stored, 1.0e-4f);
}

// Lets a failing case show its id and request instead of a dump of bytes.
void PrintTo (const SnapCase& c, std::ostream* os) { *os << c.id << " " << c.requested; }

INSTANTIATE_TEST_SUITE_P (ParameterSet, ParameterSnapping,
                          ::testing::Values (SnapCase { "threshold", -40.3f, -40.5f },
                                             SnapCase { "tightenWindow", 19.96f, 20.0f },
                                             SnapCase { "sweep", 100.4f, 100.0f },
                                             SnapCase { "scTrim", 30.0f, 24.0f },
                                             SnapCase { "output", 0.04f, 0.0f }));
