#include "RealFft.h"

#include "AlignedFloats.h"

#include <fftw3.h>

#include <map>
#include <memory>
#include <mutex>

namespace
{
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

fftwf_plan asPlan (void* p) { return static_cast<fftwf_plan> (p); }
} // namespace

const RealFft& RealFft::forSize (int size)
{
    // Plans live as long as the process: instances come and go in a host, and
    // the next one gets its plans at once.
    static std::map<int, std::unique_ptr<RealFft>> plans;

    const std::lock_guard<std::mutex> lock (plannerLock());
    auto& entry = plans[size];

    if (entry == nullptr)
        entry.reset (new RealFft (size));

    return *entry;
}

RealFft::RealFft (int sizeToUse)
    : size (sizeToUse)
{
    // FFTW_MEASURE times candidate algorithms on scratch arrays aligned like
    // every buffer that will later be passed to the new-array calls.
    AlignedFloats real ((std::size_t) size), complex ((std::size_t) size + 2);
    auto* spectrum = reinterpret_cast<fftwf_complex*> (complex.get());

    forwardPlan = fftwf_plan_dft_r2c_1d (size, real.get(), spectrum, FFTW_MEASURE);
    inversePlan = fftwf_plan_dft_c2r_1d (size, spectrum, real.get(), FFTW_MEASURE);
}

void RealFft::forward (const float* in, float* work, float* packed) const noexcept
{
    // Real-to-complex plans leave their input untouched unless asked otherwise.
    fftwf_execute_dft_r2c (asPlan (forwardPlan), const_cast<float*> (in), reinterpret_cast<fftwf_complex*> (work));

    const int bins = size / 2;
    packed[0] = work[0];
    packed[bins] = work[2 * bins];

    for (int k = 1; k < bins; ++k)
    {
        packed[k] = work[2 * k];
        packed[bins + k] = work[2 * k + 1];
    }
}

void RealFft::inverse (const float* packed, float* work, float* out) const noexcept
{
    const int bins = size / 2;
    work[0] = packed[0];
    work[1] = 0.0f;
    work[2 * bins] = packed[bins];
    work[2 * bins + 1] = 0.0f;

    for (int k = 1; k < bins; ++k)
    {
        work[2 * k] = packed[k];
        work[2 * k + 1] = packed[bins + k];
    }

    // Complex-to-real plans overwrite their input; work is scratch.
    fftwf_execute_dft_c2r (asPlan (inversePlan), reinterpret_cast<fftwf_complex*> (work), out);
}
