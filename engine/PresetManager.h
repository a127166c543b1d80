#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

/*  Presets are XML copies of the whole parameter tree, one file per preset in
    the per-user data folder, named after the preset. The current preset's name
    lives in the tree property "presetName", so it travels with the host's
    session and with every preset file.

    A save writes the whole preset or changes nothing: it goes to a temporary
    file beside the preset, which then replaces it (see UserFiles), and only a
    written preset becomes the current one. A save says how it went, so the
    editor can tell the user why it failed. Otherwise nothing is reported: a
    name that is refused or a missing or unreadable file leaves things as they
    were.

    Runs on the message thread. The tree is shared with the host's threads,
    which save and restore state whenever they like: every read and write of
    it here holds the processor's tree lock, and the name is read from and
    written to whatever tree is current, so nothing has to follow a restore.
    Files are read and written outside the lock.
*/
class PresetManager
{
public:
    /** Creates the data folder when it is missing. If it cannot be created the
        manager stays unbound from "presetName" for its whole life. treeLock is
        the lock every user of the parameter tree holds (the processor's). */
    PresetManager (juce::AudioProcessorValueTreeState& parameterTree, const juce::CriticalSection& treeLock);
    ~PresetManager();

    /** Preset names found directly in the data folder, in directory order.
        Left out: file names that are not valid UTF-8 (JUCE cannot name such a
        file) and the temporary files of saves that were interrupted. */
    juce::StringArray getAllPresets() const;

    /** The current preset's name, empty when there is none. */
    juce::String getCurrentPreset() const;

    /** Replaces the parameter tree with the named preset. A file that does not
        hold this tree (damaged, of another root tag, or refused as unsafe to
        parse) changes nothing; non-finite parameter values load as defaults. */
    void loadPreset (const juce::String& name);

    /** How a save went. */
    enum class SaveResult
    {
        saved,
        noName,            // the empty name: nothing to do
        nameNotAllowed,    // see isValidPresetName
        nameTooLong,       // see longestNameBytes
        noSpace,           // the disk, the quota or the file-size limit is full
        folderNotWritable, // the data folder is missing, not a folder or not ours to write
        writeFailed        // anything else the system reported
    };

    /** Writes the current state under that name, replacing any preset of that
        name, and makes it the current preset. A save that fails leaves the
        files, the state and the current name as they were. */
    SaveResult savePreset (const juce::String& name);

    /** The longest preset name, in UTF-8 bytes, the data folder's file system
        can hold with the extension and a temporary file's suffix. */
    static int longestNameBytes();

    /** Deletes the named preset's file; a successful delete clears the current name. */
    void deletePreset (const juce::String& name);

    /** Whether a name typed by the user may become a preset file name: not
        empty, not "." or "..", without path separators or control characters,
        and resolving to a file directly inside the data folder, so that it
        names exactly one file there. */
    static bool isValidPresetName (const juce::String& name);

private:
    juce::File getPresetFile (const juce::String& name) const;

    /** Call with treeLock held. */
    void setCurrentPreset (const juce::String& name);

    juce::AudioProcessorValueTreeState& valueTreeState;
    const juce::CriticalSection& treeLock;

    // Without a data folder the name is kept here and never reaches the tree.
    juce::String unboundPresetName;
    bool isBound = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
