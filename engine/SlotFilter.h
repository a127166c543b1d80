#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/*  A cabinet slot's low-pass or high-pass filter: the framework's second-order
    section, without the lock of juce::IIRFilter (its coefficients are set and
    its samples run on the same thread).

    A section's recursion is a chain of dependent multiplies and adds, so one
    filter is bound by their latency, not by the processor's width. Two ways
    round that: processChains runs the slots' filters side by side, sample by
    sample (four filters cost little more than one), each doing exactly the
    arithmetic of processSamples, so the result is the framework's to the bit;
    processChainsInBlocks runs each slot's pair eight samples per serial step
    (see Cascade), faster where the processor has AVX2 and FMA, and within the
    framework's own rounding of the exact filter rather than equal to it.
*/
class SlotFilter final : public juce::SingleThreadedIIRFilter
{
public:
    class Cascade;

    /** One slot's filters and the samples they run over, in place; the block
        form of the pair for processChainsInBlocks. */
    struct Chain
    {
        SlotFilter* lowPass;
        SlotFilter* highPass;
        float* samples;
        const Cascade* cascade = nullptr;
    };

    /** The low-pass, then the high-pass, over each chain's numSamples samples:
        what lowPass->processSamples and then highPass->processSamples give. */
    static void processChains (const Chain* chains, int numChains, int numSamples) noexcept;

    /** The same filtering as processChains, in block form: at most two chains,
        every filter active and each chain's cascade designed for its filters.
        Whole blocks of Cascade::blockLength samples run in block form, the
        rest sample by sample on the same state; the filters keep their
        transposed-direct-form-II state, snapped to zero at the end as the
        framework's loop does, so either function may take the next call.
        On the plain path (CpuFeatures.h), where the block form's extra
        arithmetic would cost more than the latency it hides, this is
        processChains. */
    static void processChainsInBlocks (const Chain* chains, int numChains, int numSamples) noexcept;

    /** False until the filter has coefficients; it passes samples through then. */
    bool isActive() const noexcept { return active; }

    /** A designed filter's coefficients and state, held in locals for one run
        of samples, for loops that do more per sample than filter. The
        arithmetic and its order are those of processSamples (transposed direct
        form II); store() snaps the state to zero as the end of that call does.
        A default-constructed section is a filter that outputs silence and
        stores nowhere. */
    struct Section
    {
        Section() = default;

        explicit Section (SlotFilter& f) noexcept
            : filter (&f),
              c0 (f.coefficients.coefficients[0]), c1 (f.coefficients.coefficients[1]),
              c2 (f.coefficients.coefficients[2]), c3 (f.coefficients.coefficients[3]),
              c4 (f.coefficients.coefficients[4]), v1 (f.v1), v2 (f.v2)
        {
            jassert (f.active);
        }

        float process (float in) noexcept
        {
            const auto out = c0 * in + v1;
            v1 = c1 * in - c3 * out + v2;
            v2 = c2 * in - c4 * out;
            return out;
        }

        void store() noexcept
        {
            if (filter == nullptr)
                return;

            JUCE_SNAP_TO_ZERO (v1);
            JUCE_SNAP_TO_ZERO (v2);
            filter->v1 = v1;
            filter->v2 = v2;
        }

        SlotFilter* filter = nullptr;
        float c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, v1 = 0, v2 = 0;
    };

    /** A slot's low-pass followed by its high-pass as one system of four
        state values (low-pass v1, v2, high-pass v1, v2), worked out for
        blockLength samples at a time. With s the state before a block and x
        its inputs:

            y[i]  = sum_k fromState[k][i] s[k] + sum_{j<=i} fromInput[j][i] x[j]
            s'[k] = sum_m stateFromState[m][k] s[m] + sum_j stateFromInput[j][k] x[j]

        the powers of the per-sample recursion matrix and their products with
        the input and output vectors, exact in double and stored in float,
        except the state's own propagation. At low cut-offs the state holds a
        large value whose small changes carry the signal, and the block power
        of the recursion rounded to float moves the poles enough to detune or
        even destabilise the filter; so the state from block to block stays
        in double, and only the end of a call rounds it to the filters' float
        state. Worked out on the thread that designs the filters; no allocation. */
    class Cascade
    {
    public:
        static constexpr int blockLength = 8;
        static constexpr int stateSize = 4;

        /** For the filters' current coefficients; both must be active. */
        void design (const SlotFilter& lowPass, const SlotFilter& highPass) noexcept;

        /** True when design() last saw exactly these filters' coefficients. */
        bool isDesignedFor (const SlotFilter& lowPass, const SlotFilter& highPass) const noexcept;

        alignas (32) float fromInput[blockLength][blockLength] {};
        alignas (32) float fromState[stateSize][blockLength] {};
        alignas (16) float stateFromInput[blockLength][stateSize] {};
        alignas (32) double stateFromState[stateSize][stateSize] {};

    private:
        float designedFor[10] {};
        bool designed = false;
    };
};
