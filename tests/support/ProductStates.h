#pragma once

#include <string>
#include <vector>

/*  Each product's state as its first releases saved it (cabinet 1.0.2, pedal
    1.0.0), before trees named their product: what hosts' sessions and preset
    folders hold today. Both roots are "PARAMETERS". Used by each product's
    state tests, both to load its own older state and to refuse the other's:
    the two products cannot be linked into one program, so the other's state
    comes from here.

    Marked values: the cabinet state has "cab1_gain" at -7.5 dB and the preset
    name "Crunch"; the pedal state has "pellam_gain" at 0.3 and x8.
*/
namespace ProductStates
{
inline const std::string cabinet102 =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<PARAMETERS presetName="Crunch" version="1.0.2")"
    R"( cabinet1File="/home/player/Halvorn/Tamber Stack 88 - Core/IR Folder/Halvorn Default IR.wav")"
    R"( cabinet2File="/home/player/Halvorn/Tamber Stack 88 - Core/IR Folder/Halvorn Default IR.wav")"
    R"( cabinet1Folder="/home/player/Halvorn/Tamber Stack 88 - Core/IR Folder")"
    R"( cabinet2Folder="/home/player/Halvorn/Tamber Stack 88 - Core/IR Folder" interface_scale="1">)"
    R"(<PARAM id="bypassAmplifier" value="0.0"/><PARAM id="bypassCabinet" value="0.0"/>)"
    R"(<PARAM id="bypassEffects" value="0.0"/><PARAM id="bypassPedals" value="0.0"/>)"
    R"(<PARAM id="cab1_active" value="1.0"/><PARAM id="cab1_gain" value="-7.5"/>)"
    R"(<PARAM id="cab1_hpf" value="20.0"/><PARAM id="cab1_impulse" value="0.0"/>)"
    R"(<PARAM id="cab1_lpf" value="20000.0"/><PARAM id="cab1_pan" value="0.0"/>)"
    R"(<PARAM id="cab1_phase" value="1.0"/><PARAM id="cab1_raw" value="1.0"/>)"
    R"(<PARAM id="cab2_active" value="1.0"/><PARAM id="cab2_gain" value="0.0"/>)"
    R"(<PARAM id="cab2_hpf" value="20.0"/><PARAM id="cab2_impulse" value="0.0"/>)"
    R"(<PARAM id="cab2_lpf" value="20000.0"/><PARAM id="cab2_pan" value="0.0"/>)"
    R"(<PARAM id="cab2_phase" value="1.0"/><PARAM id="cab2_raw" value="1.0"/>)"
    R"(<PARAM id="gateOutput" value="0.0"/><PARAM id="interface_scale" value="1.0"/>)"
    R"(<PARAM id="mic1_distance" value="1.0"/><PARAM id="mic1_position" value="0.09099999815225601"/>)"
    R"(<PARAM id="mic2_distance" value="1.0"/><PARAM id="mic2_position" value="0.4600000083446503"/>)"
    R"(<PARAM id="postGain" value="0.0"/><PARAM id="preGain" value="0.0"/>)"
    R"(<PARAM id="tightInput" value="0.0"/></PARAMETERS>)";

inline const std::string pedal100 =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<PARAMETERS version="1.0.0" interface_scale="1">)"
    R"(<PARAM id="interface_scale" value="1.0"/><PARAM id="oversampling" value="3.0"/>)"
    R"(<PARAM id="pedal_active" value="1.0"/><PARAM id="pellam_gain" value="0.300000011920929"/>)"
    R"(<PARAM id="postGain" value="0.0"/><PARAM id="preGain" value="0.0"/></PARAMETERS>)";

/** The text with a root property added right after the root's tag. */
inline std::string withRootProperty (const std::string& text, const std::string& name, const std::string& value)
{
    const std::string root = "<PARAMETERS";
    auto copy = text;
    copy.insert (copy.find (root) + root.size(), " " + name + "=\"" + value + "\"");
    return copy;
}

/** The text with one more parameter element, as a later version might add. */
inline std::string withParameter (const std::string& text, const std::string& id, const std::string& value)
{
    const std::string end = "</PARAMETERS>";
    auto copy = text;
    copy.insert (copy.rfind (end), "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>");
    return copy;
}
/** A state text and whether a product must take it. */
struct StateCase
{
    std::string what;
    std::string text;
    bool taken;
};

/** The product's own older state, marked and unmarked, a later version's with
    a parameter more, and the other product's state in every form, including
    one marked as this product's and an unmarked tree with a foreign parameter. */
struct ProductSide
{
    std::string name, state, id;
    std::string laterParameter; // one a later version might add
    std::string ownParameter;   // one it has
};

inline std::vector<StateCase> ownershipCases (const ProductSide& own, const ProductSide& other)
{
    return {
        { own.name + "'s state as its first release saved it", own.state, true },
        { "the same, marked as " + own.name + "'s", withRootProperty (own.state, "product", own.id), true },
        { "a later version's, with a parameter more", withParameter (withRootProperty (own.state, "product", own.id), own.laterParameter, "0.5"), true },
        { other.name + "'s state as its first release saved it", other.state, false },
        { other.name + "'s state, marked as " + other.name + "'s", withRootProperty (other.state, "product", other.id), false },
        { own.name + "'s parameters, marked as " + other.name + "'s", withRootProperty (own.state, "product", other.id), false },
        { "an unmarked tree with a parameter " + own.name + " never had", withParameter (own.state, other.ownParameter, "0.9"), false },
    };
}

} // namespace ProductStates
