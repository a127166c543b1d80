// What the guard in front of JUCE's XML parser costs a state restore: the scan
// alone, beside the parse it protects and the guarded read of a whole block.
#include <kit/core/SavedState.h>

#include <benchmark/benchmark.h>

namespace
{
/** A block shaped like the cabinet's: a root with the folder and file paths,
    one element per parameter. */
juce::MemoryBlock cabinetLikeStateBlock()
{
    juce::XmlElement root ("PARAMETERS");
    const juce::String folder = "/home/player/Halvorn/Tamber Stack 88 - Core/IR Folder";
    root.setAttribute ("presetName", "Crunch 2 (live)");
    root.setAttribute ("version", "1.0.2");
    root.setAttribute ("cabinet1File", folder + "/Halvorn Default IR.wav");
    root.setAttribute ("cabinet2File", folder + "/Halvorn Default IR.wav");
    root.setAttribute ("cabinet1Folder", folder);
    root.setAttribute ("cabinet2Folder", folder);

    constexpr int parameters = 29;

    for (int i = 0; i < parameters; ++i)
    {
        auto* parameter = root.createNewChildElement ("PARAM");
        parameter->setAttribute ("id", "parameter_" + juce::String (i));
        parameter->setAttribute ("value", 0.0909999981522560 * i);
    }

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

constexpr int headerBytes = 8;
} // namespace

static void BM_ScanStateText (benchmark::State& state)
{
    const auto block = cabinetLikeStateBlock();
    const auto* text = static_cast<const char*> (block.getData()) + headerBytes;
    const auto length = block.getSize() - headerBytes - 1;

    for (auto _ : state)
        benchmark::DoNotOptimize (SavedState::isSafeXmlText (text, length));

    state.SetBytesProcessed ((int64_t) (state.iterations() * (int64_t) length));
}
BENCHMARK (BM_ScanStateText);

// Baseline: what a restore paid before the guard.
static void BM_ParseStateBlock (benchmark::State& state)
{
    const auto block = cabinetLikeStateBlock();

    for (auto _ : state)
        benchmark::DoNotOptimize (juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()));
}
BENCHMARK (BM_ParseStateBlock);

static void BM_ReadStateBlockGuarded (benchmark::State& state)
{
    const auto block = cabinetLikeStateBlock();

    for (auto _ : state)
        benchmark::DoNotOptimize (SavedState::readStateBlock (block.getData(), (int) block.getSize()));
}
BENCHMARK (BM_ReadStateBlockGuarded);
