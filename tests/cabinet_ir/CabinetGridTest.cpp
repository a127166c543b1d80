// The two embedded grids: what the bank and the convolution rely on, and
// whether the responses sound like the speaker and placements they stand for.
#include "CabinetIrTestSupport.h"

#include <CabinetData.h>
#include <gtest/gtest.h>

using namespace cabinet_ir_test;

namespace
{
struct GridSet
{
    const char* name;
    const char* data;
    int bytes;
};

const GridSet processedSet { "processed", CabinetData::processedImpulseData, CabinetData::processedImpulseDataSize };
const GridSet rawSet { "raw", CabinetData::rawImpulseData, CabinetData::rawImpulseDataSize };

constexpr float onsetThreshold = 0.01f; // "starts" = first sample above 1 % of the peak
constexpr int latestOnset = 2;          // within the first three samples

// Direct against reverberant energy: the energy up to 5 ms after the direct
// sound's onset (the cone, the floor, the neighbouring speakers) against the
// energy after it (the room, and what of the speaker still rings).
constexpr int directSpan = 480; // 5 ms at 96 kHz

/** Direct-to-reverberant ratio in dB, split 5 ms after the onset. */
double directToReverberantDb (const Response& response)
{
    float peak = 0.0f;

    for (auto v : response)
        peak = std::max (peak, std::abs (v));

    size_t onset = 0;

    while (onset < response.size() && std::abs (response[onset]) <= onsetThreshold * peak)
        ++onset;

    const size_t split = onset + (size_t) directSpan;
    return 10.0 * std::log10 ((energy (response) - energy (response, split)) / energy (response, split));
}

std::vector<std::vector<Response>> load (const GridSet& set)
{
    return parseGrid (set.data, set.bytes);
}
} // namespace

TEST (CabinetGrid, EveryResponseIsPeakNormalisedAndStartsWithinThreeSamples)
{
    int positivePeaks = 0, negativePeaks = 0;

    for (const auto& set : { processedSet, rawSet })
    {
        const auto grid = load (set);
        ASSERT_EQ (grid.size(), (size_t) gridSize) << set.name << ": not a 5 x 5 grid of 4096 samples in 409644 bytes";

        for (int r = 0; r < gridSize; ++r)
            for (int p = 0; p < gridSize; ++p)
            {
                const auto& response = grid[(size_t) r][(size_t) p];
                float peak = 0.0f, signedPeak = 0.0f;
                int onset = -1;

                for (size_t i = 0; i < response.size(); ++i)
                {
                    ASSERT_TRUE (std::isfinite (response[i])) << set.name << " row " << r << " position " << p;

                    if (std::abs (response[i]) > peak)
                    {
                        peak = std::abs (response[i]);
                        signedPeak = response[i];
                    }
                }

                for (size_t i = 0; i < response.size() && onset < 0; ++i)
                    if (std::abs (response[i]) > onsetThreshold * peak)
                        onset = (int) i;

                EXPECT_EQ (peak, 1.0f) << set.name << " row " << r << " position " << p;
                EXPECT_LE (onset, latestOnset) << set.name << " row " << r << " position " << p;
                (signedPeak > 0.0f ? positivePeaks : negativePeaks)++;
            }
    }

    // Like measured responses, the largest excursion is not always the first,
    // positive one: the data must not be normalised to a fixed polarity.
    EXPECT_GT (positivePeaks, 0);
    EXPECT_GT (negativePeaks, 0);
}

TEST (CabinetGrid, ProcessedResponsesFadeToSilenceAndRawOnesDieAwayUncut)
{
    const auto processed = load (processedSet);
    const auto raw = load (rawSet);
    ASSERT_EQ (processed.size(), (size_t) gridSize);
    ASSERT_EQ (raw.size(), (size_t) gridSize);

    // A raw response is the capture as it was, not faded; the room has died
    // away before its end, so it stops on nothing a listener could hear as a
    // step: its last 64 samples stay this far below its peak.
    constexpr double endBelowPeakDb = 50.0;
    constexpr int endSamples = 64;

    for (int r = 0; r < gridSize; ++r)
        for (int p = 0; p < gridSize; ++p)
        {
            const auto& edited = processed[(size_t) r][(size_t) p];
            auto lastSound = edited.size();

            while (lastSound > 0 && isPositiveZero (edited[lastSound - 1]))
                --lastSound;

            EXPECT_LT (lastSound, edited.size()) << "processed row " << r << " position " << p << " runs to the end";

            for (auto i = lastSound; i < edited.size(); ++i)
                ASSERT_TRUE (isPositiveZero (edited[i])) << "processed row " << r << " position " << p;

            const auto& capture = raw[(size_t) r][(size_t) p];
            EXPECT_NE (capture.back(), 0.0f) << "raw row " << r << " position " << p;

            float end = 0.0f;

            for (auto i = capture.size() - (size_t) endSamples; i < capture.size(); ++i)
                end = std::max (end, std::abs (capture[i]));

            EXPECT_LT (20.0 * std::log10 (end), -endBelowPeakDb) << "raw row " << r << " position " << p;
        }
}

TEST (CabinetGrid, ProcessedSetHasATighterLowEndAndASofterTop)
{
    const auto processed = load (processedSet);
    const auto raw = load (rawSet);
    ASSERT_EQ (processed.size(), (size_t) gridSize);
    ASSERT_EQ (raw.size(), (size_t) gridSize);

    // Against the 1 kHz octave, the processed voicing takes at least this much
    // off the bottom (below 80 Hz) and the top (8 to 12 kHz).
    constexpr double minimumDifferenceDb = 2.0;

    for (int r = 0; r < gridSize; ++r)
        for (int p = 0; p < gridSize; ++p)
        {
            const PowerSpectrum a (raw[(size_t) r][(size_t) p], gridSampleRate);
            const PowerSpectrum b (processed[(size_t) r][(size_t) p], gridSampleRate);
            const double rawMid = a.bandDb (707.0, 1414.0), processedMid = b.bandDb (707.0, 1414.0);

            EXPECT_GT ((a.bandDb (30.0, 80.0) - rawMid) - (b.bandDb (30.0, 80.0) - processedMid), minimumDifferenceDb)
                << "row " << r << " position " << p;
            EXPECT_GT ((a.bandDb (8000.0, 12000.0) - rawMid) - (b.bandDb (8000.0, 12000.0) - processedMid), minimumDifferenceDb)
                << "row " << r << " position " << p;
        }
}

TEST (CabinetGrid, ResponsesSoundLikeAClosedBoxGuitarSpeaker)
{
    // Both sets: a sealed 12-inch guitar speaker has no deep bass (the box
    // resonance near 100 Hz is a high-pass) and no top octave (the cone breaks
    // up and the microphone's moving coil is heavy).
    constexpr double bassBelowLowMidsDb = 10.0; // 30-50 Hz against 150-300 Hz
    constexpr double topBelowPresenceDb = 15.0; // 12-20 kHz against 1-4 kHz

    for (const auto& set : { processedSet, rawSet })
    {
        const auto grid = load (set);
        ASSERT_EQ (grid.size(), (size_t) gridSize) << set.name;

        for (int r = 0; r < gridSize; ++r)
            for (int p = 0; p < gridSize; ++p)
            {
                const PowerSpectrum s (grid[(size_t) r][(size_t) p], gridSampleRate);
                EXPECT_GT (s.bandDb (150.0, 300.0) - s.bandDb (30.0, 50.0), bassBelowLowMidsDb)
                    << set.name << " row " << r << " position " << p;
                EXPECT_GT (s.bandDb (1000.0, 4000.0) - s.bandDb (12000.0, 20000.0), topBelowPresenceDb)
                    << set.name << " row " << r << " position " << p;
            }
    }
}

TEST (CabinetGrid, MicPlacementsChangeTheSoundTheWayTheyDoOnARealCabinet)
{
    const auto grid = load (rawSet);
    ASSERT_EQ (grid.size(), (size_t) gridSize);

    // Over the dust cap the microphone hears the cap and the stiff centre of the
    // cone; over the cone's edge it mostly hears the heavy outer cone. At every
    // distance the 3-6 kHz band, against the 300 Hz-1 kHz band, is this much
    // stronger at position 0.0 than at position 1.0.
    constexpr double centreBrighterDb = 4.0;

    for (int r = 0; r < gridSize; ++r)
    {
        auto brightness = [&] (int p) {
            const PowerSpectrum s (grid[(size_t) r][(size_t) p], gridSampleRate);
            return s.bandDb (3000.0, 6000.0) - s.bandDb (300.0, 1000.0);
        };

        EXPECT_GT (brightness (0) - brightness (gridSize - 1), centreBrighterDb) << "row " << r;
    }
}

TEST (CabinetGrid, BackingOffTheMicrophoneHearsMoreOfTheRoom)
{
    // The room's diffuse field has one level wherever the microphone is, so
    // the direct-to-reverberant ratio follows the direct sound. That gains far
    // less than 1/r^2 moving in: most of its energy lies at 2-5 kHz, where a
    // 12-inch cone's near field grows by only 4-6 dB from 34 to 4 cm, and the
    // proximity effect's bass, which rings past 5 ms, counts as late. The
    // ratio rises by 1.5 to 4.5 dB over that travel, the most over the cap,
    // and the farthest row is the roomiest of every column, in both sets.
    constexpr double grilleDrierDb = 1.0;

    for (const auto& set : { processedSet, rawSet })
    {
        const auto grid = load (set);
        ASSERT_EQ (grid.size(), (size_t) gridSize) << set.name;

        for (int p = 0; p < gridSize; ++p)
        {
            // Row 0 is the farthest placement, the last row is on the grille.
            const double farthest = directToReverberantDb (grid[0][(size_t) p]);

            for (int r = 1; r < gridSize; ++r)
                EXPECT_GT (directToReverberantDb (grid[(size_t) r][(size_t) p]), farthest)
                    << set.name << " row " << r << " position " << p;

            EXPECT_GT (directToReverberantDb (grid[gridSize - 1][(size_t) p]) - farthest, grilleDrierDb)
                << set.name << " position " << p;
        }
    }
}

TEST (CabinetGrid, MovingTheMicrophoneCloserRaisesTheBassAgainstTheLowMids)
{
    // A cardioid's pressure-gradient half rises towards low frequencies as it
    // nears the cone (proximity effect). Backing off, it also hears the other
    // three speakers and the floor, which add in phase up to a few hundred
    // hertz and fill in the low mids there. Within that range the balance of
    // the bass octave against the low mids is mostly the proximity effect: on
    // the grille it stands this much higher than at the farthest placement,
    // at every position and in both sets.
    constexpr double grilleBassierDb = 1.0;

    for (const auto& set : { processedSet, rawSet })
    {
        const auto grid = load (set);
        ASSERT_EQ (grid.size(), (size_t) gridSize) << set.name;

        for (int p = 0; p < gridSize; ++p)
        {
            auto bass = [&] (int r) {
                const PowerSpectrum s (grid[(size_t) r][(size_t) p], gridSampleRate);
                return s.bandDb (60.0, 150.0) - s.bandDb (300.0, 600.0);
            };

            // Row 0 is the farthest placement, the last row is on the grille.
            EXPECT_GT (bass (gridSize - 1) - bass (0), grilleBassierDb) << set.name << " position " << p;
        }
    }
}

TEST (CabinetGrid, NeighbouringPlacementsBlendWithoutCancelling)
{
    // The bank blends neighbouring responses sample by sample. Neighbours that
    // were misaligned in time or inverted would cancel in the blend and make
    // the microphone sound hollow between grid points; aligned ones keep most
    // of their energy.
    constexpr double minimumBlendEnergy = 0.5; // of the two responses' mean energy

    // The room's tail is one diffuse field heard from every placement, so the
    // tails blend too: from 10 ms on, a blend keeps this share of their energy
    // (two unrelated tails would keep half).
    constexpr double minimumTailBlendEnergy = 0.7;
    constexpr size_t tailFromSample = 960; // 10 ms at 96 kHz

    auto blendShare = [] (const Response& a, const Response& b, size_t from = 0) {
        Response mid (a.size());

        for (size_t i = 0; i < a.size(); ++i)
            mid[i] = 0.5f * (a[i] + b[i]);

        return energy (mid, from) / (0.5 * (energy (a, from) + energy (b, from)));
    };

    for (const auto& set : { processedSet, rawSet })
    {
        const auto grid = load (set);
        ASSERT_EQ (grid.size(), (size_t) gridSize) << set.name;

        for (int r = 0; r < gridSize; ++r)
            for (int p = 0; p < gridSize; ++p)
            {
                const auto& here = grid[(size_t) r][(size_t) p];

                if (p + 1 < gridSize)
                {
                    const auto& next = grid[(size_t) r][(size_t) p + 1];
                    EXPECT_GT (blendShare (here, next), minimumBlendEnergy) << set.name << " row " << r << " positions " << p << "-" << p + 1;
                    EXPECT_GT (blendShare (here, next, tailFromSample), minimumTailBlendEnergy)
                        << set.name << " row " << r << " positions " << p << "-" << p + 1 << ", tails";
                }

                if (r + 1 < gridSize)
                {
                    const auto& next = grid[(size_t) r + 1][(size_t) p];
                    EXPECT_GT (blendShare (here, next), minimumBlendEnergy) << set.name << " rows " << r << "-" << r + 1 << " position " << p;
                    EXPECT_GT (blendShare (here, next, tailFromSample), minimumTailBlendEnergy)
                        << set.name << " rows " << r << "-" << r + 1 << " position " << p << ", tails";
                }
            }
    }
}
