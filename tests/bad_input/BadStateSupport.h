#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>

#include <cmath>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

/*  Shared by the bad-state programs of both products: the stored texts they
    are tried with, a way to run each case in a child process of its own (so a
    crash, a hang or a runaway allocation fails that case, not the program),
    and a mutator for the seeded fuzz tests.

    Each program has its own main (BadStateMain.cpp): started as
    "program --child <arguments>" it runs what the arguments name through
    runChildCase, which the program defines, and prints what it found as
    key=value lines.
*/
namespace BadState
{
/** A stored text and what a restore must make of it. */
struct TextCase
{
    std::string name;
    std::string text;

    /** True: the text's tree replaces the state. False: nothing changes. */
    bool isTaken = false;

    /** A parameter the text holds a non-finite value for, which must come out
        at its default; empty for none. */
    std::string defaultedParameter = {};

    /** The parser reads past the end of this text without crashing: only a
        memory checker sees it, so the case is also restored under valgrind. */
    bool readsPastTheEnd = false;
};

/** A tree as a product stores it: root "PARAMETERS" with presetName
    "FromFile", the marker parameter at its value, then insideRoot. */
std::string treeText (const std::string& markerId, const std::string& markerValue,
                      const std::string& insideRoot = {});

/** The texts that break (or used to break) the reader, and controls that
    must still be read. Every text but the refused ones sets the marker. */
std::vector<TextCase> makeTextCases (const std::string& markerId, const std::string& markerValue);

/** A state block as juce::AudioProcessor::copyXmlToBinary writes it: "VC2!",
    the text's length (little-endian), the text, a zero byte. */
juce::MemoryBlock stateBlock (const std::string& text);

/** One run of "this program --child <arguments>". */
struct ChildRun
{
    std::vector<std::string> arguments;

    /** Under valgrind's memcheck, which turns any invalid or uninitialised
        read into a failed run. */
    bool underMemcheck = false;
};

/** How a child ended and what it printed. */
struct ChildResult
{
    bool exitedNormally = false;
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
    std::string output;

    bool succeeded() const { return exitedNormally && exitCode == 0; }
    std::string describe() const;
};

/** Runs the children, a few at a time, each with an address-space limit, an
    8 MiB main-thread stack (a common default; host threads often have less),
    a CPU-time limit and a wall-clock watchdog. Results in the order given. */
std::vector<ChildResult> runChildren (const std::vector<ChildRun>& runs);

/** The key=value lines a child printed. */
using Summary = std::map<std::string, std::string>;
Summary parseSummary (const std::string& output);

/** Restores every case in a child of its own ("--child case <i>") and, in one
    more child under memcheck that starts first, the cases that read past the
    end of their text ("--child restore <i>..."). Each case's summary goes to
    checkCase with the case's index, traced with its name; a case whose child
    failed is a failure instead. Returns the memcheck run's summary, or nothing
    (and a failure) when that run failed. */
std::optional<Summary> restoreEveryCase (const std::vector<TextCase>& cases,
                                         const std::function<void (size_t, Summary&)>& checkCase);

/** One to three random edits: bytes changed, removed or repeated, tokens that
    trouble a reader inserted, or a random attribute value replaced by a
    non-finite or malformed number. */
std::string mutate (const std::string& text, std::mt19937& random);
/*  Parameter helpers for either processor: both keep their tree in
    `parameters`. */
template <typename Processor>
void setValue (Processor& p, const juce::String& id, float plainValue)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

template <typename Processor>
float valueOf (Processor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

template <typename Processor>
float defaultOf (Processor& p, const juce::String& id)
{
    auto* parameter = p.parameters.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

template <typename Processor>
bool allParametersFinite (Processor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (! std::isfinite (parameter->getValue())
            || (ranged != nullptr && ! std::isfinite (valueOf (p, ranged->getParameterID()))))
            return false;
    }

    return true;
}

/** Every "value" the next saved state would hold is a finite number. */
template <typename Processor>
bool savedStateFinite (Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

    if (xml == nullptr)
        return false;

    for (auto* child : xml->getChildIterator())
        if (child->hasAttribute ("value") && ! std::isfinite (child->getDoubleAttribute ("value")))
            return false;

    return true;
}

} // namespace BadState

/** Defined by each program: runs the case its arguments name, prints key=value
    lines on standard output, and returns the exit status. */
int runChildCase (const std::vector<std::string>& arguments);
