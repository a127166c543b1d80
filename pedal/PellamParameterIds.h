#pragma once

#include <array>

/*  The pedal's parameter IDs. Hosts key automation on these strings and saved
    states store values under them, so they never change. Code names them only
    through this header: a misspelt name fails to compile, where a misspelt
    string would compile and leave a raw-value pointer null.
*/
namespace PellamParameterIds
{
inline constexpr const char* oversampling = "oversampling";
inline constexpr const char* pedalActive = "pedal_active";
inline constexpr const char* pellamGain = "pellam_gain";

// Declared, saved and automatable, but read by nothing.
inline constexpr const char* preGain = "preGain";
inline constexpr const char* postGain = "postGain";

/** The parameter, not the editor's tree property of the same name. */
inline constexpr const char* interfaceScale = "interface_scale";

/** Every ID, in the order the processor declares them. */
inline constexpr std::array<const char*, 6> all { oversampling, preGain, postGain, pedalActive, pellamGain, interfaceScale };
} // namespace PellamParameterIds
