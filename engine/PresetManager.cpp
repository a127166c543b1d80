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

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& parameterTree, const juce::CriticalSection& lock)
    : valueTreeState (parameterTree),
      treeLock (lock)
{
    // Anything but a folder at that path (nothing, or a plain file) means the
    // folder must be made; if that fails, presets are unavailable and the
    // manager stays unbound.
    isBound = dataFolder.isDirectory() || dataFolder.createDirectory().wasOk();
}

PresetManager::~PresetManager() = default;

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
    const juce::ScopedLock lock (treeLock);
    return isBound ? valueTreeState.state[presetNameProperty].toString() : unboundPresetName;
}

void PresetManager::setCurrentPreset (const juce::String& name)
{
    if (isBound)
        valueTreeState.state.setProperty (presetNameProperty, name, nullptr);
    else
        unboundPresetName = name;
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

    if (xml == nullptr)
        return;

    // The tree and its name change together: a host saving meanwhile sees
    // either the old preset or the new one under its name.
    const juce::ScopedLock lock (treeLock);

    if (! SavedState::restoreParameters (valueTreeState, *xml, treeLock))
        return;

    // The file's own "presetName" may be stale (the file was renamed); the
    // name it was loaded under wins.
    setCurrentPreset (name);
}

void PresetManager::savePreset (const juce::String& name)
{
    if (! isValidPresetName (name))
        return;

    std::unique_ptr<juce::XmlElement> xml;

    {
        const juce::ScopedLock lock (treeLock);

        // Set first, so the copy written to the file carries its own name.
        setCurrentPreset (name);
        xml = valueTreeState.copyState().createXml();
    }

    if (xml != nullptr)
        xml->writeTo (getPresetFile (name));
}

void PresetManager::deletePreset (const juce::String& name)
{
    if (! isValidPresetName (name))
        return;

    const auto file = getPresetFile (name);

    if (file.existsAsFile() && file.deleteFile())
    {
        const juce::ScopedLock lock (treeLock);
        setCurrentPreset (juce::String());
    }
}
