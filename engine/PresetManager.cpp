#include "PresetManager.h"

#include "TamberConstants.h"

#include <kit/core/SavedState.h>
#include <kit/core/UserFiles.h>

#include <cerrno>

namespace
{
bool isControlCharacter (juce::juce_wchar c)
{
    // C0 controls, DEL and the C1 controls: nothing a user means to type into a
    // file name, and line breaks or escapes would corrupt listings.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

const juce::String presetSuffix = "." + presetExtension;

/** JUCE's own file writing, which earlier versions saved with, writes to
    "<name>_temp<1 to 8 lower-case hex digits>.preset" and renames that; a save
    killed on the way leaves it behind. Returns the name such a file's preset
    was saved under, or the empty text when the file is not named so. */
juce::String presetNameOfJuceTemporaryFile (const juce::File& file)
{
    static const juce::String tag = "_temp";
    constexpr int mostHexDigits = 8;

    const auto fileName = file.getFileName();

    if (! fileName.endsWith (presetSuffix))
        return {};

    const auto base = fileName.dropLastCharacters (presetSuffix.length());
    const auto tagAt = base.lastIndexOf (tag);
    const auto digits = base.substring (tagAt + tag.length());

    if (tagAt <= 0 || digits.isEmpty() || digits.length() > mostHexDigits || ! digits.containsOnly ("0123456789abcdef"))
        return {};

    return base.substring (0, tagAt);
}

/** Whether the file is what a killed save by JUCE's own file writing left:
    named so, and holding nothing or the preset saved under the name without
    the suffix. Such a write goes to the file in one piece from a buffer that
    holds a whole preset, so nothing else is left. A preset of the user's
    whose name happens to end the same way holds its own name. */
bool isLeftoverOfJuceSave (const juce::File& file)
{
    const auto savedUnder = presetNameOfJuceTemporaryFile (file);

    if (savedUnder.isEmpty())
        return false;

    if (file.getSize() == 0)
        return true;

    const auto xml = SavedState::readXmlFile (file);
    return xml != nullptr && xml->getStringAttribute (presetNameProperty) == savedUnder;
}

PresetManager::SaveResult saveResultFor (int error)
{
    using Result = PresetManager::SaveResult;

    switch (error)
    {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return Result::noSpace;

        case ENAMETOOLONG:
            return Result::nameTooLong;

        case EACCES:
        case EPERM:
        case EROFS:
        case ENOTDIR:
        case ENOENT:
        case ELOOP:
            return Result::folderNotWritable;

        default:
            return Result::writeFailed;
    }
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

    if (! isBound)
        return;

    // What saves killed half-way left, by this version or by earlier ones.
    UserFiles::removeLeftoverTemporaryFiles (dataFolder, [] (const juce::String& target) {
        return target.endsWith (presetSuffix);
    });

    // JUCE's writer holds no lock, and an earlier version in another host may
    // be writing one at this moment; such a write takes milliseconds.
    const auto writtenLongAgo = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1);

    for (const auto& file : UserFiles::listFiles (dataFolder))
        if (isLeftoverOfJuceSave (file) && file.getLastModificationTime() < writtenLongAgo)
            file.deleteFile();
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

    // The names "*.preset" matches (letter case counts, as on the file system).
    for (const auto& file : UserFiles::listFiles (dataFolder))
        if (file.getFileName().endsWith (presetSuffix) && ! isLeftoverOfJuceSave (file))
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

int PresetManager::longestNameBytes()
{
    return UserFiles::longestNameBytes (dataFolder) - (int) presetSuffix.getNumBytesAsUTF8();
}

PresetManager::SaveResult PresetManager::savePreset (const juce::String& name)
{
    if (name.isEmpty())
        return SaveResult::noName;

    if (! isValidPresetName (name))
        return SaveResult::nameNotAllowed;

    if ((int) name.getNumBytesAsUTF8() > longestNameBytes())
        return SaveResult::nameTooLong;

    // Without the data folder (it could not be made) there is nowhere to write.
    if (! isBound)
        return SaveResult::folderNotWritable;

    // The copy carries the name it is saved under; the tree takes the name
    // only once the file is written.
    juce::ValueTree state;

    {
        const juce::ScopedLock lock (treeLock);
        state = valueTreeState.copyState();
    }

    state.setProperty (presetNameProperty, name, nullptr);
    const auto xml = state.createXml();

    if (xml == nullptr)
        return SaveResult::writeFailed;

    // The text exactly as XmlElement::writeTo would put it in a file.
    juce::MemoryOutputStream text;
    xml->writeTo (text);

    if (const auto error = UserFiles::replaceAtomically (getPresetFile (name), text.getData(), text.getDataSize()))
        return saveResultFor (error);

    const juce::ScopedLock lock (treeLock);
    setCurrentPreset (name);
    return SaveResult::saved;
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
