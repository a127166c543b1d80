// The embedded current tables of the pedal's transistor: their formats, and
// what they must say about the device (checked against currents measured on
// the pedal, not against the generator's own formulas).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "PedalData.h"
#include <pedal/model/Pellam.h>

namespace
{
using Table = std::vector<std::vector<double>>;

constexpr int gridPoints = 301;
constexpr int axisBytes = 1208;
constexpr int tableBytes = 362412;

struct Tables
{
    std::vector<double> xs, ys;
    Table lowPort0, lowPort1, highPort0, highPort1;

    Tables()
    {
        Pellam::loadAxis (PedalData::pellam_xs_lut, xs);
        Pellam::loadAxis (PedalData::pellam_ys_lut, ys);
        Pellam::loadTable (PedalData::pellam_low_igs_lut, lowPort0);
        Pellam::loadTable (PedalData::pellam_low_ips_lut, lowPort1);
        Pellam::loadTable (PedalData::pellam_high_igs_lut, highPort0);
        Pellam::loadTable (PedalData::pellam_high_ips_lut, highPort1);
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

struct NamedTable
{
    const char* name;
    const Table* table;
};

std::vector<NamedTable> allTables()
{
    const auto& t = tables();
    return { { "lowPort0", &t.lowPort0 }, { "lowPort1", &t.lowPort1 }, { "highPort0", &t.highPort0 }, { "highPort1", &t.highPort1 } };
}
} // namespace

TEST (PellamTables, BlobsHaveTheFixedSizesAndShapes)
{
    EXPECT_EQ (PedalData::pellam_xs_lutSize, axisBytes);
    EXPECT_EQ (PedalData::pellam_ys_lutSize, axisBytes);
    for (auto size : { PedalData::pellam_low_igs_lutSize, PedalData::pellam_low_ips_lutSize,
                       PedalData::pellam_high_igs_lutSize, PedalData::pellam_high_ips_lutSize })
        EXPECT_EQ (size, tableBytes);

    const auto& t = tables();
    ASSERT_EQ ((int) t.xs.size(), gridPoints);
    ASSERT_EQ ((int) t.ys.size(), gridPoints);

    for (const auto& named : allTables())
    {
        ASSERT_EQ ((int) named.table->size(), gridPoints) << named.name;
        for (const auto& row : *named.table)
            ASSERT_EQ ((int) row.size(), gridPoints) << named.name;
    }
}

TEST (PellamTables, AxesRunFromZeroToThirtyVoltsInTenthsOfAVolt)
{
    const auto& t = tables();
    EXPECT_EQ (t.xs, t.ys);

    // Each point is the float32 nearest to k / 10, so the error is below half a float ulp.
    for (int k = 0; k < gridPoints; ++k)
        EXPECT_NEAR (t.xs[(size_t) k], k / 10.0, 1e-6) << "point " << k;

    EXPECT_EQ (t.xs.front(), 0.0);
    EXPECT_EQ (t.xs.back(), 30.0);
    EXPECT_NEAR (t.xs[1] - 0.1, 1.49e-9, 0.01e-9);
}

TEST (PellamTables, RowZeroMatchesTheMeasuredCurrentsWithinHalfAPercent)
{
    // Currents at p0 = 0 V and p1 = 0.5, 1, 2, 5, 10, 20 and 30 V.
    const int columns[] = { 5, 10, 20, 50, 100, 200, 300 };
    const struct
    {
        const char* name;
        const Table& table;
        double expected[7];
    } cases[] = {
        { "lowPort0", tables().lowPort0, { 9.126e-9, 1.787e-7, 5.662e-7, 1.752e-6, 3.740e-6, 7.724e-6, 1.171e-5 } },
        { "lowPort1", tables().lowPort1, { -1.834e-6, -3.591e-5, -1.138e-4, -3.522e-4, -7.518e-4, -1.553e-3, -2.354e-3 } },
        { "highPort0", tables().highPort0, { 1.750e-8, 1.098e-6, 3.745e-6, 1.186e-5, 2.547e-5, 5.274e-5, 8.003e-5 } },
        { "highPort1", tables().highPort1, { -3.518e-6, -2.206e-4, -7.527e-4, -2.384e-3, -5.119e-3, -1.060e-2, -1.609e-2 } },
    };

    double worst = 0.0;
    for (const auto& c : cases)
        for (int k = 0; k < 7; ++k)
        {
            const auto actual = c.table[0][(size_t) columns[k]];
            const auto relative = actual / c.expected[k] - 1.0;
            worst = std::fmax (worst, std::fabs (relative));
            EXPECT_LT (std::fabs (relative), 0.005) << c.name << " at column " << columns[k] << ": " << actual;
        }

    RecordProperty ("worst_relative_error", std::to_string (worst));
}

TEST (PellamTables, CurrentsDependOnlyOnTheBaseEmitterDifference)
{
    // Along every diagonal (fixed c - r) the value matches the diagonal's
    // entry on row 0 or column 0. The floor covers the currents of a few
    // 1e-23 A right at c = r, where the float grid's own rounding decides.
    constexpr double relativeTolerance = 5e-4;
    constexpr double absoluteFloorAmps = 1e-20;

    for (const auto& named : allTables())
    {
        const auto& t = *named.table;
        int failures = 0;

        for (int r = 0; r < gridPoints; ++r)
            for (int c = 0; c < gridPoints; ++c)
            {
                const auto offset = c - r;
                const auto reference = offset >= 0 ? t[0][(size_t) offset] : t[(size_t) -offset][0];
                const auto actual = t[(size_t) r][(size_t) c];

                if (std::fabs (actual - reference) > relativeTolerance * std::fabs (reference) + absoluteFloorAmps)
                    if (++failures <= 5)
                        ADD_FAILURE() << named.name << "[" << r << "][" << c << "] = " << actual << ", diagonal has " << reference;
            }

        EXPECT_EQ (failures, 0) << named.name;
    }
}

TEST (PellamTables, JunctionIsOffBelowTheDiagonalAndAnNpnAboveIt)
{
    constexpr double offCurrentAmps = 1.2e-14;
    constexpr double conductingAmps = 1e-12;
    // Emitter current over base current is -(beta + 1) = -201. The tables hold
    // float32, so the ratio of two stored values may land a couple of float
    // roundings (2^-23 each) outside the measured band.
    constexpr double ratioSlack = 201.0 * 3.0 / (1 << 23);

    const auto& t = tables();
    const struct
    {
        const char* name;
        const Table& port0;
        const Table& port1;
    } sets[] = {
        { "low", t.lowPort0, t.lowPort1 },
        { "high", t.highPort0, t.highPort1 },
    };

    for (const auto& s : sets)
    {
        int failures = 0;
        auto fail = [&] (int r, int c, const char* what) {
            if (++failures <= 5)
                ADD_FAILURE() << s.name << " set [" << r << "][" << c << "]: " << what << " (port 0 "
                              << s.port0[(size_t) r][(size_t) c] << ", port 1 " << s.port1[(size_t) r][(size_t) c] << ")";
        };

        for (int r = 0; r < gridPoints; ++r)
            for (int c = 0; c < gridPoints; ++c)
            {
                const auto i0 = s.port0[(size_t) r][(size_t) c];
                const auto i1 = s.port1[(size_t) r][(size_t) c];

                if (c <= r)
                {
                    if (! (std::fabs (i0) <= offCurrentAmps && std::fabs (i1) <= offCurrentAmps))
                        fail (r, c, "current flows with the junction reverse biased");
                    continue;
                }

                if (! (i0 > 0.0 && i1 < 0.0))
                    fail (r, c, "base current must be positive and emitter current negative");

                if (i0 > conductingAmps)
                {
                    const auto ratio = i1 / i0;
                    if (! (ratio >= -201.1 - ratioSlack && ratio <= -201.0 + ratioSlack))
                        fail (r, c, "emitter current is not -201 times the base current");
                }
            }

        EXPECT_EQ (failures, 0) << s.name << " set";
    }
}

TEST (PellamTables, LoadersStopAtTheBlobSizeAndReadZerosBeyondIt)
{
    // An axis blob claiming 400 points holds only 301; the rest must read as
    // 0.0 rather than whatever follows the blob in memory.
    std::vector<char> blob (axisBytes + 64, (char) 0x7f);
    const std::uint32_t claimed = 400;
    const unsigned char header[4] = { (unsigned char) (claimed & 0xff), (unsigned char) (claimed >> 8), 0, 0 };
    std::memcpy (blob.data(), header, sizeof (header));
    const float value = 2.5f;
    for (int k = 0; k < gridPoints; ++k)
        std::memcpy (blob.data() + 4 + 4 * k, &value, sizeof (value));

    std::vector<double> axis { -1.0 };
    Pellam::loadAxis (blob.data(), axis);

    ASSERT_EQ (axis.size(), 1u + claimed); // appends after what was there
    EXPECT_EQ (axis[0], -1.0);
    EXPECT_EQ (axis[1], 2.5);
    EXPECT_EQ (axis[(size_t) gridPoints], 2.5);
    for (size_t k = gridPoints + 1; k < axis.size(); ++k)
        ASSERT_EQ (axis[k], 0.0) << "point " << k;
}
