// The grid work that runs inside the audio callback when a microphone moves
// (interpolate) or a slot switches data sets (loadFromMemory).
#include <engine/ImpulseResponseBank.h>
#include <CabinetData.h>

#include <benchmark/benchmark.h>

static void BM_Interpolate (benchmark::State& state)
{
    ImpulseResponseBank bank;
    bank.loadFromMemory (CabinetData::processedImpulseData);
    float position = 0.0f;
    for (auto _ : state)
    {
        position = position > 1.0f ? 0.0f : position + 0.013f;
        bank.interpolate (std::min (position, 1.0f), 0.37f);
        benchmark::DoNotOptimize (bank.output.data());
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_Interpolate);

static void BM_LoadFromMemory (benchmark::State& state)
{
    ImpulseResponseBank bank;
    bool raw = false;
    for (auto _ : state)
    {
        bank.loadFromMemory (raw ? CabinetData::rawImpulseData : CabinetData::processedImpulseData);
        raw = ! raw;
        benchmark::DoNotOptimize (bank.rows.data());
    }
}
BENCHMARK (BM_LoadFromMemory);
