// What hosts, presets and the editor see of the processor without listening to
// it: the parameters, the tree's properties and the state block.
#include <engine/TamberAudioProcessor.h>
#include <engine/TamberConstants.h>
#include <engine/TamberParameterIds.h>

#include <gtest/gtest.h>

#include "../support/ProductStates.h"

#include <cstring>

namespace
{
// One expected parameter: its ID, display name, range ends and default, all in plain units.
struct ParameterRow
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue;
};

// Hosts key automation and sessions on these IDs and their order. They are
// spelt out here, not taken from the ID header, so that a misspelt header fails.
const ParameterRow parameterTable[] = {
    { "preGain", "Input Gain", -48.0f, 48.0f, 0.0f },
    { "postGain", "Output Gain", -48.0f, 48.0f, 0.0f },
    { "tightInput", "Activate Tight", 0.0f, 1.0f, 0.0f },
    { "gateOutput", "Activate Gate", 0.0f, 1.0f, 0.0f },
    { "bypassPedals", "Pedals Bypass", 0.0f, 1.0f, 0.0f },
    { "bypassAmplifier", "Amplifier Bypass", 0.0f, 1.0f, 0.0f },
    { "bypassCabinet", "Cabinet Bypass", 0.0f, 1.0f, 0.0f },
    { "bypassEffects", "Effects Bypass", 0.0f, 1.0f, 0.0f },
    { "cab1_impulse", "Cabinet 1 Impulse", 0.0f, 1.0f, 0.0f },
    { "cab2_impulse", "Cabinet 2 Impulse", 0.0f, 1.0f, 0.0f },
    { "cab1_gain", "Cabinet 1 Gain", -48.0f, 12.0f, 0.0f },
    { "cab2_gain", "Cabinet 2 Gain", -48.0f, 12.0f, 0.0f },
    { "cab1_pan", "Cabinet 1 Pan", -1.0f, 1.0f, 0.0f },
    { "cab2_pan", "Cabinet 2 Pan", -1.0f, 1.0f, 0.0f },
    { "cab1_lpf", "Cabinet 1 LPF", 10.0f, 20000.0f, 20000.0f },
    { "cab1_hpf", "Cabinet 1 HPF", 10.0f, 20000.0f, 20.0f },
    { "cab2_lpf", "Cabinet 2 LPF", 10.0f, 20000.0f, 20000.0f },
    { "cab2_hpf", "Cabinet 2 HPF", 10.0f, 20000.0f, 20.0f },
    { "cab1_active", "Cabinet 1 Active", 0.0f, 1.0f, 1.0f },
    { "cab2_active", "Cabinet 2 Active", 0.0f, 1.0f, 1.0f },
    { "cab1_phase", "Cabinet 1 Phase", 0.0f, 1.0f, 1.0f },
    { "cab2_phase", "Cabinet 2 Phase", 0.0f, 1.0f, 1.0f },
    { "cab1_raw", "Cabinet 1 Raw", 0.0f, 1.0f, 1.0f },
    { "cab2_raw", "Cabinet 2 Raw", 0.0f, 1.0f, 1.0f },
    { "mic1_distance", "Microphone 1 Distance", 0.0f, 1.0f, 1.0f },
    { "mic1_position", "Microphone 1 Position", 0.0f, 1.0f, 0.091f },
    { "mic2_distance", "Microphone 2 Distance", 0.0f, 1.0f, 1.0f },
    { "mic2_position", "Microphone 2 Position", 0.0f, 1.0f, 0.46f },
    { "interface_scale", "Interface Scale", 0.0f, 2.0f, 1.0f },
};

// getRawParameterValue holds the plain value, not the normalised one, so results compare directly
// against the table.
float valueOf (TamberAudioProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

void setValue (TamberAudioProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.parameters.getParameter (id);
    // Like Rig::setParameter: the plain value is normalised through the range before it is set, so
    // the value reads back in plain units.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** A state block built by hand: magic, little-endian length, text, zero byte. */
juce::MemoryBlock stateBlock (const juce::String& xmlText, int lengthField)
{
    juce::MemoryOutputStream out;
    // The header is 8 bytes: 4 magic bytes and a 4-byte length. lengthField may differ from the
    // text's real byte count, which lets cases below build malformed blocks.
    out.write ("VC2!", 4);
    out.writeInt (lengthField); // little-endian
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String savedXml (TamberAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    // The text starts after the 8-byte header and stops before the final zero byte, so a 109-byte
    // block yields 100 bytes of XML.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}
} // namespace

TEST (ProcessorState, DeclaresTheParametersInOrderWithTheirRangesAndDefaults)
{
    TamberAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // The counts must match before the loop, since the table is indexed by the parameter position.
    ASSERT_EQ (parameters.size(), (int) std::size (parameterTable));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), row.id);
        // A maximum length of 100 keeps getName from shortening the longer names before they are
        // compared.
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getNormalisableRange().start, row.minimum);
        EXPECT_EQ (parameter->getNormalisableRange().end, row.maximum);
        auto* value = processor.parameters.getRawParameterValue (row.id);
        ASSERT_NE (value, nullptr);
        EXPECT_EQ (value->load(), row.defaultValue); // exact, in single precision
    }

    // Index 14 is cab1_lpf in the table; its interval and skew are checked here because the table
    // has no columns for them.
    const auto& cutoff = dynamic_cast<juce::RangedAudioParameter*> (parameters[14])->getNormalisableRange();
    EXPECT_FLOAT_EQ (cutoff.interval, 0.1f);
    EXPECT_FLOAT_EQ (cutoff.skew, 0.25f);
    // Index 8 is cab1_impulse, a choice parameter, so its list of choices must equal
    // impulseChoices.
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (parameters[8])->choices, impulseChoices);
}

TEST (ProcessorState, IdHeaderNamesExactlyTheDeclaredParameters)
{
    TamberAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // The ID header, the table and the processor must have equal counts, so index i names the same
    // parameter in all three.
    ASSERT_EQ (TamberParameterIds::all.size(), std::size (parameterTable));
    ASSERT_EQ ((size_t) parameters.size(), TamberParameterIds::all.size());

    for (size_t i = 0; i < TamberParameterIds::all.size(); ++i)
    {
        const auto* id = TamberParameterIds::all[i];
        SCOPED_TRACE (parameterTable[i].id);
        EXPECT_STREQ (id, parameterTable[i].id);

        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[(int) i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), id);
        EXPECT_NE (processor.parameters.getRawParameterValue (id), nullptr);
    }
}

TEST (ProcessorState, EveryConstructionWritesTheTreeProperties)
{
    // Whatever a previous instance held, a new one starts from these.
    {
        // This instance is destroyed at the end of the block, before the checked one is built, so
        // the checks show the new instance writes these properties itself instead of taking them
        // over.
        TamberAudioProcessor previous;
        previous.parameters.state.setProperty (presetNameProperty, "Lead", nullptr);
        previous.parameters.state.setProperty (cabinet1FileProperty, "/elsewhere/ir.wav", nullptr);
    }

    TamberAudioProcessor processor;
    const auto& root = processor.parameters.state;
    EXPECT_EQ (root.getType().toString(), "PARAMETERS");
    EXPECT_EQ (root[presetNameProperty].toString(), "");
    EXPECT_EQ (root["version"].toString(), "1.0.2");
    EXPECT_EQ (root[cabinet1FileProperty].toString(), defaultImpulseFile.getFullPathName());
    EXPECT_EQ (root[cabinet2FileProperty].toString(), defaultImpulseFile.getFullPathName());
    EXPECT_EQ (root[cabinet1FolderProperty].toString(), impulseFolder.getFullPathName());
    EXPECT_EQ (root[cabinet2FolderProperty].toString(), impulseFolder.getFullPathName());
    // Construction must leave the default impulse file on disk, as well as put its path into both
    // slot properties.
    EXPECT_TRUE (defaultImpulseFile.existsAsFile());
}

TEST (ProcessorState, StateBlockIsTheFrameworksBinaryXml)
{
    TamberAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());

    // More than 9 bytes means at least one byte of text besides the 8-byte header and the final
    // zero.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);

    // The length field is read little-endian, one byte at a time: bytes 0x64, 0, 0, 0 give 100.
    const auto length = (juce::uint32) bytes[4] | (juce::uint32) bytes[5] << 8
        | (juce::uint32) bytes[6] << 16 | (juce::uint32) bytes[7] << 24;
    EXPECT_EQ (length, block.getSize() - 9); // text only: no header, no final zero
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // The XML must be written on a single line, with no line breaks.
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.contains ("<PARAMETERS "));
    EXPECT_TRUE (text.contains ("version=\"1.0.2\""));
}

TEST (ProcessorState, SaveAndRestoreGiveBackParametersAndProperties)
{
    juce::MemoryBlock block;

    {
        // The source is destroyed before the restore, so the restored values can come only from
        // the block.
        TamberAudioProcessor source;
        setValue (source, TamberParameterIds::slots[0].gain, -12.5f);
        setValue (source, TamberParameterIds::slots[1].impulse, 1.0f);
        setValue (source, TamberParameterIds::slots[0].phase, 0.0f);
        setValue (source, TamberParameterIds::slots[1].micDistance, 0.25f);
        setValue (source, TamberParameterIds::preGain, 7.0f);
        auto& root = source.parameters.state;
        root.setProperty (presetNameProperty, "Lead", nullptr);
        root.setProperty (cabinet2FolderProperty, "/impulses", nullptr);
        root.setProperty (cabinet2FileProperty, "/impulses/room.wav", nullptr);
        // interface_scale is written here as a root property of the tree, and it is read back the
        // same way after the restore.
        root.setProperty ("interface_scale", 2, nullptr);
        source.getStateInformation (block);
    }

    TamberAudioProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ (valueOf (restored, TamberParameterIds::slots[0].gain), -12.5f);
    EXPECT_EQ (valueOf (restored, TamberParameterIds::slots[1].impulse), 1.0f);
    EXPECT_EQ (valueOf (restored, TamberParameterIds::slots[0].phase), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (restored, TamberParameterIds::slots[1].micDistance), 0.25f);
    EXPECT_FLOAT_EQ (valueOf (restored, TamberParameterIds::preGain), 7.0f);

    const auto& root = restored.parameters.state;
    EXPECT_EQ (root[presetNameProperty].toString(), "Lead");
    EXPECT_EQ (root[cabinet2FolderProperty].toString(), "/impulses");
    EXPECT_EQ (root[cabinet2FileProperty].toString(), "/impulses/room.wav");
    EXPECT_EQ ((int) root["interface_scale"], 2);
    // The preset manager must report the restored preset name, not only the tree property.
    EXPECT_EQ (restored.presetManager->getCurrentPreset(), "Lead");
}

TEST (ProcessorState, RestoreAcceptsOnlyWellFormedBlocksOfThisTree)
{
    TamberAudioProcessor source;
    setValue (source, TamberParameterIds::slots[0].gain, -12.0f);
    const auto xml = savedXml (source);
    // Two variants of the saved text: the root tag renamed to another name, and the same tag in
    // lower case.
    const auto otherTag = xml.replace ("PARAMETERS", "SETTINGS");
    const auto lowerCase = xml.replace ("PARAMETERS", "parameters");

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        bool accepted;
    };

    const Case cases[] = {
        { "the saved block", stateBlock (xml, xml.getNumBytesAsUTF8()), true },
        { "root tag in other letter case", stateBlock (lowerCase, lowerCase.getNumBytesAsUTF8()), true },
        { "another root tag", stateBlock (otherTag, otherTag.getNumBytesAsUTF8()), false },
        { "header only, 8 bytes", juce::MemoryBlock ("VC2!\x10\0\0\0", 8), false },
        { "length field of zero", stateBlock (xml, 0), false },
        { "text that is not XML", stateBlock ("not xml at all", 14), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TamberAudioProcessor target;
        // A marker preset name shows whether the tree was replaced: an accepted block brings in
        // its own empty name, while a rejected one leaves the marker.
        target.parameters.state.setProperty (presetNameProperty, "Unchanged", nullptr);
        target.setStateInformation (c.block.getData(), (int) c.block.getSize());

        // An accepted block carries the source's -12 dB, while a rejected one leaves the default
        // of 0.
        EXPECT_EQ (valueOf (target, TamberParameterIds::slots[0].gain), c.accepted ? -12.0f : 0.0f);
        EXPECT_EQ (target.parameters.state[presetNameProperty].toString(), c.accepted ? "" : "Unchanged");
    }
}

TEST (ProcessorState, TakesOnlyThisProductsStatesOlderOnesIncluded)
{
    using namespace ProductStates;
    const std::string cabinetId = "tamber-88-free", pedalId = "pellam-lift-9";
    const ProductSide cabinet { "the cabinet", cabinet102, cabinetId, "cab3_gain", "cab1_gain" };
    const ProductSide pedal { "the pedal", pedal100, pedalId, "tone", "pellam_gain" };
    // Each case gives an XML text and whether this processor should take it; the cabinet and pedal
    // sides name their product IDs, sample states and parameter IDs.
    const auto cases = ownershipCases (cabinet, pedal);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        TamberAudioProcessor p;
        setValue (p, "cab1_gain", 3.0f);
        p.parameters.state.setProperty (presetNameProperty, "Mine", nullptr);

        juce::MemoryBlock block;
        // copyXmlToBinary wraps the parsed XML in the framework's binary form, the same form that
        // getStateInformation produces.
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (c.text), block);
        p.setStateInformation (block.getData(), (int) block.getSize());

        // Taken states set cab1_gain to -7.5 dB and the preset name to Crunch; a refused state
        // leaves the 3 dB and Mine set just above.
        EXPECT_FLOAT_EQ (valueOf (p, "cab1_gain"), c.taken ? -7.5f : 3.0f);
        EXPECT_EQ (p.parameters.state[presetNameProperty].toString(), c.taken ? "Crunch" : "Mine");
        // In every case, no parameter child with the pedal's ID or with oversampling ends up in
        // the tree.
        EXPECT_FALSE (p.parameters.state.getChildWithProperty ("id", "pellam_gain").isValid());
        EXPECT_FALSE (p.parameters.state.getChildWithProperty ("id", "oversampling").isValid());

        // Whatever came in, what goes out says whose it is.
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        // The saved state carries the cabinet's product ID even when the block that came in was
        // refused or had an older format.
        EXPECT_EQ (xml->getStringAttribute ("product"), juce::String (cabinetId));
    }
}
