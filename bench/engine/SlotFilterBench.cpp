// Both slots' filters, pan gains, make-up and slot gains on a stereo bus with
// steady pans: the processor's steady path after the convolution. The block
// form (eight samples per serial step) races the sample-by-sample form the
// path ran before, whose four filters shared one SSE vector and were bound by
// the latency of the per-sample recursion. Time per call; items are samples.
#include <SlotFilter.h>

#include <benchmark/benchmark.h>

#include <emmintrin.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr float makeUp = 2.8183830f;

/** Slot 1 at the defaults (20 kHz low-pass, 20 Hz high-pass), slot 2 narrower. */
struct TwoSlots
{
    TwoSlots (int blockSize)
        : in1 (noise (blockSize, 1)), in2 (noise (blockSize, 2)),
          work1 (in1), work2 (in2), left ((size_t) blockSize), right ((size_t) blockSize)
    {
        lowPass[0].setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, 20000.0));
        highPass[0].setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 20.0));
        lowPass[1].setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, 8000.0));
        highPass[1].setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 120.0));
        cascade[0].design (lowPass[0], highPass[0]);
        cascade[1].design (lowPass[1], highPass[1]);
    }

    static std::vector<float> noise (int length, unsigned seed)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
        std::vector<float> s ((size_t) length);

        for (auto& v : s)
            v = distribution (generator);

        return s;
    }

    SlotFilter lowPass[2], highPass[2];
    SlotFilter::Cascade cascade[2];
    std::vector<float> in1, in2, work1, work2, left, right;
    const float pan[4] = { 1.0f, 0.5f, 0.5f, 1.0f }; // left 1, left 2, right 1, right 2
    const float gain[2] = { 0.7f, -1.3f };
};

/** The form the steady path ran before: the four filters as the lanes of one
    vector, [low-pass 1, low-pass 2, high-pass 1, high-pass 2], the high-passes
    a sample behind, one sample per step. */
void perSampleFourLanes (TwoSlots& s, int numSamples) noexcept
{
    SlotFilter::Section f[4] { SlotFilter::Section (s.lowPass[0]), SlotFilter::Section (s.lowPass[1]),
                               SlotFilter::Section (s.highPass[0]), SlotFilter::Section (s.highPass[1]) };
    const auto gather = [&f] (float SlotFilter::Section::*field) {
        return _mm_setr_ps (f[0].*field, f[1].*field, f[2].*field, f[3].*field);
    };

    const auto c0 = gather (&SlotFilter::Section::c0), c1 = gather (&SlotFilter::Section::c1);
    const auto c2 = gather (&SlotFilter::Section::c2), c3 = gather (&SlotFilter::Section::c3);
    const auto c4 = gather (&SlotFilter::Section::c4);
    auto v1 = gather (&SlotFilter::Section::v1), v2 = gather (&SlotFilter::Section::v2);
    const auto pan = _mm_loadu_ps (s.pan);
    const auto slot = _mm_setr_ps (s.gain[0], s.gain[1], s.gain[0], s.gain[1]);
    const auto makeUpGain = _mm_set1_ps (makeUp);
    const float* in1 = s.in1.data();
    const float* in2 = s.in2.data();
    float* left = s.left.data();
    float* right = s.right.data();

    const auto step = [&] (__m128 in) noexcept {
        const auto y = _mm_add_ps (_mm_mul_ps (c0, in), v1);
        v1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (c1, in), _mm_mul_ps (c3, y)), v2);
        v2 = _mm_sub_ps (_mm_mul_ps (c2, in), _mm_mul_ps (c4, y));
        return y;
    };

    const auto restingStep = [&] (__m128 in, __m128 resting) noexcept {
        const auto oldV1 = v1, oldV2 = v2;
        const auto y = step (in);
        v1 = _mm_or_ps (_mm_and_ps (resting, oldV1), _mm_andnot_ps (resting, v1));
        v2 = _mm_or_ps (_mm_and_ps (resting, oldV2), _mm_andnot_ps (resting, v2));
        return y;
    };

    const auto emit = [&] (__m128 y, int i) noexcept {
        const auto both = _mm_movehl_ps (y, y);
        const auto scaled = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (both, pan), makeUpGain), slot);
        const auto summed = _mm_add_ps (scaled, _mm_shuffle_ps (scaled, scaled, _MM_SHUFFLE (2, 3, 0, 1)));
        left[i] = _mm_cvtss_f32 (summed);
        right[i] = _mm_cvtss_f32 (_mm_movehl_ps (summed, summed));
    };

    const auto inputs = [in1, in2] (int i) { return _mm_unpacklo_ps (_mm_load_ss (in1 + i), _mm_load_ss (in2 + i)); };
    const auto highPassesRest = _mm_castsi128_ps (_mm_setr_epi32 (0, 0, -1, -1));
    const auto lowPassesRest = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));

    auto y = restingStep (_mm_movelh_ps (inputs (0), _mm_setzero_ps()), highPassesRest);

    for (int i = 1; i < numSamples; ++i)
    {
        y = step (_mm_movelh_ps (inputs (i), y));
        emit (y, i - 1);
    }

    y = restingStep (_mm_movelh_ps (_mm_setzero_ps(), y), lowPassesRest);
    emit (y, numSamples - 1);

    alignas (16) float state1[4], state2[4];
    _mm_store_ps (state1, v1);
    _mm_store_ps (state2, v2);

    for (size_t lane = 0; lane < 4; ++lane)
    {
        f[lane].v1 = state1[lane];
        f[lane].v2 = state2[lane];
        f[lane].store();
    }
}

/** Today's form: the filters in block form in place, then one pass for the
    gains and the sum, as the processor runs them. */
void blockForm (TwoSlots& s, int numSamples, SlotFilter::Arithmetic arithmetic) noexcept
{
    std::copy_n (s.in1.data(), numSamples, s.work1.data());
    std::copy_n (s.in2.data(), numSamples, s.work2.data());
    const SlotFilter::Chain chains[] = { { &s.lowPass[0], &s.highPass[0], s.work1.data(), &s.cascade[0] },
                                         { &s.lowPass[1], &s.highPass[1], s.work2.data(), &s.cascade[1] } };
    SlotFilter::processChainsInBlocks (chains, 2, numSamples, arithmetic);

    const float* y1 = s.work1.data();
    const float* y2 = s.work2.data();

    for (int i = 0; i < numSamples; ++i)
    {
        s.left[(size_t) i] = y1[i] * s.pan[0] * makeUp * s.gain[0] + y2[i] * s.pan[1] * makeUp * s.gain[1];
        s.right[(size_t) i] = y1[i] * s.pan[2] * makeUp * s.gain[0] + y2[i] * s.pan[3] * makeUp * s.gain[1];
    }
}

template <typename Body>
void run (benchmark::State& state, Body&& body)
{
    const auto blockSize = (int) state.range (0);
    TwoSlots slots (blockSize);

    for (auto _ : state)
    {
        body (slots, blockSize);
        benchmark::DoNotOptimize (slots.left.data());
        benchmark::DoNotOptimize (slots.right.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void perSample (benchmark::State& state)
{
    run (state, [] (TwoSlots& s, int n) { perSampleFourLanes (s, n); });
}

void blockFormFastest (benchmark::State& state)
{
    run (state, [] (TwoSlots& s, int n) { blockForm (s, n, SlotFilter::Arithmetic::fastest); });
}

void withoutAvx2 (benchmark::State& state)
{
    run (state, [] (TwoSlots& s, int n) { blockForm (s, n, SlotFilter::Arithmetic::sampleBySample); });
}
} // namespace

BENCHMARK (perSample)->Arg (1)->Arg (16)->Arg (64)->Arg (256);
BENCHMARK (blockFormFastest)->Arg (1)->Arg (16)->Arg (64)->Arg (256);
BENCHMARK (withoutAvx2)->Arg (1)->Arg (16)->Arg (64)->Arg (256);
