#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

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
    ResponsePreparation.h) on a background thread of this object, and handed
    to the audio thread without locks; a lane changes to a new response with
    the same 50 ms linear crossfade that class uses. A lane that has never had
    a response passes its input through.

    Threads: prepare() and reset() are never concurrent with process(); the
    loads may come from any thread, the audio thread included; process() does
    not allocate, lock or wait.
*/
class SharedInputConvolver final
{
public:
    explicit SharedInputConvolver (int numLanes);
    ~SharedInputConvolver();

    /** Sets the processing rate, applies loads asked for meanwhile and rebuilds
        every lane's response for the new rate, installed at once (no
        crossfade). The input history starts empty. Calls of any size may
        follow: nothing depends on the host's block size. */
    void prepare (double sampleRate);

    /** Clears the input history and ends any crossfade on the newer response. */
    void reset();

    /** Asks for a lane's new response, sampled at responseRate (it is resampled
        to the processing rate). Only the latest request of a lane counts.
        Wait-free, apart from the small request it allocates. */
    void loadResponse (int lane, juce::AudioBuffer<float>&& response, double responseRate);

    /** The same for an audio file, read on the loader thread. A file that cannot
        be read as audio leaves the lane's response as it is. */
    void loadResponse (int lane, const juce::File& file);

    /** Convolves numSamples of input (any count) into each lane whose output
        pointer is not null (laneOutputs holds one pointer per lane); lanes
        given null skip their work this call and resume seamlessly. An output may be the input buffer itself. A lane
        takes up a newly loaded response only while it runs, at the start of a
        call, and not during a crossfade. Before prepare() every output is a
        copy of the input. */
    void process (const float* input, float* const* laneOutputs, int numSamples) noexcept;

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
