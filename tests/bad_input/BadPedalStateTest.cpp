// The pedal's saved state against texts that are damaged, hand-edited or made
// to break the reader: each is read safely or refused, and nothing that is not
// a finite number reaches a parameter, the circuit or the next saved state.
#include "BadStateSupport.h"

#include <pedal/PellamAudioProcessor.h>
#include <pedal/PellamParameterIds.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>

namespace
{
// Stored and restored, read by nothing: a marker that changes no sound.
const std::string marker = PellamParameterIds::postGain;
constexpr float markerBefore = -12.0f;
constexpr float markerInText = 6.0f;

constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

std::vector<BadState::TextCase> pedalCases()
{
    const auto inText = juce::String (markerInText).toStdString();
    auto cases = BadState::makeTextCases (marker, inText);

    // The gain restamps the circuit; the oversampling choice sizes the oversampler.
    const std::pair<const char*, const char*> nonFinite[] = {
        { PellamParameterIds::pellamGain, "nan" },
        { PellamParameterIds::pellamGain, "-inf" },
        { PellamParameterIds::oversampling, "nan" },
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

void restore (PellamAudioProcessor& p, const std::string& text)
{
    const auto block = BadState::stateBlock (text);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** A fresh, prepared processor with the marker set, the text restored, then a
    guitar-level signal through the pedal, and what came of it. */
std::map<std::string, std::string> restoreAndListen (const BadState::TextCase& c)
{
    PellamAudioProcessor processor;
    processor.prepareToPlay (hostRate, hostBlock);
    setValue (processor, marker, markerBefore);
    restore (processor, c.text);

    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    juce::Random noise (13);
    bool finite = true;
    double energy = 0.0;

    for (int block = 0; block < 4; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < hostBlock; ++n)
                buffer.setSample (channel, n, 0.2f * (noise.nextFloat() - 0.5f));

        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < hostBlock; ++n)
            {
                const auto v = buffer.getSample (channel, n);
                finite = finite && std::isfinite (v);
                energy += (double) v * v;
            }
    }

    std::map<std::string, std::string> found {
        { "tag", processor.parameters.state.getType().toString().toStdString() },
        { "marker", std::to_string (valueOf (processor, marker)) },
        { "parametersFinite", std::to_string (allParametersFinite (processor)) },
        { "outputFinite", std::to_string (finite) },
        { "outputAudible", std::to_string (energy > 0.0) },
        { "savedFinite", std::to_string (savedStateFinite (processor)) },
    };

    if (! c.defaultedParameter.empty())
        found["atDefault"] = std::to_string (valueOf (processor, c.defaultedParameter)
                                             == defaultOf (processor, c.defaultedParameter));

    return found;
}
} // namespace

//==============================================================================
/*  Child: "case <index>" restores that case into a fresh processor, plays and
    saves again. "restore <index>..." restores every named case into one
    processor and reports the marker (for memcheck, which makes anything more
    slow). */
int runChildCase (const std::vector<std::string>& arguments)
{
    const auto cases = pedalCases();

    if (arguments.size() == 2 && arguments[0] == "case")
    {
        for (const auto& [key, value] : restoreAndListen (cases.at (std::stoul (arguments[1]))))
            std::cout << key << "=" << value << "\n";

        return 0;
    }

    if (arguments.size() >= 2 && arguments[0] == "restore")
    {
        PellamAudioProcessor processor;
        setValue (processor, marker, markerBefore);

        for (size_t i = 1; i < arguments.size(); ++i)
            restore (processor, cases.at (std::stoul (arguments[i])).text);

        std::cout << "marker=" << valueOf (processor, marker) << "\n";

        // Ends here, before any clean-up at exit: the version check's thread
        // may still be setting up OpenSSL, whose exit handlers then race it,
        // which memcheck rightly reports but which is no part of this check.
        std::cout.flush();
        std::_Exit (0);
    }

    return 2;
}

//==============================================================================
TEST (BadPedalState, EveryStoredTextIsReadSafelyOrRefused)
{
    const auto cases = pedalCases();

    const auto checked = BadState::restoreEveryCase (cases, [&cases] (size_t i, BadState::Summary& summary) {
        const auto& c = cases[i];
        EXPECT_TRUE (juce::String (summary["tag"]).equalsIgnoreCase ("PARAMETERS")) << summary["tag"];
        EXPECT_EQ (summary["parametersFinite"], "1");
        EXPECT_EQ (summary["outputFinite"], "1");
        EXPECT_EQ (summary["outputAudible"], "1");
        EXPECT_EQ (summary["savedFinite"], "1");
        EXPECT_EQ (std::stof (summary["marker"]), c.isTaken ? markerInText : markerBefore);

        if (! c.defaultedParameter.empty())
        {
            EXPECT_EQ (summary["atDefault"], "1");
        }
    });

    if (auto summary = checked)
    {
        EXPECT_EQ (std::stof ((*summary)["marker"]), markerBefore);
    }
}

TEST (BadPedalState, FuzzedStatesKeepEveryParameterFinite)
{
    std::string stateText;

    {
        PellamAudioProcessor source;
        setValue (source, PellamParameterIds::pellamGain, 0.8f);
        setValue (source, PellamParameterIds::oversampling, 2.0f);
        juce::MemoryBlock block;
        source.getStateInformation (block);
        stateText.assign (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
    }

    PellamAudioProcessor target;
    std::mt19937 random (13);

    constexpr int rounds = 1500;

    for (int round = 0; round < rounds; ++round)
    {
        const auto state = BadState::mutate (stateText, random);
        const auto block = BadState::stateBlock (state);
        target.setStateInformation (block.getData(), (int) block.getSize());

        ASSERT_TRUE (allParametersFinite (target)) << "round " << round << ":\n"
                                                   << state;
        ASSERT_TRUE (target.parameters.state.getType().toString().equalsIgnoreCase ("PARAMETERS"))
            << "round " << round;
    }
}
