#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// The operating system's part of writing an output file: one implementation per system (OutputFilePosix.cpp,
// OutputFileWindows.cpp). The rules built on it (what may be replaced, when, and what is said) are in
// OutputFile.cpp, the same on every system. Files are C runtime descriptors on both, so the streams are shared.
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
    other // a link (when not followed) or anything else that is not a plain file
};

struct PathInfo
{
    PathKind kind = PathKind::regular;
    FileIdentity identity;
    // Only where the system has them (0 and -1 elsewhere): kept when a file is replaced.
    std::uint32_t permissions = 0;
    std::int64_t group = -1;
};

/** What a path names (through its links when followLinks), or nothing: missing stays true when it does not exist,
    otherwise problem says why it could not be looked at. */
std::optional<PathInfo> inspectPath (const juce::File& file, bool followLinks, bool& missing, juce::String& problem);

/** A new file, created here and now, never one or a link that is already there; -1 when it could not be
    (nameTaken when only because the name exists). */
int createExclusively (const juce::File& file, bool& nameTaken, juce::String& problem);
void closeFile (int descriptor);
void removeFile (const juce::File& file);
/** The permissions (and group) of the file it replaces, or those of a new file. */
void matchPermissions (int descriptor, const std::optional<PathInfo>& replaced);
/** Waits until what was written is on disk. */
bool syncToDisk (int descriptor, juce::String& problem);
/** Moves from over to in one step: to is either the old file or the new one. */
bool replaceFile (const juce::File& from, const juce::File& to, juce::String& problem);

/** Held while a render finishes into a folder, so that of two renders one finishes after the other. */
class FolderLock
{
public:
    explicit FolderLock (const juce::File& folder);
    ~FolderLock();
    FolderLock (const FolderLock&) = delete;
    FolderLock& operator= (const FolderLock&) = delete;

    /** Puts the folder's entries (a rename) on disk, where the system does not do so itself. */
    void syncEntries();

private:
    std::intptr_t handle;
};

/** Standard output as a descriptor that passes bytes unchanged. */
int standardOutput();
/** Bytes written, or -1 with the reason in errno (never EINTR). */
std::int64_t writeSome (int descriptor, const void* data, std::size_t bytes);
bool seekTo (int descriptor, std::int64_t position);

} // namespace zemdo::velkor::filesystem
