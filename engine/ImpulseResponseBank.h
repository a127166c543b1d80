#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

/*  The built-in cabinet as a grid of measured responses: rows are microphone
    distances (row 0 farthest, distance 1.0; the last row on the grille,
    distance 0.0), responses within a row are positions across the speaker
    (response 0 on the dust cap, position 0.0; the last at the cone's edge).

    Block layout (little-endian): int32 row count, then per row int32 response
    length, int32 response count and count x length float32 samples.
    The reader trusts the block: it is compiled into the product.
*/

/** One distance of the grid: its responses across the speaker. */
class ImpulseResponseRow final
{
public:
    explicit ImpulseResponseRow (juce::InputStream& stream);

    /** Blends the two responses next to position (0..1) into output. */
    void interpolate (float position);

    std::vector<float> output;                      // last interpolated response
    std::uint32_t length = 0;                       // samples per response
    std::vector<std::unique_ptr<float[]>> impulses; // responses in file order

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpulseResponseRow)
};

/** The whole grid, with bilinear interpolation over position and distance. */
class ImpulseResponseBank final
{
public:
    /** Byte size of each embedded grid block: 4 + 5 x (8 + 5 x 4096 x 4). */
    static constexpr size_t embeddedBlockSize = 409644;

    ImpulseResponseBank() = default;

    /** Parses one of the embedded grid blocks (exactly embeddedBlockSize bytes). */
    void loadFromMemory (const void* data);

    /** Replaces the grid with the one in the stream. */
    void read (juce::InputStream& stream);

    /** Fills output with the response for a microphone at position and distance,
        both in [0, 1]; the caller guarantees the range. Allocates nothing. */
    void interpolate (float position, float distance);

    std::vector<float> output; // last interpolated response, read by the processor
    std::uint32_t length = 0;  // samples per response
    float lastPosition = 0.0f;
    float lastDistanceComplement = 0.0f;
    std::vector<std::unique_ptr<ImpulseResponseRow>> rows;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpulseResponseBank)
};
