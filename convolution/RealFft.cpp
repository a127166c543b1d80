#include "RealFft.h"

#include "AlignedFloats.h"
#include "PartitionKernels.h"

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

/*  Every size's plans, for the life of the process (or of the plug-in's
    library). At exit the plans go first, then what FFTW's planner keeps on
    its own, so nothing of FFTW outlives the library that linked it in. */
struct PlanCache
{
    std::map<int, std::unique_ptr<RealFft>> plans;

    ~PlanCache()
    {
        plans.clear();
        fftwf_cleanup();
    }
};
} // namespace

const RealFft& RealFft::forSize (int size)
{
    // Plans live as long as the process: instances come and go in a host, and
    // the next one gets its plans at once.
    static PlanCache cache;

    const std::lock_guard<std::mutex> lock (plannerLock());
    auto& entry = cache.plans[size];

    if (entry == nullptr)
        entry.reset (new RealFft (size));

    return *entry;
}

RealFft::RealFft (int sizeToUse)
    : size (sizeToUse)
{
    // FFTW_ESTIMATE: at these sizes measured plans ran no faster here, while
    // measuring takes up to seconds on first use (a host waits for that in
    // prepareToPlay) and picks different plans from run to run. The scratch
    // arrays are aligned like every buffer later passed to the new-array calls.
    AlignedFloats real ((std::size_t) size), complex ((std::size_t) size + 2);
    auto* spectrum = reinterpret_cast<fftwf_complex*> (complex.get());

    forwardPlan = fftwf_plan_dft_r2c_1d (size, real.get(), spectrum, FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_c2r_1d (size, spectrum, real.get(), FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    fftwf_destroy_plan (asPlan (forwardPlan));
    fftwf_destroy_plan (asPlan (inversePlan));
}

void RealFft::forward (const float* in, float* work, float* packed) const noexcept
{
    // Real-to-complex plans leave their input untouched unless asked otherwise.
    fftwf_execute_dft_r2c (asPlan (forwardPlan), const_cast<float*> (in), reinterpret_cast<fftwf_complex*> (work));
    PartitionKernels::pack (work, size / 2, packed);
}

void RealFft::inverse (float* interleaved, float* out) const noexcept
{
    // Complex-to-real plans overwrite their input.
    fftwf_execute_dft_c2r (asPlan (inversePlan), reinterpret_cast<fftwf_complex*> (interleaved), out);
}
