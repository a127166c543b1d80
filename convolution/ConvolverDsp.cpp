#include "ConvolverDsp.h"

#include <kit/dsp/FlushDenormals.h>
#include "PartitionKernels.h"

#include <cmath>

/*  Audio thread only, apart from the constructor, destructor, restart(),
    reset() (never concurrent with process()) and offer() (any thread). Nothing
    here allocates, locks or waits once restart() has returned: a kernel the
    audio thread is done with is retired, for the loader to free. */
namespace ConvolverDsp
{
Playback::Playback (int numLanesToUse, RetiredList& retiredList)
    : numLanes (numLanesToUse), lanes ((size_t) numLanesToUse), retired (retiredList)
{
    running.reserve (2 * (size_t) numLanes);
}

Playback::~Playback()
{
    for (auto& lane : lanes)
    {
        delete lane.current;
        delete lane.previous;
        delete lane.ready.load();
    }
}

void Playback::offer (int lane, Kernel* kernel) noexcept
{
    delete lanes[(size_t) lane].ready.exchange (kernel, std::memory_order_acq_rel);
}

void Playback::restart (std::vector<std::unique_ptr<Kernel>> kernels, int longestTaps, int newFadeLength)
{
    fadeLength = newFadeLength;

    for (int l = 0; l < numLanes; ++l)
    {
        auto& lane = lanes[(size_t) l];

        delete lane.ready.exchange (nullptr);
        delete lane.current;
        delete lane.previous;
        lane.current = kernels[(size_t) l].release();
        lane.previous = nullptr;
        lane.fading = false;
        lane.ranLastCall = false;
        lane.heardSincePreparation = false;
    }

    input = std::make_unique<SharedInput> (nextPowerOfTwo (std::max (longestTaps, smallestCoverage)));
    coveredTaps.store (input->coveredTaps);
    now = 0;
    stage1Stale = false;
}

void Playback::reset() noexcept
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

void Playback::process (const float* in, float* const* outs, int numSamples) noexcept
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

void Playback::keepWarm (int l) noexcept
{
    lanes[(size_t) l].keptWarm = true;
}

bool Playback::isWarm (int l) const noexcept
{
    const auto& lane = lanes[(size_t) l];

    // Without summed-ahead stages, resuming costs about a steady call.
    const auto warm = [&lane] (const Kernel* k) { return k == nullptr || (lane.ranLastCall ? k->isWarm() : k->stages.size() <= 2); };
    return warm (lane.current) && (! lane.fading || warm (lane.previous));
}

/** Lanes that run this call: those resuming recompute what their stages
    had computed ahead, and a finished load starts its crossfade. */
void Playback::takeUpLanes (float* const* outs) noexcept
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

void Playback::install (Lane& lane, Kernel* kernel) noexcept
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
void Playback::warmUp (Kernel* kernel) noexcept
{
    startWarming (kernel);
    finishWarming (kernel);
}

/** What warmUp does, but only for the head and stage 1, whose work is a
    steady call's; the summed-ahead stages catch up in shares over the
    next calls (catchUp) while the kernel runs unheard. */
void Playback::startWarming (Kernel* kernel) noexcept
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
void Playback::finishWarming (Kernel* kernel) noexcept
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
void Playback::catchUp (Kernel& kernel, int numSamples) noexcept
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
void Playback::wideBlock (float* const* outs, const float* x, int offset) noexcept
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
void Playback::catchUpStage1() noexcept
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
void Playback::addStageOutput (Kernel& kernel, int s, int firstPartition, bool withCurrentBlock,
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
void Playback::finishStages (size_t firstStage) noexcept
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
void Playback::sumAhead (Kernel& kernel, size_t s, bool steps) noexcept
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
void Playback::addShare (Kernel& kernel, size_t s, bool complete, SampleCount due) noexcept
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
void Playback::addPartitions (Kernel& kernel, size_t s, int first, int count, int ageShift, float* total) noexcept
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
void Playback::addSummedOutput (Kernel& kernel, size_t s, SampleCount blockStart) noexcept
{
    const auto& line = input->lines[s];
    const auto size = line.shape.size;

    line.fft->inverse (kernel.stages[s].sum.get(), input->work.get(), input->transformed.get());
    PartitionKernels::addTo (kernel.pending.get() + (blockStart & kernel.pendingMask), input->transformed.get() + size, size);
}

/** A kernel's output for `count` samples from time `from`, taken out of its ring. */
void Playback::kernelOutput (Kernel& kernel, SampleCount from, int count, bool directHead, float* dest) noexcept
{
    PartitionKernels::moveOut (kernel.pending.get() + (from & kernel.pendingMask), dest, count);

    // The windows of consecutive outputs follow each other in the history,
    // which holds every sample twice, one length apart.
    if (directHead)
        PartitionKernels::slidingDot (kernel.headTaps.get(), input->samplesBefore (from + 1, headSize), headSize, count, dest);
}

void Playback::laneOutput (Kernel* kernel, SampleCount from, int count, bool directHead, float* dest) noexcept
{
    if (kernel != nullptr)
        kernelOutput (*kernel, from, count, directHead, dest);
    else
        std::copy_n (input->samplesBefore (from + count, count), count, dest);
}

void Playback::emit (float* const* outs, int offset, SampleCount from, int count, bool directHead) noexcept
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

void Playback::discard (Kernel* kernel, SampleCount from, int count) noexcept
{
    if (kernel != nullptr)
        std::fill_n (kernel->pending.get() + (from & kernel->pendingMask), count, 0.0f);
}

/** Freed by the loader at its next look. */
void Playback::retire (Retirable* item) noexcept
{
    retired.push (item);
}
} // namespace ConvolverDsp
