// Placeholder synthesis; the physical cabinet model replaces it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int gridSize = 5;
constexpr int responseLength = 4096;

void putInt32 (std::ofstream& out, std::int32_t v)
{
    unsigned char b[4] = { (unsigned char) v, (unsigned char) (v >> 8), (unsigned char) (v >> 16), (unsigned char) (v >> 24) };
    out.write ((const char*) b, 4);
}

void putFloat (std::ofstream& out, float f)
{
    std::uint32_t u;
    std::memcpy (&u, &f, 4);
    putInt32 (out, (std::int32_t) u);
}

std::vector<float> makeResponse (int row, int pos, bool raw)
{
    std::mt19937 rng (1000u + (unsigned) (row * 10 + pos) + (raw ? 500u : 0u));
    std::normal_distribution<float> n;
    std::vector<float> r (responseLength);
    for (int k = 0; k < responseLength; ++k)
        r[(size_t) k] = n (rng) * std::exp (-(float) k / (200.0f + 40.0f * (float) row));
    r[0] = 1.0f;
    float peak = 0;
    for (auto v : r) peak = std::max (peak, std::abs (v));
    for (auto& v : r) v /= peak;
    return r;
}

void writeGrid (const std::string& path, bool raw)
{
    std::ofstream out (path, std::ios::binary);
    putInt32 (out, gridSize);
    for (int row = 0; row < gridSize; ++row)
    {
        putInt32 (out, responseLength);
        putInt32 (out, gridSize);
        for (int pos = 0; pos < gridSize; ++pos)
            for (auto v : makeResponse (row, pos, raw))
                putFloat (out, v);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    writeGrid (dir + "/processedImpulseData", false);
    writeGrid (dir + "/rawImpulseData", true);

    // 24-bit mono 48 kHz WAV of 1399 frames: JUNK, fmt, data.
    const auto ir = makeResponse (2, 0, false);
    std::ofstream wav (dir + "/Halvorn_Default_Cab.wav", std::ios::binary);
    const int frames = 1399, dataBytes = frames * 3;
    wav.write ("RIFF", 4);
    putInt32 (wav, 4 + (8 + 28) + (8 + 16) + (8 + dataBytes + 1));
    wav.write ("WAVE", 4);
    wav.write ("JUNK", 4); putInt32 (wav, 28); for (int i = 0; i < 28; ++i) wav.put (0);
    wav.write ("fmt ", 4); putInt32 (wav, 16);
    wav.put (1); wav.put (0); wav.put (1); wav.put (0);
    putInt32 (wav, 48000); putInt32 (wav, 144000);
    wav.put (3); wav.put (0); wav.put (24); wav.put (0);
    wav.write ("data", 4); putInt32 (wav, dataBytes);
    for (int i = 0; i < frames; ++i)
    {
        auto s = (std::int32_t) std::lround (ir[(size_t) i * 2] * 8388607.0f * 0.9f);
        wav.put ((char) s); wav.put ((char) (s >> 8)); wav.put ((char) (s >> 16));
    }
    wav.put (0); // pad byte: the data chunk has an odd length
    return 0;
}
