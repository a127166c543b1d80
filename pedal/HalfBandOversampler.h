#pragma once

#include <cstddef>
#include <memory>

/*  A mono 2^order times oversampler (order 0 to 3) built from the filters
    juce::dsp::Oversampling<float> chooses for a chain of half-band polyphase
    IIR stages at maximum quality, and giving the same samples to the last bit.

    Each 2x stage filters with two cascades of first-order allpass sections,
    a direct and a delayed one. JUCE runs the two cascades one after the
    other and keeps every section's state in memory, so each sample waits on
    a store and a load per section. Here the two cascades run side by side in
    the lanes of one SSE register, pairing the direct path's sections with the
    delayed path's in JUCE's order, and the states stay in registers for the
    whole block. The arithmetic per section is JUCE's, operation for
    operation, in single precision, and the states are snapped to zero after
    each block as JUCE's are.

    Use: construct, initProcessing() for the largest block, then per block
    processSamplesUp() on the host-rate samples, work in place on the
    oversampled samples it returns, and processSamplesDown() into the
    host-rate output. Nothing allocates after initProcessing().
*/
class HalfBandOversampler
{
public:
    /** Oversampling by 2^order; an order of 0 copies the samples through. */
    explicit HalfBandOversampler (int order);
    ~HalfBandOversampler();

    HalfBandOversampler (const HalfBandOversampler&) = delete;
    HalfBandOversampler& operator= (const HalfBandOversampler&) = delete;

    /** 2^order. */
    std::size_t getOversamplingFactor() const noexcept { return factor; }

    /** Sizes the stage buffers for blocks of up to this many host samples and resets. */
    void initProcessing (std::size_t maximumNumberOfSamplesBeforeOversampling);

    /** Clears every filter state and buffer. */
    void reset() noexcept;

    /** Upsamples numSamples host samples; returns the factor * numSamples
        oversampled samples, to be processed in place. */
    float* processSamplesUp (const float* input, std::size_t numSamples) noexcept;

    /** Downsamples what the last processSamplesUp() returned into numSamples
        host samples (the same count as that call's). */
    void processSamplesDown (float* output, std::size_t numSamples) noexcept;

private:
    struct Filters;

    std::size_t factor = 1;
    std::unique_ptr<Filters> filters;
};
