/*
 * Turns a pan in [-1, 1] into left and right gains and scales two channels by them: update sets
 * ramp targets, reset jumps to them, and process multiplies by a constant or, while ramping,
 * sample by sample.
 */
#include "SlotPanner.h"

SlotPanner::SlotPanner()
{
    update();
    // Run after update so the gains start at their targets instead of ramping.
    reset();
}

void SlotPanner::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void SlotPanner::reset()
{
    leftGain.reset (sampleRate, rampSeconds);
    rightGain.reset (sampleRate, rampSeconds);
}

void SlotPanner::setPan (float newPan)
{
    pan = juce::jlimit (-1.0f, 1.0f, newPan);
    update();
}

void SlotPanner::update()
{
    // The balanced rule: the far side falls from unity as the pan moves
    // towards the near side, which stays at unity (min(0.5, ...) doubled).
    constexpr float half = 0.5f, boost = 2.0f;
    // Pan 0.5 gives 0.75: left min(0.5, 0.25) * 2 = 0.5, right 1.0.
    const auto normalisedPan = half * (pan + 1.0f);

    leftGain.setTargetValue (juce::jmin (half, 1.0f - normalisedPan) * boost);
    rightGain.setTargetValue (juce::jmin (half, normalisedPan) * boost);
}

void SlotPanner::process (float* left, float* right, int numSamples) noexcept
{
    const auto scale = [numSamples] (float* samples, juce::SmoothedValue<float>& gain) {
        // Without a ramp, one vector multiply by the target does the block.
        if (! gain.isSmoothing())
        {
            juce::FloatVectorOperations::multiply (samples, gain.getTargetValue(), numSamples);
            return;
        }

        for (int i = 0; i < numSamples; ++i)
            samples[i] *= gain.getNextValue();
    };

    scale (left, leftGain);
    scale (right, rightGain);
}
