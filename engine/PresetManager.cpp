#include "PresetManager.h"

#include "TamberConstants.h"

#include <SavedState.h>

namespace
{
bool isControlCharacter (juce::juce_wchar c)
{
    // C0 controls, DEL and the C1 controls: nothing a user means to type into a
    // file name, and line breaks or escapes would corrupt listings.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& parameterTree)
    : valueTreeState (parameterTree)
{
    // Anything but a folder at that path (nothing, or a plain file) means the
    // folder must be made; if that fails, presets are unavailable and the
    // manager stays unbound.
    if (! dataFolder.isDirectory() && ! dataFolder.createDirectory().wasOk())
        return;

    valueTreeState.state.addListener (this);
    currentPreset.referTo (valueTreeState.state.getPropertyAsValue (presetNameProperty, nullptr));
    isBound = true;
}

PresetManager::~PresetManager()
{
    if (isBound)
        valueTreeState.state.removeListener (this);

    currentPreset.referTo (juce::Value());
}

bool PresetManager::isValidPresetName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;

    // Both slashes, whatever the platform: a preset folder may be shared with
    // a build where the other one is the separator.
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == '/' || c == '\\' || isControlCharacter (c))
            return false;
    }

    // JUCE reads some names as paths of their own (a leading '~' is a home
    // folder, or the working folder when no such user exists): whatever the
    // rule, the file must land directly in the data folder.
    return dataFolder.getChildFile (name + "." + presetExtension).getParentDirectory() == dataFolder;
}

juce::File PresetManager::getPresetFile (const juce::String& name) const
{
    return dataFolder.getChildFile (name + "." + presetExtension);
}

juce::StringArray PresetManager::getAllPresets() const
{
    juce::StringArray names;

    for (const auto& file : dataFolder.findChildFiles (juce::File::findFiles, false, "*." + presetExtension))
        names.add (file.getFileNameWithoutExtension());

    return names;
}

juce::String PresetManager::getCurrentPreset() const
{
    return currentPreset.toString();
}

void PresetManager::loadPreset (const juce::String& name)
{
    if (! isValidPresetName (name))
        return;

    const auto file = getPresetFile (name);

    if (! file.existsAsFile())
        return;

    // An empty, damaged or foreign file must not wipe the current sound: only
    // a well-formed file holding this tree replaces the state.
    const auto xml = SavedState::readXmlFile (file);

    if (xml == nullptr || ! SavedState::restoreParameters (valueTreeState, *xml))
        return;

    // The file's own "presetName" may be stale (the file was renamed); the
    // name it was loaded under wins.
    currentPreset.setValue (name);
}

void PresetManager::savePreset (const juce::String& name)
{
    if (! isValidPresetName (name))
        return;

    // Set first, so the copy written to the file carries its own name.
    currentPreset.setValue (name);

    if (const auto xml = valueTreeState.copyState().createXml())
        xml->writeTo (getPresetFile (name));
}

void PresetManager::deletePreset (const juce::String& name)
{
    if (! isValidPresetName (name))
        return;

    const auto file = getPresetFile (name);

    if (file.existsAsFile() && file.deleteFile())
        currentPreset.setValue (juce::String());
}

void PresetManager::valueTreeRedirected (juce::ValueTree& treeWhichHasBeenChanged)
{
    currentPreset.referTo (treeWhichHasBeenChanged.getPropertyAsValue (presetNameProperty, nullptr));
}
