// SPDX-License-Identifier: GPL-3.0-or-later
// velkor-render's output files on Windows, in this process: the lock that lets one render at a time finish into a
// folder is one per folder, however its path is spelt.

#include "tests/support/AudioFileHelpers.h"
#include "tools/files/OutputFileSystem.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

namespace zemdo::velkor
{
namespace
{
    using WindowsFolderLock = test::ScratchFolderTest;

    /** The folder by another path: under Wine, a folder of drive C: is also on Z:, the Linux file system's root. */
    juce::File spelledOtherwise (const juce::File& folder)
    {
        using UnixName = char*(CDECL*) (LPCWSTR);
        const auto unixName =
            reinterpret_cast<UnixName> (GetProcAddress (GetModuleHandleW (L"kernel32"), "wine_get_unix_file_name"));
        if (unixName == nullptr)
            return {};
        char* name = unixName (folder.getFullPathName().toWideCharPointer());
        if (name == nullptr)
            return {};
        const juce::File other ("Z:" + juce::String::fromUTF8 (name).replaceCharacter ('/', '\\'));
        HeapFree (GetProcessHeap(), 0, name);
        return other;
    }

    TEST_F (WindowsFolderLock, IsOnePerFolderHoweverItsPathIsSpelt)
    {
        const auto other = spelledOtherwise (folder);
        if (other == juce::File())
            GTEST_SKIP() << "not under Wine: no second path to this folder at hand";
        ASSERT_TRUE (other.isDirectory()) << other.getFullPathName();
        ASSERT_NE (other.getFullPathName().toLowerCase(), folder.getFullPathName().toLowerCase());

        // Taken through one path, the lock waits through the other until it is let go. (Waiting less than the half
        // second would only let a broken lock pass, never a sound one fail.)
        std::atomic<int> second { 0 }; // 1 when it had the lock, 2 when it could not take it
        std::thread waiting;
        {
            filesystem::FolderLock held (folder);
            ASSERT_TRUE (held.isHeld()) << held.getProblem();
            waiting = std::thread ([&] {
                filesystem::FolderLock lock (other);
                second = lock.isHeld() ? 1 : 2;
            });
            Sleep (500);
            EXPECT_EQ (second.load(), 0) << "the other path took the lock while it was held";
        }
        waiting.join();
        EXPECT_EQ (second.load(), 1);
    }

} // namespace
} // namespace zemdo::velkor
