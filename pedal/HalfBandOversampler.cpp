#include "HalfBandOversampler.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include <kit/dsp/CpuFeatures.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
/** The largest number of sections one cascade of a stage may have. */
constexpr int maxSections = 16;

/*  One cascade pair: the direct path's sections in lane 0, the delayed
    path's in lane 1. When the direct path has one section more, its first
    runs alone ("lead"), the other lanes passing their input on untouched. */
struct Cascades
{
    bool lead = false;
    int pairs = 0;
    __m128 coefficients[maxSections + 1] {}; // lead first, if any
    __m128 states[maxSections + 1] {};

    /** Splits JUCE's coefficient list: the direct path's first, then the delayed path's. */
    void assign (const std::vector<float>& directThenDelayed);
};

struct Stage
{
    Cascades up, down;
    float downDelay = 0.0f;    // the delayed path's last output, the next output's second half
    std::vector<float> buffer; // this stage's output going up (twice its input), its input coming down
};

using Stages = std::vector<Stage>;

// JUCE's Oversampling, half-band polyphase IIR at maximum quality: the
// first stage gets half the transition width, and each later stage
// 10 dB less stopband attenuation. Computed in float, as JUCE does.
float transitionWidthUp (int stage) { return 0.10f * (stage == 0 ? 0.5f : 1.0f); }
float transitionWidthDown (int stage) { return 0.12f * (stage == 0 ? 0.5f : 1.0f); }
float stopbandDecibelsUp (int stage) { return -90.0f + 10.0f * (float) stage; }
float stopbandDecibelsDown (int stage) { return -75.0f + 10.0f * (float) stage; }

/** The allpass coefficients of a half-band design, the direct path's
        sections first, then the delayed path's without its pure delay. */
std::vector<float> designCascades (float transitionWidth, float stopbandDecibels)
{
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDecibels);

    std::vector<float> coefficients;
    for (int k = 0; k < structure.directPath.size(); ++k)
        coefficients.push_back (structure.directPath.getObjectPointer (k)->coefficients[0]);
    for (int k = 1; k < structure.delayedPath.size(); ++k)
        coefficients.push_back (structure.delayedPath.getObjectPointer (k)->coefficients[0]);

    return coefficients;
}

// One first-order allpass section in every lane: JUCE's two statements,
//   output = alpha * input + state;  state = input - alpha * output.
[[gnu::always_inline]] inline __m128 allpass (__m128 alpha, __m128& state, __m128 input)
{
    const auto output = _mm_add_ps (_mm_mul_ps (alpha, input), state);
    state = _mm_sub_ps (input, _mm_mul_ps (alpha, output));
    return output;
}

// What JUCE does to every state after each block: values within 1e-8 of
// zero (and NaN) become zero.
void snapToZero (Cascades& c)
{
    const auto above = _mm_set1_ps (1.0e-8f);
    const auto below = _mm_set1_ps (-1.0e-8f);
    for (auto& s : c.states)
        s = _mm_and_ps (s, _mm_or_ps (_mm_cmplt_ps (s, below), _mm_cmpgt_ps (s, above)));
}

// Runs the cascades over the samples: the lead section, if any, on lane
// 0 alone, then the pairs on lanes 0 and 1. Pairs is the count of pairs,
// or -1 for a count known only at run time; with a fixed count the
// states stay in registers.
template <int Pairs, bool Lead>
struct CascadeLoop
{
    static constexpr bool fixed = Pairs >= 0;
    static constexpr int fixedCount = Pairs + (Lead ? 1 : 0);
    static constexpr std::size_t slots = fixed ? (std::size_t) fixedCount : maxSections + 1;

    Cascades& c;
    const int count;
    __m128 alpha[slots];
    __m128 state[slots];

    explicit CascadeLoop (Cascades& cascades) : c (cascades), count (fixed ? fixedCount : c.pairs + (Lead ? 1 : 0))
    {
        for (int k = 0; k < size(); ++k)
        {
            alpha[k] = c.coefficients[k];
            state[k] = c.states[k];
        }
    }

    // A compile-time count where there is one, so that every loop over
    // the sections unrolls and the states stay in registers.
    [[gnu::always_inline]] inline int size() const { return fixed ? fixedCount : count; }

    void finish()
    {
        for (int k = 0; k < size(); ++k)
            c.states[k] = state[k];
        snapToZero (c);
    }

    [[gnu::always_inline]] inline __m128 run (__m128 v)
    {
        int k = 0;
        if constexpr (Lead)
        {
            v = _mm_move_ss (v, allpass (alpha[0], state[0], v));
            k = 1;
        }

        for (; k < size(); ++k)
            v = allpass (alpha[k], state[k], v);

        return v;
    }
};

// Up: every input sample feeds both paths; the direct path gives the
// even output sample, the delayed path the odd one.
template <int Pairs, bool Lead>
void upLoop (Cascades& c, const float* input, float* output, std::size_t numSamples)
{
    CascadeLoop<Pairs, Lead> loop (c);

    for (std::size_t i = 0; i < numSamples; ++i)
        _mm_storel_pi (reinterpret_cast<__m64*> (output + 2 * i), loop.run (_mm_set1_ps (input[i])));

    loop.finish();
}

// Down: the even input sample feeds the direct path, the odd one the
// delayed path; each output is the mean of the direct path's output and
// the delayed path's previous one.
template <int Pairs, bool Lead>
void downLoop (Cascades& c, float& delay, const float* input, float* output, std::size_t numSamples)
{
    CascadeLoop<Pairs, Lead> loop (c);
    auto last = delay;

    for (std::size_t i = 0; i < numSamples; ++i)
    {
        const auto v = loop.run (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (input + 2 * i)));
        output[i] = (last + _mm_cvtss_f32 (v)) * 0.5f;
        last = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    delay = last;
    loop.finish();
}

// The counts of the designs JUCE makes for orders up to 3, and one more;
// anything else takes the loop with a run-time count.
template <bool Lead>
auto upLoopFor (int pairs) -> void (*) (Cascades&, const float*, float*, std::size_t)
{
    switch (pairs)
    {
        case 1: return upLoop<1, Lead>;
        case 2: return upLoop<2, Lead>;
        case 3: return upLoop<3, Lead>;
        case 4: return upLoop<4, Lead>;
        default: return upLoop<-1, Lead>;
    }
}

template <bool Lead>
auto downLoopFor (int pairs) -> void (*) (Cascades&, float&, const float*, float*, std::size_t)
{
    switch (pairs)
    {
        case 1: return downLoop<1, Lead>;
        case 2: return downLoop<2, Lead>;
        case 3: return downLoop<3, Lead>;
        case 4: return downLoop<4, Lead>;
        default: return downLoop<-1, Lead>;
    }
}

//==============================================================================
// Several stages in one loop: each host sample goes up through every
// stage, or comes down through every stage, before the next. Every stage
// still meets its samples in the same order, so the results are the
// stage-by-stage loops', but the stages' recursions now run side by side
// instead of one pass after the other.
template <int Pairs, bool Lead>
struct Shape
{
    static constexpr int pairs = Pairs;
    static constexpr bool lead = Lead;
};

template <typename Loop>
[[gnu::always_inline]] inline __m128 up (Loop& loop, float x)
{
    return loop.run (_mm_set1_ps (x));
}

[[gnu::always_inline]] inline float lane0 (__m128 v) { return _mm_cvtss_f32 (v); }
[[gnu::always_inline]] inline float lane1 (__m128 v) { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }

[[gnu::always_inline]] inline void store (float* output, __m128 v)
{
    _mm_storel_pi (reinterpret_cast<__m64*> (output), v);
}

// One output of a down stage from its two inputs.
template <typename Loop>
[[gnu::always_inline]] inline float down (Loop& loop, float& delay, __m128 evenOdd)
{
    const auto v = loop.run (evenOdd);
    const auto output = (delay + lane0 (v)) * 0.5f;
    delay = lane1 (v);
    return output;
}

[[gnu::always_inline]] inline __m128 pairOf (const float* input)
{
    return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (input));
}

[[gnu::always_inline]] inline __m128 pairOf (float even, float odd)
{
    return _mm_setr_ps (even, odd, 0.0f, 0.0f);
}

template <typename S0, typename S1>
void fusedUp2 (Stages& stages, const float* input, std::size_t numSamples)
{
    CascadeLoop<S0::pairs, S0::lead> l0 (stages[0].up);
    CascadeLoop<S1::pairs, S1::lead> l1 (stages[1].up);
    auto* output = stages.back().buffer.data();

    for (std::size_t i = 0; i < numSamples; ++i, output += 4)
    {
        const auto v = up (l0, input[i]);
        store (output, up (l1, lane0 (v)));
        store (output + 2, up (l1, lane1 (v)));
    }

    l0.finish();
    l1.finish();
}

template <typename S0, typename S1, typename S2>
void fusedUp3 (Stages& stages, const float* input, std::size_t numSamples)
{
    CascadeLoop<S0::pairs, S0::lead> l0 (stages[0].up);
    CascadeLoop<S1::pairs, S1::lead> l1 (stages[1].up);
    CascadeLoop<S2::pairs, S2::lead> l2 (stages[2].up);
    auto* output = stages.back().buffer.data();

    for (std::size_t i = 0; i < numSamples; ++i, output += 8)
    {
        const auto v = up (l0, input[i]);
        const auto a = up (l1, lane0 (v));
        const auto b = up (l1, lane1 (v));
        store (output, up (l2, lane0 (a)));
        store (output + 2, up (l2, lane1 (a)));
        store (output + 4, up (l2, lane0 (b)));
        store (output + 6, up (l2, lane1 (b)));
    }

    l0.finish();
    l1.finish();
    l2.finish();
}

template <typename S0, typename S1>
void fusedDown2 (Stages& stages, float* output, std::size_t numSamples)
{
    CascadeLoop<S0::pairs, S0::lead> l0 (stages[0].down);
    CascadeLoop<S1::pairs, S1::lead> l1 (stages[1].down);
    const auto* input = stages.back().buffer.data();
    auto d0 = stages[0].downDelay, d1 = stages[1].downDelay;

    for (std::size_t i = 0; i < numSamples; ++i, input += 4)
    {
        const auto even = down (l1, d1, pairOf (input));
        const auto odd = down (l1, d1, pairOf (input + 2));
        output[i] = down (l0, d0, pairOf (even, odd));
    }

    stages[0].downDelay = d0;
    stages[1].downDelay = d1;
    l0.finish();
    l1.finish();
}

template <typename S0, typename S1, typename S2>
void fusedDown3 (Stages& stages, float* output, std::size_t numSamples)
{
    CascadeLoop<S0::pairs, S0::lead> l0 (stages[0].down);
    CascadeLoop<S1::pairs, S1::lead> l1 (stages[1].down);
    CascadeLoop<S2::pairs, S2::lead> l2 (stages[2].down);
    const auto* input = stages.back().buffer.data();
    auto d0 = stages[0].downDelay, d1 = stages[1].downDelay, d2 = stages[2].downDelay;

    for (std::size_t i = 0; i < numSamples; ++i, input += 8)
    {
        const auto a = down (l2, d2, pairOf (input));
        const auto b = down (l2, d2, pairOf (input + 2));
        const auto c = down (l2, d2, pairOf (input + 4));
        const auto d = down (l2, d2, pairOf (input + 6));
        const auto even = down (l1, d1, pairOf (a, b));
        const auto odd = down (l1, d1, pairOf (c, d));
        output[i] = down (l0, d0, pairOf (even, odd));
    }

    stages[0].downDelay = d0;
    stages[1].downDelay = d1;
    stages[2].downDelay = d2;
    l0.finish();
    l1.finish();
    l2.finish();
}

template <typename... Shapes>
bool hasShapes (const Stages& stages, bool up)
{
    if (stages.size() != sizeof...(Shapes))
        return false;

    const int pairs[] = { Shapes::pairs... };
    const bool leads[] = { Shapes::lead... };
    for (std::size_t k = 0; k < stages.size(); ++k)
    {
        const auto& c = up ? stages[k].up : stages[k].down;
        if (c.pairs != pairs[k] || c.lead != leads[k])
            return false;
    }
    return true;
}

//==============================================================================
void Cascades::assign (const std::vector<float>& directThenDelayed)
{
    // JUCE gives the direct path the larger half when the count is odd.
    const auto total = (int) directThenDelayed.size();
    const auto delayed = total / 2;
    const auto direct = total - delayed;
    assert (delayed <= maxSections);

    lead = direct > delayed;
    pairs = delayed;

    int k = 0;
    if (lead)
        coefficients[k++] = _mm_setr_ps (directThenDelayed[0], 0.0f, 0.0f, 0.0f);

    for (int p = 0; p < pairs; ++p)
        coefficients[k++] = _mm_setr_ps (directThenDelayed[(size_t) (p + (lead ? 1 : 0))],
                                         directThenDelayed[(size_t) (direct + p)], 0.0f, 0.0f);

    for (auto& s : states)
        s = _mm_setzero_ps();
}
} // namespace

//==============================================================================
// Each stage's filters and buffer, and the loops that run them, picked once
// for the stages' shapes.
struct HalfBandOversampler::Filters
{
    Stages stages;
    std::vector<float> passThrough; // order 0

    using UpLoop = void (*) (Cascades&, const float*, float*, std::size_t);
    using DownLoop = void (*) (Cascades&, float&, const float*, float*, std::size_t);
    std::vector<UpLoop> upLoops;
    std::vector<DownLoop> downLoops;

    // All stages in one loop, for the designs that have one.
    void (*fusedUp) (Stages&, const float*, std::size_t) = nullptr;
    void (*fusedDown) (Stages&, float*, std::size_t) = nullptr;
};

//==============================================================================
HalfBandOversampler::HalfBandOversampler (int order)
    : filters (std::make_unique<Filters>())
{
    auto& stages = filters->stages;

    for (int stage = 0; stage < order; ++stage)
    {
        Stage s;
        s.up.assign (designCascades (transitionWidthUp (stage), stopbandDecibelsUp (stage)));
        s.down.assign (designCascades (transitionWidthDown (stage), stopbandDecibelsDown (stage)));
        filters->upLoops.push_back (s.up.lead ? upLoopFor<true> (s.up.pairs) : upLoopFor<false> (s.up.pairs));
        filters->downLoops.push_back (s.down.lead ? downLoopFor<true> (s.down.pairs) : downLoopFor<false> (s.down.pairs));
        stages.push_back (std::move (s));
        factor *= 2;
    }

    // The shapes of JUCE's designs for x4 and x8 get a loop through all
    // their stages at once.
    using Up0 = Shape<3, true>;
    using Up1 = Shape<2, true>;
    using Up2 = Shape<2, false>;
    using Down0 = Shape<3, false>;
    using Down1 = Shape<2, false>;
    using Down2 = Shape<1, true>;

    if (hasShapes<Up0, Up1> (stages, true))
        filters->fusedUp = fusedUp2<Up0, Up1>;
    else if (hasShapes<Up0, Up1, Up2> (stages, true))
        filters->fusedUp = fusedUp3<Up0, Up1, Up2>;

    if (hasShapes<Down0, Down1> (stages, false))
        filters->fusedDown = fusedDown2<Down0, Down1>;
    else if (hasShapes<Down0, Down1, Down2> (stages, false))
        filters->fusedDown = fusedDown3<Down0, Down1, Down2>;
}

HalfBandOversampler::~HalfBandOversampler() = default;

void HalfBandOversampler::initProcessing (std::size_t maximumNumberOfSamplesBeforeOversampling)
{
    auto length = maximumNumberOfSamplesBeforeOversampling;
    filters->passThrough.resize (length);

    for (auto& s : filters->stages)
    {
        length *= 2;
        s.buffer.resize (length);
    }

    reset();
}

void HalfBandOversampler::reset() noexcept
{
    std::fill (filters->passThrough.begin(), filters->passThrough.end(), 0.0f);

    for (auto& s : filters->stages)
    {
        for (auto* c : { &s.up, &s.down })
            for (auto& state : c->states)
                state = _mm_setzero_ps();

        s.downDelay = 0.0f;
        std::fill (s.buffer.begin(), s.buffer.end(), 0.0f);
    }
}

float* HalfBandOversampler::processSamplesUp (const float* input, std::size_t numSamples) noexcept
{
    auto& f = *filters;
    auto& stages = f.stages;

    if (stages.empty())
    {
        std::copy (input, input + numSamples, f.passThrough.begin());
        return f.passThrough.data();
    }

    if (f.fusedUp != nullptr)
    {
        f.fusedUp (stages, input, numSamples);
        return stages.back().buffer.data();
    }

    auto length = numSamples;
    for (size_t k = 0; k < stages.size(); ++k)
    {
        f.upLoops[k](stages[k].up, input, stages[k].buffer.data(), length);
        input = stages[k].buffer.data();
        length *= 2;
    }

    return stages.back().buffer.data();
}

void HalfBandOversampler::processSamplesDown (float* output, std::size_t numSamples) noexcept
{
    auto& f = *filters;
    auto& stages = f.stages;

    if (stages.empty())
    {
        std::copy (f.passThrough.begin(), f.passThrough.begin() + (long) numSamples, output);
        return;
    }

    if (f.fusedDown != nullptr)
    {
        f.fusedDown (stages, output, numSamples);
        return;
    }

    for (auto k = stages.size(); k-- > 0;)
    {
        auto* destination = k > 0 ? stages[k - 1].buffer.data() : output;
        f.downLoops[k](stages[k].down, stages[k].downDelay, stages[k].buffer.data(), destination, numSamples << k);
    }
}
