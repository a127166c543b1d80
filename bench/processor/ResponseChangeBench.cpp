// What a response change costs the audio thread, and what destroying a
// cabinet costs the thread that destroys it while its loader is at work.
//
// responseChange: blocks are delivered at their real-time pace (the loader
// runs meanwhile, as in a host). Each iteration moves a microphone, switches a
// raw set or changes an impulse choice, and times the block that sees the
// change and every block of the crossfade that follows. The calling thread
// asks for a real-time priority, as a host's audio thread has, so that the
// loader and other programs on a shared machine do not interrupt it (the
// counter real_time_priority says whether it got it). Counters,
// in microseconds: the median steady block, and per iteration (the median
// over iterations is reported) the change block and the mean and the dearest
// block of the crossfade that follows; "change_x" is the change block over
// the median steady block, "fade_x" the crossfade's mean over the steady
// blocks' mean (both include the blocks where large partitions step).
// "steady_max_us" is the dearest of as many steady blocks as a crossfade
// has, for scale.
//
// destroyAfterLongLoad: a playing cabinet is given two 2-second files at
// 192 kHz (the longest a slot takes), read on this thread as a state restore
// reads them, and is destroyed at once while its loader prepares them. The
// time is the destruction alone; worst_ms the slowest one.
#include "CabinetBenchSupport.h"

#include <engine/TamberAudioProcessor.h>
#include <engine/TamberConstants.h>
#include <engine/TamberParameterIds.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int channels = 2;

enum Change
{
    microphone,
    rawSwitch,
    impulseChoice
};

std::unique_ptr<TamberAudioProcessor> preparedProcessor (double rate, int blockSize)
{
    auto processor = std::make_unique<TamberAudioProcessor>();
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    processor->setBusesLayout (stereo);
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    return processor;
}

void setParameter (TamberAudioProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** The calling thread at a real-time priority, as a host's audio thread,
    while it lives (where the system allows it). */
struct RealTimePriority
{
    RealTimePriority()
    {
        pthread_getschedparam (pthread_self(), &policy, &previous);
        sched_param realTime {};
        realTime.sched_priority = 70;
        granted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &realTime) == 0;
    }

    ~RealTimePriority() { pthread_setschedparam (pthread_self(), policy, &previous); }

    int policy = SCHED_OTHER;
    sched_param previous {};
    bool granted = false;
};

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

void responseChange (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto change = (Change) state.range (2);

    auto processor = preparedProcessor (rate, blockSize);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    std::mt19937 generator (5);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);

    const auto blockDuration = std::chrono::duration<double> ((double) blockSize / rate);
    auto deadline = Clock::now();

    // One block at the host's pace; returns how long the call took.
    const auto playBlock = [&] {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, distribution (generator));

        const auto start = Clock::now();
        processor->processBlock (buffer, midi);
        const auto took = std::chrono::duration<double, std::micro> (Clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        deadline += std::chrono::duration_cast<Clock::duration> (blockDuration);
        std::this_thread::sleep_until (deadline);
        return took;
    };

    // The crossfade (50 ms) and the loader's work, with room to spare.
    const auto blocksAfterChange = (int) std::ceil (0.1 * rate / blockSize);

    const RealTimePriority priority;
    std::vector<double> steady, steadyMax, changeBlocks, fadeMeans, fadeBlocks;

    for (int b = 0; b < blocksAfterChange; ++b)
        playBlock();

    for (auto _ : state)
    {
        double dearestSteady = 0.0;

        for (int b = 0; b < blocksAfterChange; ++b)
        {
            steady.push_back (playBlock());
            dearestSteady = std::max (dearestSteady, steady.back());
        }

        steadyMax.push_back (dearestSteady);

        const auto flip = changeBlocks.size() % 2 == 0;

        if (change == microphone)
            setParameter (*processor, TamberParameterIds::slots[0].micPosition, flip ? 0.8f : 0.2f);
        else if (change == rawSwitch)
            setParameter (*processor, TamberParameterIds::slots[0].raw, flip ? 0.0f : 1.0f);
        else
            setParameter (*processor, TamberParameterIds::slots[1].impulse, flip ? 1.0f : 0.0f);

        changeBlocks.push_back (playBlock());
        double dearest = 0.0, sum = 0.0;

        for (int b = 0; b < blocksAfterChange; ++b)
        {
            const auto took = playBlock();
            dearest = std::max (dearest, took);
            sum += took;
        }

        fadeBlocks.push_back (dearest);
        fadeMeans.push_back (sum / blocksAfterChange);
        state.SetIterationTime (changeBlocks.back() * 1.0e-6);
    }

    const auto steadyMedian = median (steady);
    state.counters["steady_us"] = steadyMedian;
    state.counters["steady_max_us"] = median (steadyMax);
    state.counters["change_us"] = median (changeBlocks);
    state.counters["fade_mean_us"] = median (fadeMeans);
    state.counters["fade_max_us"] = median (fadeBlocks);
    state.counters["change_x"] = median (changeBlocks) / steadyMedian;
    const auto steadyMean = std::accumulate (steady.begin(), steady.end(), 0.0) / (double) steady.size();
    state.counters["steady_mean_us"] = steadyMean;
    state.counters["fade_x"] = median (fadeMeans) / steadyMean;
    state.counters["real_time_priority"] = priority.granted ? 1.0 : 0.0;
}

juce::File longResponseFile()
{
    constexpr double rate = 192000.0;
    auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("bench-long-response.wav");

    if (! file.existsAsFile())
    {
        file.getParentDirectory().createDirectory();
        CabinetBenchSupport::writeFloatWav (file, CabinetBenchSupport::decayingNoise ((int) (2.0 * rate), 3.0f, 9, 0.1f), rate);
    }

    return file;
}

void destroyAfterLongLoad (benchmark::State& state)
{
    constexpr double rate = 192000.0;
    constexpr int blockSize = 512;
    const auto path = longResponseFile().getFullPathName();
    double worst = 0.0;

    for (auto _ : state)
    {
        auto processor = preparedProcessor (rate, blockSize);
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        buffer.clear();
        processor->processBlock (buffer, midi);

        // The destructor also joins the version check's thread, which JUCE's
        // network layer holds for its first 100 ms wait even against a closed
        // port; what is timed here is the loader's share, so that thread is
        // given time to end first.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));

        CabinetBenchSupport::setCustomFiles (*processor, path, path);

        const auto start = Clock::now();
        processor.reset();
        const auto took = std::chrono::duration<double> (Clock::now() - start).count();
        state.SetIterationTime (took);
        worst = std::max (worst, took);
    }

    state.counters["worst_ms"] = 1000.0 * worst;
}
} // namespace

// Rate, block size, change (0 microphone, 1 raw switch, 2 impulse choice).
BENCHMARK (responseChange)
    ->Args ({ 48000, 64, microphone })
    ->Args ({ 48000, 64, rawSwitch })
    ->Args ({ 48000, 64, impulseChoice })
    ->Args ({ 192000, 64, microphone })
    ->Args ({ 192000, 64, rawSwitch })
    ->Args ({ 192000, 64, impulseChoice })
    ->Iterations (30)
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (destroyAfterLongLoad)->Iterations (20)->UseManualTime()->Unit (benchmark::kMillisecond);
