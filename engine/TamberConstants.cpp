#include "TamberConstants.h"

#include <CabinetData.h>
#include <kit/core/UserFiles.h>

#include <cstring>

namespace
{
/** A file that holds the start of the embedded one and less than all of it
    (nothing at all, too) is what an interrupted or failed write left: no one
    makes such a file on purpose, and it plays at most part of the response. */
bool isCutShortCopy (const juce::File& file)
{
    const auto embeddedBytes = (juce::int64) CabinetData::Halvorn_Default_Cab_wavSize;
    const auto size = file.getSize();

    if (size >= embeddedBytes)
        return false;

    if (size == 0)
        return true;

    juce::MemoryBlock content;
    return file.loadFileAsData (content) && (juce::int64) content.getSize() == size
        && std::memcmp (content.getData(), CabinetData::Halvorn_Default_Cab_wav, content.getSize()) == 0;
}
} // namespace

bool writeDefaultImpulseFileIfMissing()
{
    if (defaultImpulseFile.existsAsFile() && ! isCutShortCopy (defaultImpulseFile))
        return false;

    // Makes the missing parent folders too.
    if (! impulseFolder.createDirectory().wasOk())
        return false;

    const auto name = defaultImpulseFile.getFileName();
    UserFiles::removeLeftoverTemporaryFiles (impulseFolder, [&name] (const juce::String& target) { return target == name; });

    return UserFiles::replaceAtomically (defaultImpulseFile, CabinetData::Halvorn_Default_Cab_wav,
                                         (size_t) CabinetData::Halvorn_Default_Cab_wavSize)
        == 0;
}
