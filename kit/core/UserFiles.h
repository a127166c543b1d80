#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>

/*  Files in the folders a user owns and may fill with anything: the preset
    folder and the impulse folders. Listing them and writing into them safely.

    Listing: JUCE 7.0.5's DirectoryIterator (and with it File::findChildFiles
    and RangedDirectoryIterator) makes a String of every name in the folder,
    and its string code takes any text to be valid UTF-8: a name that is not
    (a Latin-1 name copied from an older system) reads garbled, and one whose
    bytes it counts short is copied past the end of its heap block. So folders
    are listed here with the system's own calls, and such names are left out
    before JUCE ever sees them: no JUCE code could open those files by name
    anyway.

    Writing: a file is written whole into a temporary file beside it and moved
    into place, so that a failed or killed write leaves the old file as it was.
    The temporary file is hidden and its name ends in neither the target's
    extension nor any other the products list (".<name>.tmp" followed by six
    random letters), and its writer holds a lock on it until it is in place,
    so a leftover of a killed write can be told from a write in progress and
    removed.

    GUI-free; any thread but the audio thread.
*/
namespace UserFiles
{
/** The regular files directly in the folder (symbolic links followed), in the
    order the directory yields them. Names that are not valid UTF-8, and
    anything that is not a regular file, are left out. A missing or unreadable
    folder, or an empty path, gives an empty list. */
juce::Array<juce::File> listFiles (const juce::File& folder);

/** The longest name, in UTF-8 bytes, a file in the folder may have so that its
    temporary file's name still fits the file system. */
int longestNameBytes (const juce::File& folder);

/** Writes the bytes to the target through a temporary file beside it, which
    is synced and then moved over any file of the target's name. Returns 0 on
    success, otherwise the error (an errno value) and the target is untouched:
    ENAMETOOLONG when the target's name is longer than longestNameBytes,
    ENOSPC, EDQUOT or EFBIG when the disk, the quota or the file-size limit is
    reached, EACCES, EROFS, ENOTDIR, ENOENT and the like when the folder cannot
    be written to. */
int replaceAtomically (const juce::File& target, const void* data, size_t numBytes);

/** Removes temporary files that a killed write left in the folder, for the
    targets whose names the predicate accepts. Files being written at this
    moment (whose writer still holds its lock) are left alone. */
void removeLeftoverTemporaryFiles (const juce::File& folder,
                                   const std::function<bool (const juce::String& targetName)>& isTarget);
} // namespace UserFiles
