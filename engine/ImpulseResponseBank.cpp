/*
 * Reads the built-in response grid from a stream and blends it for a microphone placement. A bank
 * reads its rows and takes the first row's length as its own. Its interpolate blends the two rows
 * nearest the distance by position, then blends those two results. Both outputs are sized when
 * read, so interpolation only writes into them.
 */
#include "ImpulseResponseBank.h"

#include <algorithm>
#include <cmath>

ImpulseResponseRow::ImpulseResponseRow (juce::InputStream& stream)
{
    length = (std::uint32_t) stream.readInt();
    const auto count = stream.readInt();

    for (int i = 0; i < count; ++i)
    {
        std::unique_ptr<float[]> samples (new float[length]);
        stream.read (samples.get(), (int) (length * sizeof (float)));
        impulses.push_back (std::move (samples));
    }

    output.assign (length, 0.0f);
}

void ImpulseResponseRow::interpolate (float position)
{
    const auto n = (int) impulses.size();
    // Example: 5 responses at position 0.6 gives f = 2.4, blending responses 2 and 3 with t = 0.4.
    const float f = (float) (n - 1) * position;
    const auto i0 = (int) std::floor (f);
    // At position 1.0, f is n - 1 and the clamp keeps i1 on the last response.
    const auto i1 = std::min ((int) std::ceil (f), n - 1);
    const float t = f - (float) i0;

    const float* a = impulses[(size_t) i0].get();
    const float* b = impulses[(size_t) i1].get();

    for (std::uint32_t k = 0; k < length; ++k)
        output[k] = t * b[k] + (1.0f - t) * a[k];
}

void ImpulseResponseBank::loadFromMemory (const void* data)
{
    juce::MemoryInputStream stream (data, embeddedBlockSize, true);
    read (stream);
}

void ImpulseResponseBank::read (juce::InputStream& stream)
{
    rows.clear();

    const auto rowCount = stream.readInt();

    for (int r = 0; r < rowCount; ++r)
        rows.push_back (std::make_unique<ImpulseResponseRow> (stream));

    length = rows.front()->length;
    output.resize (length, 0.0f);
}

void ImpulseResponseBank::interpolate (float position, float distance)
{
    lastPosition = position;
    // Rows run from farthest to nearest, so distance 0.3 gives c = 0.7; with 5 rows, g = 2.8
    // blends rows 2 and 3 with t = 0.8.
    const float c = 1.0f - distance;
    lastDistanceComplement = c;

    const auto rowCount = (int) rows.size();
    const float g = (float) (rowCount - 1) * c;
    const auto r0 = (int) std::floor (g);
    const auto r1 = std::min (r0 + 1, rowCount - 1);

    auto& near0 = *rows[(size_t) r0];
    auto& near1 = *rows[(size_t) r1];
    near0.interpolate (position);
    near1.interpolate (position);

    const float t = g - (float) r0;

    for (std::uint32_t k = 0; k < length; ++k)
        output[k] = t * near1.output[k] + (1.0f - t) * near0.output[k];
}
