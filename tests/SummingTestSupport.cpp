/*
 * Runs a summing processor the way a host would, fed by sends that write their tracks into bridge
 * slots. The constructor attaches the play head and prepares the processor. Each playBlock first
 * has every send publish its stretch of track at the play head's position, then processes a host
 * buffer and moves the position on. The run method repeats playBlock to collect output by timeline
 * position. The destructor frees every claimed slot before detaching the play head.
 */
#include "tests/SummingTestSupport.h"

#include "tests/BridgeTestSupport.h"

#include <algorithm>
#include <cstring>

namespace SummingTest
{
namespace
{
// Registered during static initialisation, before any test runs, so every test in this program
// uses the scratch bridge section.
[[maybe_unused]] auto* const scratchModuleSection = ::testing::AddGlobalTestEnvironment (new BridgeTestSupport::ScratchModuleSection);
} // namespace

SummingRig::SummingRig (int maximumBlockSize, double rateToUse)
    : sampleRate (rateToUse), maximumBlock (maximumBlockSize)
{
    // Follows a host's order: play head first, then rate and buffer size, then prepareToPlay.
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    processor.prepareToPlay (sampleRate, maximumBlock);
}

SummingRig::~SummingRig()
{
    removeSends();
    processor.setPlayHead (nullptr);
}

void SummingRig::set (const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    // On an unknown id the assertion returns from set before anything is written, and the failure
    // names the id.
    ASSERT_NE (parameter, nullptr) << id;
    // setValueNotifyingHost takes a 0..1 value, so the plain value goes through the parameter's
    // own range first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void SummingRig::addSend (int group, const Stereo& track, bool keepRing)
{
    const int slot = claimBridgeSlot();
    // A negative slot means no slot was free; nothing is recorded then.
    ASSERT_GE (slot, 0) << "the test's bridge section is full";

    // Without keepRing both rings are zeroed, so the send starts clean; with it, whatever an
    // earlier owner of the slot left stays.
    if (! keepRing)
    {
        auto& rings = getBridgeMapping().slots()[slot];
        std::fill (std::begin (rings.leftRing), std::end (rings.leftRing), 0.0f);
        std::fill (std::begin (rings.rightRing), std::end (rings.rightRing), 0.0f);
    }

    sends.push_back ({ slot, group, track });
}

void SummingRig::removeSends()
{
    for (const auto& send : sends)
        releaseBridgeSlot (send.slot);

    sends.clear();
}

void SummingRig::publish (const Send& send, int n, juce::int64 position)
{
    // The part of the block that the track covers; silence around it.
    std::vector<float> left ((size_t) n, 0.0f), right ((size_t) n, 0.0f);

    // Timeline sample t is track sample t. For example, position -10 and n 512 give zeros at i
    // 0..9 and track samples 0..501 after that, if the track is long enough.
    for (int i = 0; i < n; ++i)
    {
        const auto t = position + i;

        if (t >= 0 && t < (juce::int64) send.track.size())
        {
            left[(size_t) i] = send.track.left[(size_t) t];
            right[(size_t) i] = send.track.right[(size_t) t];
        }
    }

    writeBridgeBlock (send.slot, send.group, left.data(), right.data(), n, sampleRate, position);
}

juce::AudioBuffer<float> SummingRig::playBlock (int n, float hostInput)
{
    // Sends publish before the processor runs, so both see the same timeline position.
    for (const auto& send : sends)
        publish (send, n, playHead.timeInSamples);

    juce::AudioBuffer<float> buffer (2, n);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            buffer.setSample (ch, i, hostInput);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // A stopped transport keeps its position, so the next block replays the same position.
    if (playHead.playing)
        playHead.timeInSamples += n;

    return buffer;
}

Stereo SummingRig::run (size_t length, const std::vector<int>& lengths)
{
    Stereo out { Signal (length, 0.0f), Signal (length, 0.0f) };
    EXPECT_TRUE (playHead.playing) << "a stopped timeline never reaches the end";
    size_t blockIndex = 0;

    while (playHead.playing && playHead.timeInSamples < (juce::int64) length)
    {
        const auto t = (size_t) playHead.timeInSamples;
        // With lengths {100, 412}, the blocks go 100, 412, 100, 412 and so on.
        const int n = lengths.empty() ? maximumBlock : lengths[blockIndex++ % lengths.size()];
        const auto block = playBlock (n);

        // The last block may reach past length; those samples are dropped.
        for (int i = 0; i < n && t + (size_t) i < length; ++i)
        {
            out.left[t + (size_t) i] = block.getSample (0, i);
            out.right[t + (size_t) i] = block.getSample (1, i);
        }
    }

    return out;
}

Signal monoOf (const Stereo& track)
{
    Signal mono (track.size());

    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = (track.right[i] + track.left[i]) * 0.5f;

    return mono;
}

bool isSilent (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (ch, i) != 0.0f)
                return false;

    return true;
}
} // namespace SummingTest
