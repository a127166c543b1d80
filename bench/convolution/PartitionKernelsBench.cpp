// Each of the convolver's kernels on the plain path (what a processor without
// AVX2 and FMA runs) beside the wide path, at the sizes the convolver calls
// them with: transforms' passes and multiply-adds for partitions of 64 to
// 4096 samples (as many bins), the head's direct-form filter of 64 taps, and
// the output ring's add and take-out over a head block or a stage block.
// Time per call.
#include <kit/dsp/AlignedFloats.h>
#include <kit/dsp/CpuFeatures.h>
#include <convolution/PartitionKernels.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <random>
#include <vector>

namespace
{
enum class Path
{
    plain,
    wide
};

AlignedFloats randomArray (std::size_t count, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    AlignedFloats a (count);

    for (std::size_t i = 0; i < count; ++i)
        a.get()[i] = distribution (generator);

    return a;
}

/** Runs body (state) on the path, or skips where the processor lacks it. */
template <typename Body>
void onPath (benchmark::State& state, Path path, Body&& body)
{
    if (path == Path::wide && ! CpuFeatures::hasAvx2Fma())
        return state.SkipWithError ("this processor has no AVX2 and FMA");

    std::optional<CpuFeatures::ScopedPlainPath> plain;

    if (path == Path::plain)
        plain.emplace();

    body (state);
}

/** Times call(), which writes to out, in the loop of s. */
template <typename Call>
void timeCalls (benchmark::State& s, float* out, Call&& call)
{
    for (auto _ : s)
    {
        call();
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
    }
}

/** The passes' weights for `bins`, as RealFft makes them. */
struct Weights
{
    explicit Weights (int bins)
        : p ((std::size_t) bins + 16), q ((std::size_t) bins + 16)
    {
        const auto pi = std::acos (-1.0);

        for (int k = 0; k <= bins; ++k)
        {
            p.get()[k] = (float) (0.5 * (1.0 - std::sin (pi * k / bins)));
            q.get()[k] = (float) (0.5 * std::cos (pi * k / bins));
        }
    }

    AlignedFloats p, q;
};

void finishForward (benchmark::State& state, Path path)
{
    onPath (state, path, [] (benchmark::State& s) {
        const auto bins = (int) s.range (0);
        const Weights weights (bins);
        // The pass overwrites z's last value with its first, and reads nothing
        // else it writes: the same input every call.
        auto z = randomArray (2 * (std::size_t) bins + 2, 1);
        AlignedFloats packed (2 * (std::size_t) bins);

        timeCalls (s, packed.get(), [&] { PartitionKernels::finishForward (z.get(), weights.p.get(), weights.q.get(), bins, packed.get()); });
    });
}

void startInverse (benchmark::State& state, Path path)
{
    onPath (state, path, [] (benchmark::State& s) {
        const auto bins = (int) s.range (0);
        const Weights weights (bins);
        auto packed = randomArray (2 * (std::size_t) bins + 1, 2);
        packed.get()[2 * bins] = 0.0f;
        AlignedFloats z (2 * (std::size_t) bins + 2);

        timeCalls (s, z.get(), [&] { PartitionKernels::startInverse (packed.get(), weights.p.get(), weights.q.get(), bins, z.get()); });
    });
}

/** One lane's products for one stage: bins as range 0, partitions as range 1. */
void sumOfProducts (benchmark::State& state, Path path)
{
    onPath (state, path, [] (benchmark::State& s) {
        const auto bins = (int) s.range (0), count = (int) s.range (1);
        std::vector<AlignedFloats> xs, hs;
        std::vector<const float*> x, h;

        for (int i = 0; i < count; ++i)
        {
            xs.push_back (randomArray (2 * (std::size_t) bins, 10 + (unsigned) i));
            hs.push_back (randomArray (2 * (std::size_t) bins, 50 + (unsigned) i));
            x.push_back (xs.back().get());
            h.push_back (hs.back().get());
        }

        AlignedFloats out (2 * (std::size_t) bins + 1);

        timeCalls (s, out.get(), [&] { PartitionKernels::sumOfProducts (x.data(), h.data(), count, bins, out.get()); });
    });
}

/** The head's first partition as a filter of 64 taps over range 0 outputs. */
void slidingDot (benchmark::State& state, Path path)
{
    onPath (state, path, [] (benchmark::State& s) {
        constexpr int taps = 64;
        const auto count = (int) s.range (0);
        const auto a = randomArray (taps, 3), b = randomArray (taps + (std::size_t) count, 4);
        AlignedFloats out ((std::size_t) count);

        timeCalls (s, out.get(), [&] { PartitionKernels::slidingDot (a.get(), b.get(), taps, count, out.get()); });
    });
}

/** addTo or moveOut over range 0 floats, from one array to another. */
template <typename Kernel>
void fromOneToAnother (benchmark::State& state, Path path, Kernel&& kernel)
{
    onPath (state, path, [&kernel] (benchmark::State& s) {
        const auto n = (int) s.range (0);
        auto from = randomArray ((std::size_t) n, 5);
        AlignedFloats to ((std::size_t) n);

        timeCalls (s, to.get(), [&] { kernel (from.get(), to.get(), n); });
    });
}

void addTo (benchmark::State& state, Path path)
{
    fromOneToAnother (state, path, [] (float* from, float* to, int n) { PartitionKernels::addTo (to, from, n); });
}

void moveOut (benchmark::State& state, Path path)
{
    fromOneToAnother (state, path, PartitionKernels::moveOut);
}
} // namespace

BENCHMARK_CAPTURE (finishForward, plain, Path::plain)->RangeMultiplier (4)->Range (64, 4096);
BENCHMARK_CAPTURE (finishForward, wide, Path::wide)->RangeMultiplier (4)->Range (64, 4096);
BENCHMARK_CAPTURE (startInverse, plain, Path::plain)->RangeMultiplier (4)->Range (64, 4096);
BENCHMARK_CAPTURE (startInverse, wide, Path::wide)->RangeMultiplier (4)->Range (64, 4096);
BENCHMARK_CAPTURE (sumOfProducts, plain, Path::plain)->Args ({ 64, 4 })->Args ({ 256, 4 })->Args ({ 1024, 16 })->Args ({ 4096, 16 });
BENCHMARK_CAPTURE (sumOfProducts, wide, Path::wide)->Args ({ 64, 4 })->Args ({ 256, 4 })->Args ({ 1024, 16 })->Args ({ 4096, 16 });
BENCHMARK_CAPTURE (slidingDot, plain, Path::plain)->Arg (1)->Arg (16)->Arg (63);
BENCHMARK_CAPTURE (slidingDot, wide, Path::wide)->Arg (1)->Arg (16)->Arg (63);
BENCHMARK_CAPTURE (addTo, plain, Path::plain)->Arg (64)->Arg (256);
BENCHMARK_CAPTURE (addTo, wide, Path::wide)->Arg (64)->Arg (256);
BENCHMARK_CAPTURE (moveOut, plain, Path::plain)->Arg (64)->Arg (256);
BENCHMARK_CAPTURE (moveOut, wide, Path::wide)->Arg (64)->Arg (256);
