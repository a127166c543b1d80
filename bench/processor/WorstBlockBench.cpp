// The cabinet processor's slowest blocks against the block's budget (its
// real-time duration): a host drops out on one late block, however cheap the
// average. Each case plays ten seconds of audio at the rate and block size in
// its arguments, the host prepared for that size, and times every call.
//
// Reported per case, in microseconds: budget_us (block length / rate),
// median_us, p999_us (99.9th percentile), worst_us, and worst_of_budget
// (worst / budget; 0.5 is half the budget), and cycle_worst_us, the slowest
// place in the convolver's cycle of 4096 samples, from the median of each
// place over all cycles (see slowestOfCycle). The parameter-change cases add
// change_median_us and change_worst_us: the blocks a change arrived in; and
// switch_block_x, switch_after_x and switch_cycle_worst_x, what a change of
// impulse choice costs against steady play (see switchCosts).
//
// Scenarios: both slots on the built-in response; both slots on a custom
// response of 2 s (the longest a slot plays), one file each; and the built-in
// and custom responses with a parameter change every 100 ms of audio
// (microphone moves, raw switch, impulse choice, cut-offs).
//
// Blocks run back to back, not paced to the clock: the figures are the
// processor's own cost, with warm caches. On a busy machine, run with
// --benchmark_repetitions=3 and read the _min rows.
#include "CabinetBenchSupport.h"

#include <engine/TamberAudioProcessor.h>
#include <engine/TamberConstants.h>
#include <engine/TamberParameterIds.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int channels = 2;
constexpr double playedSeconds = 10.0;
constexpr double warmUpSeconds = 1.0;
constexpr double customResponseSeconds = 2.0;
constexpr double changeIntervalSeconds = 0.1;

/** The convolver's largest partition: all its stages step together once per
    this many samples. */
constexpr int partitionCycle = 4096;

enum class Scenario
{
    builtIn,
    custom,
    changes,
};

/** Decaying noise over `seconds`, like a long room response. */
juce::AudioBuffer<float> roomLike (double rate, double seconds, unsigned seed)
{
    return CabinetBenchSupport::decayingNoise ((int) (rate * seconds), 3.0f, seed);
}

/** A temporary folder with two custom responses of 2 s, removed with it. */
struct CustomFiles
{
    explicit CustomFiles (double rate)
    {
        folder.createDirectory();

        for (int slot = 0; slot < 2; ++slot)
        {
            CabinetBenchSupport::writeFloatWav (files[slot], roomLike (rate, customResponseSeconds, (unsigned) slot + 21), rate);
        }
    }

    ~CustomFiles() { folder.deleteRecursively(); }

    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("worst-block-responses", {}, false) };
    juce::File files[2] { folder.getChildFile ("room1.wav"), folder.getChildFile ("room2.wav") };
};

void setParameter (TamberAudioProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

float parameterValue (TamberAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

bool isImpulseChoiceChange (int index) { return index % 8 == 3; }

/** The changes a player makes while the cabinet plays, taken in turn. */
void applyChange (TamberAudioProcessor& p, int index)
{
    using namespace TamberParameterIds;
    const auto step = (float) (index / 8 % 5) / 4.0f; // positions and distances across the grid

    switch (index % 8)
    {
        case 0: setParameter (p, slots[0].micPosition, step); break;
        case 1: setParameter (p, slots[1].micDistance, 1.0f - step); break;
        case 2: setParameter (p, slots[0].raw, 1.0f - parameterValue (p, slots[0].raw)); break;
        case 3: setParameter (p, slots[0].impulse, 1.0f - parameterValue (p, slots[0].impulse)); break;
        case 4: setParameter (p, slots[0].lpf, 2000.0f + 4000.0f * step); break;
        case 5: setParameter (p, slots[1].hpf, 40.0f + 200.0f * step); break;
        case 6: setParameter (p, slots[1].raw, 1.0f - parameterValue (p, slots[1].raw)); break;
        default: setParameter (p, slots[1].micPosition, 1.0f - step); break;
    }
}

double percentile (std::vector<double> values, double fraction)
{
    const auto index = std::min (values.size() - 1, (size_t) std::ceil (fraction * (double) values.size()) - 1);
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) index, values.end());
    return values[index];
}

/** The slowest block of the convolver's partition cycle: the median of each
    place in the cycle over all cycles played, the largest of those. Unlike
    the worst block it leaves out what the machine adds at random (another
    process, an interrupt) and shows what the processor itself does. */
double slowestOfCycle (const std::vector<double>& times, int blockSize)
{
    const auto cycle = (size_t) std::max (1, partitionCycle / blockSize);
    double slowest = 0.0;

    for (size_t place = 0; place < cycle; ++place)
    {
        std::vector<double> atPlace;

        for (auto i = place; i < times.size(); i += cycle)
            atPlace.push_back (times[i]);

        slowest = std::max (slowest, percentile (std::move (atPlace), 0.5));
    }

    return slowest;
}

/** What a switch of impulse choice (which moves the slot to its other lane)
    costs against steady play, as medians over the switches: the block the
    switch arrived in over the median at its place in the partition cycle;
    the largest such ratio in the cycle that follows (where a lane that
    catches up spreads its work); and that cycle's slowest block over the
    slowest place of a steady cycle. */
struct SwitchCosts
{
    double atChange, afterChange, cycleWorst;
};

SwitchCosts switchCosts (const std::vector<double>& times, const std::vector<size_t>& switches, int blockSize)
{
    const auto cycle = (size_t) std::max (1, partitionCycle / blockSize);
    std::vector<double> placeMedian (cycle);

    for (size_t place = 0; place < cycle; ++place)
    {
        std::vector<double> atPlace;

        for (auto i = place; i < times.size(); i += cycle)
            atPlace.push_back (times[i]);

        placeMedian[place] = percentile (std::move (atPlace), 0.5);
    }

    const auto steadyWorst = *std::max_element (placeMedian.begin(), placeMedian.end());
    std::vector<double> atChange, afterChange, cycleWorst;

    for (auto first : switches)
    {
        atChange.push_back (times[first] / placeMedian[first % cycle]);
        double ratio = 0.0, slowest = 0.0;

        for (auto i = first; i < std::min (times.size(), first + cycle); ++i)
        {
            ratio = std::max (ratio, times[i] / placeMedian[i % cycle]);
            slowest = std::max (slowest, times[i]);
        }

        afterChange.push_back (ratio);
        cycleWorst.push_back (slowest / steadyWorst);
    }

    return { percentile (std::move (atChange), 0.5), percentile (std::move (afterChange), 0.5), percentile (std::move (cycleWorst), 0.5) };
}

void worstBlock (benchmark::State& state, Scenario scenario)
{
    const auto rate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);

    TamberAudioProcessor processor;
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (stereo);

    std::unique_ptr<CustomFiles> custom;

    if (scenario != Scenario::builtIn)
    {
        custom = std::make_unique<CustomFiles> (rate);
        CabinetBenchSupport::setCustomFiles (processor, custom->files[0].getFullPathName(), custom->files[1].getFullPathName());
        setParameter (processor, TamberParameterIds::slots[1].impulse, 1.0f);

        if (scenario == Scenario::custom)
            setParameter (processor, TamberParameterIds::slots[0].impulse, 1.0f);
    }

    CabinetBenchSupport::prepareSettled (processor, rate, blockSize, channels);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    // A stretch of input long enough that blocks do not replay one cached piece.
    std::mt19937 generator (3);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    juce::AudioBuffer<float> input (channels, 1 << 16);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, distribution (generator));

    int position = 0;

    const auto play = [&] {
        if (position + blockSize > input.getNumSamples())
            position = 0;

        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input, c, position, blockSize);

        position += blockSize;
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        return took.count();
    };

    const auto warmUpBlocks = (int) (warmUpSeconds * rate / blockSize);
    const auto playedBlocks = (int) (playedSeconds * rate / blockSize);
    const auto changeEvery = scenario == Scenario::changes ? (int) (changeIntervalSeconds * rate / blockSize) : 0;
    std::vector<double> times, changeTimes;
    std::vector<size_t> switches; // blocks in which an impulse choice changed
    times.reserve ((size_t) playedBlocks);

    for (auto _ : state)
    {
        for (int b = 0; b < warmUpBlocks; ++b)
            play();

        double total = 0.0;

        for (int b = 0; b < playedBlocks; ++b)
        {
            const bool changes = changeEvery > 0 && b % changeEvery == 0;

            if (changes)
                applyChange (processor, b / changeEvery);

            const auto took = play();
            times.push_back (took);
            total += took;

            if (changes)
            {
                changeTimes.push_back (took);

                if (isImpulseChoiceChange (b / changeEvery))
                    switches.push_back (times.size() - 1);
            }
        }

        state.SetIterationTime (total * 1.0e-6);
    }

    const auto budget = 1.0e6 * blockSize / rate;
    const auto worst = *std::max_element (times.begin(), times.end());
    state.counters["budget_us"] = budget;
    state.counters["median_us"] = percentile (times, 0.5);
    state.counters["p999_us"] = percentile (times, 0.999);
    state.counters["worst_us"] = worst;
    state.counters["cycle_worst_us"] = slowestOfCycle (times, blockSize);
    state.counters["worst_of_budget"] = worst / budget;

    if (! changeTimes.empty())
    {
        state.counters["change_median_us"] = percentile (changeTimes, 0.5);
        state.counters["change_worst_us"] = *std::max_element (changeTimes.begin(), changeTimes.end());
    }

    if (! switches.empty())
    {
        const auto costs = switchCosts (times, switches, blockSize);
        state.counters["switch_block_x"] = costs.atChange;
        state.counters["switch_after_x"] = costs.afterChange;
        state.counters["switch_cycle_worst_x"] = costs.cycleWorst;
    }
}

void ratesAndBlocks (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "block" });

    for (const int rate : { 48000, 96000, 192000 })
        for (const int block : { 32, 64, 128 })
            b->Args ({ rate, block });

    b->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

    // With --benchmark_repetitions, the lowest of each figure over the runs:
    // on a shared machine a worst block that does not come back is not ours.
    b->ComputeStatistics ("min", [] (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); });
}
} // namespace

BENCHMARK_CAPTURE (worstBlock, built_in, Scenario::builtIn)->Apply (ratesAndBlocks);
BENCHMARK_CAPTURE (worstBlock, custom_2s, Scenario::custom)->Apply (ratesAndBlocks);
BENCHMARK_CAPTURE (worstBlock, changes, Scenario::changes)->Apply (ratesAndBlocks);
