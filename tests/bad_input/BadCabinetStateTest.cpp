// The cabinet's saved state and presets against texts that are damaged,
// hand-edited or made to break the reader: each is read safely or refused,
// and nothing that is not a finite number reaches a parameter, the sound or
// the next saved state.
#include "BadStateSupport.h"

#include <editor/ImpulseSelectView.h>
#include <kit/core/SavedState.h>
#include <engine/TamberAudioProcessor.h>
#include <engine/TamberConstants.h>
#include <engine/TamberParameterIds.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
const std::string marker = TamberParameterIds::slots[0].gain;
constexpr float markerBefore = -12.0f;
constexpr float markerInText = 6.0f;

constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

std::vector<BadState::TextCase> cabinetCases()
{
    const auto inText = juce::String (markerInText).toStdString();
    auto cases = BadState::makeTextCases (marker, inText);

    // The filter designs take the cut-off as it comes; the panner its position.
    const std::pair<const char*, const char*> nonFinite[] = {
        { TamberParameterIds::slots[0].lpf, "nan" },
        { TamberParameterIds::slots[0].hpf, "nan" },
        { TamberParameterIds::slots[1].lpf, "inf" },
        { TamberParameterIds::slots[1].hpf, "-inf" },
        { TamberParameterIds::slots[0].pan, "nan" },
    };

    for (const auto& [id, value] : nonFinite)
        cases.push_back ({ std::string (id) + " = " + value,
                           BadState::treeText (marker, inText, std::string ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>"),
                           true, id });

    return cases;
}

using BadState::allParametersFinite;
using BadState::defaultOf;
using BadState::savedStateFinite;
using BadState::setValue;
using BadState::valueOf;

void prepareAsAHost (TamberAudioProcessor& p)
{
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (juce::AudioChannelSet::stereo());
    buses.outputBuses.add (juce::AudioChannelSet::stereo());
    p.setBusesLayout (buses);
    p.setRateAndBufferSizeDetails (hostRate, hostBlock);
    p.prepareToPlay (hostRate, hostBlock);
}

struct Output
{
    bool finite = true;
    double energy = 0.0;
};

/** A block to pick up the parameters, a new preparation to install the
    responses that queued, then noise. */
Output listen (TamberAudioProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    buffer.clear();
    p.processBlock (buffer, midi);
    p.prepareToPlay (hostRate, hostBlock);

    Output output;
    juce::Random noise (13);

    for (int block = 0; block < 4; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < hostBlock; ++n)
                buffer.setSample (channel, n, noise.nextFloat() - 0.5f);

        p.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < hostBlock; ++n)
            {
                const auto v = buffer.getSample (channel, n);
                output.finite = output.finite && std::isfinite (v);
                output.energy += (double) v * v;
            }
    }

    return output;
}

/** Restores the text the way a host ("state") or the preset panel ("preset",
    under that name: children share the data folder) does. */
void restore (TamberAudioProcessor& p, const std::string& target, const std::string& text, const juce::String& presetName)
{
    if (target == "state")
    {
        const auto block = BadState::stateBlock (text);
        p.setStateInformation (block.getData(), (int) block.getSize());
    }
    else
    {
        dataFolder.getChildFile (presetName + "." + presetExtension).replaceWithData (text.data(), text.size());
        p.presetManager->loadPreset (presetName);
    }
}

juce::String presetNameFor (size_t caseIndex) { return "Case " + juce::String ((int) caseIndex); }

/** A fresh processor with the marker set and a name to keep, the text
    restored, then what came of it. */
std::map<std::string, std::string> restoreAndListen (const std::string& target, const BadState::TextCase& c,
                                                     const juce::String& presetName)
{
    TamberAudioProcessor processor;
    prepareAsAHost (processor);
    setValue (processor, marker, markerBefore);

    if (target == "state")
        processor.parameters.state.setProperty (presetNameProperty, "Unchanged", nullptr);
    else
        processor.presetManager->savePreset ("Before");

    restore (processor, target, c.text, presetName);
    const auto output = listen (processor);

    std::map<std::string, std::string> found {
        { "tag", processor.parameters.state.getType().toString().toStdString() },
        { "current", processor.presetManager->getCurrentPreset().toStdString() },
        { "marker", std::to_string (valueOf (processor, marker)) },
        { "parametersFinite", std::to_string (allParametersFinite (processor)) },
        { "outputFinite", std::to_string (output.finite) },
        { "outputAudible", std::to_string (output.energy > 0.0) },
        { "savedFinite", std::to_string (savedStateFinite (processor)) },
    };

    if (! c.defaultedParameter.empty())
        found["atDefault"] = std::to_string (valueOf (processor, c.defaultedParameter)
                                             == defaultOf (processor, c.defaultedParameter));

    return found;
}

const char* const targets[] = { "state", "preset" };

/** Files whose names are not valid UTF-8, each with the extension: "café"
    in Latin-1, as copied from an older system; "À°" in Latin-1, which reads
    as an overlong form of '0'; and a name with a three-byte overlong form of
    the zero character, where JUCE's string code stops counting the bytes it
    then copies. Returns their paths. */
std::vector<std::string> makeNonUtf8Files (const juce::File& folder, const std::string& extension)
{
    std::vector<std::string> paths;

    for (const auto* name : { "caf\xe9", "\xc0\xb0", "x\xe0\x80\x80, which ends the name for JUCE" })
    {
        paths.push_back (folder.getFullPathName().toStdString() + "/" + name + "." + extension);
        ::unlink (paths.back().c_str());
        const auto fd = ::open (paths.back().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);

        if (fd >= 0)
            ::close (fd);
    }

    return paths;
}

/** Lists the data folder's presets and a folder of impulse files, each with
    a Latin-1 file name beside the usable ones, and prints what each list
    held beside what it held before that file came. */
void listBesideNonUtf8Names()
{
    TamberAudioProcessor processor;
    processor.presetManager->savePreset ("Lead");

    const auto impulses = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("non-utf8-impulses");
    for (const auto& path : makeNonUtf8Files (impulses, "wav"))
        ::unlink (path.c_str());

    impulses.deleteRecursively();
    impulses.createDirectory();
    impulses.getChildFile ("ok.wav").replaceWithText ("listed, whatever it holds");

    ImpulseSelectView view;
    const auto rows = [&view] {
        juce::StringArray names;

        for (int row = 0; row < view.getNumRows(); ++row)
            names.add (view.getNameForRow (row));

        return names.joinIntoString ("|");
    };

    const auto presetsBefore = processor.presetManager->getAllPresets().joinIntoString ("|");
    view.loadFolder (impulses);
    const auto impulsesBefore = rows();

    auto nonUtf8 = makeNonUtf8Files (dataFolder, "preset");
    const auto nonUtf8Impulses = makeNonUtf8Files (impulses, "wav");
    nonUtf8.insert (nonUtf8.end(), nonUtf8Impulses.begin(), nonUtf8Impulses.end());

    const auto presetsAfter = processor.presetManager->getAllPresets().joinIntoString ("|");
    view.loadFolder (impulses);
    const auto impulsesAfter = rows();

    for (const auto& path : nonUtf8)
        ::unlink (path.c_str());

    std::cout << "presetsBefore=" << presetsBefore << "\n"
              << "presetsAfter=" << presetsAfter << "\n"
              << "impulsesBefore=" << impulsesBefore << "\n"
              << "impulsesAfter=" << impulsesAfter << "\n";
}
} // namespace

//==============================================================================
/*  Child: "list" lists folders that hold a file name that is not UTF-8 (see
    listBesideNonUtf8Names). "case <index>" restores that case as a state and as a preset, each
    into a fresh processor, listens and saves again. "restore <index>..."
    restores every named case both ways into one processor and reports the
    marker (for memcheck, which makes anything more slow). */
int runChildCase (const std::vector<std::string>& arguments)
{
    const auto cases = cabinetCases();

    if (arguments.size() == 2 && arguments[0] == "case")
    {
        const auto index = std::stoul (arguments[1]);

        for (const std::string target : targets)
            for (const auto& [key, value] : restoreAndListen (target, cases.at (index), presetNameFor (index)))
                std::cout << target << "." << key << "=" << value << "\n";

        return 0;
    }

    if (arguments.size() == 1 && arguments[0] == "list")
    {
        listBesideNonUtf8Names();
        std::cout.flush();
        std::_Exit (0); // as below
    }

    if (arguments.size() >= 2 && arguments[0] == "restore")
    {
        TamberAudioProcessor processor;
        setValue (processor, marker, markerBefore);
        processor.presetManager->savePreset ("Before");

        for (size_t i = 1; i < arguments.size(); ++i)
            for (const std::string target : targets)
                restore (processor, target, cases.at (std::stoul (arguments[i])).text, "Checked");

        std::cout << "marker=" << valueOf (processor, marker) << "\n"
                  << "current=" << processor.presetManager->getCurrentPreset() << "\n";

        // Ends here, before any clean-up at exit: the version check's thread
        // may still be setting up OpenSSL, whose exit handlers then race it,
        // which memcheck rightly reports but which is no part of this check.
        std::cout.flush();
        std::_Exit (0);
    }

    return 2;
}

//==============================================================================
TEST (BadCabinetState, EveryStoredTextIsReadSafelyOrRefused)
{
    const auto cases = cabinetCases();

    const auto checked = BadState::restoreEveryCase (cases, [&cases] (size_t i, BadState::Summary& summary) {
        const auto& c = cases[i];

        for (const std::string target : targets)
        {
            SCOPED_TRACE ("as a " + target);
            const auto found = [&] (const char* key) { return summary[target + "." + key]; };
            const bool isState = target == "state";

            // The tree keeps its type, or the next session would refuse it.
            EXPECT_TRUE (juce::String (found ("tag")).equalsIgnoreCase ("PARAMETERS")) << found ("tag");
            EXPECT_EQ (found ("parametersFinite"), "1");
            EXPECT_EQ (found ("outputFinite"), "1");
            EXPECT_EQ (found ("outputAudible"), "1");
            EXPECT_EQ (found ("savedFinite"), "1");

            if (c.isTaken)
            {
                EXPECT_EQ (found ("current"), isState ? "FromFile" : presetNameFor (i).toStdString());
                EXPECT_EQ (std::stof (found ("marker")), markerInText);
            }
            else
            {
                EXPECT_EQ (found ("current"), isState ? "Unchanged" : "Before");
                EXPECT_EQ (std::stof (found ("marker")), markerBefore);
            }

            if (! c.defaultedParameter.empty())
            {
                EXPECT_EQ (found ("atDefault"), "1");
            }
        }
    });

    if (auto summary = checked)
    {
        EXPECT_EQ (std::stof ((*summary)["marker"]), markerBefore);
        EXPECT_EQ ((*summary)["current"], "Before");
    }
}

TEST (BadCabinetState, FileNamesThatAreNotUtf8AreLeftOutOfEveryList)
{
    // Once as it runs, once under memcheck, which sees any write or read
    // outside the memory a listing owns.
    const auto results = BadState::runChildren ({ { { "list" } }, { { "list" }, true } });

    for (const auto& result : results)
    {
        ASSERT_TRUE (result.succeeded()) << result.describe();
        auto summary = BadState::parseSummary (result.output);

        EXPECT_TRUE (juce::StringArray::fromTokens (summary["presetsBefore"], "|", {}).contains ("Lead"));
        EXPECT_EQ (summary["presetsAfter"], summary["presetsBefore"]);
        EXPECT_EQ (summary["impulsesBefore"], "ok.wav");
        EXPECT_EQ (summary["impulsesAfter"], "ok.wav");
    }
}

TEST (BadCabinetState, FuzzedStatesAndPresetsKeepEveryParameterFinite)
{
    std::string stateText, presetText;

    {
        TamberAudioProcessor source;
        setValue (source, TamberParameterIds::slots[0].lpf, 8000.0f);
        setValue (source, TamberParameterIds::slots[1].hpf, 120.0f);
        setValue (source, TamberParameterIds::slots[0].micDistance, 0.3f);
        setValue (source, TamberParameterIds::slots[1].impulse, 1.0f);
        source.presetManager->savePreset ("Source");

        juce::MemoryBlock block;
        source.getStateInformation (block);
        stateText.assign (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
        presetText = dataFolder.getChildFile ("Source." + presetExtension).loadFileAsString().toStdString();
    }

    TamberAudioProcessor target;
    std::mt19937 random (13);
    const auto presetFile = dataFolder.getChildFile ("Fuzz." + presetExtension);

    constexpr int rounds = 1200;

    for (int round = 0; round < rounds; ++round)
    {
        const auto state = BadState::mutate (stateText, random);
        const auto block = BadState::stateBlock (state);
        target.setStateInformation (block.getData(), (int) block.getSize());
        ASSERT_TRUE (allParametersFinite (target)) << "state, round " << round << ":\n"
                                                   << state;

        const auto preset = BadState::mutate (presetText, random);
        ASSERT_TRUE (presetFile.replaceWithData (preset.data(), preset.size()));
        target.presetManager->loadPreset ("Fuzz");
        ASSERT_TRUE (allParametersFinite (target)) << "preset, round " << round << ":\n"
                                                   << preset;

        ASSERT_TRUE (target.parameters.state.getType().toString().equalsIgnoreCase ("PARAMETERS"))
            << "round " << round;
    }
}

TEST (BadCabinetState, TheScanReadsATextAsTheParserDoes)
{
    const auto times = [] (const std::string& piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += piece;
        return s;
    };

    std::string savedState, savedPreset;

    {
        TamberAudioProcessor source;
        source.parameters.state.setProperty (presetNameProperty, juce::String::fromUTF8 ("K\xc3\xb6ln & <Friends>"), nullptr);
        source.presetManager->savePreset ("Scan");
        savedPreset = dataFolder.getChildFile ("Scan." + presetExtension).loadFileAsString().toStdString();

        juce::MemoryBlock block;
        source.getStateInformation (block);
        savedState.assign (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
    }

    constexpr int deep = 1000;

    const struct
    {
        const char* what;
        std::string text;
        bool isSafe;
    } cases[] = {
        { "a saved state", savedState, true },
        { "a saved preset", savedPreset, true },
        // Whatever JUCE's parser reads today keeps working.
        { "end tags that name another element", "<a><b></a></b>", true },
        { "single quotes, a gap before the name, comments and instructions between attributes",
          "< a b='1' <!-- \" --> c=\"2\" <?p >?>/>", true },
        { "references of every kind", "<a b=\"&amp;&LT;&#60;&#x3C;&unknown;\">&lt;c&gt;&#62;&other;</a>", true },
        { "characters beyond ASCII in values and text", "<a b=\"\xe2\x82\xac \xf0\x9f\x8e\xb8\">\xc3\xa9</a>", true },
        // The parser ends an element at a value without quotes and reads the
        // rest as its parent's text: nothing nests.
        { "unquoted values", "<r>" + times ("<a b=c>", deep) + "</r>", true },
        { "markup after a zero byte, which the parser never sees", std::string ("<a/>") + '\0' + times ("<b>", deep), true },

        // Elements the parser nests, with their end tags where it does not read them.
        { "end tags inside CDATA", "<r>" + times ("<a><![CDATA[</a>]]>", deep), false },
        { "end tags inside processing instructions", "<r>" + times ("<a><?p </a>?>", deep), false },
        { "quotes inside comments inside tags", "<r>" + times ("<a <!-- \" -->>", deep), false },

        // Whether the parser reads these as names or white space depends on the locale.
        { "a name going on in a letter beyond ASCII", "<r><a\xc3\xa9/></r>", false },
        { "an information separator inside a tag", "<r><a\x1c b=\"1\"/></r>", false },

        // The parser reads such an entity's name as elements, however shallow.
        { "an entity whose name is a start tag", "<r>&<a>;</r>", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SavedState::isSafeXmlText (c.text.data(), c.text.size()), c.isSafe) << c.what;
}
