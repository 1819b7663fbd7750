#include "tools/files/OutputFileSystem.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <io.h>
#include <vector>

namespace zemdo::velkor::filesystem
{

namespace
{
    juce::String windowsError (DWORD code)
    {
        wchar_t* text = nullptr;
        const auto length =
            FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                            nullptr, code, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
        juce::String message = length > 0 ? juce::String (text, length).trim() : juce::String();
        LocalFree (text);
        return message.isNotEmpty() ? message.trimCharactersAtEnd (".") : "error " + juce::String (code);
    }

    /** The path as the wide calls take it at any length (beyond MAX_PATH too): "\\?\C:\..." or
        "\\?\UNC\server\share\...". */
    juce::String systemPath (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        if (path.startsWith ("\\\\?\\") || path.startsWith ("\\\\.\\"))
            return path;
        if (path.startsWith ("\\\\"))
            return "\\\\?\\UNC\\" + path.substring (2);
        if (path.length() >= 3 && path[1] == ':' && path[2] == '\\')
            return "\\\\?\\" + path;
        return path;
    }

    /** A path the system gave back in its long form, as people write it. */
    juce::File fromSystemPath (juce::String path)
    {
        if (path.startsWith ("\\\\?\\UNC\\"))
            path = "\\\\" + path.substring (8);
        else if (path.startsWith ("\\\\?\\"))
            path = path.substring (4);
        return juce::File (path);
    }

    /** A handle that only looks at a file or folder (no access to its contents, shared with everyone). */
    HANDLE openForLooking (const juce::File& file, bool followLinks)
    {
        return CreateFileW (systemPath (file).toWideCharPointer(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    }

    /** Where an open handle's file or folder really is, every link on the way resolved. */
    std::optional<juce::File> finalPathOf (HANDLE handle)
    {
        std::vector<wchar_t> path (MAX_PATH);
        for (;;)
        {
            const auto length = GetFinalPathNameByHandleW (handle, path.data(), static_cast<DWORD> (path.size()),
                                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (length == 0)
                return std::nullopt;
            if (length < path.size())
                return fromSystemPath (juce::String (path.data(), length));
            path.resize (length + 1);
        }
    }

    /** Whether the path or any folder above it is a link or another reparse point (or cannot be looked at). */
    bool anyReparsePointOnTheWay (const juce::File& path)
    {
        auto step = path;
        for (int depth = 0; depth < 4096; ++depth, step = step.getParentDirectory())
        {
            const auto attributes = GetFileAttributesW (systemPath (step).toWideCharPointer());
            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                return true;
            if (step.getParentDirectory() == step)
                return false;
        }
        return true;
    }

    /** The name of the mutex that stands for a folder's lock: its volume's serial number and its file number. */
    juce::String lockName (const BY_HANDLE_FILE_INFORMATION& folder)
    {
        return "Local\\velkor-render-folder-"
            + juce::String::toHexString (static_cast<juce::int64> (folder.dwVolumeSerialNumber)) + "-"
            + juce::String::toHexString (static_cast<juce::int64> (folder.nFileIndexHigh)) + "-"
            + juce::String::toHexString (static_cast<juce::int64> (folder.nFileIndexLow));
    }

    HANDLE handleOf (int descriptor)
    {
        return reinterpret_cast<HANDLE> (_get_osfhandle (descriptor));
    }
} // namespace

juce::File anyLengthFile (const juce::File& file)
{
    return juce::File (systemPath (file));
}

std::optional<PathInfo> inspectPath (const juce::File& file, bool followLinks, bool& missing, juce::String& problem)
{
    missing = false;
    const auto handle = openForLooking (file, followLinks);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const auto code = GetLastError();
        missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        problem = windowsError (code);
        return std::nullopt;
    }
    PathInfo result;
    switch (GetFileType (handle))
    {
        case FILE_TYPE_CHAR:
            result.kind = PathKind::characterDevice;
            break;
        case FILE_TYPE_PIPE:
            result.kind = PathKind::fifo;
            break;
        default:
        {
            BY_HANDLE_FILE_INFORMATION info {};
            if (! GetFileInformationByHandle (handle, &info))
            {
                result.kind = PathKind::other;
                break;
            }
            if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && ! followLinks)
                result.kind = PathKind::link;
            else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                result.kind = PathKind::folder;
            const auto join = [] (DWORD high, DWORD low) {
                return (static_cast<std::uint64_t> (high) << 32) | static_cast<std::uint64_t> (low);
            };
            result.identity = { info.dwVolumeSerialNumber, join (info.nFileIndexHigh, info.nFileIndexLow),
                                join (info.nFileSizeHigh, info.nFileSizeLow),
                                static_cast<std::int64_t> (
                                    join (info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)) };
        }
    }
    CloseHandle (handle);
    return result;
}

LinkStep followLink (const juce::File& path)
{
    const auto attributes = GetFileAttributesW (systemPath (path).toWideCharPointer());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return {};
    // The system follows every link on the way (and leaves other reparse points, such as files kept in the cloud,
    // as the files they are): where the handle it opens really is, is where the link leads.
    const auto handle = openForLooking (path, true);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const auto code = GetLastError();
        return { LinkStep::Kind::failed,
                 {},
                 code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                     ? juce::String ("it is a link to something that does not exist (name the file itself)")
                     : windowsError (code) };
    }
    const auto target = finalPathOf (handle);
    const auto code = GetLastError();
    CloseHandle (handle);
    if (! target.has_value())
        return { LinkStep::Kind::failed, {}, windowsError (code) };
    if (*target == path)
        return {}; // a reparse point that is not a link
    return { LinkStep::Kind::followed, *target, {} };
}

std::optional<juce::File> resolvedFolder (const juce::File& folder)
{
    const auto handle = openForLooking (folder, true);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    auto resolved = finalPathOf (handle);
    CloseHandle (handle);
    // Not every file layer names a handle whose path is longer than MAX_PATH (Wine's answers ERROR_MORE_DATA
    // whatever the buffer); a path with no link or other reparse point on the way is its own final path.
    if (! resolved.has_value() && ! anyReparsePointOnTheWay (folder))
        resolved = folder;
    return resolved;
}

bool readFile (const juce::File& file, std::size_t maximum, juce::MemoryBlock& bytes, bool& whole,
               juce::String& problem)
{
    const auto attributes = GetFileAttributesW (systemPath (file).toWideCharPointer());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    {
        problem = "it is a folder";
        return false;
    }
    const auto handle = CreateFileW (systemPath (file).toWideCharPointer(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const auto code = GetLastError();
        problem = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? juce::String ("no such file")
                                                                               : windowsError (code);
        return false;
    }
    bool read = false;
    LARGE_INTEGER size {};
    if (GetFileType (handle) != FILE_TYPE_DISK)
        problem = "it is not a regular file";
    else if (! GetFileSizeEx (handle, &size))
        problem = windowsError (GetLastError());
    else
    {
        whole = static_cast<std::uint64_t> (size.QuadPart) <= maximum;
        bytes.setSize (
            static_cast<std::size_t> (juce::jmin<std::uint64_t> (static_cast<std::uint64_t> (size.QuadPart), maximum)));
        std::size_t done = 0;
        for (DWORD got = 0; done < bytes.getSize(); done += got)
            if (! ReadFile (handle, static_cast<char*> (bytes.getData()) + done,
                            static_cast<DWORD> (std::min<std::size_t> (bytes.getSize() - done, 1 << 20)), &got, nullptr)
                || got == 0)
                break;
        bytes.setSize (done);
        read = true;
    }
    CloseHandle (handle);
    return read;
}

int createExclusively (const juce::File& file, bool& nameTaken, juce::String& problem)
{
    // CREATE_NEW fails on any name that exists, a link included: the file is always a new one.
    const auto handle = CreateFileW (systemPath (file).toWideCharPointer(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const auto code = GetLastError();
        nameTaken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        problem = windowsError (code);
        return -1;
    }
    nameTaken = false;
    const int fd = _open_osfhandle (reinterpret_cast<intptr_t> (handle), _O_BINARY);
    if (fd < 0)
    {
        CloseHandle (handle);
        removeFile (file);
        problem = "no file descriptor left";
    }
    return fd;
}

void closeFile (int descriptor)
{
    _close (descriptor); // closes the handle too
}

void removeFile (const juce::File& file)
{
    DeleteFileW (systemPath (file).toWideCharPointer());
}

void matchPermissions (int, const std::optional<PathInfo>&)
{
    // Windows files have no permission bits: a new file takes its folder's access rules, as any other.
}

bool syncToDisk (int descriptor, juce::String& problem)
{
    if (FlushFileBuffers (handleOf (descriptor)))
        return true;
    problem = windowsError (GetLastError());
    return false;
}

bool replaceFile (const juce::File& from, const juce::File& to, bool replacing, juce::String& problem)
{
    const auto source = systemPath (from), destination = systemPath (to);
    // Over a file that is there: ReplaceFileW keeps what belongs to the replaced file (its access rules, attributes,
    // creation time), where a move would give it the new file's, inherited from the folder.
    if (replacing)
    {
        if (ReplaceFileW (destination.toWideCharPointer(), source.toWideCharPointer(), nullptr,
                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return true;
        const auto code = GetLastError();
        // These two leave the new file under its own name with the old one gone or renamed: finish the move.
        if (code != ERROR_UNABLE_TO_MOVE_REPLACEMENT && code != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
        {
            problem = windowsError (code);
            return false;
        }
    }
    // Write-through: the call returns once the new name is on disk.
    if (MoveFileExW (source.toWideCharPointer(), destination.toWideCharPointer(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    problem = windowsError (GetLastError());
    return false;
}

// Windows has no lock on a folder that leaves the folder usable: a mutex named after the folder's identity (its
// volume and file number, the same however its path is spelt), shared by this user's processes, does the same.
FolderLock::FolderLock (const juce::File& folder)
{
    const auto look = openForLooking (folder, true);
    BY_HANDLE_FILE_INFORMATION info {};
    const bool known = look != INVALID_HANDLE_VALUE && GetFileInformationByHandle (look, &info);
    const auto code = GetLastError();
    if (look != INVALID_HANDLE_VALUE)
        CloseHandle (look);
    if (! known)
    {
        problem = windowsError (code);
        return;
    }
    const auto mutex = CreateMutexW (nullptr, FALSE, lockName (info).toWideCharPointer());
    if (mutex == nullptr)
    {
        problem = windowsError (GetLastError());
        return;
    }
    handle = reinterpret_cast<std::intptr_t> (mutex);
    // A holder that died leaves the mutex abandoned, which still hands it over.
    const auto waited = WaitForSingleObject (mutex, INFINITE);
    held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (! held)
        problem = windowsError (GetLastError());
}

FolderLock::~FolderLock()
{
    if (const auto mutex = reinterpret_cast<HANDLE> (handle); handle != -1)
    {
        if (held)
            ReleaseMutex (mutex);
        CloseHandle (mutex);
    }
}

void FolderLock::syncEntries()
{
    // The rename was written through (MOVEFILE_WRITE_THROUGH).
}

int standardOutput()
{
    // Text mode would turn every byte 10 of the audio into 13 10.
    const int fd = _fileno (stdout);
    _setmode (fd, _O_BINARY);
    return fd;
}

std::int64_t writeSome (int descriptor, const void* data, std::size_t bytes)
{
    // The C runtime writes at most INT_MAX bytes at a time and reports a closed pipe as EPIPE, as POSIX does.
    return _write (descriptor, data, static_cast<unsigned int> (std::min<std::size_t> (bytes, INT_MAX)));
}

bool seekTo (int descriptor, std::int64_t position)
{
    return _lseeki64 (descriptor, position, SEEK_SET) >= 0;
}

} // namespace zemdo::velkor::filesystem
