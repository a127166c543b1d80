#include "RealFft.h"

#include "PartitionKernels.h"

#include <kit/dsp/AlignedFloats.h>
#include <fftw3.h>
#include <juce_core/juce_core.h>

#include <cmath>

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
    const auto bins = size / 2;

    // Worked out in double so every weight is the nearest float. Every array
    // is allocated before the plans, so a failed allocation leaves none behind.
    p = AlignedFloats ((std::size_t) bins + 1);
    q = AlignedFloats ((std::size_t) bins + 1);

    for (int k = 0; k <= bins; ++k)
    {
        const auto angle = juce::MathConstants<double>::pi * k / bins;
        p.get()[k] = (float) (0.5 * (1.0 - std::sin (angle)));
        q.get()[k] = (float) (0.5 * std::cos (angle));
    }

    // FFTW_ESTIMATE: at these sizes measured plans ran no faster here, while
    // measuring takes up to seconds on first use (a host waits for that in
    // prepareToPlay) and picks different plans from run to run. The scratch
    // arrays are aligned like every buffer later passed to the new-array calls.
    AlignedFloats in ((std::size_t) size + 2), out ((std::size_t) size + 2);
    auto* from = reinterpret_cast<fftwf_complex*> (in.get());
    auto* to = reinterpret_cast<fftwf_complex*> (out.get());

    forwardPlan = fftwf_plan_dft_1d (bins, from, to, FFTW_FORWARD, FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_1d (bins, from, to, FFTW_BACKWARD, FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    fftwf_destroy_plan (asPlan (forwardPlan));
    fftwf_destroy_plan (asPlan (inversePlan));
}

void RealFft::forward (const float* in, float* work, float* packed) const noexcept
{
    // The samples in pairs are the complex input; an out-of-place complex
    // plan leaves its input untouched.
    fftwf_execute_dft (asPlan (forwardPlan), reinterpret_cast<fftwf_complex*> (const_cast<float*> (in)),
                       reinterpret_cast<fftwf_complex*> (work));
    PartitionKernels::finishForward (work, p.get(), q.get(), size / 2, packed);
}

void RealFft::inverse (const float* packed, float* work, float* out) const noexcept
{
    PartitionKernels::startInverse (packed, p.get(), q.get(), size / 2, work);
    fftwf_execute_dft (asPlan (inversePlan), reinterpret_cast<fftwf_complex*> (work), reinterpret_cast<fftwf_complex*> (out));
}
