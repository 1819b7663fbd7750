/*
 * Carries out the filesystem operations with POSIX calls. stat or lstat classify and identify
 * paths, and open with O_EXCL creates the hidden partial file. fchmod and fchown copy the replaced
 * file's permissions, and fsync and rename put the new file in place. flock on the folder orders
 * two renders that finish at once, and flock and write are retried when EINTR interrupts them.
 */
#include "tools/OutputFileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemdo::velkor::filesystem
{

namespace
{
    juce::String systemError()
    {
        return juce::String (std::strerror (errno));
    }

    PathKind kindOf (mode_t mode)
    {
        if (S_ISREG (mode))
            return PathKind::regular;
        if (S_ISDIR (mode))
            return PathKind::folder;
        if (S_ISCHR (mode))
            return PathKind::characterDevice;
        if (S_ISBLK (mode))
            return PathKind::blockDevice;
        if (S_ISFIFO (mode))
            return PathKind::fifo;
        if (S_ISSOCK (mode))
            return PathKind::socket;
        return PathKind::other;
    }
} // namespace

std::optional<PathInfo> inspectPath (const juce::File& file, bool followLinks, bool& missing, juce::String& problem)
{
    struct stat info
    {
    };
    const auto path = file.getFullPathName().toRawUTF8();
    missing = false;
    if ((followLinks ? ::stat (path, &info) : ::lstat (path, &info)) != 0)
    {
        // Only ENOENT counts as missing; any other error, such as a folder that cannot be
        // searched, fills problem.
        missing = errno == ENOENT;
        problem = systemError();
        return std::nullopt;
    }
    // Nanoseconds in one integer: 2 s and 5 ns give 2000000005.
    const auto modified = static_cast<std::int64_t> (info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // Masking with 07777 keeps the permission bits with setuid, setgid and sticky, dropping the
    // file type.
    return PathInfo { kindOf (info.st_mode),
                      { static_cast<std::uint64_t> (info.st_dev), static_cast<std::uint64_t> (info.st_ino),
                        static_cast<std::uint64_t> (info.st_size), modified },
                      static_cast<std::uint32_t> (info.st_mode & 07777),
                      static_cast<std::int64_t> (info.st_gid) };
}

int createExclusively (const juce::File& file, bool& nameTaken, juce::String& problem)
{
    // O_CREAT with O_EXCL fails when anything already has the name, even a dangling link. Mode
    // 0600 keeps the incomplete file private to this user.
    const int fd =
        ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    nameTaken = fd < 0 && errno == EEXIST;
    if (fd < 0)
        problem = systemError();
    return fd;
}

void closeFile (int descriptor)
{
    ::close (descriptor);
}

void removeFile (const juce::File& file)
{
    ::unlink (file.getFullPathName().toRawUTF8());
}

// With a replaced file, its mode is copied, and fchown with -1 changes only the group; both
// results are ignored. Otherwise the umask is read by setting it to 0 and restoring it at once, so
// a umask of 022 gives 0644.
void matchPermissions (int descriptor, const std::optional<PathInfo>& replaced)
{
    if (replaced.has_value())
    {
        ::fchmod (descriptor, static_cast<mode_t> (replaced->permissions));
        if (::fchown (descriptor, static_cast<uid_t> (-1), static_cast<gid_t> (replaced->group)) != 0)
        {
            // Not a member of that group: the file keeps this process's group.
        }
        return;
    }
    // What the umask allows, as any newly created file (it was created private while it was incomplete).
    const auto mask = ::umask (0);
    ::umask (mask);
    ::fchmod (descriptor, 0666 & ~mask);
}

bool syncToDisk (int descriptor, juce::String& problem)
{
    if (::fsync (descriptor) == 0)
        return true;
    problem = systemError();
    return false;
}

bool replaceFile (const juce::File& from, const juce::File& to, juce::String& problem)
{
    if (::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0)
        return true;
    problem = systemError();
    return false;
}

FolderLock::FolderLock (const juce::File& folder)
    : handle (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    // If the folder cannot be opened, no lock is taken and syncEntries does nothing. flock is
    // retried only when a signal interrupts the wait.
    if (handle >= 0)
        while (::flock (static_cast<int> (handle), LOCK_EX) != 0 && errno == EINTR)
        {
        }
}

FolderLock::~FolderLock()
{
    if (handle >= 0)
        ::close (static_cast<int> (handle)); // unlocks
}

void FolderLock::syncEntries()
{
    if (handle >= 0)
        ::fsync (static_cast<int> (handle));
}

int standardOutput()
{
    return STDOUT_FILENO;
}

std::int64_t writeSome (int descriptor, const void* data, std::size_t bytes)
{
    for (;;)
    {
        // Retried only for EINTR; a short write is returned as it is, for the caller to continue.
        const auto written = ::write (descriptor, data, bytes);
        if (written >= 0 || errno != EINTR)
            return written;
    }
}

bool seekTo (int descriptor, std::int64_t position)
{
    return ::lseek (descriptor, static_cast<off_t> (position), SEEK_SET) >= 0;
}

} // namespace zemdo::velkor::filesystem
