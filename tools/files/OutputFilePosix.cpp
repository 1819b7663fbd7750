/*
 * Implements the system half of output files on POSIX through stat, readlink, realpath, open,
 * fsync, rename and flock, turning errno into a message through strerror. One group only looks at
 * paths: what a path is, where a link leads as the kernel would follow it, and a folder's real
 * path. Another carries a partial file from a private, exclusive creation through its permissions
 * and a sync to a rename over the target. FolderLock holds an exclusive flock on a folder's
 * descriptor for the object's lifetime, and the write and seek helpers serve the buffered stream
 * built on these descriptors.
 */
#include "tools/files/OutputFileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace zemdo::velkor::filesystem
{

namespace
{
    juce::String systemError()
    {
        return juce::String (std::strerror (errno));
    }

    // S_ISLNK can only match after lstat, since stat reports whatever the link leads to.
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
        if (S_ISLNK (mode))
            return PathKind::link;
        return PathKind::other;
    }
} // namespace

juce::File anyLengthFile (const juce::File& file)
{
    // On this system the path already works at any length, so the file is passed through
    // unchanged.
    return file;
}

std::optional<PathInfo> inspectPath (const juce::File& file, bool followLinks, bool& missing, juce::String& problem)
{
    struct stat info
    {
    };
    const auto path = file.getFullPathName().toRawUTF8();
    missing = false;
    if ((followLinks ? ::stat (path, &info) : ::lstat (path, &info)) != 0)
    {
        // Only ENOENT counts as missing; a permission error or a path through something that is
        // not a folder reports problem instead.
        missing = errno == ENOENT;
        problem = systemError();
        return std::nullopt;
    }
    // Modification time in nanoseconds: 5 seconds and 250 nanoseconds give 5000000250.
    const auto modified = static_cast<std::int64_t> (info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // permissions keep the low twelve mode bits, setuid, setgid and sticky included, and drop the
    // file type.
    return PathInfo { kindOf (info.st_mode),
                      { static_cast<std::uint64_t> (info.st_dev), static_cast<std::uint64_t> (info.st_ino),
                        static_cast<std::uint64_t> (info.st_size), modified },
                      static_cast<std::uint32_t> (info.st_mode & 07777),
                      static_cast<std::int64_t> (info.st_gid) };
}

LinkStep followLink (const juce::File& path)
{
    const auto name = path.getFullPathName();
    struct stat link
    {
    };
    // Any lstat failure, a missing path included, is reported as not a link, leaving the caller's
    // own checks to report it.
    if (::lstat (name.toRawUTF8(), &link) != 0 || ! S_ISLNK (link.st_mode))
        return {};

    // Sized to the larger of the link's length and PATH_MAX, plus one byte; a result that fills
    // the whole buffer means the link grew after lstat.
    std::vector<char> text (static_cast<std::size_t> (juce::jmax<off_t> (link.st_size, PATH_MAX)) + 1);
    const auto length = ::readlink (name.toRawUTF8(), text.data(), text.size());
    if (length < 0 || static_cast<std::size_t> (length) >= text.size())
        return { LinkStep::Kind::failed, {}, length < 0 ? systemError() : juce::String ("it changed while read") };
    // readlink adds no terminating null, so exactly length bytes are taken.
    const auto destination = juce::String::fromUTF8 (text.data(), static_cast<int> (length));

    // The kernel's protected_symlinks rule: in a sticky folder that everyone may write to, a link is followed only
    // when it belongs to whoever follows it or to the folder's owner, so that nobody can plant one for another user.
    struct stat folder
    {
    };
    // When the folder cannot be stat'ed this rule is not applied and the link is followed.
    if (::stat (path.getParentDirectory().getFullPathName().toRawUTF8(), &folder) == 0
        && (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0 && link.st_uid != ::geteuid()
        && link.st_uid != folder.st_uid)
        return { LinkStep::Kind::refused,
                 {},
                 "it is a symbolic link that another user put in a folder everyone may write to, which the system "
                 "would not follow either" };
    // The target is taken relative to the link's own folder, as the system reads a relative link.
    return { LinkStep::Kind::followed, path.getParentDirectory().getChildFile (destination), {} };
}

std::optional<juce::File> resolvedFolder (const juce::File& folder)
{
    // realpath allocates the result when given nullptr, which is why it is released with free
    // below.
    char* resolved = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return std::nullopt;
    const juce::File result (juce::String::fromUTF8 (resolved));
    std::free (resolved);
    return result;
}

bool readFile (const juce::File& file, std::size_t maximum, juce::MemoryBlock& bytes, bool& whole,
               juce::String& problem)
{
    // Without blocking, so that a FIFO is refused instead of waited on.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // ENOENT gets a short message of its own; every other error uses the system's text.
    if (fd < 0)
    {
        problem = errno == ENOENT ? juce::String ("no such file") : systemError();
        return false;
    }
    struct stat info
    {
    };
    bool read = false;
    if (::fstat (fd, &info) != 0)
        problem = systemError();
    else if (S_ISDIR (info.st_mode))
        problem = "it is a folder";
    else if (! S_ISREG (info.st_mode))
        problem = "it is not a regular file";
    else
    {
        // A 20-byte file read with maximum 12 gives 12 bytes and whole false; a 10-byte file gives
        // all 10 and whole true.
        whole = static_cast<std::uint64_t> (info.st_size) <= maximum;
        bytes.setSize (
            static_cast<std::size_t> (juce::jmin<std::uint64_t> (static_cast<std::uint64_t> (info.st_size), maximum)));
        std::size_t done = 0;
        while (done < bytes.getSize())
        {
            const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);
            // An interrupted read is retried; zero or a real error ends the loop early, keeping
            // what was read so far.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::size_t> (got);
        }
        bytes.setSize (done); // a file that shrank while read is read as it is now
        read = true;
    }
    ::close (fd);
    // true once a regular file was opened and read, even when it came back shorter than its size
    // said.
    return read;
}

int createExclusively (const juce::File& file, bool& nameTaken, juce::String& problem)
{
    // O_EXCL fails on any existing name, links included, and mode 0600 keeps the file private
    // until matchPermissions runs at commit.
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

void matchPermissions (int descriptor, const std::optional<PathInfo>& replaced)
{
    if (replaced.has_value())
    {
        ::fchmod (descriptor, static_cast<mode_t> (replaced->permissions));
        // The owner argument of -1 leaves the owner as it is and changes only the group.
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
    // Only after fsync succeeds are the written bytes known to be on disk, which commit needs
    // before renaming.
    if (::fsync (descriptor) == 0)
        return true;
    problem = systemError();
    return false;
}

bool replaceFile (const juce::File& from, const juce::File& to, bool, juce::String& problem)
{
    // rename swaps the name in one step within one filesystem, which holds because the partial
    // file is the target's sibling.
    if (::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0)
        return true;
    problem = systemError();
    return false;
}

// The folder is opened as a descriptor, so the lock is tied to the folder itself and not to how
// its path is spelt.
FolderLock::FolderLock (const juce::File& folder)
    : handle (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (handle < 0)
    {
        problem = systemError();
        return;
    }
    int locked = -1;
    // Blocks until any other holder releases the folder, retrying when a signal interrupts the
    // wait.
    while ((locked = ::flock (static_cast<int> (handle), LOCK_EX)) != 0 && errno == EINTR)
    {
    }
    held = locked == 0;
    if (! held)
        problem = systemError();
}

FolderLock::~FolderLock()
{
    if (handle >= 0)
        ::close (static_cast<int> (handle)); // unlocks
}

void FolderLock::syncEntries()
{
    // Syncing the folder's descriptor puts its entries, and so the rename, on disk; it is skipped
    // when the folder could not be opened.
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
        const auto written = ::write (descriptor, data, bytes);
        // Only EINTR is retried; a partial count or any other error goes back to the caller.
        if (written >= 0 || errno != EINTR)
            return written;
    }
}

bool seekTo (int descriptor, std::int64_t position)
{
    // Fails for a descriptor that cannot seek, such as a pipe.
    return ::lseek (descriptor, static_cast<off_t> (position), SEEK_SET) >= 0;
}

} // namespace zemdo::velkor::filesystem
