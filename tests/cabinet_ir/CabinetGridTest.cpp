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

// Energy after the direct sound and the cone's own ring-down: the floor, the
// neighbouring speakers and the room.
constexpr size_t lateFromSample = 288; // 3 ms at 96 kHz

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

TEST (CabinetGrid, ProcessedResponsesFadeToSilenceAndRawOnesAreCutOff)
{
    const auto processed = load (processedSet);
    const auto raw = load (rawSet);
    ASSERT_EQ (processed.size(), (size_t) gridSize);
    ASSERT_EQ (raw.size(), (size_t) gridSize);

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

            // The capture itself goes on past 4096 samples: the room is still there.
            EXPECT_NE (raw[(size_t) r][(size_t) p].back(), 0.0f) << "raw row " << r << " position " << p;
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

    // Moving back, the direct sound falls as 1/r while the room does not: the
    // share of energy after 3 ms grows. Row 0 is the farthest placement.
    constexpr double farRoomFactor = 1.2;

    for (int p = 0; p < gridSize; ++p)
    {
        auto lateShare = [&] (int r) {
            const auto& response = grid[(size_t) r][(size_t) p];
            return energy (response, lateFromSample) / energy (response);
        };

        EXPECT_GT (lateShare (0), farRoomFactor * lateShare (gridSize - 1)) << "position " << p;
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

    auto blendShare = [] (const Response& a, const Response& b) {
        Response mid (a.size());

        for (size_t i = 0; i < a.size(); ++i)
            mid[i] = 0.5f * (a[i] + b[i]);

        return energy (mid) / (0.5 * (energy (a) + energy (b)));
    };

    for (const auto& set : { processedSet, rawSet })
    {
        const auto grid = load (set);
        ASSERT_EQ (grid.size(), (size_t) gridSize) << set.name;

        for (int r = 0; r < gridSize; ++r)
            for (int p = 0; p < gridSize; ++p)
            {
                if (p + 1 < gridSize)
                {
                    EXPECT_GT (blendShare (grid[(size_t) r][(size_t) p], grid[(size_t) r][(size_t) p + 1]), minimumBlendEnergy)
                        << set.name << " row " << r << " positions " << p << "-" << p + 1;
                }

                if (r + 1 < gridSize)
                {
                    EXPECT_GT (blendShare (grid[(size_t) r][(size_t) p], grid[(size_t) r + 1][(size_t) p]), minimumBlendEnergy)
                        << set.name << " rows " << r << "-" << r + 1 << " position " << p;
                }
            }
    }
}
