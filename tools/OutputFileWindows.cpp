#include "tools/OutputFileSystem.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <io.h>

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

    /** A handle that only looks at a file or folder (no access to its contents, shared with everyone). */
    HANDLE openForLooking (const juce::File& file, bool followLinks)
    {
        return CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    }

    HANDLE handleOf (int descriptor)
    {
        return reinterpret_cast<HANDLE> (_get_osfhandle (descriptor));
    }
} // namespace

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
            if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                result.kind = PathKind::folder;
            else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                result.kind = PathKind::other;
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

int createExclusively (const juce::File& file, bool& nameTaken, juce::String& problem)
{
    // CREATE_NEW fails on any name that exists, a link included: the file is always a new one.
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, FILE_SHARE_READ,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    DeleteFileW (file.getFullPathName().toWideCharPointer());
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

bool replaceFile (const juce::File& from, const juce::File& to, juce::String& problem)
{
    // Write-through: the call returns once the new name is on disk.
    if (MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    problem = windowsError (GetLastError());
    return false;
}

// Windows has no lock on a folder that leaves the folder usable: a mutex named after it, shared by this user's
// processes, does the same.
FolderLock::FolderLock (const juce::File& folder)
{
    const auto key = juce::String::toHexString (folder.getFullPathName().toLowerCase().hashCode64());
    const auto mutex = CreateMutexW (nullptr, FALSE, ("Local\\velkor-render-folder-" + key).toWideCharPointer());
    if (mutex != nullptr)
    {
        // A holder that died leaves the mutex abandoned, which still hands it over.
        WaitForSingleObject (mutex, INFINITE);
    }
    handle = reinterpret_cast<std::intptr_t> (mutex);
}

FolderLock::~FolderLock()
{
    if (const auto mutex = reinterpret_cast<HANDLE> (handle); mutex != nullptr)
    {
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
