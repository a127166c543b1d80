// What a user hears at the edges of a render: the first block of a new
// instance, an offline export with automation, a session at another host
// rate, and cut-offs that automation drives to values that are not numbers.
#include "ProcessorRig.h"

#include <engine/TamberParameterIds.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace ProcessorTest;

namespace
{
// Shared by the first-block and level tests: each of their rigs is built with this block size, and
// the first-block test compares its first slice of this many samples.
constexpr int blockSize = 512;

/** A decaying noise burst, like a cabinet response. */
Signal responseLike (size_t length, int seed)
{
    auto h = noise (length, seed, 1.0f);

    // The envelope falls from 1 at the start to exp(-6), about 0.0025 or some -52 dB, at the last
    // sample, whatever the length.
    for (size_t i = 0; i < length; ++i)
        h[i] *= std::exp (-6.0f * (float) i / (float) length);

    return h;
}

// builtIn keeps each slot on the built-in responses; custom loads a file into each slot and
// selects it.
enum class Source
{
    builtIn,
    custom
};

/** A saved state whose slots are set away from the defaults: moved
    microphones and one slot on the processed set, or both slots on custom
    files of their own. */
juce::MemoryBlock configuredState (Source source)
{
    // This rig is never prepared; it exists only to produce a saved state.
    Rig configured (48000.0, blockSize, juce::AudioChannelSet::stereo(), {}, Rig::Preparation::later);

    if (source == Source::builtIn)
    {
        configured.setParameter (TamberParameterIds::slots[0].micPosition, 0.7f);
        configured.setParameter (TamberParameterIds::slots[0].micDistance, 0.3f);
        // A raw value of 0 puts slot 1 on the processed set, while slot 2 keeps its raw default,
        // so the two slots differ.
        configured.setParameter (TamberParameterIds::slots[0].raw, 0.0f);
        configured.setParameter (TamberParameterIds::slots[1].micPosition, 0.2f);
        configured.setParameter (TamberParameterIds::slots[1].micDistance, 0.8f);
    }
    else
    {
        // Two different responses, one at the rig's 48 kHz and one at 44.1 kHz, so a restored
        // state carries two distinct files at two rates.
        configured.restoreFiles (writeResponseFile ("edges-slot1.wav", 48000.0, responseLike (1500, 5)),
                                 writeResponseFile ("edges-slot2.wav", 44100.0, responseLike (900, 6)));
        // Set after the files are restored, so that each slot selects its own custom file.
        configured.setParameter (TamberParameterIds::slots[0].impulse, 1.0f);
        configured.setParameter (TamberParameterIds::slots[1].impulse, 1.0f);
    }

    // Hard opposite pans give each output side a single slot, so a fault in either slot shows on
    // its own side.
    configured.setParameter (TamberParameterIds::slots[0].pan, -1.0f);
    configured.setParameter (TamberParameterIds::slots[1].pan, 1.0f);

    juce::MemoryBlock state;
    configured.processor.getStateInformation (state);
    return state;
}

void restore (Rig& rig, const juce::MemoryBlock& state)
{
    // The state's size is narrowed to int to fit the host-style state call.
    rig.processor.setStateInformation (state.getData(), (int) state.getSize());
}

//==============================================================================
enum class Restore
{
    // With none, the state stays an empty block and neither rig is restored, so both run the
    // defaults.
    none,
    beforePreparation,
    afterPreparation
};

struct FirstBlockCase
{
    const char* name;
    Source source;
    Restore restore;
    double rate;
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo (const FirstBlockCase& c, std::ostream* os) { *os << c.name; }

// The rates differ from the 48 kHz at which each saved state was made, and each Restore mode
// appears at least once.
const FirstBlockCase firstBlockCases[] = {
    { "built-in defaults at 44.1 kHz", Source::builtIn, Restore::none, 44100.0 },
    { "built-in defaults at 96 kHz", Source::builtIn, Restore::none, 96000.0 },
    { "built-in state restored before preparation at 44.1 kHz", Source::builtIn, Restore::beforePreparation, 44100.0 },
    { "built-in state restored after preparation at 96 kHz", Source::builtIn, Restore::afterPreparation, 96000.0 },
    { "custom files restored before preparation at 96 kHz", Source::custom, Restore::beforePreparation, 96000.0 },
    { "custom files restored after preparation at 44.1 kHz", Source::custom, Restore::afterPreparation, 44100.0 },
};

class FirstBlock : public ::testing::TestWithParam<FirstBlockCase>
{
};
} // namespace

TEST_P (FirstBlock, IsTheSteadyOutputOfTheSelectedResponse)
{
    const auto& c = GetParam();
    // The saved state is built only when some restore needs it.
    const auto state = c.restore == Restore::none ? juce::MemoryBlock() : configuredState (c.source);

    // A new instance as a host starts it: restored, prepared, played.
    Rig fresh (c.rate, blockSize, juce::AudioChannelSet::stereo(), {}, Rig::Preparation::later);

    if (c.restore == Restore::beforePreparation)
        restore (fresh, state);

    // Preparation falls between the two restore points, so a case's Restore value decides which
    // side of it the state arrives.
    fresh.prepare();

    if (c.restore == Restore::afterPreparation)
        restore (fresh, state);

    // The same responses, settled and prepared again: what the slots play in
    // steady state, from a preparation's empty history.
    Rig steady (c.rate, blockSize, juce::AudioChannelSet::stereo(), {}, Rig::Preparation::later);

    if (c.restore != Restore::none)
        restore (steady, state);

    steady.prepare();
    // Only the reference rig is settled; the fresh rig plays its first block straight after
    // preparation, as a host would.
    steady.settle();

    // 8 blocks of 512, that is 4096 samples.
    constexpr size_t length = 8 * blockSize;
    const std::vector<Signal> input { noise (length, 31), noise (length, 32) };
    const auto heard = fresh.render (input);
    const auto expected = steady.render (input);

    for (size_t side = 0; side < 2; ++side)
    {
        // Guards against a silent reference, against which a silent output would also pass.
        ASSERT_GT (rms (expected[side], 0, blockSize), 0.01f);
        EXPECT_LT (errorDb (Signal (heard[side].begin(), heard[side].begin() + blockSize),
                            Signal (expected[side].begin(), expected[side].begin() + blockSize)),
                   -100.0)
            << "first block, side " << side;
        // The whole render must match too, not just the first block.
        EXPECT_LT (errorDb (heard[side], expected[side]), -100.0) << "side " << side;
    }
}

INSTANTIATE_TEST_SUITE_P (Starts, FirstBlock, ::testing::ValuesIn (firstBlockCases),
                          [] (const auto& testInfo) {
                              // gtest names may hold only letters, digits and underscores, so
                              // "built-in defaults at 44.1 kHz" becomes "builtindefaultsat441kHz".
                              return juce::String (testInfo.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString();
                          });

//==============================================================================
namespace
{
struct AutomationCase
{
    const char* name;
    const char* parameter;
    // The parameter is set from its default to this value before one block.
    float value; // from the default to this, in one block
};

void PrintTo (const AutomationCase& c, std::ostream* os) { *os << c.name; }

const AutomationCase automationCases[] = {
    { "microphone jump", TamberParameterIds::slots[0].micPosition, 0.95f },
    { "raw switch", TamberParameterIds::slots[1].raw, 0.0f },
};

enum class Pace
{
    asFastAsItGoes,
    slowerThanTheLoader
};

// The automated block starts at sample 12 × 256 = 3072 of a 100 × 256 = 25600-sample export.
constexpr double offlineRate = 48000.0;
constexpr int offlineBlock = 256;
constexpr int automatedBlock = 12;
constexpr int offlineBlocks = 100;

/** An offline export of noise through both slots, the parameter automated at
    the start of one block (or not at all), delivered at a pace of its own. */
std::vector<Signal> exportWith (const AutomationCase* automation, Pace pace)
{
    Rig rig (offlineRate, offlineBlock, juce::AudioChannelSet::stereo(), {}, Rig::Preparation::later);
    // The non-realtime mode is set before preparation, as an offline render would set it.
    rig.processor.setNonRealtime (true);
    rig.prepare();

    const std::vector<Signal> input { noise (offlineBlocks * offlineBlock, 41), noise (offlineBlocks * offlineBlock, 42) };
    std::vector<Signal> output (2);

    for (int block = 0; block < offlineBlocks; ++block)
    {
        // The parameter is set just once, before rendering the automated block, and holds for the
        // rest of the export.
        if (automation != nullptr && block == automatedBlock)
            rig.setParameter (automation->parameter, automation->value);

        // Each block is cut from the two inputs at the same offsets and rendered on its own, then
        // appended to the output.
        const auto from = input[0].begin() + block * offlineBlock;
        const auto out = rig.render ({ Signal (from, from + offlineBlock),
                                       Signal (input[1].begin() + block * offlineBlock, input[1].begin() + (block + 1) * offlineBlock) });

        for (size_t side = 0; side < 2; ++side)
            output[side].insert (output[side].end(), out[side].begin(), out[side].end());

        // A 3 ms pause after each block, about 0.3 s over the export, gives any background work
        // time to finish between blocks.
        if (pace == Pace::slowerThanTheLoader)
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
    }

    return output;
}

// Returns the first index where the two signals differ, or a.size() when none does; b must be at
// least as long as a.
size_t firstDifference (const Signal& a, const Signal& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return i;

    return a.size();
}

class OfflineExport : public ::testing::TestWithParam<AutomationCase>
{
};
} // namespace

TEST_P (OfflineExport, HearsTheChangeInItsBlockWhateverThePace)
{
    const auto& c = GetParam();
    // The two paced exports share one automation; the third has none and shows where the change
    // first becomes audible.
    const auto fast = exportWith (&c, Pace::asFastAsItGoes);
    const auto slow = exportWith (&c, Pace::slowerThanTheLoader);
    const auto unchanged = exportWith (nullptr, Pace::asFastAsItGoes);

    // The pace of delivery must not change a single sample.
    for (size_t side = 0; side < 2; ++side)
        EXPECT_EQ (maxDifference (fast[side], slow[side]), 0.0f) << "side " << side;

    // The crossfade starts with the automated block's first sample.
    EXPECT_EQ (firstDifference (fast[0], unchanged[0]), (size_t) (automatedBlock * offlineBlock));
}

INSTANTIATE_TEST_SUITE_P (Automation, OfflineExport, ::testing::ValuesIn (automationCases),
                          [] (const auto& testInfo) {
                              // Turns "microphone jump" into "microphone_jump", a valid gtest
                              // name.
                              return juce::String (testInfo.param.name).replaceCharacter (' ', '_').toStdString();
                          });

//==============================================================================
namespace
{
// 48 kHz is in the list, so one comparison is the reference against itself.
const double hostRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

/** Both slots' level for a steady tone through the source, in dB. */
double toneLevelDb (Source source, double rate, double toneHz)
{
    Rig rig (rate, blockSize, juce::AudioChannelSet::stereo(), {}, Rig::Preparation::later);

    if (source == Source::custom)
    {
        // The file is always at 48 kHz, so every other host rate makes the slot convert it; both
        // slots share the file.
        const auto file = writeResponseFile ("level-response.wav", 48000.0, responseLike (2400, 9));
        rig.restoreFiles (file, file);
        rig.setParameter (TamberParameterIds::slots[0].impulse, 1.0f);
        rig.setParameter (TamberParameterIds::slots[1].impulse, 1.0f);
    }

    rig.prepare();
    rig.settle();

    // Half a second of tone, measured over its second half: at 44.1 kHz, n = 22050 and the level
    // comes from samples 11025 to 22050.
    const auto n = (size_t) rate / 2;
    const auto tone = sine (n, toneHz, rate, 0.25f);
    // Only the left side is measured.
    const auto out = rig.render ({ tone, tone })[0];
    return juce::Decibels::gainToDecibels (rms (out, n / 2, n));
}

class Level : public ::testing::TestWithParam<Source>
{
};
} // namespace

TEST_P (Level, IsTheSameAtEveryHostRate)
{
    for (const auto toneHz : { 110.0, 1000.0 })
    {
        // Each tone gets its own reference level at 48 kHz.
        const auto at48 = toneLevelDb (GetParam(), 48000.0, toneHz);

        for (const auto rate : hostRates)
        {
            const auto level = toneLevelDb (GetParam(), rate, toneHz);
            EXPECT_NEAR (level, at48, 0.5) << toneHz << " Hz at " << rate << " Hz";
            // The difference is printed even when it passes, to show how close each rate comes.
            std::cout << "[ level ] " << toneHz << " Hz tone at " << rate << " Hz: " << level - at48 << " dB against 48 kHz\n";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Sources, Level, ::testing::Values (Source::builtIn, Source::custom),
                          [] (const auto& testInfo) { return testInfo.param == Source::builtIn ? "builtIn" : "custom"; });

//==============================================================================
TEST (NonFiniteCutoff, HoldsTheLastFiniteCutoff)
{
    // 4 blocks of 512, that is 2048 samples for each of the two renders.
    constexpr double rate = 96000.0;
    constexpr size_t length = 4 * blockSize;
    const float nonFinite[] = { std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };

    // The last finite value lies away from the default, so holding it is told
    // apart from falling back to the default.
    const std::pair<const char*, float> cutoffs[] = {
        { TamberParameterIds::slots[0].lpf, 3000.0f },
        { TamberParameterIds::slots[0].hpf, 400.0f },
        { TamberParameterIds::slots[1].lpf, 5000.0f },
        { TamberParameterIds::slots[1].hpf, 250.0f },
    };

    // 4 cut-offs times 3 non-finite values give 12 pairs of rigs.
    for (const auto& [id, finite] : cutoffs)
    {
        for (const auto value : nonFinite)
        {
            SCOPED_TRACE (juce::String (id) + " at " + juce::String (value));
            Rig automated (rate, blockSize), held (rate, blockSize);

            // Both rigs take the same finite cut-off and settle before any sound.
            for (auto* rig : { &automated, &held })
            {
                rig->setParameter (id, finite);
                rig->settle();
            }

            const auto before = noise (length, 51), after = noise (length, 52);

            // The same noise through both rigs keeps their filter histories identical until the
            // non-finite value arrives.
            automated.render ({ before, before });
            held.render ({ before, before });

            // As automation that reaches the value leaves it.
            automated.processor.parameters.getRawParameterValue (id)->store (value);

            // The non-finite value reaches only the automated rig, written straight into the
            // parameter's stored value rather than through setParameter.
            const auto heard = automated.render ({ after, after });
            const auto expected = held.render ({ after, after });

            for (size_t side = 0; side < 2; ++side)
            {
                EXPECT_TRUE (std::all_of (heard[side].begin(), heard[side].end(), [] (float v) { return std::isfinite (v); }));
                // Holding the last finite cut-off must match the rig that never left it, sample
                // for sample.
                EXPECT_EQ (maxDifference (heard[side], expected[side]), 0.0f);
            }
        }
    }
}
