// The built-in cabinet heard at 96 kHz, the grid's own rate, so no resampling
// stands between the processor and a direct convolution worked out here from
// the embedded grid bytes.
#include "ProcessorRig.h"

#include <CabinetData.h>
#include <engine/TamberParameterIds.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace ProcessorTest;

namespace
{
constexpr double gridRate = 96000.0;

// Grid block layout: int32 rows, then per row int32 length, int32 count and
// count x length float32 samples.
constexpr int gridRows = 5, gridColumns = 5, responseLength = 4096;
constexpr size_t headerBytes = 4, rowHeaderBytes = 8;
constexpr size_t rowBytes = rowHeaderBytes + (size_t) gridColumns * responseLength * sizeof (float);

Signal storedResponse (const char* grid, int row, int column)
{
    Signal h (responseLength);
    const auto offset = headerBytes + (size_t) row * rowBytes + rowHeaderBytes
        + (size_t) column * responseLength * sizeof (float);
    std::memcpy (h.data(), grid + offset, h.size() * sizeof (float));
    return h;
}

/** The microphone's response: distance 1 is row 0, position 0 is column 0;
    bilinear between the four neighbouring measurements. */
Signal microphoneResponse (const char* grid, float position, float distance)
{
    const auto rowBlend = [grid] (int row, float pos) {
        const float f = (float) (gridColumns - 1) * pos;
        const auto i0 = (int) std::floor (f);
        const auto i1 = std::min ((int) std::ceil (f), gridColumns - 1);
        const float s = f - (float) i0;
        const auto a = storedResponse (grid, row, i0), b = storedResponse (grid, row, i1);
        Signal out (responseLength);

        for (int k = 0; k < responseLength; ++k)
            out[(size_t) k] = s * b[(size_t) k] + (1.0f - s) * a[(size_t) k];

        return out;
    };

    const float g = (float) (gridRows - 1) * (1.0f - distance);
    const auto r0 = (int) std::floor (g);
    const auto r1 = std::min (r0 + 1, gridRows - 1);
    const float t = g - (float) r0;
    const auto near0 = rowBlend (r0, position), near1 = rowBlend (r1, position);
    Signal out (responseLength);

    for (int k = 0; k < responseLength; ++k)
        out[(size_t) k] = t * near1[(size_t) k] + (1.0f - t) * near0[(size_t) k];

    return out;
}

/** The response at the cabinet's level: the framework's normalisation at
    48 kHz, kept at the grid's rate. */
Signal normalised (Signal h)
{
    const auto factor = cabinetNormalisation (h, gridRate, gridRate);

    for (auto& v : h)
        v *= factor;

    return h;
}

Signal expectedSlot (const Signal& mono, const char* grid, float position, float distance)
{
    auto y = lowThenHighPass (convolve (mono, normalised (microphoneResponse (grid, position, distance))),
                              gridRate, 20000.0f, 20.0f);

    for (auto& v : y)
        v *= makeUpGain;

    return y;
}

struct MicrophoneCase
{
    const char* name;
    bool setMicrophones; // false: the defaults, as the first block finds them
    float position1, distance1, position2, distance2;
    bool raw1, raw2;
};

const MicrophoneCase microphoneCases[] = {
    { "defaults after the first block", false, 0.091f, 1.0f, 0.46f, 1.0f, true, true },
    { "raw set per slot", false, 0.091f, 1.0f, 0.46f, 1.0f, true, false },
    { "grid corner and an inner point", true, 1.0f, 0.0f, 0.3f, 0.55f, false, true },
};

class BuiltInResponse : public ::testing::TestWithParam<MicrophoneCase>
{
};
} // namespace

TEST_P (BuiltInResponse, EachSlotConvolvesWithItsMicrophonesResponse)
{
    const auto& c = GetParam();
    Rig rig (gridRate, 512);

    // Slot 1 to the left, slot 2 to the right, so each side hears one slot.
    rig.setParameter (TamberParameterIds::slots[0].pan, -1.0f);
    rig.setParameter (TamberParameterIds::slots[1].pan, 1.0f);

    if (c.setMicrophones)
    {
        rig.setParameter (TamberParameterIds::slots[0].micPosition, c.position1);
        rig.setParameter (TamberParameterIds::slots[0].micDistance, c.distance1);
        rig.setParameter (TamberParameterIds::slots[1].micPosition, c.position2);
        rig.setParameter (TamberParameterIds::slots[1].micDistance, c.distance2);
    }

    rig.setParameter (TamberParameterIds::slots[0].raw, c.raw1 ? 1.0f : 0.0f);
    rig.setParameter (TamberParameterIds::slots[1].raw, c.raw2 ? 1.0f : 0.0f);
    rig.settle();

    constexpr size_t length = 3 * responseLength;
    const auto left = noise (length, 11), right = noise (length, 12);
    const auto out = rig.render ({ left, right });

    Signal mono = left;
    addScaled (mono, right, 1.0f);

    // The parameters hold single-precision values; so does the expectation.
    const auto p1 = rig.processor.parameters.getRawParameterValue (TamberParameterIds::slots[0].micPosition)->load();
    const auto d1 = rig.processor.parameters.getRawParameterValue (TamberParameterIds::slots[0].micDistance)->load();
    const auto p2 = rig.processor.parameters.getRawParameterValue (TamberParameterIds::slots[1].micPosition)->load();
    const auto d2 = rig.processor.parameters.getRawParameterValue (TamberParameterIds::slots[1].micDistance)->load();
    ASSERT_FLOAT_EQ (p1, c.position1);
    ASSERT_FLOAT_EQ (p2, c.position2);

    const auto set = [] (bool raw) { return raw ? CabinetData::rawImpulseData : CabinetData::processedImpulseData; };
    const auto expected1 = expectedSlot (mono, set (c.raw1), p1, d1);
    const auto expected2 = expectedSlot (mono, set (c.raw2), p2, d2);

    // The slot's 20 Hz low-cut, run in single precision, turns the FFT's
    // rounding into a slow drift some 60 dB down; anything louder is a fault.
    constexpr float relativeTolerance = 2.0e-3f;
    EXPECT_LT (maxDifference (out[0], expected1), relativeTolerance * peakMagnitude (expected1)) << c.name;
    EXPECT_LT (maxDifference (out[1], expected2), relativeTolerance * peakMagnitude (expected2)) << c.name;

    // The other set, or the other microphone, would be far outside that.
    const auto otherSet = expectedSlot (mono, set (! c.raw1), p1, d1);
    const auto otherMicrophone = expectedSlot (mono, set (c.raw1), p2, d2);
    EXPECT_GT (maxDifference (out[0], otherSet), 10.0f * relativeTolerance * peakMagnitude (expected1));
    EXPECT_GT (maxDifference (out[0], otherMicrophone), 10.0f * relativeTolerance * peakMagnitude (expected1));
}

INSTANTIATE_TEST_SUITE_P (Microphones, BuiltInResponse, ::testing::ValuesIn (microphoneCases),
                          [] (const auto& testInfo) {
                              return juce::String (testInfo.param.name).replaceCharacter (' ', '_').toStdString();
                          });

TEST (BuiltInResponse, MovingAMicrophoneRebuildsOnlyWhatItHears)
{
    Rig rig (gridRate, 512);
    rig.setParameter (TamberParameterIds::slots[0].pan, -1.0f);
    rig.setParameter (TamberParameterIds::slots[1].pan, 1.0f);
    rig.settle();

    constexpr size_t length = 2 * responseLength;
    const auto before = rig.render ({ noise (length, 21), Signal (length, 0.0f) });

    rig.setParameter (TamberParameterIds::slots[1].micPosition, 0.9f);
    rig.settle();
    const auto after = rig.render ({ noise (length, 21), Signal (length, 0.0f) });

    // A move posts both slots' recipes, but the first slot's is the one its
    // response was made from, and the convolver makes nothing for that: the
    // first slot keeps its response and sounds the same to the bit, while the
    // second slot's response is made for the new position. (Both renders
    // start from the state the preparation leaves.)
    EXPECT_EQ (maxDifference (before[0], after[0]), 0.0f);
    EXPECT_GT (maxDifference (before[1], after[1]), 1.0e-3f);
}
