#pragma once

/*  The products' guard against a NaN or an infinity in their input. Such a
    sample would stay in a filter's or the circuit's state and make every
    later output sample NaN; it is heard as silence instead.

    x - x is 0 for every finite x and NaN otherwise, a test compilers turn
    into a few vector instructions per eight samples; a test per sample with
    a branch costs more than the filters.
*/

/** x where it is finite, 0 where it is a NaN or an infinity. */
inline float finiteOrSilence (float x) noexcept { return x - x == 0.0f ? x : 0.0f; }

/** Replaces every NaN and infinity among the samples by 0. */
inline void silenceNonFiniteSamples (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = finiteOrSilence (samples[i]);
}
