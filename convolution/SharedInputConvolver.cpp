#include "SharedInputConvolver.h"

#include "AlignedFloats.h"
#include "FlushDenormals.h"
#include "RealFft.h"
#include "ResponsePreparation.h"
#include "PartitionKernels.h"

#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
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
bool sumsAhead (const StageShape& shape) noexcept { return shape.first >= 2; }

/** How long before its step a stage summed ahead adds its block's output to
    the ring: one head block for stage 2, two for stage 3. Its inverse
    transforms then fall in a head block of their own, apart from the
    forward transforms of the step and from the other stages' inverses. */
int outputLead (size_t stage) noexcept { return headSize * (int) (stage - 1); }

/** The stages that cover the first `taps` taps (at least one). */
std::vector<StageShape> stagesCovering (int taps)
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

int nextPowerOfTwo (int n)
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
// The hand-over between the threads.
//
// The audio thread never wakes the loader: waking a sleeping thread costs the
// waker a system call and, when the sleeper's processor is idle, an
// interrupt to it, some 25 us on a virtual machine (ten steady blocks).
// What the audio thread posts (recipes) or retires waits for the loader's
// next look instead, which comes at least every 10 ms, as juce::dsp::
// Convolution's loading thread looks for work.
//
// The other threads that ask for loads wake the loader at once, through a
// POSIX semaphore: sem_post is an atomic increment and, only when the loader
// sleeps, one futex wake; it takes no lock and never waits, so a thread that
// asks (the message thread, a host's thread) is never held up by a loader at
// work. juce::WaitableEvent::signal takes a mutex first.
//
// Responses are made under the build lock, one at a time, by the loader, by
// prepare() or by applyLoads(); the audio thread takes it only in
// applyLoads(), which offline renders call. Every load carries a ticket from
// one counter, whichever way it came, so a lane makes only its latest: a load
// older than the one the lane last took is dropped. The loader asks between
// the steps of a preparation whether the convolver is going away, so its
// destruction waits for one step at most.

/** A load asked for from a thread other than the audio thread: samples, or a
    recipe for the lane's builder. */
struct Request final : Retirable
{
    std::uint64_t ticket = 0;
    std::optional<SharedInputConvolver::Recipe> recipe;
    ResponsePreparation::SourceResponse response;
};

/** The latest recipe posted from the audio thread for a lane: a triple buffer,
    so that neither side allocates or waits. One writer (the thread that runs
    process() or prepare()) and one reader at a time (under the build lock);
    the three entries are always split between them and the exchange slot. */
class RecipeMailbox
{
public:
    struct Entry
    {
        SharedInputConvolver::Recipe recipe {};
        std::uint64_t ticket = 0;
    };

    void post (const Entry& entry) noexcept
    {
        entries[(size_t) back] = entry;
        back = exchanged.exchange (back | freshFlag, std::memory_order_acq_rel) & indexMask;
    }

    std::optional<Entry> take() noexcept
    {
        if ((exchanged.load (std::memory_order_relaxed) & freshFlag) == 0)
            return std::nullopt;

        front = exchanged.exchange (front, std::memory_order_acq_rel) & indexMask;
        return entries[(size_t) front];
    }

private:
    static constexpr int indexMask = 3, freshFlag = 4;

    std::array<Entry, 3> entries {};
    int back = 0, front = 1;
    std::atomic<int> exchanged { 2 };
};

struct Lane
{
    // Audio thread (and prepare/reset).
    Kernel* current = nullptr;  // null: the input passes through
    Kernel* previous = nullptr; // while fading, what the lane fades from (null: the input)
    bool fading = false;
    int fadePosition = 0;
    bool ranLastCall = false;
    bool heardSincePreparation = false;
    bool keptWarm = false;   // asked to run silently in the next call
    bool runsSilent = false; // in this call

    // Hand-overs between the threads.
    std::atomic<Request*> requested { nullptr };
    RecipeMailbox posted;
    std::atomic<Kernel*> ready { nullptr };

    // Under the build lock: the latest response as handed over (and the
    // recipe it was made from, if any), kept to rebuild it for a new rate; the
    // ticket of the latest load taken.
    std::optional<ResponsePreparation::SourceResponse> source;
    std::optional<SharedInputConvolver::Recipe> recipe;
    std::uint64_t ticket = 0;
};
} // namespace

//==============================================================================
struct SharedInputConvolver::Impl
{
    Impl (int numLanesToUse, Builder builderToUse)
        : numLanes (numLanesToUse), builder (std::move (builderToUse)), lanes ((size_t) numLanesToUse)
    {
        running.reserve (2 * (size_t) numLanes);
        sem_init (&wake, 0, 0);
        loader = std::thread ([this] { runLoader(); });
    }

    ~Impl()
    {
        quit.store (true);
        sem_post (&wake);
        loader.join();

        for (auto& lane : lanes)
        {
            delete lane.current;
            delete lane.previous;
            delete lane.ready.load();
            delete lane.requested.load();
        }

        retired.freeAll();
        sem_destroy (&wake);
    }

    //==============================================================================
    // Audio thread.
    void process (const float* in, float* const* outs, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        if (input == nullptr)
        {
            for (int l = 0; l < numLanes; ++l)
                if (outs[l] != nullptr && outs[l] != in)
                    std::copy (in, in + numSamples, outs[l]);

            return;
        }

        const FlushDenormals noDenormals;
        takeUpLanes (outs);

        for (auto* kernel : running)
            if (! kernel->isWarm())
                catchUp (*kernel, numSamples);

        const auto wideSize = input->lines[1].shape.size;
        const bool canRunWide = ! running.empty()
            && std::all_of (running.begin(), running.end(), [] (const Kernel* k) { return k->stages.size() > 1; });

        for (int done = 0; done < numSamples;)
        {
            if (canRunWide && (now & (wideSize - 1)) == 0 && numSamples - done >= wideSize)
            {
                wideBlock (outs, in + done, done);
                done += wideSize;
                continue;
            }

            catchUpStage1();
            const auto offset = (int) (now & (headSize - 1));

            if (offset == 0 && numSamples - done >= headSize)
            {
                // A whole head block in this call: one transform covers the
                // head too, for every lane.
                const auto blockStart = now;
                input->write (now, in + done, headSize);
                now += headSize;
                input->push (0, now);

                for (auto* kernel : running)
                    addStageOutput (*kernel, 0, 0, true, blockStart, blockStart);

                emit (outs, done, blockStart, headSize, false);
                finishStages();
                done += headSize;
                continue;
            }

            // Part of a head block: the head's first partition runs in direct
            // form, the rest of the head stage once per block, ahead.
            if (offset == 0)
                for (auto* kernel : running)
                    addStageOutput (*kernel, 0, 1, false, now, now);

            const auto count = std::min (numSamples - done, headSize - offset);
            input->write (now, in + done, count);
            emit (outs, done, now, count, true);
            now += count;
            done += count;

            if ((now & (headSize - 1)) == 0)
            {
                input->push (0, now);
                finishStages();
            }
        }
    }

    void keepWarm (int l) noexcept { lanes[(size_t) l].keptWarm = true; }

    bool isWarm (int l) const noexcept
    {
        const auto& lane = lanes[(size_t) l];

        // Without summed-ahead stages, resuming costs about a steady call.
        const auto warm = [&lane] (const Kernel* k) { return k == nullptr || (lane.ranLastCall ? k->isWarm() : k->stages.size() <= 2); };
        return warm (lane.current) && (! lane.fading || warm (lane.previous));
    }

    /** Lanes that run this call: those resuming recompute what their stages
        had computed ahead, and a finished load starts its crossfade. */
    void takeUpLanes (float* const* outs) noexcept
    {
        running.clear();

        for (int l = 0; l < numLanes; ++l)
        {
            auto& lane = lanes[(size_t) l];
            const bool heard = outs[l] != nullptr;
            const bool runs = heard || lane.keptWarm;
            lane.runsSilent = ! heard && lane.keptWarm;
            lane.keptWarm = false;

            if (runs)
            {
                auto* older = lane.fading ? lane.previous : nullptr;

                if (! lane.ranLastCall)
                {
                    if (heard)
                    {
                        warmUp (lane.current);
                        warmUp (older);
                    }
                    else
                    {
                        startWarming (lane.current);
                        startWarming (older);
                    }
                }
                else if (heard)
                {
                    // Heard before it caught up: the rest at once.
                    finishWarming (lane.current);
                    finishWarming (older);
                }

                // A plain load first: the exchange is a locked instruction,
                // dear at one-sample calls.
                if (heard && ! lane.fading && lane.ready.load (std::memory_order_relaxed) != nullptr)
                    if (auto* kernel = lane.ready.exchange (nullptr, std::memory_order_acquire))
                        install (lane, kernel);

                if (heard)
                    lane.heardSincePreparation = true;

                if (lane.current != nullptr)
                    running.push_back (lane.current);

                if (lane.fading && lane.previous != nullptr)
                    running.push_back (lane.previous);
            }

            lane.ranLastCall = runs;
        }
    }

    void install (Lane& lane, Kernel* kernel) noexcept
    {
        if (auto* larger = kernel->largerInput.release())
        {
            if (larger->coveredTaps > input->coveredTaps)
            {
                larger->takeOver (*input, now);
                retire (input.release());
                input.reset (larger);
                coveredTaps.store (input->coveredTaps, std::memory_order_release);
            }
            else
            {
                retire (larger);
            }
        }

        // The shared delay lines hold the input's past, so the new response
        // plays its full tail from the first sample of the crossfade.
        warmUp (kernel);

        // Nothing of the lane has been heard since the preparation: there is
        // nothing to fade from, and the new response starts at once.
        if (! lane.heardSincePreparation)
        {
            if (lane.current != nullptr)
                retire (lane.current);

            lane.current = kernel;
            return;
        }

        lane.previous = lane.current;
        lane.current = kernel;
        lane.fading = true;
        lane.fadePosition = 0;
    }

    /** Fills a kernel's output ring with what its stages would have computed
        ahead by now, from the delay lines as they stand. */
    void warmUp (Kernel* kernel) noexcept
    {
        if (kernel == nullptr)
            return;

        kernel->pending.clear();

        if (const auto offset = now & (headSize - 1); offset != 0)
            addStageOutput (*kernel, 0, 1, false, now - offset, now);

        for (size_t s = 1; s < kernel->stages.size(); ++s)
        {
            const auto& shape = input->lines[s].shape;
            addStageOutput (*kernel, (int) s, shape.first, false, now - (now & (shape.size - 1)), now);

            // A stage summed ahead starts its next block's sum from here, its
            // shares spread over what is left of the step.
            kernel->stages[s].summed = 0;
            kernel->stages[s].summedAt = now;
            kernel->stages[s].added = false;
        }

        kernel->stage1AheadFor = now - (now & (input->lines[1].shape.size - 1));
        kernel->warmStage = kernel->stages.size();
    }

    /** What warmUp does, but only for the head and stage 1, whose work is a
        steady call's; the summed-ahead stages catch up in shares over the
        next calls (catchUp) while the kernel runs unheard. */
    void startWarming (Kernel* kernel) noexcept
    {
        if (kernel == nullptr)
            return;

        kernel->pending.clear();

        if (const auto offset = now & (headSize - 1); offset != 0)
            addStageOutput (*kernel, 0, 1, false, now - offset, now);

        if (kernel->stages.size() > 1)
        {
            const auto& shape = input->lines[1].shape;
            const auto blockStart = now - (now & (shape.size - 1));
            addStageOutput (*kernel, 1, shape.first, false, blockStart, now);
            kernel->stage1AheadFor = blockStart;
        }

        kernel->warmStage = std::min<size_t> (2, kernel->stages.size());
        kernel->catchUpBlock = -1;
        kernel->catchUpCredit = 0;
        kernel->catchingUp = false;
    }

    /** The stages a kernel has not caught up yet, all at once, as warmUp
        does them. */
    void finishWarming (Kernel* kernel) noexcept
    {
        if (kernel == nullptr || kernel->isWarm())
            return;

        for (auto s = kernel->warmStage; s < kernel->stages.size(); ++s)
        {
            auto& stage = kernel->stages[s];
            const auto& shape = input->lines[s].shape;
            const auto blockStart = now - (now & (shape.size - 1));
            const bool outputIn = s == kernel->warmStage && kernel->catchUpBlock == blockStart && kernel->summingNext;

            if (! outputIn)
            {
                addStageOutput (*kernel, (int) s, shape.first, false, blockStart, now);
                stage.summed = 0;
            }

            stage.summedAt = now;
            stage.added = false;
        }

        kernel->warmStage = kernel->stages.size();
    }

    /** A kernel kept warm works on its stages not yet caught up, in order,
        as far as its credit goes: for a stage, the output of its current
        block from now on (the partitions' sum in shares, then one inverse
        transform), then its sum for the next block, after which the steady
        work takes the stage over. It runs at the start of a call, so what
        it adds to the ring is heard from the call's first sample. A stage
        that steps before its current block is out starts again (that block
        has played); one that steps while summing its next block goes on with
        that sum as its current block's. */
    void catchUp (Kernel& kernel, int numSamples) noexcept
    {
        // The call that started it did the head's and stage 1's share.
        if (! kernel.catchingUp)
        {
            kernel.catchingUp = true;
            return;
        }

        kernel.catchUpCredit += kernel.catchUpRate * numSamples;
        bool added = false;

        while (! kernel.isWarm())
        {
            const auto s = kernel.warmStage;
            const auto& line = input->lines[s];
            auto& stage = kernel.stages[s];
            const auto size = line.shape.size;
            const auto blockStart = now - (now & (size - 1));

            if (kernel.catchUpBlock != blockStart)
            {
                // The block it caught up for has played. Its sum for the next
                // block, as far as it got, is this block's: the same windows
                // against the same partitions.
                const bool carries = kernel.summingNext && kernel.catchUpBlock == blockStart - size && stage.summed > 0;

                if (carries)
                    std::copy_n (stage.sum.get(), line.stride(), kernel.catchUpSum.get());

                kernel.caughtUp = carries ? stage.summed : 0;
                kernel.catchUpBlock = blockStart;
                kernel.summingNext = false;
            }

            // A call this long would leave what it catches up behind: the
            // rest at once, a small part of such a call's work.
            if (numSamples >= size)
            {
                finishWarming (&kernel);
                return;
            }

            // The current block ends in this call: its output would not be
            // heard, and the next block's sum is what lasts.
            if (! kernel.summingNext && now + numSamples >= blockStart + size)
            {
                kernel.summingNext = true;
                stage.summed = 0;
            }

            if (! kernel.summingNext && kernel.caughtUp == stage.count)
            {
                // The inverse transform gets a call of its own, that call's work.
                if (! added)
                {
                    line.fft->inverse (kernel.catchUpSum.get(), input->work.get(), input->transformed.get());
                    const auto* result = input->transformed.get() + size + (now - blockStart);
                    auto* ring = kernel.pending.get() + (blockStart & kernel.pendingMask) + (now - blockStart);
                    PartitionKernels::addTo (ring, result, (int) (blockStart + size - now));
                    stage.summed = 0;

                    // The steady work sums the next block over the time left
                    // (see addShare), no faster than this when it is long enough.
                    const auto due = blockStart + size - outputLead (s) - headSize;

                    if ((due - now) * catchUpSpeed >= size)
                    {
                        stage.summedAt = now;
                        stage.added = false;
                        ++kernel.warmStage;
                        kernel.catchUpBlock = -1;
                    }
                    else
                    {
                        kernel.summingNext = true;
                    }

                    kernel.catchUpCredit = 0;
                }

                return;
            }

            const auto done = kernel.summingNext ? stage.summed : kernel.caughtUp;
            const auto share = (int) std::min<SampleCount> (stage.count - done, kernel.catchUpCredit / size);

            if (share == 0)
                return;

            kernel.catchUpCredit -= (SampleCount) share * size;
            added = true;

            if (! kernel.summingNext)
            {
                // Partition q of the current block takes the window q - 1 steps old.
                addPartitions (kernel, s, kernel.caughtUp, share, 1, kernel.catchUpSum.get());
                kernel.caughtUp += share;
                continue;
            }

            addPartitions (kernel, s, stage.summed, share, 2, stage.sum.get());
            stage.summed += share;

            if (stage.summed == stage.count)
            {
                stage.summedAt = now;
                stage.added = false;
                ++kernel.warmStage;
                kernel.catchUpBlock = -1;
            }
        }

        kernel.catchUpCredit = 0;
    }

    /** A call covering a whole stage-1 block, aligned, with every running
        kernel long enough to have stage 1: the head's share is worked out with
        stage 1's transform instead of one transform per head block, and the
        block's output comes from one inverse transform per kernel. The head's
        delay line is kept up, for calls of other sizes later. */
    void wideBlock (float* const* outs, const float* x, int offset) noexcept
    {
        const auto& line = input->lines[1];
        const auto size = line.shape.size;
        const auto blockStart = now;

        for (int h = 0; h < size; h += headSize)
        {
            input->write (now, x + h, headSize);
            now += headSize;
            input->push (0, now);
        }

        input->push (1, now);

        for (auto* kernel : running)
        {
            // Partitions after the first may have been worked out ahead already.
            const auto& stage = kernel->stages[1];
            const auto end = kernel->stage1AheadFor == blockStart ? 1 : line.shape.first + stage.count;
            int count = 0;

            for (int q = 0; q < end; ++q, ++count)
            {
                input->inputSpectra[(size_t) count] = line.spectrum (q);
                input->responseSpectra[(size_t) count] = q == 0 ? kernel->wideHead.get()
                                                                : stage.spectra.get() + (size_t) (q - line.shape.first) * line.stride();
            }

            PartitionKernels::sumOfProducts (input->inputSpectra.data(), input->responseSpectra.data(), count, size, input->sum.get());
            line.fft->inverse (input->sum.get(), input->work.get(), input->transformed.get());

            PartitionKernels::addTo (kernel->pending.get() + (blockStart & kernel->pendingMask), input->transformed.get() + size, size);
        }

        emit (outs, offset, blockStart, size, false);
        finishStages (2);
        stage1Stale = true;
    }

    /** After wide blocks, the next call of another kind finds stage 1's later
        partitions not worked out ahead for the block it starts: do that now. */
    void catchUpStage1() noexcept
    {
        if (! stage1Stale)
            return;

        stage1Stale = false;
        const auto& shape = input->lines[1].shape;
        const auto blockStart = now - (now & (shape.size - 1));

        for (auto* kernel : running)
        {
            if (kernel->stages.size() > 1 && kernel->stage1AheadFor != blockStart)
            {
                addStageOutput (*kernel, 1, shape.first, false, blockStart, now);
                kernel->stage1AheadFor = blockStart;
            }
        }
    }

    /** Overlap-save of one stage for the output block starting at blockStart:
        partitions from firstPartition on, against spectra that include the
        block's own window (withCurrentBlock) or end just before it. The
        result is added to the kernel's ring from `from` on. */
    void addStageOutput (Kernel& kernel, int s, int firstPartition, bool withCurrentBlock,
                         SampleCount blockStart, SampleCount from) noexcept
    {
        const auto& line = input->lines[(size_t) s];
        const auto& stage = kernel.stages[(size_t) s];
        const auto size = line.shape.size;
        const auto ageShift = withCurrentBlock ? 0 : 1;
        int count = 0;

        for (int q = firstPartition; q < line.shape.first + stage.count; ++q, ++count)
        {
            input->inputSpectra[(size_t) count] = line.spectrum (q - ageShift);
            input->responseSpectra[(size_t) count] = stage.spectra.get() + (size_t) (q - line.shape.first) * line.stride();
        }

        if (count == 0)
            return;

        PartitionKernels::sumOfProducts (input->inputSpectra.data(), input->responseSpectra.data(), count, size, input->sum.get());
        line.fft->inverse (input->sum.get(), input->work.get(), input->transformed.get());

        // Overlap-save keeps the second half of the window.
        const auto* result = input->transformed.get() + size + (from - blockStart);
        auto* ring = kernel.pending.get() + (blockStart & kernel.pendingMask) + (from - blockStart);
        PartitionKernels::addTo (ring, result, (int) (blockStart + size - from));
    }

    /** The larger stages' work at the end of a head block: stages summed
        ahead add their share for their next block, or its output once the
        sum is whole and their lead has come; stages whose step ends here
        take it. */
    void finishStages (size_t firstStage = 1) noexcept
    {
        for (size_t s = firstStage; s < input->lines.size(); ++s)
        {
            const auto& shape = input->lines[s].shape;
            const bool steps = (now & (shape.size - 1)) == 0;

            // What is left of a sum is added before the step's window joins
            // the delay line, with the ages the shares before it used.
            if (sumsAhead (shape))
                for (auto* kernel : running)
                    if (s < kernel->warmStage)
                        sumAhead (*kernel, s, steps);

            if (! steps)
                continue;

            input->push ((int) s, now);

            for (auto* kernel : running)
            {
                if (s < kernel->stages.size() && ! sumsAhead (shape))
                    addStageOutput (*kernel, (int) s, shape.first, false, now, now);

                if (s == 1)
                    kernel->stage1AheadFor = now;
            }
        }
    }

    /** A summed-ahead stage's work for its next block at the end of a head
        block: a share of the sum, and the block's output once its lead has
        come (at the latest at the step, where the sum starts again). */
    void sumAhead (Kernel& kernel, size_t s, bool steps) noexcept
    {
        auto& stage = kernel.stages[s];
        const auto size = input->lines[s].shape.size;
        const auto stepAt = steps ? now : now - (now & (size - 1)) + size;
        const auto outputAt = stepAt - outputLead (s);

        if (! stage.added)
        {
            addShare (kernel, s, now >= outputAt, outputAt - headSize);

            if (now >= outputAt)
            {
                addSummedOutput (kernel, s, stepAt);
                stage.added = true;
            }
        }

        if (steps)
        {
            stage.summed = 0;
            stage.summedAt = now;
            stage.added = false;
        }
    }

    /** Adds a stage's share of partitions, due by now, to its sum for the
        block after the current step (all that is left when `complete`). The
        shares grow with the time since the last one, so that the sum is whole
        by the head block that ends at `due`, however the calls fall. */
    void addShare (Kernel& kernel, size_t s, bool complete, SampleCount due) noexcept
    {
        auto& stage = kernel.stages[s];
        const auto left = stage.count - stage.summed;

        if (left == 0)
            return;

        const auto& line = input->lines[s];
        const auto size = line.shape.size;
        auto share = left;

        if (! complete)
        {
            const auto since = std::max (stage.summedAt, now - (now & (size - 1)));

            if (now < due)
            {
                share = (int) (((SampleCount) left * (now - since) + (due - since) - 1) / (due - since));

                if (share < std::min (left, smallestShare))
                    return;
            }
        }

        // Partition q of the next block takes the window q - 1 steps older
        // than that block's start, q - 2 steps older than the newest one.
        addPartitions (kernel, s, stage.summed, share, 2, stage.sum.get());
        stage.summed += share;
        stage.summedAt = now;
    }

    /** Adds `count` partitions of a stage, from its `first`-th on, to `total`
        (which they start when first is 0): partition q against the window
        q - ageShift steps older than the newest. */
    void addPartitions (Kernel& kernel, size_t s, int first, int count, int ageShift, float* total) noexcept
    {
        const auto& line = input->lines[s];
        const auto& stage = kernel.stages[s];
        auto* out = first == 0 ? total : input->sum.get();

        for (int i = 0; i < count; ++i)
        {
            input->inputSpectra[(size_t) i] = line.spectrum (line.shape.first + first + i - ageShift);
            input->responseSpectra[(size_t) i] = stage.spectra.get() + (size_t) (first + i) * line.stride();
        }

        PartitionKernels::sumOfProducts (input->inputSpectra.data(), input->responseSpectra.data(), count, line.shape.size, out);

        if (out != total)
            PartitionKernels::addTo (total, out, (int) line.stride());
    }

    /** A summed-ahead stage's whole sum becomes its output for the block
        that starts at blockStart. */
    void addSummedOutput (Kernel& kernel, size_t s, SampleCount blockStart) noexcept
    {
        const auto& line = input->lines[s];
        const auto size = line.shape.size;

        line.fft->inverse (kernel.stages[s].sum.get(), input->work.get(), input->transformed.get());
        PartitionKernels::addTo (kernel.pending.get() + (blockStart & kernel.pendingMask), input->transformed.get() + size, size);
    }

    /** A kernel's output for `count` samples from time `from`, taken out of its ring. */
    void kernelOutput (Kernel& kernel, SampleCount from, int count, bool directHead, float* dest) noexcept
    {
        PartitionKernels::moveOut (kernel.pending.get() + (from & kernel.pendingMask), dest, count);

        // The windows of consecutive outputs follow each other in the history,
        // which holds every sample twice, one length apart.
        if (directHead)
            PartitionKernels::slidingDot (kernel.headTaps.get(), input->samplesBefore (from + 1, headSize), headSize, count, dest);
    }

    void laneOutput (Kernel* kernel, SampleCount from, int count, bool directHead, float* dest) noexcept
    {
        if (kernel != nullptr)
            kernelOutput (*kernel, from, count, directHead, dest);
        else
            std::copy_n (input->samplesBefore (from + count, count), count, dest);
    }

    void emit (float* const* outs, int offset, SampleCount from, int count, bool directHead) noexcept
    {
        for (int l = 0; l < numLanes; ++l)
        {
            auto& lane = lanes[(size_t) l];

            if (outs[l] == nullptr)
            {
                // Unheard, the output is dropped: its ring must be clear
                // when the ring comes round again.
                if (lane.runsSilent)
                {
                    discard (lane.current, from, count);
                    discard (lane.fading ? lane.previous : nullptr, from, count);
                }

                continue;
            }

            auto* out = outs[l] + offset;
            laneOutput (lane.current, from, count, directHead, out);

            if (! lane.fading)
                continue;

            // The same linear ramp as juce::dsp::Convolution: the older
            // response's weight falls by 1 / fadeLength per sample, to 0.
            auto* older = fadeScratch.get();
            laneOutput (lane.previous, from, count, directHead, older);

            for (int i = 0; i < count; ++i)
            {
                const auto step = lane.fadePosition + 1 + i;
                const auto weight = step < fadeLength ? 1.0f - (float) step / (float) fadeLength : 0.0f;
                out[i] = out[i] * (1.0f - weight) + older[i] * weight;
            }

            lane.fadePosition += count;

            if (lane.fadePosition >= fadeLength)
            {
                if (lane.previous != nullptr)
                {
                    running.erase (std::find (running.begin(), running.end(), lane.previous));
                    retire (lane.previous);
                }

                lane.previous = nullptr;
                lane.fading = false;
            }
        }
    }

    void discard (Kernel* kernel, SampleCount from, int count) noexcept
    {
        if (kernel != nullptr)
            std::fill_n (kernel->pending.get() + (from & kernel->pendingMask), count, 0.0f);
    }

    /** Freed by the loader at its next look. */
    void retire (Retirable* item) noexcept { retired.push (item); }

    //==============================================================================
    // Host thread, never concurrent with process().
    void prepare (double newSampleRate)
    {
        const std::lock_guard<std::mutex> lock (buildLock);
        const auto asked = loadsAsked.load (std::memory_order_acquire);

        sampleRate = newSampleRate;
        fadeLength = std::max (1, (int) std::floor (crossfadeSeconds * sampleRate));

        int longest = 1;

        for (int l = 0; l < numLanes; ++l)
        {
            auto& lane = lanes[(size_t) l];

            takeLoad (l, false);

            delete lane.ready.exchange (nullptr);
            delete lane.current;
            delete lane.previous;
            lane.current = lane.previous = nullptr;
            lane.fading = false;
            lane.ranLastCall = false;
            lane.heardSincePreparation = false;

            if (lane.source.has_value())
            {
                const auto taps = ResponsePreparation::prepare (*lane.source, sampleRate);
                lane.current = new Kernel (*taps);
                longest = std::max (longest, (int) taps->size());
            }
        }

        input = std::make_unique<SharedInput> (nextPowerOfTwo (std::max (longest, smallestCoverage)));
        coveredTaps.store (input->coveredTaps);
        now = 0;
        stage1Stale = false;
        prepared = true;
        retired.freeAll();
        loadsDone.store (asked, std::memory_order_release);
    }

    void reset() noexcept
    {
        if (input != nullptr)
            input->clear();

        now = 0;
        stage1Stale = false;

        for (auto& lane : lanes)
        {
            if (lane.fading && lane.previous != nullptr)
                retire (lane.previous);

            lane.previous = nullptr;
            lane.fading = false;
            lane.ranLastCall = false;
        }
    }

    //==============================================================================
    // Any thread but the audio thread.
    void request (int lane, std::unique_ptr<Request> r)
    {
        if (! juce::isPositiveAndBelow (lane, numLanes))
        {
            jassertfalse;
            return;
        }

        r->ticket = nextTicket.fetch_add (1) + 1;

        if (auto* replaced = lanes[(size_t) lane].requested.exchange (r.release(), std::memory_order_acq_rel))
            retired.push (replaced);

        loadsAsked.fetch_add (1, std::memory_order_release);
        sem_post (&wake);
    }

    // The thread that runs process() (or prepare()).
    void post (int lane, const Recipe& recipe) noexcept
    {
        if (! juce::isPositiveAndBelow (lane, numLanes))
        {
            jassertfalse;
            return;
        }

        // No wake (see the top of the hand-over): the loader looks soon.
        lanes[(size_t) lane].posted.post ({ recipe, nextTicket.fetch_add (1) + 1 });
        loadsAsked.fetch_add (1, std::memory_order_release);
    }

    // Any thread; waits.
    void applyLoads()
    {
        if (loadsDone.load (std::memory_order_acquire) >= loadsAsked.load (std::memory_order_acquire))
            return;

        const std::lock_guard<std::mutex> lock (buildLock);
        takeLoads();
    }

    bool waitForLoads (int timeoutMilliseconds) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);

        while (loadsDone.load (std::memory_order_acquire) < loadsAsked.load (std::memory_order_acquire))
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    //==============================================================================
    // Loader thread.
    void runLoader()
    {
        for (;;)
        {
            timespec deadline {};
            clock_gettime (CLOCK_MONOTONIC, &deadline);
            deadline.tv_nsec += lookInterval * 1000000L;
            deadline.tv_sec += deadline.tv_nsec / 1000000000L;
            deadline.tv_nsec %= 1000000000L;

            // Woken, timed out or interrupted alike: look for work.
            sem_clockwait (&wake, CLOCK_MONOTONIC, &deadline);

            if (abandoned())
                return;

            retired.freeAll();

            if (loadsDone.load (std::memory_order_acquire) < loadsAsked.load (std::memory_order_acquire))
            {
                const std::lock_guard<std::mutex> lock (buildLock);
                takeLoads();
            }
        }
    }

    bool abandoned() const noexcept { return quit.load (std::memory_order_relaxed); }

    /** Milliseconds between the loader's looks for what the audio thread posted. */
    static constexpr long lookInterval = 10;

    /** Every lane's latest load, under the build lock. Whatever was asked for
        before it started is done when it returns (unless abandoned). */
    void takeLoads()
    {
        const auto asked = loadsAsked.load (std::memory_order_acquire);

        for (int l = 0; l < numLanes; ++l)
        {
            if (abandoned())
                return;

            takeLoad (l, prepared);
        }

        if (loadsDone.load (std::memory_order_relaxed) < asked)
            loadsDone.store (asked, std::memory_order_release);
    }

    /** Acts on a lane's latest load, if it is newer than what the lane took
        last: takes the samples, or has the lane's builder make them from the
        recipe (a recipe the lane's response was made from already changes
        nothing); when prepared, builds the response and leaves it for the
        audio thread. The lane keeps the source for the next preparation only
        once that worked. Under the build lock. */
    void takeLoad (int l, bool build)
    {
        auto& lane = lanes[(size_t) l];
        std::unique_ptr<Request> request (lane.requested.exchange (nullptr, std::memory_order_acquire));
        const auto postedRecipe = lane.posted.take();

        // Of a request and a posted recipe, the later one counts.
        const bool requestIsLatest = request != nullptr && ! (postedRecipe.has_value() && postedRecipe->ticket > request->ticket);

        if (! requestIsLatest && ! postedRecipe.has_value())
            return;

        const auto ticket = requestIsLatest ? request->ticket : postedRecipe->ticket;
        const auto recipe = requestIsLatest ? request->recipe : std::optional<Recipe> (postedRecipe->recipe);

        if (ticket < lane.ticket)
            return;

        lane.ticket = ticket;

        if (recipe.has_value() && lane.source.has_value() && lane.recipe == recipe)
            return;

        try
        {
            std::optional<ResponsePreparation::SourceResponse> source;

            if (! recipe.has_value())
                source = std::move (request->response);
            else if (builder != nullptr)
                source = builder (l, *recipe);

            if (! source.has_value() || abandoned())
                return;

            if (build && ! hand (l, *source))
                return;

            lane.source = std::move (source);
            lane.recipe = recipe;
        }
        catch (const std::bad_alloc&)
        {
            // A response too large to hold leaves the lane as it was.
        }
    }

    /** Prepares a source and leaves it for the lane's audio thread. False
        when the convolver is going away. */
    bool hand (int l, const ResponsePreparation::SourceResponse& source)
    {
        const auto taps = ResponsePreparation::prepare (source, sampleRate, [this] { return abandoned(); });

        if (! taps.has_value() || abandoned())
            return false;

        auto kernel = std::make_unique<Kernel> (*taps, [this] { return abandoned(); });

        if (kernel->stopped)
            return false;

        if ((int) taps->size() > coveredTaps.load (std::memory_order_acquire))
            kernel->largerInput = std::make_unique<SharedInput> (nextPowerOfTwo ((int) taps->size()));

        if (abandoned())
            return false;

        // A response finished before the lane took up the one before replaces it.
        delete lanes[(size_t) l].ready.exchange (kernel.release(), std::memory_order_acq_rel);
        return true;
    }

    //==============================================================================
    const int numLanes;
    const Builder builder;
    std::vector<Lane> lanes;

    // Audio thread (and prepare/reset, never at the same time).
    std::unique_ptr<SharedInput> input;
    std::vector<Kernel*> running;
    AlignedFloats fadeScratch { (size_t) (headSize * stageGrowth) }; // a wide block's worth
    bool stage1Stale = false;
    SampleCount now = 0;
    int fadeLength = 1;

    // Loader thread and prepare, under buildLock.
    std::mutex buildLock;
    double sampleRate = 0.0;
    bool prepared = false;

    std::atomic<int> coveredTaps { 0 };

    // Loads asked for (counted once they can be taken) and the count every
    // one of which has been taken, for applyLoads() and waitForLoads().
    std::atomic<std::uint64_t> loadsAsked { 0 }, loadsDone { 0 };
    std::atomic<std::uint64_t> nextTicket { 0 };
    RetiredList retired;
    sem_t wake {};
    std::atomic<bool> quit { false };
    std::thread loader;
};

//==============================================================================
SharedInputConvolver::SharedInputConvolver (int numLanes, Builder builder)
    : impl (std::make_unique<Impl> (numLanes, std::move (builder)))
{
}

SharedInputConvolver::~SharedInputConvolver() = default;

void SharedInputConvolver::prepare (double sampleRate) { impl->prepare (sampleRate); }

void SharedInputConvolver::reset() { impl->reset(); }

void SharedInputConvolver::loadResponse (int lane, juce::AudioBuffer<float>&& response, double responseRate)
{
    auto r = std::make_unique<Request>();
    r->response.samples = std::move (response);
    r->response.sampleRate = responseRate;
    impl->request (lane, std::move (r));
}

void SharedInputConvolver::loadRecipe (int lane, const Recipe& recipe)
{
    auto r = std::make_unique<Request>();
    r->recipe = recipe;
    impl->request (lane, std::move (r));
}

void SharedInputConvolver::postRecipe (int lane, const Recipe& recipe) noexcept { impl->post (lane, recipe); }

void SharedInputConvolver::applyLoads() { impl->applyLoads(); }

void SharedInputConvolver::process (const float* input, float* const* laneOutputs, int numSamples) noexcept
{
    impl->process (input, laneOutputs, numSamples);
}

void SharedInputConvolver::keepWarm (int lane) noexcept
{
    if (juce::isPositiveAndBelow (lane, impl->numLanes))
        impl->keepWarm (lane);
}

bool SharedInputConvolver::isWarm (int lane) const noexcept
{
    return juce::isPositiveAndBelow (lane, impl->numLanes) && impl->isWarm (lane);
}

bool SharedInputConvolver::waitForLoads (int timeoutMilliseconds) const { return impl->waitForLoads (timeoutMilliseconds); }

int SharedInputConvolver::getNumLanes() const noexcept { return impl->numLanes; }
