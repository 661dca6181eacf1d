// The band work, written once for a lane type V: plain float (one band at a
// time) or an xsimd batch of floats (a group of neighbouring bands side by
// side). Each kernel translation unit includes this file inside a namespace of
// its own, after <cmath>, <xsimd/xsimd.hpp> and engine/BandBank.h (its constants), so that the code built for one
// instruction set can never stand in for another's at link time.
//
// Every band runs the same arithmetic, in the same order, in every lane type:
// separate multiplies and adds (these files are built without contraction into
// fused multiply-adds), so a band's filter, tracker and envelope hold the same
// bits whatever the lane width. Only the sine of the fill and the tanh of
// saturation, which feed the output and never a band's state, use the vector
// library's own functions in the wide lane types.

// Every step below must be inlined into the kernel's sample loop: a call per
// step would pass the group's registers through memory.
#if defined(__GNUC__)
 #define BAND_STEP inline __attribute__ ((always_inline))
#else
 #define BAND_STEP inline
#endif

inline constexpr float quietBandLevel = 1.0e-5f; // below it a band is left alone
inline constexpr float saturationDrive = 8.0f;  // of the fill's soft clipper at full Saturation and full restore

template <class V>
struct Lane;

/** One band at a time, in plain single precision. */
template <>
struct Lane<float>
{
    using Mask = bool;
    static constexpr int width = 1;

    static float load (const float* p) noexcept { return *p; }
    static void store (float* p, float v) noexcept { *p = v; }
    static float select (bool m, float a, float b) noexcept { return m ? a : b; }
    static float abs (float x) noexcept { return std::abs (x); }
    static float sin (float x) noexcept { return std::sin (x); }
    static float tanh (float x) noexcept { return std::tanh (x); }
    static float sum (float x) noexcept { return x; }
    static bool any (bool m) noexcept { return m; }
    static bool both (bool a, bool b) noexcept { return a && b; }
    static bool either (bool a, bool b) noexcept { return a || b; }
    static bool negate (bool a) noexcept { return ! a; }
};

/** A group of neighbouring bands in the lanes of one register. */
template <class A>
struct Lane<xsimd::batch<float, A>>
{
    using V = xsimd::batch<float, A>;
    using Mask = xsimd::batch_bool<float, A>;
    static constexpr int width = (int) V::size;

    static V load (const float* p) noexcept { return V::load_aligned (p); }
    static void store (float* p, V v) noexcept { v.store_aligned (p); }
    static V select (Mask m, V a, V b) noexcept { return xsimd::select (m, a, b); }
    static V abs (V x) noexcept { return xsimd::abs (x); }
    static V sin (V x) noexcept { return xsimd::sin (x); }
    static V tanh (V x) noexcept { return xsimd::tanh (x); }
    static float sum (V x) noexcept { return xsimd::hadd (x); }
    static bool any (Mask m) noexcept { return xsimd::any (m); }
    static Mask both (Mask a, Mask b) noexcept { return a & b; }
    static Mask either (Mask a, Mask b) noexcept { return a | b; }
    static Mask negate (Mask a) noexcept { return ! a; }
};

/** What a group of bands adds to one output sample. One band adds each of
    its terms straight to the sample, in order, exactly as a band-by-band loop
    does. A wider group collects its lanes' terms per sample, and the lanes'
    sums reach the output after a chunk of samples, away from the loop that
    carries the bands' states from sample to sample. */
template <class V>
struct OutputSum;

template <>
struct OutputSum<float>
{
    BAND_STEP void add (float term) noexcept { *sample += term; }
    BAND_STEP void finish() noexcept {}

    float* sample;
};

template <class A>
struct OutputSum<xsimd::batch<float, A>>
{
    using V = xsimd::batch<float, A>;

    BAND_STEP void add (V terms) noexcept { sum += terms; }
    BAND_STEP void finish() noexcept { *pending = sum; }

    V* pending;
    V sum = V (0.0f);
};

/** Samples per chunk of the band loop. */
inline constexpr int chunkLength = 32;

/** The per-sample sums of one chunk, per output channel. */
template <class V>
struct ChunkSums
{
    OutputSum<V> at (float* output, int i, int) noexcept { return { output + i }; }
    void flush (float*, int, int) noexcept {}
};

template <class A>
struct ChunkSums<xsimd::batch<float, A>>
{
    using V = xsimd::batch<float, A>;

    OutputSum<V> at (float*, int, int k) noexcept { return { pending + k }; }

    void flush (float* output, int start, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
            output[start + k] += xsimd::hadd (pending[k]);
    }

    V pending[chunkLength];
};

/** One bank's filter state and tracker for a group of bands, in registers
    while a block runs through them. */
template <class V>
struct BankLanes
{
    V s1, s2, lastSample, phase, envelope;

    void load (const BandLanes::Bank& bank, int band) noexcept
    {
        using L = Lane<V>;
        s1 = L::load (bank.s1 + band);
        s2 = L::load (bank.s2 + band);
        lastSample = L::load (bank.lastSample + band);
        phase = L::load (bank.phase + band);
        envelope = L::load (bank.envelope + band);
    }

    /** Writes the lanes back; the others keep what they had. */
    template <class Mask>
    void store (const BandLanes::Bank& bank, int band, Mask keep) const noexcept
    {
        using L = Lane<V>;
        L::store (bank.s1 + band, L::select (keep, s1, L::load (bank.s1 + band)));
        L::store (bank.s2 + band, L::select (keep, s2, L::load (bank.s2 + band)));
        L::store (bank.lastSample + band, L::select (keep, lastSample, L::load (bank.lastSample + band)));
        L::store (bank.phase + band, L::select (keep, phase, L::load (bank.phase + band)));
        L::store (bank.envelope + band, L::select (keep, envelope, L::load (bank.envelope + band)));
    }
};

/** A group of bands' filter coefficients and phase advance. */
template <class V>
struct CoefficientLanes
{
    V b0, b1, b2, a1, a2, phaseIncrement;

    void load (const BandLanes::Coefficients& c, int band) noexcept
    {
        using L = Lane<V>;
        b0 = L::load (c.b0 + band);
        b1 = L::load (c.b1 + band);
        b2 = L::load (c.b2 + band);
        a1 = L::load (c.a1 + band);
        a2 = L::load (c.a2 + band);
        phaseIncrement = L::load (c.phaseIncrement + band);
    }
};

/** The band-pass, one sample: transposed direct form II, the same operations
    in the same order as the framework's second-order IIR filter. */
template <class V>
BAND_STEP V filterStep (const CoefficientLanes<V>& c, BankLanes<V>& s, V x) noexcept
{
    const V y = (c.b0 * x) + s.s1;
    s.s1 = ((c.b1 * x) - (c.a1 * y)) + s.s2;
    s.s2 = (c.b2 * x) - (c.a2 * y);
    return y;
}

/** Zero-crossing phase tracker: the phase restarts at 0 on a rising and at pi
    on a falling crossing, and runs on by the band's phase increment in
    between, staying within [0, 2 pi]. A sign change whose first sample is no
    larger than the crossing floor is not a crossing. */
template <class V>
BAND_STEP void trackPhase (V& phase, V& lastSample, V phaseIncrement, V x) noexcept
{
    using L = Lane<V>;
    const V zero (0.0f);
    const auto clearOfNoise = L::abs (x) > V (BandBank::crossingFloor);
    const auto rising = L::both (L::both (x >= zero, lastSample < zero), clearOfNoise);
    const auto falling = L::both (L::both (x < zero, lastSample >= zero), clearOfNoise);

    V advanced = phase + phaseIncrement;
    advanced = L::select (advanced > V (BandBank::twoPi), advanced - V (BandBank::twoPi), advanced);

    phase = L::select (rising, zero, L::select (falling, V (BandBank::pi), advanced));
    lastSample = x;
}

/** Attack/release follower of a band's magnitude. */
template <class V>
BAND_STEP void followEnvelope (V& envelope, V magnitude, V attack, V release) noexcept
{
    using L = Lane<V>;
    const V c = L::select (magnitude > envelope, attack, release);
    envelope = envelope * (V (1.0f) - c) + c * magnitude;
}

/** Filter, tracker and envelope of one bank for one sample; returns the
    band-passed sample. */
template <class V>
BAND_STEP V bandStep (const CoefficientLanes<V>& c, BankLanes<V>& s, V x, V attack, V release) noexcept
{
    const V y = filterStep (c, s, x);
    trackPhase (s.phase, s.lastSample, c.phaseIncrement, y);
    followEnvelope (s.envelope, Lane<V>::abs (y), attack, release);
    return y;
}

/** Where input and sidechain have opposite signs (they cancel), which of
    them wins the band under the conflict rule. On equal magnitudes Greater
    Wins keeps the leader, while Trajectory (with neither or both sources
    rising) keeps the input. */
template <class V>
BAND_STEP typename Lane<V>::Mask conflictWinnerIsInputFor (BandLanes::Conflict rule, typename Lane<V>::Mask leaderIsInput,
                                                 V inputMagnitude, V sidechainMagnitude,
                                                 typename Lane<V>::Mask inputRising, typename Lane<V>::Mask sidechainRising) noexcept
{
    using L = Lane<V>;

    switch (rule)
    {
        case BandLanes::Conflict::leaderAlways:
            return leaderIsInput;

        case BandLanes::Conflict::greaterWins:
            return L::either (inputMagnitude > sidechainMagnitude,
                              L::both (L::negate (sidechainMagnitude > inputMagnitude), leaderIsInput));

        case BandLanes::Conflict::trajectory:
            break;
    }

    // Trajectory: the rising source wins; with neither or both rising, the
    // larger magnitude, a tie going to the input.
    const auto onlyInputRises = L::both (inputRising, L::negate (sidechainRising));
    const auto onlySidechainRises = L::both (sidechainRising, L::negate (inputRising));
    return L::either (onlyInputRises, L::both (L::negate (onlySidechainRises), inputMagnitude >= sidechainMagnitude));
}

/** Lane masks for the bands of one group: processed (below the end band) and
    contributing (processed and from the start band on). */
template <class V>
struct GroupMasks
{
    typename Lane<V>::Mask processed, contributes;
};

template <class V>
GroupMasks<V> groupMasks (int firstBand, int startBand, int endBand) noexcept
{
    using L = Lane<V>;
    alignas (BandLanes::alignmentBytes) float index[BandLanes::maxLanes];

    for (int lane = 0; lane < L::width; ++lane)
        index[lane] = (float) (firstBand + lane);

    const V bands = L::load (index);
    const auto processed = bands < V ((float) endBand);
    return { processed, L::both (processed, bands >= V ((float) startBand)) };
}

/** What the main engine's band stage learns about a group of bands at one
    sample, before it decides anything: both sources' band samples, phases and
    envelopes after the sample, whether each was rising, and the envelopes of
    both sum bands. */
template <class V>
struct MainBandSample
{
    V inputSample, sidechainSample;
    V inputPhase, sidechainPhase;
    V inputEnvelope, sidechainEnvelope;
    V inputRising, sidechainRising; // 1 or 0
    V sumEnvelopeLeft, sumEnvelopeRight;
};

/** The main engine's band stage for one block: for every band below the end
    band and every sample, steps the input and sidechain bands and both sum
    bands, decides which source wins the band, and adds Tighten, More and the
    fill into the two output channels. Returns the number of band samples in
    which channel 0 received fill.

    The work runs in chunks of samples, each in two passes: the first steps
    the bands' filters, trackers and envelopes from sample to sample, the only
    part that depends on the sample before; the second decides and adds for
    every sample of the chunk, each one on its own. Nothing the second pass
    does feeds back into a band, so the split changes no result. */
template <class V>
int mainBands (const BandLanes::MainBandWork& w) noexcept
{
    using L = Lane<V>;
    using Mask = typename L::Mask;

    const int n = w.numSamples;
    const V attack (w.envelope.attack), release (w.envelope.release);
    const V threshold (w.thresholdGain), floorLevel (quietBandLevel), zero (0.0f), one (1.0f);
    const bool tightenOn = w.tightenAmount > 0.0f;
    const bool moreOn = w.moreAmount > 0.0f;
    const bool saturate = w.saturationAmount > 0.0f;
    const Mask leaderIsInput (! w.leaderIsSidechain);

    int filledSamples = 0;

    for (int band = 0; band < w.endBand; band += L::width)
    {
        CoefficientLanes<V> c;
        c.load (w.coefficients, band);
        BankLanes<V> in, sc, sumL, sumR;
        in.load (w.input, band);
        sc.load (w.sidechain, band);
        sumL.load (w.sumLeft, band);
        sumR.load (w.sumRight, band);

        const auto masks = groupMasks<V> (band, w.startBand, w.endBand);
        const V weight = L::load (w.weights + band);
        V fillMagnitudeSum (0.0f), fillCount (0.0f);

        for (int chunkStart = 0; chunkStart < n; chunkStart += chunkLength)
        {
            const int chunkEnd = std::min (n, chunkStart + chunkLength);
            MainBandSample<V> steps[chunkLength];

            for (int i = chunkStart; i < chunkEnd; ++i)
            {
                auto& step = steps[i - chunkStart];
                const V xIn = filterStep (c, in, V (w.dryLeft[i]));
                const V xSc = filterStep (c, sc, V (w.sidechainLeft[i]));

                // Direction is judged against the previous band sample, before
                // the trackers move on.
                step.inputRising = L::select (L::abs (xIn) > L::abs (in.lastSample), one, zero);
                step.sidechainRising = L::select (L::abs (xSc) > L::abs (sc.lastSample), one, zero);

                trackPhase (in.phase, in.lastSample, c.phaseIncrement, xIn);
                trackPhase (sc.phase, sc.lastSample, c.phaseIncrement, xSc);
                followEnvelope (in.envelope, L::abs (xIn), attack, release);
                followEnvelope (sc.envelope, L::abs (xSc), attack, release);

                // Both sum bands move on at every sample, whatever is decided.
                bandStep (c, sumL, V (w.sidechainLeft[i] + w.dryLeft[i]), attack, release);
                bandStep (c, sumR, V (w.dryRight[i] + w.sidechainForRight[i]), attack, release);

                step.inputSample = xIn;
                step.sidechainSample = xSc;
                step.inputPhase = in.phase;
                step.sidechainPhase = sc.phase;
                step.inputEnvelope = in.envelope;
                step.sidechainEnvelope = sc.envelope;
                step.sumEnvelopeLeft = sumL.envelope;
                step.sumEnvelopeRight = sumR.envelope;
            }

            ChunkSums<V> leftSums, rightSums;

            for (int i = chunkStart; i < chunkEnd; ++i)
            {
                const auto& step = steps[i - chunkStart];
                const V xIn = step.inputSample, xSc = step.sidechainSample;
                const V leaderSample = w.leaderIsSidechain ? xSc : xIn;
                auto left = leftSums.at (w.outputLeft, i, i - chunkStart);
                auto right = rightSums.at (w.outputRight, i, i - chunkStart);

                if (tightenOn && w.tightenGate[i] != 0.0f)
                {
                    const V otherSample = w.leaderIsSidechain ? xIn : xSc;
                    const V t = L::select (masks.contributes, V (w.tightenGate[i]) * (-otherSample) * V (w.tightenAmount) * weight, zero);
                    left.add (t);
                    right.add (t);
                }

                const V sourcesEnvelope = step.inputEnvelope + step.sidechainEnvelope;
                Mask eligible = L::both (Mask (w.hasSidechain), L::negate (sourcesEnvelope <= floorLevel));
                Mask winnerIsInput;

                if (w.aligned)
                {
                    winnerIsInput = leaderIsInput;
                }
                else
                {
                    // Same sign: nothing cancels, and only More has work to do.
                    const Mask sameSign = (xIn >= zero) == (xSc >= zero);
                    const Mask conflictWinnerIsInput = conflictWinnerIsInputFor<V> (
                        w.conflict, leaderIsInput, L::abs (xIn), L::abs (xSc), step.inputRising > zero, step.sidechainRising > zero);
                    winnerIsInput = L::either (L::both (sameSign, leaderIsInput), L::both (L::negate (sameSign), conflictWinnerIsInput));

                    if (! moreOn)
                        eligible = L::both (eligible, L::negate (sameSign));
                }

                // More and the fill both wait for a winner above the threshold
                // in a band that contributes.
                const V winnerEnvelope = L::select (winnerIsInput, step.inputEnvelope, step.sidechainEnvelope);
                const Mask mayFill = L::both (L::both (eligible, masks.contributes), winnerEnvelope >= threshold);

                if (L::any (mayFill))
                {
                    const V winnerSample = L::select (winnerIsInput, xIn, xSc);
                    const V winnerWave = L::sin (L::select (winnerIsInput, step.inputPhase, step.sidechainPhase)) * L::abs (winnerSample);
                    const V more = L::select (moreOn ? mayFill : Mask (false),
                                              leaderSample * V (w.moreAmount) * weight * V (w.outputGain), zero);

                    // One output channel against its own sum band; returns where it filled.
                    const auto channel = [&] (OutputSum<V>& output, V sumEnvelope, V* magnitudeSum) -> Mask
                    {
                        const Mask fills = L::both (L::both (mayFill, sourcesEnvelope > sumEnvelope), winnerEnvelope > sumEnvelope);
                        const V k = one - sumEnvelope / sourcesEnvelope;
                        V f = k * winnerWave * weight;

                        if (saturate)
                            f = L::tanh ((k * V (w.saturationAmount) * V (saturationDrive) + one) * f);

                        output.add (more);
                        output.add (L::select (fills, f * V (w.outputGain), zero));

                        if (magnitudeSum != nullptr)
                            *magnitudeSum += L::select (fills, L::abs (f), zero);

                        return fills;
                    };

                    fillCount += L::select (channel (left, step.sumEnvelopeLeft, &fillMagnitudeSum), one, zero);
                    channel (right, step.sumEnvelopeRight, nullptr);
                }

                left.finish();
                right.finish();
            }

            leftSums.flush (w.outputLeft, chunkStart, chunkEnd - chunkStart);
            rightSums.flush (w.outputRight, chunkStart, chunkEnd - chunkStart);
        }

        in.store (w.input, band, masks.processed);
        sc.store (w.sidechain, band, masks.processed);
        sumL.store (w.sumLeft, band, masks.processed);
        sumR.store (w.sumRight, band, masks.processed);

        L::store (w.inputLevels + band, L::select (masks.processed, in.envelope, L::load (w.inputLevels + band)));
        L::store (w.sidechainLevels + band, L::select (masks.processed, sc.envelope, L::load (w.sidechainLevels + band)));
        L::store (w.sumLevels + band, L::select (masks.processed, sumL.envelope, L::load (w.sumLevels + band)));
        L::store (w.fillLevels + band, L::select (masks.processed, fillMagnitudeSum / V ((float) n), L::load (w.fillLevels + band)));

        filledSamples += (int) L::sum (fillCount);
    }

    return filledSamples;
}

/** The summing engine's band stage for one block: for every band below the end
    band and every sample, steps the bands of the active priority tracks and the
    band of their sum, then adds Tighten (each priority's band cancelled while a
    higher priority's transient holds its gate open), the fill (the leading
    priority's waveform, putting back what the sum of the tracks loses against
    the tracks on their own) and More (the other of priorities 1 and 2 when one
    of them leads). Every term goes into the one output channel it is given, in
    that order. Returns the number of band samples that received fill. */
template <class V>
int priorityBands (const BandLanes::PriorityBandWork& w) noexcept
{
    using L = Lane<V>;
    using Mask = typename L::Mask;
    constexpr int numPriorities = BandLanes::maxPriorities;

    const int n = w.numSamples;
    const V attack (w.envelope.attack), release (w.envelope.release);
    const V threshold (w.thresholdGain), floorLevel (quietBandLevel), zero (0.0f), one (1.0f);
    const bool tightenOn = w.tightenAmount > 0.0f;
    const bool moreOn = w.moreAmount > 0.0f;
    const bool saturate = w.saturationAmount > 0.0f;

    // Only the active priorities' bands move; the others stand where they stopped.
    int activePriorities[numPriorities];
    int numActive = 0;

    for (int k = 0; k < numPriorities; ++k)
        if (w.active[k])
            activePriorities[numActive++] = k;

    int filledSamples = 0;

    for (int band = 0; band < w.endBand; band += L::width)
    {
        CoefficientLanes<V> c;
        c.load (w.coefficients, band);
        BankLanes<V> priority[numPriorities], mix;

        for (int a = 0; a < numActive; ++a)
            priority[activePriorities[a]].load (w.priorities[activePriorities[a]], band);

        mix.load (w.mix, band);

        const auto masks = groupMasks<V> (band, w.startBand, w.endBand);
        const V weight = L::load (w.weights + band);
        V fillMagnitudeSum (0.0f), fillCount (0.0f);

        for (int chunkStart = 0; chunkStart < n; chunkStart += chunkLength)
        {
            const int chunkEnd = std::min (n, chunkStart + chunkLength);
            ChunkSums<V> sums;

            for (int i = chunkStart; i < chunkEnd; ++i)
            {
                V y[numPriorities];
                float mixInput = 0.0f;
                V envelopeSum (0.0f);

                for (int a = 0; a < numActive; ++a)
                {
                    const int k = activePriorities[a];
                    const float x = w.tracks[k][i];
                    mixInput += x;
                    y[k] = bandStep (c, priority[k], V (x), attack, release);
                    envelopeSum += priority[k].envelope;
                }

                // The band of their sum: what is left of them where they meet.
                bandStep (c, mix, V (mixInput), attack, release);

                auto output = sums.at (w.output, i, i - chunkStart);
                const Mask adds = L::both (masks.contributes, L::negate (envelopeSum <= floorLevel));

                if (! L::any (adds))
                {
                    output.finish();
                    continue;
                }

                if (tightenOn)
                {
                    for (int a = 0; a < numActive; ++a)
                    {
                        const int k = activePriorities[a];
                        const float gate = w.tightenGates[k][i];

                        if (gate > 0.0f)
                            output.add (L::select (adds, V (gate) * (-y[k]) * V (w.tightenAmount) * weight, zero));
                    }
                }

                // The leading priority: the highest one whose band reaches the
                // threshold.
                Mask found (false), firstLeads (false), secondLeads (false);
                V leaderEnvelope (0.0f), leaderPhase (0.0f), leaderSample (0.0f);

                for (int a = 0; a < numActive; ++a)
                {
                    const int k = activePriorities[a];
                    const Mask leads = L::both (L::negate (found), priority[k].envelope >= threshold);
                    leaderEnvelope = L::select (leads, priority[k].envelope, leaderEnvelope);
                    leaderPhase = L::select (leads, priority[k].phase, leaderPhase);
                    leaderSample = L::select (leads, y[k], leaderSample);
                    found = L::either (found, leads);

                    if (k == 0)
                        firstLeads = leads;
                    else if (k == 1)
                        secondLeads = leads;
                }

                const Mask leadsHere = L::both (adds, found);

                if (L::any (leadsHere))
                {
                    const Mask fills = L::both (L::both (leadsHere, envelopeSum > mix.envelope), leaderEnvelope > mix.envelope);

                    if (L::any (fills))
                    {
                        const V restore = one - mix.envelope / envelopeSum;
                        V f = restore * (L::sin (leaderPhase) * L::abs (leaderSample)) * weight;

                        if (saturate)
                            f = L::tanh ((restore * V (w.saturationAmount) * V (saturationDrive) + one) * f);

                        f = f * V (w.outputGain);
                        output.add (L::select (fills, f, zero));
                        fillMagnitudeSum += L::select (fills, L::abs (f), zero);
                        fillCount += L::select (fills, one, zero);
                    }

                    // More: the other of priorities 1 and 2 when one of them leads.
                    if (moreOn && w.active[0] && w.active[1])
                    {
                        const Mask firstAddsSecond = L::both (leadsHere, firstLeads);
                        const Mask secondAddsFirst = L::both (leadsHere, secondLeads);
                        const V other = L::select (firstAddsSecond, y[1], y[0]);
                        const V m = V (w.moreAmount) * other * weight * V (w.outputGain);
                        output.add (L::select (L::either (firstAddsSecond, secondAddsFirst), m, zero));
                    }
                }

                output.finish();
            }

            sums.flush (w.output, chunkStart, chunkEnd - chunkStart);
        }

        for (int a = 0; a < numActive; ++a)
            priority[activePriorities[a]].store (w.priorities[activePriorities[a]], band, masks.processed);

        mix.store (w.mix, band, masks.processed);

        for (int k = 0; k < numPriorities; ++k)
        {
            const V level = w.active[k] ? priority[k].envelope : zero;
            L::store (w.priorityLevels[k] + band, L::select (masks.processed, level, L::load (w.priorityLevels[k] + band)));
        }

        L::store (w.mixLevels + band, L::select (masks.processed, mix.envelope, L::load (w.mixLevels + band)));
        L::store (w.fillLevels + band, L::select (masks.processed, fillMagnitudeSum / V ((float) n), L::load (w.fillLevels + band)));

        filledSamples += (int) L::sum (fillCount);
    }

    return filledSamples;
}
