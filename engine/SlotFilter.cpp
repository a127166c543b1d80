#include "SlotFilter.h"

#include <algorithm>
#include <array>

#include <kit/dsp/CpuFeatures.h>

namespace
{
/** Two chains in place, sample by sample. A section's recursion is a chain of
    dependent multiplies and adds, bound by their latency, so the four filters
    run as the lanes of one vector, [low-pass 1, low-pass 2, high-pass 1,
    high-pass 2], the high-passes one sample behind the low-passes they
    follow; every lane does the scalar filter's operations in the scalar
    order, so the result is the framework's to the bit. */
void runPairsSampleBySample (std::array<SlotFilter::Section*, 4> f, float* s1, float* s2, int numSamples) noexcept
{
    const auto gather = [&f] (float SlotFilter::Section::*field) {
        return _mm_setr_ps (f[0]->*field, f[1]->*field, f[2]->*field, f[3]->*field);
    };

    const auto c0 = gather (&SlotFilter::Section::c0), c1 = gather (&SlotFilter::Section::c1);
    const auto c2 = gather (&SlotFilter::Section::c2), c3 = gather (&SlotFilter::Section::c3);
    const auto c4 = gather (&SlotFilter::Section::c4);
    auto v1 = gather (&SlotFilter::Section::v1), v2 = gather (&SlotFilter::Section::v2);

    const auto step = [&] (__m128 in) noexcept {
        const auto y = _mm_add_ps (_mm_mul_ps (c0, in), v1);
        v1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (c1, in), _mm_mul_ps (c3, y)), v2);
        v2 = _mm_sub_ps (_mm_mul_ps (c2, in), _mm_mul_ps (c4, y));
        return y;
    };

    // The lanes told to rest keep their state.
    const auto restingStep = [&] (__m128 in, __m128 resting) noexcept {
        const auto oldV1 = v1, oldV2 = v2;
        const auto y = step (in);
        v1 = _mm_or_ps (_mm_and_ps (resting, oldV1), _mm_andnot_ps (resting, v1));
        v2 = _mm_or_ps (_mm_and_ps (resting, oldV2), _mm_andnot_ps (resting, v2));
        return y;
    };

    const auto inputs = [s1, s2] (int i) { return _mm_unpacklo_ps (_mm_load_ss (s1 + i), _mm_load_ss (s2 + i)); };
    const auto emit = [s1, s2] (__m128 y, int i) {
        s1[i] = _mm_cvtss_f32 (_mm_movehl_ps (y, y));
        s2[i] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 3, 3)));
    };

    const auto highPassesRest = _mm_castsi128_ps (_mm_setr_epi32 (0, 0, -1, -1));
    const auto lowPassesRest = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));

    // The first sample reaches the low-passes only; each step then feeds the
    // low-passes' last outputs to the high-passes.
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
        f[lane]->v1 = state1[lane];
        f[lane]->v2 = state2[lane];
    }
}
} // namespace

void SlotFilter::processChains (const Chain* chains, int numChains, int numSamples) noexcept
{
    const auto allActive = [&] {
        for (int c = 0; c < numChains; ++c)
            if (! (chains[c].lowPass->active && chains[c].highPass->active))
                return false;

        return true;
    };

    // Before their first design the filters pass samples through; the
    // framework's own loop handles that.
    if (numSamples <= 0 || numChains > 2 || ! allActive())
    {
        for (int c = 0; c < numChains; ++c)
        {
            chains[c].lowPass->processSamples (chains[c].samples, numSamples);
            chains[c].highPass->processSamples (chains[c].samples, numSamples);
        }

        return;
    }

    if (numChains == 1)
    {
        Section lowPass (*chains[0].lowPass), highPass (*chains[0].highPass);
        auto* s = chains[0].samples;

        for (int i = 0; i < numSamples; ++i)
            s[i] = highPass.process (lowPass.process (s[i]));

        lowPass.store();
        highPass.store();
        return;
    }

    Section lowPass1 (*chains[0].lowPass), highPass1 (*chains[0].highPass);
    Section lowPass2 (*chains[1].lowPass), highPass2 (*chains[1].highPass);
    runPairsSampleBySample ({ &lowPass1, &lowPass2, &highPass1, &highPass2 }, chains[0].samples, chains[1].samples, numSamples);
    lowPass1.store();
    highPass1.store();
    lowPass2.store();
    highPass2.store();
}

//==============================================================================
namespace
{
constexpr int blockLength = SlotFilter::Cascade::blockLength;
constexpr int stateSize = SlotFilter::Cascade::stateSize;

/** The pair's per-sample recursion in double: state s (low-pass v1, v2,
    high-pass v1, v2), one input sample in, one output sample out. */
struct ExactPair
{
    double lp[5], hp[5];
    double s[stateSize] {};

    double step (double x) noexcept
    {
        const auto yLowPass = lp[0] * x + s[0];
        const auto v1 = lp[1] * x - lp[3] * yLowPass + s[1];
        const auto v2 = lp[2] * x - lp[4] * yLowPass;
        const auto y = hp[0] * yLowPass + s[2];
        const auto w1 = hp[1] * yLowPass - hp[3] * y + s[3];
        const auto w2 = hp[2] * yLowPass - hp[4] * y;
        s[0] = v1;
        s[1] = v2;
        s[2] = w1;
        s[3] = w2;
        return y;
    }
};

void copyCoefficients (const SlotFilter& lowPass, const SlotFilter& highPass, float* to) noexcept
{
    const auto lp = lowPass.getCoefficients(), hp = highPass.getCoefficients();
    std::copy (lp.coefficients, lp.coefficients + 5, to);
    std::copy (hp.coefficients, hp.coefficients + 5, to + 5);
}

/** The state a chain starts a call with, and the float state it leaves. */
void loadState (const SlotFilter::Chain& chain, double* s) noexcept
{
    const SlotFilter::Section lowPass (*chain.lowPass), highPass (*chain.highPass);
    s[0] = lowPass.v1;
    s[1] = lowPass.v2;
    s[2] = highPass.v1;
    s[3] = highPass.v2;
}

/** The samples after the last whole block run sample by sample, as the
    framework's loop runs them, from the block form's state rounded to float;
    the end of the call stores (and snaps) that state. */
void finishChain (const SlotFilter::Chain& chain, const double* s, int from, int numSamples) noexcept
{
    SlotFilter::Section lowPass (*chain.lowPass), highPass (*chain.highPass);
    lowPass.v1 = (float) s[0];
    lowPass.v2 = (float) s[1];
    highPass.v1 = (float) s[2];
    highPass.v2 = (float) s[3];

    for (int i = from; i < numSamples; ++i)
        chain.samples[i] = highPass.process (lowPass.process (chain.samples[i]));

    lowPass.store();
    highPass.store();
}

/** One block of one chain: the eight outputs in one vector, the state in
    another (four doubles). The inputs reach both the outputs and the next
    state; the state's broadcasts are the only serial step. */
HALVORN_WIDE inline void runWideBlock (const SlotFilter::Cascade& m, float* samples, __m256d& s) noexcept
{
    __m256 y0 = _mm256_setzero_ps(), y1 = _mm256_setzero_ps();
    __m128 u0 = _mm_setzero_ps(), u1 = _mm_setzero_ps();

    for (int j = 0; j < blockLength; j += 2)
    {
        const auto xa = _mm256_broadcast_ss (samples + j), xb = _mm256_broadcast_ss (samples + j + 1);
        y0 = _mm256_fmadd_ps (xa, _mm256_loadu_ps (m.fromInput[j]), y0);
        y1 = _mm256_fmadd_ps (xb, _mm256_loadu_ps (m.fromInput[j + 1]), y1);
        u0 = _mm_fmadd_ps (_mm256_castps256_ps128 (xa), _mm_loadu_ps (m.stateFromInput[j]), u0);
        u1 = _mm_fmadd_ps (_mm256_castps256_ps128 (xb), _mm_loadu_ps (m.stateFromInput[j + 1]), u1);
    }

    const auto state = _mm256_castps128_ps256 (_mm256_cvtpd_ps (s));
    y0 = _mm256_fmadd_ps (_mm256_permutevar8x32_ps (state, _mm256_set1_epi32 (0)), _mm256_loadu_ps (m.fromState[0]), y0);
    y1 = _mm256_fmadd_ps (_mm256_permutevar8x32_ps (state, _mm256_set1_epi32 (1)), _mm256_loadu_ps (m.fromState[1]), y1);
    y0 = _mm256_fmadd_ps (_mm256_permutevar8x32_ps (state, _mm256_set1_epi32 (2)), _mm256_loadu_ps (m.fromState[2]), y0);
    y1 = _mm256_fmadd_ps (_mm256_permutevar8x32_ps (state, _mm256_set1_epi32 (3)), _mm256_loadu_ps (m.fromState[3]), y1);
    _mm256_storeu_ps (samples, _mm256_add_ps (y0, y1));

    const auto fromInput = _mm256_cvtps_pd (_mm_add_ps (u0, u1));
    auto a = _mm256_fmadd_pd (_mm256_permute4x64_pd (s, 0x00), _mm256_loadu_pd (m.stateFromState[0]), fromInput);
    auto b = _mm256_mul_pd (_mm256_permute4x64_pd (s, 0x55), _mm256_loadu_pd (m.stateFromState[1]));
    a = _mm256_fmadd_pd (_mm256_permute4x64_pd (s, 0xaa), _mm256_loadu_pd (m.stateFromState[2]), a);
    b = _mm256_fmadd_pd (_mm256_permute4x64_pd (s, 0xff), _mm256_loadu_pd (m.stateFromState[3]), b);
    s = _mm256_add_pd (a, b);
}

/** Both chains' blocks interleaved, so that one chain's serial steps hide
    behind the other's arithmetic. */
HALVORN_WIDE void runBlocksWide (const SlotFilter::Chain* chains, int numChains, double (*states)[stateSize],
                                 int numBlocks) noexcept
{
    __m256d s0 = _mm256_loadu_pd (states[0]);
    __m256d s1 = numChains > 1 ? _mm256_loadu_pd (states[1]) : s0;

    for (int b = 0; b < numBlocks; ++b)
    {
        runWideBlock (*chains[0].cascade, chains[0].samples + b * blockLength, s0);

        if (numChains > 1)
            runWideBlock (*chains[1].cascade, chains[1].samples + b * blockLength, s1);
    }

    _mm256_storeu_pd (states[0], s0);

    if (numChains > 1)
        _mm256_storeu_pd (states[1], s1);
}
} // namespace

void SlotFilter::processChainsInBlocks (const Chain* chains, int numChains, int numSamples) noexcept
{
    jassert (numChains <= 2);

    // A call shorter than a block is all tail: the sample-by-sample loop,
    // without the trip through the block form's state. Without AVX2 and FMA
    // the block form's extra arithmetic costs more than the recursion's
    // latency it hides, and the sample-by-sample loop is the faster one.
    if (numSamples < blockLength || ! CpuFeatures::useWidePath())
    {
        processChains (chains, numChains, numSamples);
        return;
    }

    double states[2][stateSize];
    const auto numBlocks = numSamples / blockLength;

    for (int c = 0; c < numChains; ++c)
    {
        jassert (chains[c].cascade != nullptr && chains[c].cascade->isDesignedFor (*chains[c].lowPass, *chains[c].highPass));
        loadState (chains[c], states[c]);
    }

    runBlocksWide (chains, numChains, states, numBlocks);

    for (int c = 0; c < numChains; ++c)
        finishChain (chains[c], states[c], numBlocks * blockLength, numSamples);
}

//==============================================================================
void SlotFilter::Cascade::design (const SlotFilter& lowPass, const SlotFilter& highPass) noexcept
{
    jassert (lowPass.isActive() && highPass.isActive());
    copyCoefficients (lowPass, highPass, designedFor);
    designed = true;

    ExactPair pair;
    std::copy (designedFor, designedFor + 5, pair.lp);
    std::copy (designedFor + 5, designedFor + 10, pair.hp);

    // Each column is the recursion run in double over one block from a unit
    // state value or a unit input sample; the block form is their sum.
    for (int k = 0; k < stateSize; ++k)
    {
        std::fill (pair.s, pair.s + stateSize, 0.0);
        pair.s[k] = 1.0;

        for (int i = 0; i < blockLength; ++i)
            fromState[k][i] = (float) pair.step (0.0);

        std::copy (pair.s, pair.s + stateSize, stateFromState[k]);
    }

    for (int j = 0; j < blockLength; ++j)
    {
        std::fill (pair.s, pair.s + stateSize, 0.0);

        for (int i = 0; i < blockLength; ++i)
            fromInput[j][i] = (float) pair.step (i == j ? 1.0 : 0.0);

        for (int k = 0; k < stateSize; ++k)
            stateFromInput[j][k] = (float) pair.s[k];
    }
}

bool SlotFilter::Cascade::isDesignedFor (const SlotFilter& lowPass, const SlotFilter& highPass) const noexcept
{
    float now[10];
    copyCoefficients (lowPass, highPass, now);
    return designed && std::equal (now, now + 10, designedFor);
}
