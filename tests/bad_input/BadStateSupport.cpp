#include "BadStateSupport.h"

#include <kit/core/SavedState.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace BadState
{
namespace
{
std::string repeat (const std::string& piece, int times)
{
    std::string result;
    result.reserve (piece.size() * (size_t) times);

    for (int i = 0; i < times; ++i)
        result += piece;

    return result;
}

/** Elements inside the root, each in the one before, the innermost at the
    given level (the root being level 1). */
std::string chainReaching (int level)
{
    const auto wrappers = level - 2;
    return repeat ("<a>", wrappers) + "<a/>" + repeat ("</a>", wrappers);
}

/** The start tag of a tree's root with presetName "FromFile" and the marker parameter inside. */
std::string openRoot (const std::string& tag, const std::string& markerId, const std::string& markerValue)
{
    return "<" + tag + " presetName=\"FromFile\"><PARAM id=\"" + markerId + "\" value=\"" + markerValue + "\"/>";
}

constexpr int deepNesting = 30000;

// Per child: the processors and their threads need a few hundred MiB of
// address space; a runaway allocation stops here instead of taking the machine.
constexpr rlim_t childAddressSpace = rlim_t (2) << 30;
constexpr rlim_t childStack = rlim_t (8) << 20;
constexpr rlim_t childCpuSeconds = 60;
constexpr auto childWallClock = std::chrono::seconds (20);
constexpr auto memcheckWallClock = std::chrono::seconds (120);

// In a sanitizer build AddressSanitizer already checks every read the memcheck
// run is there for (and the two cannot share a process), so that run goes
// without valgrind there. Valgrind cannot run a ThreadSanitizer program either;
// the other trees make that check.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif
constexpr int memcheckErrorStatus = 99;
constexpr int couldNotStart = 127;

// The machine is shared: no more children at once than a build may use cores.
constexpr size_t maxConcurrentChildren = 4;
} // namespace

std::string treeText (const std::string& markerId, const std::string& markerValue, const std::string& insideRoot)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + openRoot ("PARAMETERS", markerId, markerValue)
        + insideRoot + "</PARAMETERS>";
}

std::vector<TextCase> makeTextCases (const std::string& markerId, const std::string& markerValue)
{
    const auto tree = [&] (const std::string& insideRoot) { return treeText (markerId, markerValue, insideRoot); };
    const auto withRoot = [&] (const std::string& tag) { return openRoot (tag, markerId, markerValue) + "</" + tag + ">"; };
    const auto unfinished = openRoot ("PARAMETERS", markerId, markerValue);

    return {
        // Controls: what works today keeps working.
        { "a well-formed tree", tree (""), true },
        { "the root tag in other letter case", withRoot ("parameters"), true },
        { "comments and processing instructions holding tags", tree ("<!-- <a><a> --><?note <a>?>"), true },
        { "elements as deep as allowed", tree (chainReaching (SavedState::maxElementNesting)), true },

        { "another root tag", withRoot ("SETTINGS"), false },
        { "one level deeper than allowed", tree (chainReaching (SavedState::maxElementNesting + 1)), false },

        // Each of these overflows the parser's stack.
        { "30,000 nested elements", tree (repeat ("<a>", deepNesting) + repeat ("</a>", deepNesting)), false },
        { "30,000 nested elements, end tags inside comments", tree (repeat ("<a><!--</a>-->", deepNesting)), false },
        { "30,000 nested elements, end tags inside attribute values", tree (repeat ("<a b=\"</a>\">", deepNesting)), false },
        { "an entity reference whose name is 30,000 start tags", tree ("&" + repeat ("<a>", deepNesting) + ";"), false },

        // The parser never finishes this one: after the instruction it goes
        // back to read the text from the instruction's '<', forever.
        { "a processing instruction followed by text", tree ("<?note?>text"), false },

        // Each of these makes the parser read past the end of its text.
        { "0xFF after the last tag, at the end of the text", unfinished + "\xff", false, {}, true },
        { "a multi-byte character cut off by the end of the text", unfinished + "<a b=\"\xe2\x82", false, {}, true },
        { "a hex character reference cut off by the end of the text", unfinished + "<a b=\"&#x", false, {}, true },

        // Not UTF-8 anywhere else either.
        { "a stray continuation byte in a value", tree ("<a b=\"\x80\"/>"), false },
        { "an overlong form of '<' in a value", tree ("<a b=\"\xc0\xbc\"/>"), false },

        // A document type's entities expand into text the scan cannot see, and
        // may name any file (this one never ends).
        { "a document type naming an outside file",
          "<?xml version=\"1.0\"?><!DOCTYPE PARAMETERS SYSTEM \"/dev/zero\">" + unfinished + "&outside;</PARAMETERS>",
          false },
    };
}

juce::MemoryBlock stateBlock (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size()); // little-endian
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string ChildResult::describe() const
{
    if (timedOut)
        return "still running when the watchdog stopped it";

    if (! exitedNormally)
        return std::string ("ended by signal ") + std::to_string (signal) + " (" + strsignal (signal) + ")";

    if (exitCode == memcheckErrorStatus)
        return "memcheck found an invalid or uninitialised read (its report is on standard error)";

    if (exitCode == couldNotStart)
        return "could not be started (valgrind, for the memcheck run, comes from scripts/common.sh)";

    return "exited with status " + std::to_string (exitCode);
}

namespace
{
struct RunningChild
{
    size_t index;
    pid_t pid;
    int output;
    std::chrono::steady_clock::time_point deadline;
    bool outputOpen = true;
};

std::string thisProgram()
{
    char path[4096];
    const auto n = readlink ("/proc/self/exe", path, sizeof (path) - 1);
    return n > 0 ? std::string (path, (size_t) n) : std::string();
}

bool start (const ChildRun& run, size_t index, RunningChild& child)
{
    std::vector<std::string> words;

    if (run.underMemcheck && ! underAddressSanitizer)
        // glibc's clean-up at exit trips over OpenSSL's (loaded for the version
        // check) under memcheck; it is no part of what is checked here.
        words = { "valgrind", "--quiet", "--error-exitcode=" + std::to_string (memcheckErrorStatus),
                  "--run-libc-freeres=no" };

    words.push_back (thisProgram());
    words.push_back ("--child");
    words.insert (words.end(), run.arguments.begin(), run.arguments.end());

    // Everything the child needs is made before fork: between fork and exec
    // only async-signal-safe calls are allowed.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    int output[2];

    if (pipe2 (output, O_CLOEXEC) != 0)
        return false;

    const auto pid = fork();

    if (pid == 0)
    {
        dup2 (output[1], STDOUT_FILENO);

        // Valgrind lays out an address space of its own.
        const rlimit addressSpace { childAddressSpace, childAddressSpace };
        const rlimit stack { childStack, childStack };
        const rlimit cpu { childCpuSeconds, childCpuSeconds };
        const rlimit noCore { 0, 0 };

        // AddressSanitizer reserves terabytes of shadow memory as the program
        // starts, so an address-space cap would stop it before the case runs;
        // there the time limits still hold and its allocator reports any
        // runaway request itself.
        if (! run.underMemcheck && ! underAddressSanitizer)
            setrlimit (RLIMIT_AS, &addressSpace);

        setrlimit (RLIMIT_STACK, &stack);
        setrlimit (RLIMIT_CPU, &cpu);
        setrlimit (RLIMIT_CORE, &noCore);

        execvp (argv[0], argv.data());
        _exit (couldNotStart);
    }

    close (output[1]);

    if (pid < 0)
    {
        close (output[0]);
        return false;
    }

    child = { index, pid, output[0],
              std::chrono::steady_clock::now() + (run.underMemcheck ? memcheckWallClock : childWallClock) };
    return true;
}

void finish (const RunningChild& child, int status, bool timedOut, ChildResult& result)
{
    close (child.output);
    result.timedOut = timedOut;

    if (! timedOut)
    {
        result.exitedNormally = WIFEXITED (status);
        result.exitCode = result.exitedNormally ? WEXITSTATUS (status) : -1;
        result.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    }
}
} // namespace

std::vector<ChildResult> runChildren (const std::vector<ChildRun>& runs)
{
    std::vector<ChildResult> results (runs.size());
    std::vector<RunningChild> running;
    size_t next = 0;

    while (next < runs.size() || ! running.empty())
    {
        for (; next < runs.size() && running.size() < maxConcurrentChildren; ++next)
        {
            RunningChild child {};

            if (start (runs[next], next, child))
                running.push_back (child);
        }

        std::vector<pollfd> readable;
        for (const auto& child : running)
            if (child.outputOpen)
                readable.push_back ({ child.output, POLLIN, 0 });

        if (readable.empty())
            usleep (5000);
        else
            poll (readable.data(), readable.size(), 20);

        for (auto& child : running)
        {
            if (! child.outputOpen)
                continue;

            const auto ready = std::find_if (readable.begin(), readable.end(),
                                             [&] (const pollfd& p) { return p.fd == child.output; });

            if (ready == readable.end() || ready->revents == 0)
                continue;

            char buffer[4096];
            const auto n = read (child.output, buffer, sizeof (buffer));

            if (n > 0)
                results[child.index].output.append (buffer, (size_t) n);
            else if (n == 0 || errno != EINTR)
                child.outputOpen = false;
        }

        for (auto it = running.begin(); it != running.end();)
        {
            int status = 0;

            if (! it->outputOpen && waitpid (it->pid, &status, WNOHANG) == it->pid)
            {
                finish (*it, status, false, results[it->index]);
                it = running.erase (it);
            }
            else if (std::chrono::steady_clock::now() > it->deadline)
            {
                kill (it->pid, SIGKILL);
                waitpid (it->pid, &status, 0);
                finish (*it, status, true, results[it->index]);
                it = running.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    return results;
}

Summary parseSummary (const std::string& output)
{
    std::map<std::string, std::string> summary;
    size_t start = 0;

    while (start < output.size())
    {
        auto end = output.find ('\n', start);
        if (end == std::string::npos)
            end = output.size();

        const auto line = output.substr (start, end - start);
        const auto equals = line.find ('=');

        if (equals != std::string::npos)
            summary[line.substr (0, equals)] = line.substr (equals + 1);

        start = end + 1;
    }

    return summary;
}

std::optional<Summary> restoreEveryCase (const std::vector<TextCase>& cases,
                                         const std::function<void (size_t, Summary&)>& checkCase)
{
    // The slow run under memcheck first, so the others run beside it.
    std::vector<ChildRun> runs { { { "restore" }, true } };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        runs.push_back ({ { "case", std::to_string (i) } });

        if (cases[i].readsPastTheEnd)
            runs.front().arguments.push_back (std::to_string (i));
    }

    const auto results = runChildren (runs);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        const auto& result = results[i + 1];

        if (! result.succeeded())
        {
            ADD_FAILURE() << result.describe();
            continue;
        }

        auto summary = parseSummary (result.output);
        checkCase (i, summary);
    }

    SCOPED_TRACE ("texts the parser reads past the end of, under memcheck");
    const auto& checked = results.front();

    if (! checked.succeeded())
    {
        ADD_FAILURE() << checked.describe();
        return std::nullopt;
    }

    return parseSummary (checked.output);
}

std::string mutate (const std::string& text, std::mt19937& random)
{
    // What troubles a reader: markup out of place, broken or cut-off UTF-8,
    // references, and numbers that are not finite.
    static const std::vector<std::string> tokens {
        "<",
        ">",
        "/>",
        "</",
        "\"",
        "'",
        "=",
        "&",
        "&#x",
        "&#",
        ";",
        "<!--",
        "-->",
        "<?",
        "?>",
        "<![CDATA[",
        "]]>",
        "<!DOCTYPE",
        "</PARAM>",
        "</PARAMETERS>",
        "<PARAM id=\"cab1_lpf\" value=\"nan\"/>",
        "<PARAM id=\"pellam_gain\" value=\"inf\"/>",
        "\xff",
        "\xc3",
        "\xe2\x82",
        "\x80",
        "\xed\xa0\x80",
        "\x1c",
        std::string (1, '\0'),
        repeat ("<a>", 40),
        "nan",
        "inf",
    };

    static const std::vector<std::string> numbers {
        "nan",
        "NaN",
        "-nan",
        "inf",
        "-inf",
        "INF",
        "Infinity",
        "1e999",
        "-1e999",
        "",
        "x",
        "0x7f",
        "1e-45",
        " nan",
    };

    auto result = text;
    const auto edits = 1 + random() % 3;

    for (unsigned edit = 0; edit < edits; ++edit)
    {
        const auto at = (size_t) (random() % (result.size() + 1));

        switch (random() % 5)
        {
            case 0:
                if (at < result.size())
                    result[at] = (char) (random() & 0xff);
                break;

            case 1:
                result.insert (at, tokens[random() % tokens.size()]);
                break;

            case 2:
                result.erase (at, 1 + random() % 16);
                break;

            case 3:
                result.insert (at, result.substr (at, 1 + random() % 32));
                break;

            default:
            {
                std::vector<size_t> values;
                for (auto p = result.find ("value=\""); p != std::string::npos; p = result.find ("value=\"", p + 1))
                    values.push_back (p + 7);

                if (values.empty())
                    break;

                const auto start = values[random() % values.size()];
                const auto end = result.find ('"', start);

                if (end != std::string::npos)
                    result.replace (start, end - start, numbers[random() % numbers.size()]);
                break;
            }
        }
    }

    return result;
}
} // namespace BadState
