#include "UserFiles.h"

#include "SavedState.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UserFiles
{
namespace
{
// A temporary file is "." + the target's name + ".tmp" + randomLetters
// letters or digits.
const std::string temporaryPrefix = ".";
const std::string temporaryTag = ".tmp";
constexpr int randomLetters = 6;

// Bytes a temporary file's name takes beyond its target's name.
constexpr int temporaryNameExtraBytes = 1 + 4 + randomLetters;

// Names that are taken already are tried again with new letters, this many times.
constexpr int temporaryNameAttempts = 100;

// The file systems Linux users keep their home on allow 255 bytes per name.
constexpr long usualNameMax = 255;

/** Closes a descriptor when it goes out of scope. */
struct Descriptor
{
    explicit Descriptor (int d) : fd (d) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    int fd;
};

bool isRegularFile (const std::string& path)
{
    struct stat info;
    return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode);
}

std::string randomName (const std::string& targetName, juce::Random& random)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    auto name = temporaryPrefix + targetName + temporaryTag;

    for (int i = 0; i < randomLetters; ++i)
        name += letters[random.nextInt ((int) sizeof (letters) - 1)];

    return name;
}

/** The target's name when the name is one of our temporary files' names,
    else the empty text. */
std::string targetOfTemporaryName (const std::string& name)
{
    const auto fixedBytes = (size_t) temporaryNameExtraBytes;

    if (name.size() <= fixedBytes || name.compare (0, temporaryPrefix.size(), temporaryPrefix) != 0)
        return {};

    const auto tagAt = name.size() - (size_t) randomLetters - temporaryTag.size();

    if (name.compare (tagAt, temporaryTag.size(), temporaryTag) != 0)
        return {};

    for (auto i = tagAt + temporaryTag.size(); i < name.size(); ++i)
        if (! std::isalnum ((unsigned char) name[i]))
            return {};

    return name.substr (temporaryPrefix.size(), tagAt - temporaryPrefix.size());
}

bool writeAll (int fd, const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto written = ::write (fd, data, numBytes);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        data += written;
        numBytes -= (size_t) written;
    }

    return true;
}

/** One attempt: 0, or the error. */
int writeThroughTemporary (const std::string& folder, const std::string& targetName, const void* data, size_t numBytes)
{
    juce::Random random;
    std::string temporary;
    int fd = -1;

    for (int attempt = 0; attempt < temporaryNameAttempts && fd < 0; ++attempt)
    {
        temporary = folder + "/" + randomName (targetName, random);
        fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (fd < 0 && errno != EEXIST)
            return errno;
    }

    if (fd < 0)
        return EEXIST;

    const Descriptor file (fd);

    // Held until the file is in place (closing releases it): while it is held,
    // removeLeftoverTemporaryFiles leaves the file alone. On a file system
    // without locks the write goes on all the same, and no sweep removes it.
    ::flock (fd, LOCK_EX);

    if (! writeAll (fd, static_cast<const char*> (data), numBytes) || ::fsync (fd) != 0
        || ::rename (temporary.c_str(), (folder + "/" + targetName).c_str()) != 0)
    {
        const auto error = errno;
        ::unlink (temporary.c_str());
        return error;
    }

    return 0;
}
} // namespace

juce::Array<juce::File> listFiles (const juce::File& folder)
{
    juce::Array<juce::File> files;

    // An empty path is no folder (JUCE would make it the root).
    if (folder == juce::File())
        return files;

    const std::string path = folder.getFullPathName().toStdString();
    const std::unique_ptr<DIR, int (*) (DIR*)> directory (::opendir (path.c_str()), ::closedir);

    if (directory == nullptr)
        return files;

    while (const auto* entry = ::readdir (directory.get()))
    {
        const auto length = std::strlen (entry->d_name);

        if (std::strcmp (entry->d_name, ".") == 0 || std::strcmp (entry->d_name, "..") == 0
            || ! SavedState::isValidUtf8 (entry->d_name, length))
            continue;

        // The type readdir gives is enough for most entries; links, and file
        // systems that do not say, need a look at what the name leads to.
        const auto fullPath = path + "/" + entry->d_name;

        if (entry->d_type == DT_REG || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) && isRegularFile (fullPath)))
            files.add (folder.getChildFile (juce::String::fromUTF8 (entry->d_name, (int) length)));
    }

    return files;
}

int longestNameBytes (const juce::File& folder)
{
    auto nameMax = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);

    if (nameMax <= 0)
        nameMax = usualNameMax;

    return (int) juce::jmin (nameMax, (long) INT_MAX) - temporaryNameExtraBytes;
}

int replaceAtomically (const juce::File& target, const void* data, size_t numBytes)
{
    const auto folder = target.getParentDirectory();
    const std::string targetName = target.getFileName().toStdString();

    if ((int) targetName.size() > longestNameBytes (folder))
        return ENAMETOOLONG;

    const std::string folderPath = folder.getFullPathName().toStdString();
    auto error = writeThroughTemporary (folderPath, targetName, data, numBytes);

    // A leftover sweep in another process may take the new file in the
    // moment before its writer locks it; the write then finds its file gone
    // at the rename. Once more is enough.
    if (error == ENOENT && folder.isDirectory())
        error = writeThroughTemporary (folderPath, targetName, data, numBytes);

    return error;
}

void removeLeftoverTemporaryFiles (const juce::File& folder,
                                   const std::function<bool (const juce::String& targetName)>& isTarget)
{
    for (const auto& file : listFiles (folder))
    {
        const auto name = file.getFileName().toStdString();
        const auto targetName = targetOfTemporaryName (name);

        if (targetName.empty() || ! isTarget (juce::String::fromUTF8 (targetName.data(), (int) targetName.size())))
            continue;

        const auto path = file.getFullPathName().toStdString();
        const Descriptor leftover (::open (path.c_str(), O_RDONLY | O_CLOEXEC));

        // A writer that is still at work holds the lock; one that was killed
        // holds nothing any more.
        if (leftover.fd >= 0 && ::flock (leftover.fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink (path.c_str());
    }
}
} // namespace UserFiles
