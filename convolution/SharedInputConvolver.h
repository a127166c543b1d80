#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "ResponsePreparation.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

/*  Zero-latency convolution of one mono signal with several responses at once,
    one per lane. Both cabinet slots convolve the same mono sum, so everything
    that depends only on the input (its recent samples and their transforms)
    is computed once per block and shared by every lane; a lane then costs only
    its complex multiply-adds and one inverse transform per partition stage.

    The response is cut into partitions that grow with their distance from the
    start (non-uniform partitioned overlap-save): 64-sample partitions at the
    head, then partitions four times larger, and so on, each stage keeping a
    delay line of input spectra. The head runs as one transform per 64-sample
    block when a call covers the whole block, and its first partition as a
    direct-form FIR when calls are smaller, so the cost per sample stays about
    the same for any call size and nothing is ever delayed. A call that covers
    a whole, aligned block of the next stage (256 samples) does better: that
    stage's transform takes the head's share along, and each response needs
    one inverse transform for the block instead of one per head block. The
    stages of 1024 samples and more take for a block only input that was there
    a whole step before it, so they add up its partitions a share at a time
    during that step: no call does all of a long response's multiply-adds.

    Responses are prepared as juce::dsp::Convolution prepares them (see
    ResponsePreparation.h), then levelled to the rate-independent level (see
    there), on a loader thread of this object, and handed to the audio thread
    without locks; a lane changes to a new response with the same 50 ms linear
    crossfade that class uses. A lane that has not been heard since the last
    preparation takes a new response at once instead: there is nothing to fade
    from. A lane that has never had a response passes its input through.

    A response reaches a lane in one of two forms: as samples (a buffer and
    its rate), or as a recipe, a few numbers that the lane's builder, given by
    the owner, turns into samples on the loader thread. Recipes are how the
    audio thread asks for a new response: posting one neither allocates nor
    waits, nor even wakes the loader, which looks for them every 10 ms; what
    the response costs to make is paid on the loader.

    Threads: prepare() and reset() are never concurrent with process(), nor
    is postRecipe(), which only the thread that calls process() (or prepare())
    uses. The other loads may come from any other thread. process() does not
    allocate, lock or wait. applyLoads() waits: it is for preparing threads,
    offline renders and tests.
*/
class SharedInputConvolver final
{
public:
    /** Samples a builder makes from a recipe: up to two channels at their own rate. */
    using Samples = ResponsePreparation::SourceResponse;

    /** A few numbers that tell a lane's builder which response to make. A
        recipe equal to the one the lane's response was last made from
        changes nothing. */
    using Recipe = std::array<float, 4>;

    /** Makes a lane's response from a recipe. It runs on the loader thread, or
        on a thread that calls prepare() or applyLoads(), one call at a time.
        Nothing leaves the lane as it is. */
    using Builder = std::function<std::optional<Samples> (int lane, const Recipe&)>;

    /** The builder, if any, makes the responses of every recipe; whatever it
        uses must outlive this object. */
    explicit SharedInputConvolver (int numLanes, Builder builder = {});
    ~SharedInputConvolver();

    /** Sets the processing rate, applies loads asked for meanwhile and rebuilds
        every lane's response for the new rate, installed at once (no
        crossfade). The input history starts empty. Calls of any size may
        follow: nothing depends on the host's block size. */
    void prepare (double sampleRate);

    /** Clears the input history and ends any crossfade on the newer response. */
    void reset();

    /** Asks for a lane's new response, sampled at responseRate (it is resampled
        to the processing rate). Of a lane's loads and recipes, only the latest
        counts. Wait-free, apart from the small request it allocates. Not from
        the thread that runs process(). */
    void loadResponse (int lane, juce::AudioBuffer<float>&& response, double responseRate);

    /** Asks for the response a lane's builder makes of the recipe. From any
        thread but the one that runs process(); allocates a small request. */
    void loadRecipe (int lane, const Recipe& recipe);

    /** The same from the thread that runs process() (or prepare()): neither
        allocates nor waits. */
    void postRecipe (int lane, const Recipe& recipe) noexcept;

    /** Prepares every load and recipe asked for so far on the calling thread,
        waiting for the loader if it is at work on one: the next process() call
        takes them up, each lane that is not crossfading starting its change in
        that call. Blocks for as long as the preparation takes. */
    void applyLoads();

    /** Convolves numSamples of input (any count) into each lane whose output
        pointer is not null (laneOutputs holds one pointer per lane); lanes
        given null skip their work this call and resume seamlessly. An output may be the input buffer itself. A lane
        takes up a newly loaded response only while it runs, at the start of a
        call, and not during a crossfade. Before prepare() every output is a
        copy of the input. */
    void process (const float* input, float* const* laneOutputs, int numSamples) noexcept;

    /** For a switch between lanes in real time: the lane, given no output,
        runs silently through the next process() call all the same, working
        out what it had computed ahead a share per call (a lane that resumes
        with an output does all of it in that call, several steady calls'
        worth with long responses). Its response does not change meanwhile.
        From the thread that runs process(). */
    void keepWarm (int lane) noexcept;

    /** Whether a lane, given an output in the next call, plays its exact
        convolution without catching up in that call: it ran (heard or kept
        warm) in the last call and has caught up, or its responses are short
        enough (no summed-ahead stage) that resuming costs about a steady
        call. From the thread that runs process(). */
    bool isWarm (int lane) const noexcept;

    /** Waits until every load asked for so far has been read and transformed
        (the next process() call of each lane takes it up). False on timeout. */
    bool waitForLoads (int timeoutMilliseconds) const;

    int getNumLanes() const noexcept;

    /** How long a change of response crossfades, as in juce::dsp::Convolution. */
    static constexpr double crossfadeSeconds = 0.05;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedInputConvolver)
};
