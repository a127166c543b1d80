// generate_cabinet_ir <folder>
//
// "Measures" the built-in cabinet from its physical model (CabinetModel.h) and
// writes what the product embeds:
//   processedImpulseData, rawImpulseData  5 x 5 grids of 4096-sample responses
//                                          at 96 kHz (rows: distance 1 - r/4,
//                                          responses: position p/4)
//   Halvorn_Default_Cab.wav               1399 frames, 48 kHz, 24-bit mono
// The raw set is the microphone signal as captured; the processed set is the
// same capture through the voicing EQ, faded to silence before the end.
// Every response is aligned on its onset and peak-normalised. The output
// depends on nothing but this source: a fixed seed, no clock.
#include "CabinetFiles.h"
#include "CabinetModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace cabinet_ir;

namespace
{
constexpr int gridSize = 5;                // distances and positions per grid
constexpr int responseLength = 4096;       // samples per grid response
constexpr double gridSampleRate = 96000.0; // Hz
constexpr int gridFftSize = 16384;         // 170 ms frame: the box modes ring out inside it

// A response "starts" at its first sample above 1 % of its peak; that sample is
// put at index 1, keeping one sample of the rise in front of it.
constexpr double onsetThreshold = 0.01;
constexpr int onsetIndex = 1;
constexpr int latestAllowedOnset = 2;

// The processed set is trimmed like an edited IR: a half-cosine fade from
// 21 ms to 32 ms, silence after.
constexpr int processedFadeStart = 2048;
constexpr int processedFadeEnd = 3072;

// The default impulse file: the cap-edge close mic of the processed set, at
// 48 kHz, 1399 frames (29 ms) with the last quarter faded out.
constexpr double wavSampleRate = 48000.0;
constexpr int wavFftSize = 8192;
constexpr int wavFrames = 1399;
constexpr int wavFadeStart = 1049;
constexpr double wavDistance = 0.0; // on the grille

/** Cuts the response from just before its onset, fades it (when fadeEnd is
    within length) and scales it so that its largest magnitude is exactly 1. */
std::vector<float> alignAndNormalise (const std::vector<double>& measured, int length, int fadeStart, int fadeEnd)
{
    double peak = 0.0;

    for (auto v : measured)
        peak = std::max (peak, std::abs (v));

    size_t onset = 0;

    while (onset < measured.size() && std::abs (measured[onset]) <= onsetThreshold * peak)
        ++onset;

    if (onset < (size_t) onsetIndex || onset - (size_t) onsetIndex + (size_t) length > measured.size())
        return {};

    std::vector<float> out ((size_t) length);

    for (int i = 0; i < length; ++i)
    {
        if (i >= fadeEnd)
            continue; // silence is written as +0.0, not as a signed zero

        double gain = 1.0;

        if (i >= fadeStart)
            gain = 0.5 * (1.0 + std::cos (pi * (i - fadeStart) / (double) (fadeEnd - fadeStart)));

        out[(size_t) i] = (float) (gain * measured[onset - (size_t) onsetIndex + (size_t) i]);
    }

    // Divide in single precision: the peak sample then becomes exactly +1 or -1.
    float outPeak = 0.0f;

    for (auto v : out)
        outPeak = std::max (outPeak, std::abs (v));

    for (auto& v : out)
        v /= outPeak;

    return out;
}

std::vector<double> applyVoicing (const CabinetModel& model, const std::vector<double>& measured)
{
    auto spectrum = forwardRealFft (measured);
    const auto eq = model.processedVoicing();

    for (size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] *= eq[k];

    return inverseRealFft (spectrum, model.getFftSize());
}

/** What the product relies on, checked before anything is written. */
std::string checkResponse (const std::vector<float>& r)
{
    if (r.size() != (size_t) responseLength)
        return "response could not be aligned within the frame";

    float peak = 0.0f;
    int firstAudible = -1;

    for (size_t i = 0; i < r.size(); ++i)
    {
        if (! std::isfinite (r[i]))
            return "non-finite sample";

        peak = std::max (peak, std::abs (r[i]));
    }

    for (size_t i = 0; i < r.size() && firstAudible < 0; ++i)
        if (std::abs (r[i]) > onsetThreshold)
            firstAudible = (int) i;

    if (peak != 1.0f)
        return "peak is not exactly 1";

    if (firstAudible < 0 || firstAudible > latestAllowedOnset)
        return "onset is not within the first three samples";

    return {};
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }

    const std::string folder = argv[1];

    // ---- the grids: 25 captures, each giving a raw and a processed response ----
    const CabinetModel gridModel (gridSampleRate, gridFftSize);
    std::vector<std::vector<Response>> raw (gridSize, std::vector<Response> (gridSize));
    std::vector<std::vector<Response>> processed = raw;

    std::atomic<int> nextPlacement { 0 };
    auto worker = [&] {
        for (int i = nextPlacement++; i < gridSize * gridSize; i = nextPlacement++)
        {
            const int row = i / gridSize, pos = i % gridSize;
            MicPlacement placement;
            placement.distance = 1.0 - (double) row / (gridSize - 1);
            placement.position = (double) pos / (gridSize - 1);

            const auto capture = gridModel.measure (placement);
            raw[(size_t) row][(size_t) pos] = alignAndNormalise (capture, responseLength, responseLength, responseLength);
            processed[(size_t) row][(size_t) pos] = alignAndNormalise (applyVoicing (gridModel, capture), responseLength,
                                                                       processedFadeStart, processedFadeEnd);
        }
    };

    // Each placement is independent, so the thread count cannot change the result.
    const auto threadCount = std::max (1u, std::min (4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;

    for (unsigned t = 0; t < threadCount; ++t)
        threads.emplace_back (worker);

    for (auto& t : threads)
        t.join();

    int positivePeaks = 0, negativePeaks = 0;

    for (const auto* set : { &raw, &processed })
        for (int row = 0; row < gridSize; ++row)
            for (int pos = 0; pos < gridSize; ++pos)
            {
                const auto& r = (*set)[(size_t) row][(size_t) pos];
                const auto problem = checkResponse (r);

                if (! problem.empty())
                {
                    std::fprintf (stderr, "%s response row %d position %d: %s\n",
                                  set == &raw ? "raw" : "processed", row, pos, problem.c_str());
                    return 1;
                }

                (*std::max_element (r.begin(), r.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) > 0
                     ? positivePeaks
                     : negativePeaks)++;
            }

    // ---- the default impulse file ----
    const CabinetModel wavModel (wavSampleRate, wavFftSize);
    MicPlacement capEdge;
    capEdge.position = CabinetModel::capEdgePosition();
    capEdge.distance = wavDistance;
    const auto wavCapture = applyVoicing (wavModel, wavModel.measure (capEdge));
    const auto wavResponse = alignAndNormalise (wavCapture, wavFrames, wavFadeStart, wavFrames);

    if (wavResponse.empty())
    {
        std::fprintf (stderr, "default impulse could not be aligned\n");
        return 1;
    }

    const std::vector<double> wavSamples (wavResponse.begin(), wavResponse.end());

    const bool written = writeFileAtomically (folder + "/processedImpulseData", encodeGrid (processed))
        && writeFileAtomically (folder + "/rawImpulseData", encodeGrid (raw))
        && writeFileAtomically (folder + "/Halvorn_Default_Cab.wav", encodeDefaultWav (wavSamples, onsetIndex));

    if (! written)
    {
        std::fprintf (stderr, "cannot write the cabinet resources into %s\n", folder.c_str());
        return 1;
    }

    std::printf ("cabinet responses: %d with peak +1, %d with peak -1\n", positivePeaks, negativePeaks);
    return 0;
}
