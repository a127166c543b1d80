/*
 * Serialises the cabinet product's embedded data into byte vectors and writes them to disk. A
 * local ByteWriter appends every field little-endian whatever the host's byte order. encodeGrid
 * and encodeDefaultWav each build one layout through it and return its bytes. writeFileAtomically
 * stores such a vector under its final name only after it has been written completely.
 */
#include "CabinetFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace cabinet_ir
{
namespace
{
constexpr int wavSampleRate = 48000;
constexpr int wavChannels = 1;
constexpr int wavBytesPerSample = 3;          // 24-bit integer PCM
constexpr std::int32_t fullScale24 = 8388607; // 2^23 - 1
constexpr std::uint16_t formatTagPcm = 1;

constexpr std::uint32_t junkBytes = 28;    // same size as an RF64 ds64 chunk
constexpr std::uint32_t cueBytes = 4 + 24; // count and one cue point
constexpr std::uint32_t cueId = 1;
constexpr const char cueLabel[] = "Impulse start"; // NUL included: 14 bytes
constexpr std::uint16_t bextVersion = 1;           // BWF v1: no loudness fields

// bext v1 body: description 256, originator 32, reference 32, date 10,
// time 8, time reference 8, version 2, UMID 64, reserved 190, then the coding
// history (here one NUL).
constexpr size_t bextDescriptionBytes = 256;
constexpr size_t bextOriginatorBytes = 32;
constexpr size_t bextReferenceBytes = 32;
constexpr size_t bextDateTimeBytes = 10 + 8;
constexpr size_t bextTimeReferenceBytes = 8;
constexpr size_t bextUmidBytes = 64;
constexpr size_t bextReservedBytes = 190;
constexpr size_t bextCodingHistoryBytes = 1;

// Every multi-byte write emits the least significant byte first; s24 keeps the low three bytes of
// the two's complement value, so -1 becomes FF FF FF.
class ByteWriter
{
public:
    void tag (const char* fourCc) { bytes.insert (bytes.end(), fourCc, fourCc + 4); }

    void u16 (std::uint16_t v)
    {
        for (int i = 0; i < 2; ++i)
            bytes.push_back ((char) (v >> (8 * i)));
    }

    void u32 (std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back ((char) (v >> (8 * i)));
    }

    void i32 (std::int32_t v) { u32 ((std::uint32_t) v); }

    // The float's bit pattern is copied into an integer and written through u32, so its bytes
    // follow the same little-endian order.
    void f32 (float v)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        u32 (bits);
    }

    void s24 (std::int32_t v)
    {
        for (int i = 0; i < 3; ++i)
            bytes.push_back ((char) (v >> (8 * i)));
    }

    void zeros (size_t n) { bytes.insert (bytes.end(), n, '\0'); }

    /** A fixed-size text field, NUL-padded. */
    void text (const char* s, size_t fieldBytes)
    {
        // Longer strings are cut to the field size with no terminator; a 7-character string in a
        // 32-byte field gives 7 bytes and 25 NULs.
        const auto n = std::min (std::strlen (s), fieldBytes);
        bytes.insert (bytes.end(), s, s + n);
        zeros (fieldBytes - n);
    }

    std::vector<char> bytes;
};
} // namespace

std::vector<char> encodeGrid (const std::vector<std::vector<Response>>& rows)
{
    ByteWriter out;
    out.i32 ((std::int32_t) rows.size());

    for (const auto& row : rows)
    {
        // The length is taken from the row's first response, so every row must hold at least one
        // response.
        out.i32 ((std::int32_t) row.front().size());
        out.i32 ((std::int32_t) row.size());

        for (const auto& response : row)
            for (auto v : response)
                out.f32 (v);
    }

    return out.bytes;
}

std::vector<char> encodeDefaultWav (const std::vector<double>& samples, int onsetFrame)
{
    // Chunk sizes: 3 bytes per sample, 4 + 14 = 18 for the label, 4 + 8 + 18 = 30 for the LIST,
    // and 256 + 32 + 32 + 18 + 8 + 2 + 64 + 190 + 1 = 603 for bext, where the 2 is the version
    // field.
    const auto dataBytes = (std::uint32_t) (samples.size() * wavBytesPerSample);
    const std::uint32_t labelBytes = 4 + (std::uint32_t) sizeof (cueLabel);
    const std::uint32_t listBytes = 4 + 8 + labelBytes;
    const auto bextBytes = (std::uint32_t) (bextDescriptionBytes + bextOriginatorBytes + bextReferenceBytes
                                            + bextDateTimeBytes + bextTimeReferenceBytes + 2 + bextUmidBytes
                                            + bextReservedBytes + bextCodingHistoryBytes);

    ByteWriter out;
    out.tag ("RIFF");
    out.u32 (0); // patched below
    out.tag ("WAVE");

    out.tag ("JUNK");
    out.u32 (junkBytes);
    out.zeros (junkBytes);

    out.tag ("fmt ");
    out.u32 (16);
    out.u16 (formatTagPcm);
    out.u16 (wavChannels);
    out.u32 (wavSampleRate);
    out.u32 (wavSampleRate * wavChannels * wavBytesPerSample);
    out.u16 (wavChannels * wavBytesPerSample);
    out.u16 (8 * wavBytesPerSample);

    out.tag ("data");
    out.u32 (dataBytes);

    for (auto v : samples)
        out.s24 ((std::int32_t) std::lround (v * fullScale24));

    // The pad byte counts toward the RIFF size but not toward the data chunk's stored size.
    if (dataBytes % 2 != 0)
        out.zeros (1); // RIFF chunks start on even offsets

    out.tag ("cue ");
    out.u32 (cueBytes);
    out.u32 (1); // one cue point
    out.u32 (cueId);
    out.u32 ((std::uint32_t) onsetFrame); // play-order position
    out.tag ("data");
    out.u32 (0);                          // chunk start
    out.u32 (0);                          // block start
    out.u32 ((std::uint32_t) onsetFrame); // sample offset

    out.tag ("LIST");
    out.u32 (listBytes);
    out.tag ("adtl");
    out.tag ("labl");
    out.u32 (labelBytes);
    out.u32 (cueId);
    out.bytes.insert (out.bytes.end(), cueLabel, cueLabel + sizeof (cueLabel));

    out.tag ("bext");
    out.u32 (bextBytes);
    out.text ("Halvorn Default IR: closed 4x12, 12-inch speaker, dynamic cardioid at the dust cap's edge on the grille",
              bextDescriptionBytes);
    out.text ("Halvorn", bextOriginatorBytes);
    out.text ("", bextReferenceBytes);
    out.zeros (bextDateTimeBytes); // no date: the file is the same whenever it is made
    out.zeros (bextTimeReferenceBytes);
    out.u16 (bextVersion);
    out.zeros (bextUmidBytes);
    out.zeros (bextReservedBytes);
    out.zeros (bextCodingHistoryBytes);

    // The RIFF size counts everything after its 8-byte header and is written back into bytes 4 to
    // 7 in little-endian order; bext's odd 603 bytes end the file without a pad.
    const auto riffBytes = (std::uint32_t) (out.bytes.size() - 8);

    for (int i = 0; i < 4; ++i)
        out.bytes[(size_t) (4 + i)] = (char) (riffBytes >> (8 * i));

    return out.bytes;
}

bool writeFileAtomically (const std::string& path, const std::vector<char>& bytes)
{
    // A failed write returns false and leaves the .partial file behind; the stream closes at the
    // end of its block before the rename, and a failed rename also returns false.
    const auto temporary = path + ".partial";

    {
        std::ofstream file (temporary, std::ios::binary | std::ios::trunc);
        file.write (bytes.data(), (std::streamsize) bytes.size());

        if (! file.good())
            return false;
    }

    return std::rename (temporary.c_str(), path.c_str()) == 0;
}

} // namespace cabinet_ir
