// Opening the pedal window, as a host does each time the user shows it, beside
// decoding its six pictures from scratch: the two 3000 x 2800 knob strips are
// most of the work, which is why the window takes them from JUCE's image cache.
#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <PedalData.h>
#include <pedal/PellamAudioProcessor.h>

namespace
{
// Components need JUCE's message manager on the benchmark's own thread.

void openAndCloseTheWindow (benchmark::State& state)
{
    ::setenv ("HALVORN_SERVICE_ROOT", "http://127.0.0.1:9", 1); // no network
    PellamAudioProcessor processor;

    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        benchmark::DoNotOptimize (editor.get());
        processor.editorBeingDeleted (editor.get());
    }
}

void decodeEveryPictureAfresh (benchmark::State& state)
{
    const struct
    {
        const char* data;
        int size;
    } pictures[] = {
        { PedalData::pellam_background_active_png, PedalData::pellam_background_active_pngSize },
        { PedalData::pellam_background_bypass_png, PedalData::pellam_background_bypass_pngSize },
        { PedalData::gain_active_jpg, PedalData::gain_active_jpgSize },
        { PedalData::gain_bypass_jpg, PedalData::gain_bypass_jpgSize },
        { PedalData::bypass_switch_active_png, PedalData::bypass_switch_active_pngSize },
        { PedalData::bypass_switch_bypassed_png, PedalData::bypass_switch_bypassed_pngSize },
    };

    for (auto _ : state)
        for (const auto& p : pictures)
            benchmark::DoNotOptimize (juce::ImageFileFormat::loadFrom (p.data, (size_t) p.size));
}
} // namespace

BENCHMARK (openAndCloseTheWindow)->Unit (benchmark::kMillisecond);
BENCHMARK (decodeEveryPictureAfresh)->Unit (benchmark::kMillisecond);
