#pragma once

#include <juce_core/juce_core.h>

#include <CabinetProduct.h>
#include <kit/core/UserFolders.h>

/*  Names the cabinet product's three builds must spell identically, so that a
    preset or impulse file saved by one is found by the others. The folders are
    worked out once, when the program or plug-in library starts.
*/

/** Per-user data folder: presets and the impulse folder. */
inline const juce::File dataFolder = UserFolders::getUserProfileFolder()
                                         .getChildFile ("Halvorn")
                                         .getChildFile (CabinetProduct::name);

/** Where the default impulse file is written and where the slots start looking. */
inline const juce::File impulseFolder = dataFolder.getChildFile ("IR Folder");

inline const juce::File defaultImpulseFile = impulseFolder.getChildFile ("Halvorn Default IR.wav");

/** Preset file extension, without the dot. */
inline const juce::String presetExtension { "preset" };

// Properties on the root of the cabinet parameter tree.
inline const juce::Identifier presetNameProperty { "presetName" };
inline const juce::Identifier cabinet1FolderProperty { "cabinet1Folder" };
inline const juce::Identifier cabinet2FolderProperty { "cabinet2Folder" };
inline const juce::Identifier cabinet1FileProperty { "cabinet1File" };
inline const juce::Identifier cabinet2FileProperty { "cabinet2File" };

/** Choices of cab1_impulse / cab2_impulse. The last entry always means the
    slot's custom file, so code tests for the last index, not for 1. */
inline const juce::StringArray impulseChoices { "Tamber 88", "Custom IR" };

/** Writes the embedded default impulse file when it is missing, or when an
    earlier write left it empty or cut short. It is written beside its place
    and moved there whole, so a failed write leaves no such file. A file the
    user has replaced is left alone. Returns whether the file was written. */
bool writeDefaultImpulseFileIfMissing();
