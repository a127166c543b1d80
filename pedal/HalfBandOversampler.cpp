#include "HalfBandOversampler.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include <juce_dsp/juce_dsp.h>

namespace
{
    using Cascades = HalfBandOversampler::Cascades;

    // JUCE's Oversampling, half-band polyphase IIR at maximum quality: the
    // first stage gets half the transition width, and each later stage
    // 10 dB less stopband attenuation. Computed in float, as JUCE does.
    float transitionWidthUp (int stage)     { return 0.10f * (stage == 0 ? 0.5f : 1.0f); }
    float transitionWidthDown (int stage)   { return 0.12f * (stage == 0 ? 0.5f : 1.0f); }
    float stopbandDecibelsUp (int stage)    { return -90.0f + 10.0f * (float) stage; }
    float stopbandDecibelsDown (int stage)  { return -75.0f + 10.0f * (float) stage; }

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
        static constexpr std::size_t slots = Pairs < 0 ? HalfBandOversampler::maxSections + 1 : Pairs + 1;

        Cascades& c;
        int count;
        __m128 alpha[slots];
        __m128 state[slots];

        explicit CascadeLoop (Cascades& cascades) : c (cascades), count ((Pairs < 0 ? c.pairs : Pairs) + (Lead ? 1 : 0))
        {
            for (int k = 0; k < count; ++k)
            {
                alpha[k] = c.coefficients[k];
                state[k] = c.states[k];
            }
        }

        void finish()
        {
            for (int k = 0; k < count; ++k)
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

            for (; k < count; ++k)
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
}

//==============================================================================
void HalfBandOversampler::Cascades::assign (const std::vector<float>& directThenDelayed)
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

//==============================================================================
HalfBandOversampler::HalfBandOversampler (int order)
{
    for (int stage = 0; stage < order; ++stage)
    {
        Stage s;
        s.up.assign (designCascades (transitionWidthUp (stage), stopbandDecibelsUp (stage)));
        s.down.assign (designCascades (transitionWidthDown (stage), stopbandDecibelsDown (stage)));
        upLoops.push_back (s.up.lead ? upLoopFor<true> (s.up.pairs) : upLoopFor<false> (s.up.pairs));
        downLoops.push_back (s.down.lead ? downLoopFor<true> (s.down.pairs) : downLoopFor<false> (s.down.pairs));
        stages.push_back (std::move (s));
        factor *= 2;
    }
}

void HalfBandOversampler::initProcessing (std::size_t maximumNumberOfSamplesBeforeOversampling)
{
    auto length = maximumNumberOfSamplesBeforeOversampling;
    passThrough.resize (length);

    for (auto& s : stages)
    {
        length *= 2;
        s.buffer.resize (length);
    }

    reset();
}

void HalfBandOversampler::reset() noexcept
{
    std::fill (passThrough.begin(), passThrough.end(), 0.0f);

    for (auto& s : stages)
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
    if (stages.empty())
    {
        std::copy (input, input + numSamples, passThrough.begin());
        return passThrough.data();
    }

    auto length = numSamples;
    for (size_t k = 0; k < stages.size(); ++k)
    {
        upLoops[k] (stages[k].up, input, stages[k].buffer.data(), length);
        input = stages[k].buffer.data();
        length *= 2;
    }

    return stages.back().buffer.data();
}

void HalfBandOversampler::processSamplesDown (float* output, std::size_t numSamples) noexcept
{
    if (stages.empty())
    {
        std::copy (passThrough.begin(), passThrough.begin() + (long) numSamples, output);
        return;
    }

    for (auto k = stages.size(); k-- > 0;)
    {
        auto* destination = k > 0 ? stages[k - 1].buffer.data() : output;
        downLoops[k] (stages[k].down, stages[k].downDelay, stages[k].buffer.data(), destination, numSamples << k);
    }
}
