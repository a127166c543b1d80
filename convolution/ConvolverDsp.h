#pragma once

#include <kit/dsp/AlignedFloats.h>
#include "RealFft.h"
#include "ResponsePreparation.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

/*  The convolver's signal processing (see SharedInputConvolver.h): the
    partition layout, the input's delay lines shared by every lane, the
    prepared responses (kernels), and Playback, which runs them on the audio
    thread. What reaches Playback from other threads comes through three
    doors only, all lock-free: offer() leaves a finished kernel for a lane,
    retired items go onto a list the loader frees, and the covered length of
    the delay lines is an atomic the loader reads to size a larger copy.

    Threads: Playback's process(), keepWarm() and isWarm() run on the audio
    thread; they never allocate, lock, wait or free (what they are done with
    is retired). restart() and reset() come from a thread that is never
    concurrent with process() (prepare, reset). offer() and getCoveredTaps()
    come from any thread. Kernels and SharedInputs are built on the loader or
    the preparing thread and only read by the audio thread once offered,
    except for the running sums each kernel keeps for the audio thread.
*/
namespace ConvolverDsp
{
using SampleCount = std::int64_t;

//==============================================================================
// Partition layout. Stage 0 holds the first four head-sized partitions; every
// later stage has partitions four times larger than the stage before and runs
// until 16 of its own partitions from the start (12 to 15 partitions). A
// stage's transforms (one forward, shared, and one inverse per lane) cost per
// sample about what a dozen partitions' multiply-adds cost, so stages grow
// slowly. Partitions stop growing at 4096 samples: every stage steps in the
// same call once per largest partition, and that call must stay short (see
// sumsAhead).
constexpr int headStagePartitions = 4;
constexpr int stageGrowth = 4;
constexpr int stageEndInOwnPartitions = 16;
constexpr int largestPartition = 4096;

/** A stage summed ahead adds at least this many partitions to its running sum
    at a time (or all it has left): each share costs one extra pass over the
    sum, which would outweigh a share of one or two partitions. */
constexpr int smallestShare = 4;

/** A lane kept warm catches up its summed-ahead stages at this many times
    their steady rate of multiply-adds, which adds to a call about what a
    steady call costs. The largest stage's current block then takes about a
    third of its step; its next block's sum follows at the same pace, or at
    the steady pace when the time left allows that rate (see catchUp). */
constexpr int catchUpSpeed = 3;

/** The head's partition size. A call that covers a whole head block runs it as
    one transform; a shorter call runs its first partition as a direct-form
    filter of this many taps. Per sample, both cost about the same at any call
    size from 1 to 256 samples; smaller heads (16, 32) measured dearer even at
    their own call sizes, their transforms and extra partitions costing more
    than the shorter direct form saves. */
constexpr int headSize = 64;

/** The delay lines cover at least this many taps from the start, which holds
    a built-in response at rates up to 96 kHz: only longer responses make them
    grow (see SharedInput::takeOver). */
constexpr int smallestCoverage = 4096;

/** A stage's partitions of `size` samples hold taps [first x size, end x size). */
struct StageShape
{
    int size;
    int first;
    int end;
};

/** Whether a stage's sum for a block can be formed during the step before it.
    Partition q of a block takes the window that joined the delay line q - 1
    steps before the block starts; from q = 2 on, every window a block needs
    is there when the step before it begins. Such a stage adds its partitions
    a share at a time over the head blocks of that step, and what is left for
    the block is one inverse transform per response (see outputLead). Stage 1
    (from q = 1) cannot. */
inline bool sumsAhead (const StageShape& shape) noexcept { return shape.first >= 2; }

/** How long before its step a stage summed ahead adds its block's output to
    the ring: one head block for stage 2, two for stage 3. Its inverse
    transforms then fall in a head block of their own, apart from the
    forward transforms of the step and from the other stages' inverses. */
inline int outputLead (size_t stage) noexcept { return headSize * (int) (stage - 1); }

/** The stages that cover the first `taps` taps (at least one). */
inline std::vector<StageShape> stagesCovering (int taps)
{
    std::vector<StageShape> stages;
    StageShape stage { headSize, 0, headStagePartitions };

    for (;;)
    {
        if (stage.size >= largestPartition)
            stage.end = INT_MAX;

        const auto needed = (int) (((SampleCount) std::max (taps, 1) + stage.size - 1) / stage.size);
        stages.push_back ({ stage.size, stage.first, std::min (stage.end, needed) });

        if (needed <= stage.end)
            return stages;

        stage = { stage.size * stageGrowth, stage.end / stageGrowth, stageEndInOwnPartitions };
    }
}

inline int nextPowerOfTwo (int n)
{
    int p = 1;

    while (p < n)
        p *= 2;

    return p;
}

//==============================================================================
/** Something the audio thread is done with, freed by the loader thread. */
struct Retirable
{
    virtual ~Retirable() = default;
    Retirable* nextRetired = nullptr;
};

/** A lock-free stack pushed from any thread and only ever emptied whole:
    nodes never leave it one by one, so there is no ABA problem. */
class RetiredList
{
public:
    ~RetiredList() { freeAll(); }

    void push (Retirable* item) noexcept
    {
        item->nextRetired = top.load (std::memory_order_relaxed);

        while (! top.compare_exchange_weak (item->nextRetired, item, std::memory_order_release, std::memory_order_relaxed))
        {
        }
    }

    void freeAll() noexcept
    {
        for (auto* item = top.exchange (nullptr, std::memory_order_acquire); item != nullptr;)
        {
            auto* next = item->nextRetired;
            delete item;
            item = next;
        }
    }

private:
    std::atomic<Retirable*> top { nullptr };
};

//==============================================================================
/** One stage's frequency-domain delay line: the spectra of the input's windows
    of two partitions, one per partition step, newest first. Overlap-save with
    partition q of the response takes the spectrum q - 1 steps old (q steps
    once the current block's own window is in). */
struct DelayLine
{
    explicit DelayLine (const StageShape& s)
        : shape (s), fft (&RealFft::forSize (2 * s.size)), depth (s.end), spectra ((size_t) depth * stride())
    {
    }

    size_t stride() const noexcept { return 2 * (size_t) shape.size; }

    float* spectrum (int age) const noexcept
    {
        // No modulo: a division per partition shows in the profile.
        const auto index = newest >= age ? newest - age : newest - age + depth;
        return spectra.get() + (size_t) index * stride();
    }

    StageShape shape;
    const RealFft* fft;
    int depth;
    AlignedFloats spectra;
    int newest = 0;
};

/** Everything computed from the input alone, shared by every lane: its recent
    samples, each stage's delay line, and scratch for the transforms. It covers
    responses up to coveredTaps; a longer one arrives with a larger copy, which
    takes over this one's contents. */
struct SharedInput final : Retirable
{
    explicit SharedInput (int tapsToCover)
        : coveredTaps (tapsToCover)
    {
        const auto shapes = stagesCovering (tapsToCover);
        const auto largest = shapes.back().size;
        int deepest = 0;

        lines.reserve (shapes.size());

        for (const auto& shape : shapes)
        {
            lines.emplace_back (shape);
            deepest = std::max (deepest, shape.end);
        }

        historyLength = nextPowerOfTwo (2 * largest);
        history = AlignedFloats (2 * (size_t) historyLength);
        work = AlignedFloats (2 * (size_t) largest + 2);
        sum = AlignedFloats (2 * (size_t) largest + 2);
        transformed = AlignedFloats (2 * (size_t) largest);
        inputSpectra.resize ((size_t) deepest);
        responseSpectra.resize ((size_t) deepest);
    }

    /** Stores n samples from time t on; they never straddle a head block. The
        history is written twice, one length apart, so any window of up to its
        length is contiguous. */
    void write (SampleCount t, const float* x, int n) noexcept
    {
        auto* at = history.get() + (t & (historyLength - 1));
        std::copy (x, x + n, at);
        std::copy (x, x + n, at + historyLength);
    }

    /** The `length` input samples before time `end`, oldest first. */
    const float* samplesBefore (SampleCount end, int length) const noexcept
    {
        return history.get() + (end & (historyLength - 1)) + historyLength - length;
    }

    /** A stage's step: the window of two partitions that ends at `end` joins its delay line. */
    void push (int stage, SampleCount end) noexcept
    {
        auto& line = lines[(size_t) stage];
        line.newest = line.newest + 1 == line.depth ? 0 : line.newest + 1;
        line.fft->forward (samplesBefore (end, 2 * line.shape.size), work.get(), line.spectrum (0));
    }

    void clear() noexcept
    {
        history.clear();

        for (auto& line : lines)
            line.spectra.clear();
    }

    /** Carries a smaller predecessor's state over at time `now`. Delay-line
        steps it never had start as silence: a longer response's far end then
        fades in from its first use, as a freshly loaded juce::dsp::Convolution
        does with all of it. */
    void takeOver (const SharedInput& older, SampleCount now) noexcept
    {
        for (auto t = std::max<SampleCount> (0, now - older.historyLength); t < now; ++t)
            write (t, older.samplesBefore (t + 1, 1), 1);

        for (size_t s = 0; s < older.lines.size(); ++s)
        {
            auto& line = lines[s];
            line.newest = 0;

            for (int age = 0; age < std::min (line.depth, older.lines[s].depth); ++age)
                std::copy_n (older.lines[s].spectrum (age), line.stride(), line.spectrum (age));
        }
    }

    int coveredTaps;
    int historyLength;
    AlignedFloats history;
    std::vector<DelayLine> lines;
    AlignedFloats work, sum, transformed;
    std::vector<const float*> inputSpectra, responseSpectra;
};

//==============================================================================
/** One prepared response: its first head-size taps reversed for the direct
    form, its partitions' spectra per stage (scaled by the inverse transform's
    1 / size), and its own output ring, where every stage adds what it has
    computed ahead of time. */
struct Kernel final : Retirable
{
    /** Transforming a long response's partitions is the longest step of a
        load (some 3 MB of spectra for 2 s at 192 kHz), so the maker is asked
        between partitions whether to stop: a stopped kernel is incomplete
        (`stopped`) and must not be used. */
    explicit Kernel (const std::vector<float>& taps, const ResponsePreparation::ShouldStop& shouldStop = {})
        : headTaps ((size_t) headSize)
    {
        const auto numTaps = (int) taps.size();

        for (int i = 0; i < std::min (headSize, numTaps); ++i)
            headTaps.get()[headSize - 1 - i] = taps[(size_t) i];

        int largest = headSize;

        for (const auto& shape : stagesCovering (numTaps))
        {
            const auto& fft = RealFft::forSize (2 * shape.size);
            const auto count = shape.end - shape.first;
            const auto stride = 2 * (size_t) shape.size;
            const auto scale = 1.0f / (float) fft.getSize();
            AlignedFloats block (stride), work (stride + 2);

            Stage stage { count, AlignedFloats ((size_t) count * stride), sumsAhead (shape) ? AlignedFloats (stride + 1) : AlignedFloats() };

            for (int q = 0; q < count; ++q)
            {
                if (shouldStop != nullptr && shouldStop())
                {
                    stopped = true;
                    return;
                }

                block.clear();
                const auto start = (SampleCount) (shape.first + q) * shape.size;
                const auto length = (int) std::min<SampleCount> (shape.size, numTaps - start);

                for (int i = 0; i < length; ++i)
                    block.get()[i] = taps[(size_t) (start + i)] * scale;

                fft.forward (block.get(), work.get(), stage.spectra.get() + (size_t) q * stride);
            }

            stages.push_back (std::move (stage));
            largest = std::max (largest, shape.size);
        }

        // Twice the largest partition: a stage summed ahead adds its next
        // block's output while the ring still holds what is left of the current one.
        pending = AlignedFloats (2 * (size_t) largest);
        pendingMask = 2 * largest - 1;

        // The first stage-1-sized partition, which the head covers in small
        // steps; calls of a whole stage-1 block run it as one (see wideBlock).
        if (stages.size() > 1)
        {
            const auto size = stagesCovering (numTaps)[1].size;
            const auto& fft = RealFft::forSize (2 * size);
            const auto scale = 1.0f / (float) fft.getSize();
            AlignedFloats block (2 * (size_t) size), work (2 * (size_t) size + 2);

            for (int i = 0; i < std::min (size, numTaps); ++i)
                block.get()[i] = taps[(size_t) i] * scale;

            wideHead = AlignedFloats (2 * (size_t) size);
            fft.forward (block.get(), work.get(), wideHead.get());
        }

        for (size_t s = 2; s < stages.size(); ++s)
            catchUpRate += catchUpSpeed * (SampleCount) stages[s].count;

        if (stages.size() > 2)
            catchUpSum = AlignedFloats (2 * (size_t) largest + 2);

        warmStage = stages.size();
    }

    struct Stage
    {
        int count;
        AlignedFloats spectra;

        /** For a stage summed ahead (sumsAhead): the sum of products for its
            next block, `summed` partitions of it so far, the last of them
            added at time summedAt; `added` once the block's output is in the
            ring. Empty for other stages. */
        AlignedFloats sum;
        int summed = 0;
        SampleCount summedAt = 0;
        bool added = false;
    };

    bool stopped = false;
    AlignedFloats headTaps;
    std::vector<Stage> stages;
    AlignedFloats pending;
    SampleCount pendingMask = 0;

    /** The first stage-1 partition's spectrum (empty without stage 1). */
    AlignedFloats wideHead;

    /** The stage-1 block whose later partitions' share the ring holds, worked
        out ahead (at the block's start, or from where the kernel was warmed up). */
    SampleCount stage1AheadFor = 0;

    /** Stages from warmStage on are not caught up yet (see startWarming):
        the steady work leaves them alone. For the stage at warmStage, the
        stage block it is catching up for and how many of that block's
        partitions catchUpSum holds, or, once that block's output is in the
        ring (summingNext), the stage's own sum for its next block. Credit
        counts the multiply-adds (in bins) it may spend, catchUpRate per
        sample played. */
    size_t warmStage = 0;
    SampleCount catchUpBlock = -1;
    int caughtUp = 0;
    bool summingNext = false, catchingUp = false;
    SampleCount catchUpCredit = 0, catchUpRate = 0;
    AlignedFloats catchUpSum;

    bool isWarm() const noexcept { return warmStage == stages.size(); }

    /** Set by the loader when this response needs more delay line than the
        convolver had: the audio thread swaps it in without allocating. */
    std::unique_ptr<SharedInput> largerInput;
};

//==============================================================================
/** The audio thread's side: each lane's response (and, while it crossfades,
    the one it fades from), the shared input, and the work per call. */
class Playback
{
public:
    Playback (int numLanes, RetiredList& retired);
    ~Playback();

    // Any thread.
    /** Leaves a kernel for a lane to take up at the start of one of its
        calls; one finished before the lane took up the last replaces it. */
    void offer (int lane, Kernel* kernel) noexcept;

    /** How many taps the shared delay lines cover: a longer response needs a
        larger SharedInput, made with its kernel (see Kernel::largerInput). */
    int getCoveredTaps() const noexcept { return coveredTaps.load (std::memory_order_acquire); }

    // Never concurrent with process().
    /** Starts over at a new crossfade length with a kernel per lane (null:
        the lane passes its input through), installed at once, and delay
        lines for the longest of them (in taps); the input history is empty. */
    void restart (std::vector<std::unique_ptr<Kernel>> kernels, int longestTaps, int newFadeLength);

    /** Clears the input history and ends any crossfade on the newer response. */
    void reset() noexcept;

    // Audio thread.
    void process (const float* in, float* const* outs, int numSamples) noexcept;
    void keepWarm (int l) noexcept;
    bool isWarm (int l) const noexcept;

private:
    struct Lane
    {
        Kernel* current = nullptr;  // null: the input passes through
        Kernel* previous = nullptr; // while fading, what the lane fades from (null: the input)
        bool fading = false;
        int fadePosition = 0;
        bool ranLastCall = false;
        bool heardSincePreparation = false;
        bool keptWarm = false;   // asked to run silently in the next call
        bool runsSilent = false; // in this call

        std::atomic<Kernel*> ready { nullptr }; // offered, not yet taken up
    };

    void takeUpLanes (float* const* outs) noexcept;
    void install (Lane& lane, Kernel* kernel) noexcept;
    void warmUp (Kernel* kernel) noexcept;
    void startWarming (Kernel* kernel) noexcept;
    void finishWarming (Kernel* kernel) noexcept;
    void catchUp (Kernel& kernel, int numSamples) noexcept;
    void wideBlock (float* const* outs, const float* x, int offset) noexcept;
    void catchUpStage1() noexcept;
    void addStageOutput (Kernel& kernel, int s, int firstPartition, bool withCurrentBlock,
                         SampleCount blockStart, SampleCount from) noexcept;
    void finishStages (size_t firstStage = 1) noexcept;
    void sumAhead (Kernel& kernel, size_t s, bool steps) noexcept;
    void addShare (Kernel& kernel, size_t s, bool complete, SampleCount due) noexcept;
    void addPartitions (Kernel& kernel, size_t s, int first, int count, int ageShift, float* total) noexcept;
    void addSummedOutput (Kernel& kernel, size_t s, SampleCount blockStart) noexcept;
    void kernelOutput (Kernel& kernel, SampleCount from, int count, bool directHead, float* dest) noexcept;
    void laneOutput (Kernel* kernel, SampleCount from, int count, bool directHead, float* dest) noexcept;
    void emit (float* const* outs, int offset, SampleCount from, int count, bool directHead) noexcept;
    void discard (Kernel* kernel, SampleCount from, int count) noexcept;
    void retire (Retirable* item) noexcept;

    const int numLanes;
    std::vector<Lane> lanes;
    RetiredList& retired;

    std::unique_ptr<SharedInput> input;
    std::vector<Kernel*> running;
    AlignedFloats fadeScratch { (size_t) (headSize * stageGrowth) }; // a wide block's worth
    bool stage1Stale = false;
    SampleCount now = 0;
    int fadeLength = 1;
    std::atomic<int> coveredTaps { 0 };
};
} // namespace ConvolverDsp
