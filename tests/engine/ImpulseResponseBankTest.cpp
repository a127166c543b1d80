/*
 * Checks that the bank parses the embedded cabinet grids into five rows of five 4096-sample
 * responses, returns a stored response exactly at each grid point, blends neighbours linearly
 * between them, and repeats itself for the same input. A hand-made grid whose samples encode their
 * row, position and index lets the blending test read the chosen row and position straight off the
 * output. Grid points are reached with position p/4 and distance 1 - r/4, so distance 1 picks row
 * 0 and distance 0 picks row 4.
 */
#include <engine/ImpulseResponseBank.h>
#include <CabinetData.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The shape the embedded grids are expected to have; storedResponse relies on these to find a
// response inside the raw bytes.
constexpr int gridRows = 5;
constexpr int gridPositions = 5;
constexpr int responseLength = 4096;

/** A tiny hand-made grid whose samples say where they came from, so a wrong
    row or response pick shows up as a wrong number, not just a wrong shape. */
juce::MemoryBlock makeLabelledGrid (int rows, int positions, int length)
{
    // Layout written: row count, then per row its length, its position count and its responses
    // position by position, as JUCE's little-endian ints and floats.
    juce::MemoryOutputStream out;
    out.writeInt (rows);
    for (int r = 0; r < rows; ++r)
    {
        out.writeInt (length);
        out.writeInt (positions);
        for (int p = 0; p < positions; ++p)
            for (int k = 0; k < length; ++k)
                out.writeFloat ((float) (100 * r + 10 * p) + (float) k * 0.001f);
    }
    return out.getMemoryBlock();
}

// The label is linear in row and position, so a bilinear blend of labelled responses equals the
// label at the fractional point: position 0.375, distance 0.625 gives row 1.5, position 1.5, so
// sample k is 165 + 0.001k.
float label (float row, float position, int k) { return 100.0f * row + 10.0f * position + (float) k * 0.001f; }

const float* storedResponse (const void* block, int row, int position)
{
    // 4-byte row count, then per row 8 header bytes and its responses.
    const auto* bytes = static_cast<const char*> (block);
    // Assumes every row holds gridPositions responses of responseLength samples; row 1, position 2
    // starts at 4 + 81928 + 8 + 32768 = 114708 bytes.
    const size_t rowBytes = 8 + (size_t) gridPositions * responseLength * sizeof (float);
    return reinterpret_cast<const float*> (bytes + 4 + (size_t) row * rowBytes + 8
                                           + (size_t) position * responseLength * sizeof (float));
}
} // namespace

TEST (ImpulseResponseBank, ParsesTheEmbeddedGridsIntoFiveRowsOfFiveResponses)
{
    for (auto* data : { CabinetData::processedImpulseData, CabinetData::rawImpulseData })
    {
        ImpulseResponseBank bank;
        bank.loadFromMemory (data);
        ASSERT_EQ (bank.rows.size(), (size_t) gridRows);
        EXPECT_EQ (bank.length, (std::uint32_t) responseLength);
        EXPECT_EQ (bank.output.size(), (size_t) responseLength);
        for (auto& row : bank.rows)
        {
            EXPECT_EQ (row->impulses.size(), (size_t) gridPositions);
            EXPECT_EQ (row->length, (std::uint32_t) responseLength);
        }
    }
}

TEST (ImpulseResponseBank, GridPointsReproduceTheStoredResponsesExactly)
{
    ImpulseResponseBank bank;
    bank.loadFromMemory (CabinetData::processedImpulseData);

    for (int r = 0; r < gridRows; ++r)
        for (int p = 0; p < gridPositions; ++p)
        {
            // This position and distance land on grid point (r, p) with no weight on any
            // neighbour, so the output must equal the stored floats bit for bit.
            bank.interpolate ((float) p / 4.0f, 1.0f - (float) r / 4.0f);
            const float* stored = storedResponse (CabinetData::processedImpulseData, r, p);
            float peak = 0.0f;
            for (int k = 0; k < responseLength; ++k)
            {
                ASSERT_EQ (bank.output[(size_t) k], stored[k]) << "row " << r << " position " << p << " sample " << k;
                peak = std::max (peak, std::abs (bank.output[(size_t) k]));
            }
            // Each stored response in the processed set is expected to peak at exactly 1.
            EXPECT_EQ (peak, 1.0f);
        }
}

TEST (ImpulseResponseBank, BlendsTheFourNeighboursByPositionAndDistance)
{
    struct Case
    {
        float position, distance, expectedRow, expectedPosition;
    };
    const Case cases[] = {
        { 0.0f, 1.0f, 0.0f, 0.0f },     // farthest row, dust cap
        { 1.0f, 1.0f, 0.0f, 4.0f },     // f = 4: the last response on its own
        { 0.0f, 0.0f, 4.0f, 0.0f },     // g = 4: the last row on its own, no row 5
        { 0.5f, 0.5f, 2.0f, 2.0f },     // g = 2 exactly: row 3 computed but weighted 0
        { 0.091f, 1.0f, 0.0f, 0.364f }, // default mic 1: responses 0 and 1 at 0.636 / 0.364
        { 0.375f, 0.625f, 1.5f, 1.5f }, // midway between four grid points
    };

    // Responses of 16 samples keep this grid small; the bank takes its length from the stream, not
    // from responseLength.
    const auto block = makeLabelledGrid (gridRows, gridPositions, 16);
    for (const auto& c : cases)
    {
        ImpulseResponseBank bank;
        juce::MemoryInputStream in (block, false);
        bank.read (in);
        bank.interpolate (c.position, c.distance);

        // The bank records the position and one minus the distance it last blended.
        EXPECT_FLOAT_EQ (bank.lastPosition, c.position);
        EXPECT_FLOAT_EQ (bank.lastDistanceComplement, 1.0f - c.distance);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR (bank.output[(size_t) k], label (c.expectedRow, c.expectedPosition, k), 2.0e-4f)
                << "position " << c.position << " distance " << c.distance;
    }
}

TEST (ImpulseResponseBank, RepeatsItselfAndKeepsItsLengthAcrossReloads)
{
    ImpulseResponseBank bank;
    bank.loadFromMemory (CabinetData::processedImpulseData);
    bank.interpolate (0.3f, 0.7f);
    // Copied so the second call's result can be compared against it.
    const auto first = bank.output;
    bank.interpolate (0.3f, 0.7f);
    EXPECT_EQ (bank.output, first);

    // Reloading a different set into the same bank must keep the 4096-sample length and change the
    // result.
    bank.loadFromMemory (CabinetData::rawImpulseData);
    bank.interpolate (0.3f, 0.7f);
    EXPECT_EQ (bank.output.size(), (size_t) responseLength);
    EXPECT_NE (bank.output, first) << "the raw set must differ from the processed one";
}
