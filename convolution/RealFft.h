#pragma once

#include <kit/dsp/AlignedFloats.h>

/*  Real transforms of one size on FFTW (single precision), with spectra in the
    packed split form of PartitionKernels.h: size/2 real parts, then size/2
    imaginary parts, DC and Nyquist sharing bin 0.

    A transform runs as FFTW's complex one of half the size on the samples
    taken in pairs, with a pass of our own before or after it
    (PartitionKernels' finishForward and startInverse). At the small sizes
    used here that takes about half the time of FFTW's real-to-complex plans,
    whose own passes FFTW's planner picks in a slow form even when it
    measures. Both passes read and write the packed split form directly.

    Plans are made once per size for the whole process and shared by every
    convolver: FFTW's planner is not thread-safe, so making them is serialised
    here, while running a plan on new arrays is safe from any thread.
*/
class RealFft
{
public:
    /** The transforms of `size` points (a power of two, at least 32). Makes
        the plans the first time: never call this on the audio thread. */
    static const RealFft& forSize (int size);

    int getSize() const noexcept { return size; }

    /** size samples in, packed spectrum (size floats) out. work holds size + 2
        floats. Every array is 64-byte aligned (AlignedFloats); in is left as it is. */
    void forward (const float* in, float* work, float* packed) const noexcept;

    /** A packed spectrum followed by a zero (size + 1 floats, as PartitionKernels::
        sumOfProducts writes it) in, size samples out, unscaled: forward then
        inverse multiplies by size. work holds size + 2 floats; every array is
        64-byte aligned. */
    void inverse (const float* packed, float* work, float* out) const noexcept;

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;
    ~RealFft();

private:
    explicit RealFft (int size);

    int size;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;

    /** The passes' weights for bins 0 to size / 2 (see PartitionKernels.h). */
    AlignedFloats p, q;
};
