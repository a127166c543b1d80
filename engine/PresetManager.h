#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

/*  Presets are XML copies of the whole parameter tree, one file per preset in
    the per-user data folder, named after the preset. The current preset's name
    lives in the tree property "presetName", so it travels with the host's
    session and with every preset file.

    Runs on the message thread only. Nothing is reported to the caller: a name
    that is refused, a missing or unreadable file, or a failed write leaves
    things as they were.
*/
class PresetManager : public juce::ValueTree::Listener
{
public:
    /** Creates the data folder when it is missing. If it cannot be created the
        manager stays unbound from "presetName" for its whole life. */
    explicit PresetManager (juce::AudioProcessorValueTreeState& parameterTree);
    ~PresetManager() override;

    /** Preset names found directly in the data folder, in directory order. */
    juce::StringArray getAllPresets() const;

    /** The current preset's name, empty when there is none. */
    juce::String getCurrentPreset() const;

    /** Replaces the parameter tree with the named preset. A file that does not
        hold this tree (damaged, of another root tag, or refused as unsafe to
        parse) changes nothing; non-finite parameter values load as defaults. */
    void loadPreset (const juce::String& name);

    /** Writes the current state under that name (replacing any file) and makes it current. */
    void savePreset (const juce::String& name);

    /** Deletes the named preset's file; a successful delete clears the current name. */
    void deletePreset (const juce::String& name);

    /** Whether a name typed by the user may become a preset file name: not
        empty, not "." or "..", without path separators or control characters,
        and resolving to a file directly inside the data folder, so that it
        names exactly one file there. */
    static bool isValidPresetName (const juce::String& name);

    /** The tree's root was replaced (state restore, preset load): follow it. */
    void valueTreeRedirected (juce::ValueTree& treeWhichHasBeenChanged) override;

private:
    juce::File getPresetFile (const juce::String& name) const;

    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::Value currentPreset;
    bool isBound = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
