#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/*  A cabinet slot's stereo placement: juce::dsp::Panner's balanced rule and
    its 50 ms linear gain ramp, computed exactly as that class computes them,
    with the gains open to the caller. While no ramp runs the gains are
    constants, and the slot can apply them in the same pass as its filters
    and its gain instead of in passes of their own.
*/
class SlotPanner final
{
public:
    SlotPanner();

    /** Ramps take 50 ms at this rate; the gains jump to their targets. */
    void prepare (double sampleRate);

    /** The gains jump to their targets. */
    void reset();

    /** -1 is full left, 1 full right; the gains ramp to the new targets. */
    void setPan (float newPan);

    bool isRamping() const noexcept { return leftGain.isSmoothing() || rightGain.isSmoothing(); }

    /** The gains while no ramp runs. */
    float getLeftGain() const noexcept { return leftGain.getTargetValue(); }
    float getRightGain() const noexcept { return rightGain.getTargetValue(); }

    /** Scales the two channels in place, as juce::dsp::Panner::process does a
        two-channel block, moving the ramps on by numSamples. */
    void process (float* left, float* right, int numSamples) noexcept;

private:
    void update();

    static constexpr double rampSeconds = 0.05;

    float pan = 0.0f;
    juce::SmoothedValue<float> leftGain, rightGain;
    double sampleRate = 44100.0;
};
