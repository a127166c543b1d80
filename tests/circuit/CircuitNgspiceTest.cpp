// The simulator against a reference it shares no code with: ngspice runs the
// same circuits from generated netlists with a tight time step, its result is
// resampled onto our sample grid, and the two waveforms must agree.
//
// Both circuits are the same 1k / 100 nF low-pass driven by a 1 kHz sine at
// 96 kHz, once plain and once clamped by the triple-diode pair. On the linear
// circuit the trapezoidal rule's error at f/fs = 1/96 is a phase error of
// about (2 pi f T)^2 / 12 ~ 3.6e-4 rad, a few hundredths of a percent of the
// peak. Where the diodes switch on, the waveform bends within a few samples and
// the rule's second-order error grows to a few tenths of a percent (it falls
// about threefold at twice the rate, which is how it was told apart from a
// model mismatch); the clipper's tolerance allows 0.5 % of the peak.

#include "CircuitFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

constexpr double sampleRate = 96000.0;    // Hz
constexpr double toneFrequency = 1000.0;  // Hz
constexpr double duration = 5e-3;         // s simulated
constexpr double settleTime = 1e-3;       // s skipped before comparing
constexpr double referenceMaxStep = 2e-7; // s, ngspice's largest internal step
constexpr double twoPi = 6.283185307179586;

// SPICE's thermal voltage at its default 27 degC, from the constants ngspice uses.
constexpr double boltzmann = 1.38064852e-23;        // J/K
constexpr double electronCharge = 1.6021766208e-19; // C
constexpr double spiceTemperature = 300.15;         // K
constexpr double spiceThermalVoltage = boltzmann * spiceTemperature / electronCharge;

/** A temporary folder removed with its contents when the test ends. */
class ScratchFolder
{
public:
    ScratchFolder()
    {
        auto pattern = (fs::temp_directory_path() / "circuit-ngspice-XXXXXX").string();
        if (mkdtemp (pattern.data()) != nullptr)
            path = pattern;
    }

    ~ScratchFolder()
    {
        std::error_code ignored;
        if (! path.empty())
            fs::remove_all (path, ignored);
    }

    fs::path path;
};

bool isOnPath (const std::string& program)
{
    const char* searchPath = std::getenv ("PATH");
    std::stringstream folders (searchPath != nullptr ? searchPath : "");

    for (std::string folder; std::getline (folders, folder, ':');)
        if (! folder.empty() && access ((fs::path (folder) / program).c_str(), X_OK) == 0)
            return true;

    return false;
}

/** Runs ngspice in batch mode on netlist, its output going to log. Returns
    an empty string on success, else what went wrong. */
std::string runNgspice (const fs::path& netlist, const fs::path& log)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::string program = "ngspice", batch = "-b", file = netlist.string();
    char* argv[] = { program.data(), batch.data(), file.data(), nullptr };

    pid_t child = 0;
    const auto spawned = posix_spawnp (&child, "ngspice", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);

    if (spawned != 0)
        return std::string ("could not start ngspice: ") + std::strerror (spawned);

    int status = 0;
    while (waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return "lost the ngspice process";

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return "ngspice failed (status " + std::to_string (status) + ")";

    return {};
}

struct Waveform
{
    std::vector<double> time, value;
};

/** Reads wrdata's columns "time value", skipping its header line. */
Waveform readWrdata (const fs::path& file)
{
    Waveform w;
    std::ifstream in (file);
    for (std::string line; std::getline (in, line);)
    {
        std::istringstream fields (line);
        double t = 0.0, v = 0.0;
        if (fields >> t >> v)
        {
            w.time.push_back (t);
            w.value.push_back (v);
        }
    }
    return w;
}

std::string number (double value)
{
    std::ostringstream s;
    s << std::setprecision (17) << value;
    return s.str();
}

struct ReferenceCase
{
    std::string label;
    double resistance;  // ohm, source to node 2
    double capacitance; // F, node 2 to ground
    double amplitude;   // V, sine peak at node 1
    bool diodes;        // the triple-diode clamp across the capacitor
    int solverMode;
    double tolerance; // largest difference allowed, as a fraction of the reference's peak
};

void PrintTo (const ReferenceCase& c, std::ostream* os) { *os << c.label; }

/** The case as a SPICE deck that writes v(2) on our sample grid to result. */
std::string spiceDeck (const ReferenceCase& c, const fs::path& result)
{
    std::ostringstream deck;
    deck << c.label << "\n"
         << "V1 1 0 SIN(0 " << number (c.amplitude) << " " << number (toneFrequency) << ")\n"
         << "R1 1 2 " << number (c.resistance) << "\n"
         << "C1 2 0 " << number (c.capacitance) << "\n";

    if (c.diodes)
    {
        // Two junctions in series conduct for positive v(2): one diode with
        // twice the emission coefficient. One junction conducts the other way.
        const auto pairN = TripleDiodeNonlinearity::seriesPairVoltage / spiceThermalVoltage;
        const auto singleN = TripleDiodeNonlinearity::thermalVoltage / spiceThermalVoltage;
        deck << "DP 2 0 DPAIR\n"
             << "DS 0 2 DSINGLE\n"
             << ".model DPAIR D(IS=" << number (TripleDiodeNonlinearity::saturationCurrent) << " N=" << number (pairN) << ")\n"
             << ".model DSINGLE D(IS=" << number (TripleDiodeNonlinearity::saturationCurrent) << " N=" << number (singleN) << ")\n";
    }

    deck << ".options TEMP=27 TNOM=27 RELTOL=1e-6 ABSTOL=1e-15 VNTOL=1e-9\n"
         << ".tran " << number (1.0 / sampleRate) << " " << number (duration) << " 0 " << number (referenceMaxStep) << "\n"
         << ".control\n"
         << "run\n"
         << "linearize v(2)\n"
         << "set wr_singlescale\n"
         << "wrdata " << result.string() << " v(2)\n"
         << "quit\n"
         << ".endc\n"
         << ".end\n";
    return deck.str();
}

class NgspiceReference : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P (NgspiceReference, WaveformsAgreeAfterTheFirstMillisecond)
{
    const auto& c = GetParam();

    if (! isOnPath ("ngspice"))
        FAIL() << "ngspice was not found on PATH; install the Debian package 'ngspice' to run this comparison";

    ScratchFolder scratch;
    ASSERT_FALSE (scratch.path.empty()) << "could not create a temporary folder";

    const auto netlistFile = scratch.path / "circuit.cir";
    const auto resultFile = scratch.path / "result.txt";
    const auto logFile = scratch.path / "ngspice.log";
    std::ofstream (netlistFile) << spiceDeck (c, resultFile);

    const auto failure = runNgspice (netlistFile, logFile);
    if (! failure.empty())
    {
        std::ifstream log (logFile);
        FAIL() << failure << "\n"
               << std::string (std::istreambuf_iterator<char> (log), {});
    }

    const auto reference = readWrdata (resultFile);
    ASSERT_GE (reference.time.size(), static_cast<size_t> (duration * sampleRate)) << "ngspice wrote too few points";

    // Our circuit at the same values, from the same rest state.
    auto netlist = c.diodes ? fixtures::diodeClipper (c.resistance, c.capacitance) : fixtures::rcLowPass (c.resistance, c.capacitance);
    Circuit circuit (netlist, sampleRate, c.diodes ? NonlinearityCode::tripleDiode : NonlinearityCode::defaultModel, c.solverMode, false);

    std::vector<double> ours;
    const auto lastSample = static_cast<int> (std::lround (reference.time.back() * sampleRate));
    for (int n = 0; n <= lastSample; ++n)
    {
        circuit.processSample (c.amplitude * std::sin (twoPi * toneFrequency * n / sampleRate));
        ours.push_back (circuit.y (0, 0));
    }

    double peak = 0.0, lowest = 0.0, highest = 0.0, worst = 0.0, worstTime = 0.0;
    size_t compared = 0;
    for (size_t k = 0; k < reference.time.size(); ++k)
    {
        const auto t = reference.time[k];
        const auto n = std::lround (t * sampleRate);
        ASSERT_NEAR (t, n / sampleRate, 1e-3 / sampleRate) << "ngspice's grid is not ours";

        if (t < settleTime)
            continue;

        peak = std::max (peak, std::abs (reference.value[k]));
        lowest = std::min (lowest, reference.value[k]);
        highest = std::max (highest, reference.value[k]);
        const auto error = std::abs (ours[(size_t) n] - reference.value[k]);
        if (error > worst)
        {
            worst = error;
            worstTime = t;
        }
        ++compared;
    }

    ASSERT_GT (compared, 300u);
    ASSERT_GT (peak, 0.1) << "the reference is (nearly) silent";

    // The clamp is lopsided: one junction limits the negative half, two in
    // series the positive half, so both directions of the deck's diodes show.
    if (c.diodes)
    {
        ASSERT_LT (-lowest, 0.6 * highest) << "the reference is not clipped as the diodes should clip it";
    }
    EXPECT_LT (worst / peak, c.tolerance) << c.label << ": worst difference " << worst << " V at " << worstTime * 1e3
                                          << " ms against a peak of " << peak << " V";
    RecordProperty ("relative_error", number (worst / peak));
    std::cout << "[ngspice] " << c.label << ": worst difference " << worst / peak * 100.0 << " % of " << peak << " V peak\n";
}

INSTANTIATE_TEST_SUITE_P (
    Circuits, NgspiceReference,
    ::testing::Values (ReferenceCase { "rc_low_pass", 1000.0, 100e-9, 1.0, false, 0, 0.001 },
                       ReferenceCase { "diode_clipper_plain_newton", 1000.0, 100e-9, 2.0, true, 0, 0.005 },
                       ReferenceCase { "diode_clipper_damped_newton", 1000.0, 100e-9, 2.0, true, Circuit::dampedNewton, 0.005 }),
    [] (const auto& testInfo) { return testInfo.param.label; });
} // namespace
