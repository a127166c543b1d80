#pragma once

#include <array>

/*  The cabinet's parameter IDs. Hosts key automation on these strings and
    presets and saved states store values under them, so they never change.
    Code names them only through this header: a misspelt name fails to compile,
    where a misspelt string would compile and leave a raw-value pointer null.
*/
namespace TamberParameterIds
{
/** The IDs of one cabinet slot, so slot code can pick them by index. */
struct Slot
{
    const char* impulse;
    const char* gain;
    const char* pan;
    const char* lpf;
    const char* hpf;
    const char* active;
    const char* phase;
    const char* raw;
    const char* micPosition;
    const char* micDistance;
};

/** slots[0] is slot 1, slots[1] slot 2. */
inline constexpr std::array<Slot, 2> slots { {
    { "cab1_impulse", "cab1_gain", "cab1_pan", "cab1_lpf", "cab1_hpf",
      "cab1_active", "cab1_phase", "cab1_raw", "mic1_position", "mic1_distance" },
    { "cab2_impulse", "cab2_gain", "cab2_pan", "cab2_lpf", "cab2_hpf",
      "cab2_active", "cab2_phase", "cab2_raw", "mic2_position", "mic2_distance" },
} };

// Declared, saved and automatable, but read by nothing.
inline constexpr const char* preGain = "preGain";
inline constexpr const char* postGain = "postGain";
inline constexpr const char* tightInput = "tightInput";
inline constexpr const char* gateOutput = "gateOutput";
inline constexpr const char* bypassPedals = "bypassPedals";
inline constexpr const char* bypassAmplifier = "bypassAmplifier";
inline constexpr const char* bypassCabinet = "bypassCabinet";
inline constexpr const char* bypassEffects = "bypassEffects";

/** The parameter, not the editor's tree property of the same name. */
inline constexpr const char* interfaceScale = "interface_scale";

/** Every ID, in the order the processor declares them. */
inline constexpr std::array<const char*, 29> all {
    preGain,
    postGain,
    tightInput,
    gateOutput,
    bypassPedals,
    bypassAmplifier,
    bypassCabinet,
    bypassEffects,
    slots[0].impulse,
    slots[1].impulse,
    slots[0].gain,
    slots[1].gain,
    slots[0].pan,
    slots[1].pan,
    slots[0].lpf,
    slots[0].hpf,
    slots[1].lpf,
    slots[1].hpf,
    slots[0].active,
    slots[1].active,
    slots[0].phase,
    slots[1].phase,
    slots[0].raw,
    slots[1].raw,
    slots[0].micDistance,
    slots[0].micPosition,
    slots[1].micDistance,
    slots[1].micPosition,
    interfaceScale,
};
} // namespace TamberParameterIds
