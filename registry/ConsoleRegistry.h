#pragma once

#include "registry/MappedRegistry.h"
#include "registry/RegistryTable.h"

#include <cstdint>
#include <string_view>

namespace zemdo::velkor
{

/** The console table every instance in the process meets in. Each operation works on this module's table
    (made on first use); the overloads taking a MappedRegistry work on that one instead, for tests and tools.

    publish, updateRouting and disconnect are lock-free, allocation-free and make no system call, so they
    may run on the audio thread. Handles that are none, out of range or stale are ignored. */
struct ConsoleRegistry
{
    /** FNV-1a over the UTF-8 bytes with ASCII letters folded to upper case; never 0. */
    static std::uint64_t hashConsoleId (std::string_view id) noexcept;

    static RegistryHandle connect (std::uint64_t consoleHash, std::uint32_t logicalId, InstanceRole role) noexcept;
    static void disconnect (RegistryHandle handle) noexcept;
    static void updateRouting (RegistryHandle handle, std::uint64_t consoleHash, std::uint32_t logicalId,
                               InstanceRole role) noexcept;
    /** Rewrites the role alone: the bus's audio thread follows its role parameter without touching the console
        hash and number, which the message thread may be changing at the same moment. */
    static void updateRole (RegistryHandle handle, InstanceRole role) noexcept;
    static void publish (RegistryHandle handle, bool active, float level) noexcept;
    static ConsoleSnapshot snapshot (std::uint64_t consoleHash) noexcept;
    /** Copies every live and active member of the console (role, number, level) into the caller's array, in one
        pass over the table: free and claiming slots, roles no build writes and other consoles are left out;
        levels come as the table holds them, kept within 0..64. Lock-free, allocation-free, no system call. */
    static void readMembers (std::uint64_t consoleHash, ConsoleMembers& into) noexcept;
    static std::uint32_t autoAssign (std::uint64_t consoleHash, InstanceRole role, std::uint32_t maxNumber) noexcept;

    static RegistryHandle connect (MappedRegistry&, std::uint64_t consoleHash, std::uint32_t logicalId,
                                   InstanceRole role) noexcept;
    static void disconnect (MappedRegistry&, RegistryHandle handle) noexcept;
    static void updateRouting (MappedRegistry&, RegistryHandle handle, std::uint64_t consoleHash,
                               std::uint32_t logicalId, InstanceRole role) noexcept;
    static void updateRole (MappedRegistry&, RegistryHandle handle, InstanceRole role) noexcept;
    static void publish (MappedRegistry&, RegistryHandle handle, bool active, float level) noexcept;
    static ConsoleSnapshot snapshot (MappedRegistry&, std::uint64_t consoleHash) noexcept;
    static void readMembers (MappedRegistry&, std::uint64_t consoleHash, ConsoleMembers& into) noexcept;
    static std::uint32_t autoAssign (MappedRegistry&, std::uint64_t consoleHash, InstanceRole role,
                                     std::uint32_t maxNumber) noexcept;

    /** This module's table, attached on first use. */
    static MappedRegistry& registry() noexcept;
};

} // namespace zemdo::velkor
