// The cabinet's physical model itself, its parts one by one, before the
// generator aligns and normalises what it measures.
#include "CabinetIrTestSupport.h"

#include <tools/cabinet_ir/CabinetModel.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace cabinet_ir_test;

namespace
{
constexpr int gridFftSize = 16384; // the generator's frame for the grids

Response toResponse (const std::vector<double>& samples)
{
    return { samples.begin(), samples.end() };
}

double energyDb (const std::vector<double>& samples)
{
    double e = 0.0;

    for (auto v : samples)
        e += v * v;

    return 10.0 * std::log10 (e + 1.0e-30);
}
} // namespace

TEST (CabinetModel, TheRoomsTailHasOneLevelWhereverTheMicrophoneIs)
{
    // A diffuse field fills the room evenly: every placement of the grid hears
    // the same amount of it, whatever the direct sound does. The tail is what
    // the room adds to the dry scene, in the capture's absolute units.
    cabinet_ir::Scene dryScene;
    dryScene.room = false;
    const cabinet_ir::CabinetModel withRoom (gridSampleRate, gridFftSize);
    const cabinet_ir::CabinetModel dry (gridSampleRate, gridFftSize, dryScene);
    constexpr double spreadDb = 1.0;

    std::vector<double> tailLevels, directLevels;

    for (int r = 0; r < gridSize; ++r)
        for (int p = 0; p < gridSize; ++p)
        {
            cabinet_ir::MicPlacement placement;
            placement.distance = 1.0 - (double) r / (gridSize - 1);
            placement.position = (double) p / (gridSize - 1);

            auto tail = withRoom.measure (placement);
            const auto direct = dry.measure (placement);

            for (size_t i = 0; i < tail.size(); ++i)
                tail[i] -= direct[i];

            tailLevels.push_back (energyDb (tail));
            directLevels.push_back (energyDb (direct));
        }

    const auto [quietest, loudest] = std::minmax_element (tailLevels.begin(), tailLevels.end());
    EXPECT_LE (*loudest - *quietest, spreadDb) << "the room's level follows the microphone";

    // The fixture can tell: the direct sound itself does change over the grid.
    const auto [driest, wettest] = std::minmax_element (directLevels.begin(), directLevels.end());
    EXPECT_GT (*wettest - *driest, 3.0);
}

TEST (CabinetModel, AFiniteFrontRadiatesIntoFullSpaceBelowItsSize)
{
    // One speaker on its axis, no floor, no room: the cabinet's 0.76 m front
    // against an infinite baffle. Far above the baffle step both hold the
    // half-space field; below it the cabinet's field spreads into full space,
    // towards half the pressure (-6 dB). At 50-100 Hz the step is most of the
    // way there: 4-7 dB below the loss at 1-2 kHz far out, a little less at
    // 1 m, where the front's rim, 0.2-0.8 m beside the axis, is not yet a
    // point.
    cabinet_ir::Scene front;
    front.neighbours = false;
    front.floor = false;
    front.room = false;
    auto baffle = front;
    baffle.finiteFront = false;

    constexpr double rate = 48000.0;
    constexpr int frame = PowerSpectrum::size;
    const cabinet_ir::CabinetModel finiteFront (rate, frame, front), infiniteBaffle (rate, frame, baffle);

    struct Case
    {
        double metres, leastStepDb;
    };

    for (const auto& c : { Case { 1.0, 3.5 }, Case { 4.0, 4.0 } })
    {
        const PowerSpectrum finite (toResponse (finiteFront.measureAt (0.0, c.metres)), rate);
        const PowerSpectrum infinite (toResponse (infiniteBaffle.measureAt (0.0, c.metres)), rate);
        auto loss = [&] (double lowHz, double highHz) { return infinite.bandDb (lowHz, highHz) - finite.bandDb (lowHz, highHz); };

        EXPECT_NEAR (loss (1000.0, 2000.0), 0.0, 1.0) << c.metres << " m";

        const double step = loss (50.0, 100.0) - loss (1000.0, 2000.0);
        EXPECT_GE (step, c.leastStepDb) << c.metres << " m";
        EXPECT_LE (step, 7.0) << c.metres << " m";
        EXPECT_LT (loss (50.0, 100.0), loss (20.0, 40.0)) << c.metres << " m: the step rises towards the front's size";
    }
}
