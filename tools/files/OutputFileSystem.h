#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// The operating system's part of reading a file whole and of writing an output file: one implementation per system
// (OutputFilePosix.cpp, OutputFileWindows.cpp). The rules built on it (what may be replaced, when, and what is
// said) are in OutputFile.cpp, the same on every system. Files are C runtime descriptors on both, so the streams
// are shared. Paths of any length work: the Windows half hands the system its long form.
namespace zemdo::velkor::filesystem
{

/** Tells files apart (device and file number) and versions of one file (size and modification time). */
struct FileIdentity
{
    std::uint64_t device = 0, file = 0, size = 0;
    std::int64_t modified = 0;

    bool isSameFileAs (const FileIdentity& other) const noexcept
    {
        return device == other.device && file == other.file;
    }
    bool operator== (const FileIdentity&) const = default;
};

enum class PathKind
{
    regular,
    folder,
    characterDevice,
    blockDevice,
    fifo,
    socket,
    link, // when links are not followed
    other
};

struct PathInfo
{
    PathKind kind = PathKind::regular;
    FileIdentity identity;
    // Only where the system has them (0 and -1 elsewhere): kept when a file is replaced.
    std::uint32_t permissions = 0;
    std::int64_t group = -1;
};

/** The file as this system's calls take it at any length, for reading it through JUCE: on Windows a path beyond
    MAX_PATH works only in its long form ("\\?\C:\..."); elsewhere the file itself. */
juce::File anyLengthFile (const juce::File& file);

/** What a path names (through its links when followLinks), or nothing: missing says whether it does not exist,
    otherwise problem says why it could not be looked at. */
std::optional<PathInfo> inspectPath (const juce::File& file, bool followLinks, bool& missing, juce::String& problem);

/** Where a path that may be a link leads, one step. */
struct LinkStep
{
    enum class Kind
    {
        notALink,
        followed, // target is where the link leads (on Windows, its final target at once)
        refused,  // the system would not follow it for this user: problem says why
        failed    // it could not be read: problem says why
    };
    Kind kind = Kind::notALink;
    juce::File target;
    juce::String problem;
};

/** Follows the link that a path's last component is, if it is one, as the system would for this user: on Linux a
    link in a sticky folder that others may write to (such as /tmp) is followed only when it belongs to this user
    or to the folder's owner (the kernel's protected_symlinks rule, which a hand-made walk would bypass). */
LinkStep followLink (const juce::File& path);

/** The folder's path with every link resolved, or nothing when it cannot be resolved. */
std::optional<juce::File> resolvedFolder (const juce::File& folder);

/** Reads a regular file from its start, at most maximum bytes (whole says whether that was all of it); fails (with
    problem) on anything else, such as a FIFO, whose reading would never end. */
bool readFile (const juce::File& file, std::size_t maximum, juce::MemoryBlock& bytes, bool& whole,
               juce::String& problem);

/** A new file, created here and now, never one or a link that is already there; -1 when it could not be
    (nameTaken when only because the name exists). */
int createExclusively (const juce::File& file, bool& nameTaken, juce::String& problem);
void closeFile (int descriptor);
void removeFile (const juce::File& file);
/** The permissions (and group) of the file it replaces, or those of a new file. */
void matchPermissions (int descriptor, const std::optional<PathInfo>& replaced);
/** Waits until what was written is on disk. */
bool syncToDisk (int descriptor, juce::String& problem);
/** Moves from over to in one step: to is either the old file or the new one. A replaced file's own access rules
    stay (Windows keeps them in the file, not in permission bits). */
bool replaceFile (const juce::File& from, const juce::File& to, bool replacing, juce::String& problem);

/** Held while a render finishes into a folder, so that of two renders one finishes after the other. Keyed on the
    folder itself, not on how its path is spelt. */
class FolderLock
{
public:
    explicit FolderLock (const juce::File& folder);
    ~FolderLock();
    FolderLock (const FolderLock&) = delete;
    FolderLock& operator= (const FolderLock&) = delete;

    /** Whether the lock is held; when not, problem says why. */
    bool isHeld() const noexcept { return held; }
    const juce::String& getProblem() const noexcept { return problem; }

    /** Puts the folder's entries (a rename) on disk, where the system does not do so itself. */
    void syncEntries();

private:
    std::intptr_t handle = -1;
    bool held = false;
    juce::String problem;
};

/** Standard output as a descriptor that passes bytes unchanged. */
int standardOutput();
/** Bytes written, or -1 with the reason in errno (never EINTR). */
std::int64_t writeSome (int descriptor, const void* data, std::size_t bytes);
bool seekTo (int descriptor, std::int64_t position);

} // namespace zemdo::velkor::filesystem
