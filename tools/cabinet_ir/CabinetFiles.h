#pragma once

#include <string>
#include <vector>

/*  The byte layouts the cabinet product embeds.

    Grid block (little-endian, no header, no padding): int32 row count; then per
    row int32 response length, int32 response count and the responses one after
    the other as float32.

    Default impulse file: RIFF WAVE, 48 kHz, mono, 24-bit integer PCM, with the
    chunks JUNK (28 bytes, room for an RF64 ds64), fmt, data (padded to even
    length), cue (one marker on the response's onset), LIST adtl (the marker's
    label) and bext (BWF version 1, no coding history). The last chunk keeps its
    odd length without a pad byte, so the file is exactly 4963 bytes.
*/
namespace cabinet_ir
{
using Response = std::vector<float>;

/** rows[r][p]: the response at distance row r and position p. Every response
    must have the same length. */
std::vector<char> encodeGrid (const std::vector<std::vector<Response>>& rows);

/** samples in [-1, 1], written as 24-bit PCM at 48 kHz; onsetFrame is marked
    with a cue point. */
std::vector<char> encodeDefaultWav (const std::vector<double>& samples, int onsetFrame);

/** Writes the whole file under a temporary name, then renames it into place,
    so a failed run never leaves a half-written resource behind. */
bool writeFileAtomically (const std::string& path, const std::vector<char>& bytes);

} // namespace cabinet_ir
