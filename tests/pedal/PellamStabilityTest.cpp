// The pedal as hosts run it: every common host rate, every oversampling
// choice and three gain positions, with no input. A healthy pedal settles in
// its warm-up and then stays silent; it neither sings by itself nor bangs at
// switch-on louder at one rate than at another.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <pedal/PellamAudioProcessor.h>
#include <pedal/PellamParameterIds.h>

namespace
{
constexpr double hostRates[] = { 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
constexpr int choices[] = { 0, 1, 2, 3 }; // "x1" to "x8"
constexpr float gains[] = { 0.0f, 0.5f, 1.0f };

constexpr double referenceRate = 44100.0;
constexpr double switchOnSeconds = 0.5; // the window a switch-on bang falls in
constexpr double settledAfter = 2.0;    // from here on, nothing but silence
constexpr double settledWindow = 0.25;  // how long that silence is checked
constexpr double quietDbfs = -90.0;
constexpr double switchOnMarginDb = 6.0; // over the reference rate's own switch-on
constexpr int hostBlock = 512;

struct Case
{
    double rate;
    int choice;
    float gain;
};

struct Result
{
    double switchOnPeak = 0.0; // first switchOnSeconds
    double settledPeak = 0.0;  // settledAfter .. settledAfter + settledWindow
    bool finite = true;
};

double dbfs (double peak) { return 20.0 * std::log10 (std::max (peak, 1e-30)); }

std::string describe (const Case& c)
{
    std::ostringstream s;
    s << c.rate << " Hz, x" << (1 << c.choice) << ", gain " << c.gain;
    return s.str();
}

// Driven as a host does: the settings arrive first (a restored project),
// then the preparation, then silent blocks. The processor comes with the
// oversampling choice already set, so the gain alone changes here.
Result run (PellamAudioProcessor& p, double rate, float gain)
{
    auto* gainParameter = p.parameters.getParameter (PellamParameterIds::pellamGain);
    gainParameter->setValueNotifyingHost (gainParameter->convertTo0to1 (gain));
    p.prepareToPlay (rate, hostBlock);

    const auto switchOnEnd = (long) std::lround (switchOnSeconds * rate);
    const auto settledStart = (long) std::lround (settledAfter * rate);
    const auto end = settledStart + (long) std::lround (settledWindow * rate);

    Result result;
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;

    for (long start = 0; start < end; start += hostBlock)
    {
        buffer.clear();
        p.processBlock (buffer, midi);

        for (int n = 0; n < hostBlock; ++n)
        {
            const auto s = (double) buffer.getSample (0, n);
            const auto t = start + n;
            result.finite = result.finite && std::isfinite (s);

            if (t < switchOnEnd)
                result.switchOnPeak = std::max (result.switchOnPeak, std::fabs (s));
            else if (t >= settledStart && t < end)
                result.settledPeak = std::max (result.settledPeak, std::fabs (s));
        }
    }

    return result;
}

// One processor per rate and choice serves the three gains: each case is a
// fresh preparation, which clears the circuit and the oversampler. An empty
// block applies the choice first, while the processor still stands at its
// construction rate, where that extra preparation is cheapest.
std::vector<Result> runGains (double rate, int choice)
{
    PellamAudioProcessor p;
    auto* oversampling = p.parameters.getParameter (PellamParameterIds::oversampling);
    oversampling->setValueNotifyingHost (oversampling->convertTo0to1 ((float) choice));
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p.processBlock (empty, midi);

    std::vector<Result> results;
    for (const auto gain : gains)
        results.push_back (run (p, rate, gain));
    return results;
}
} // namespace

TEST (PellamStability, EveryHostRateFactorAndGainSettlesQuietly)
{
    // Every processor asks the version service; keep that on this machine.
    ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv ("HALVORN_SERVICE_ROOT", "http://127.0.0.1:9", 1);

    struct Task
    {
        double rate;
        int choice;
        std::vector<Result> results; // one per gain
    };

    std::vector<Task> tasks;
    for (const auto rate : hostRates)
        for (const auto choice : choices)
            tasks.push_back ({ rate, choice, {} });

    // Most work first, so the threads finish together.
    std::sort (tasks.begin(), tasks.end(), [] (const Task& a, const Task& b) { return a.rate * (1 << a.choice) > b.rate * (1 << b.choice); });

    std::atomic<size_t> next { 0 };
    std::vector<std::thread> threads;
    const auto numThreads = std::clamp (std::thread::hardware_concurrency(), 1u, 4u);

    for (unsigned t = 0; t < numThreads; ++t)
        threads.emplace_back ([&] {
            for (auto k = next++; k < tasks.size(); k = next++)
                tasks[k].results = runGains (tasks[k].rate, tasks[k].choice);
        });

    for (auto& thread : threads)
        thread.join();

    std::vector<std::pair<Case, Result>> outcomes;
    for (const auto& task : tasks)
        for (size_t g = 0; g < std::size (gains); ++g)
            outcomes.push_back ({ { task.rate, task.choice, gains[g] }, task.results[g] });

    std::map<std::tuple<int, float>, double> referenceSwitchOn;
    for (const auto& [c, r] : outcomes)
        if (c.rate == referenceRate)
            referenceSwitchOn[{ c.choice, c.gain }] = r.switchOnPeak;

    for (const auto& [c, r] : outcomes)
    {
        const auto reference = referenceSwitchOn.at ({ c.choice, c.gain });

        EXPECT_TRUE (r.finite) << describe (c);
        EXPECT_LT (dbfs (r.settledPeak), quietDbfs) << describe (c);
        EXPECT_LT (dbfs (r.switchOnPeak), dbfs (reference) + switchOnMarginDb)
            << describe (c) << ": switch-on peak " << r.switchOnPeak << " against " << reference << " at 44.1 kHz";
    }
}
