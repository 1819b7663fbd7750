// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "registry/RegistryTable.h"
#include "registry/SystemPrimitives.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace zemdo::velkor
{

/** The name of a process's console table: the system's namespace for shared objects, then "vk2-", the pid in
    lowercase hex, "-" and the start key in lowercase hex ("/vk2-1f40-1" on Linux for pid 8000, start key 1). */
std::string registryObjectName (std::int64_t pid, std::uint64_t startKey);

/** One module's view of the console table: the process-wide shared-memory object when it can be created or
    opened and trusted, otherwise a private table inside the module. Decided once, at construction.

    The shared object is made for this user alone and accepted from another module only when it belongs to this
    user, grants nobody else any access, and carries this process's id, start key and layout. */
class MappedRegistry
{
public:
    enum class Mode
    {
        shareIfPossible,
        privateOnly // the fallback, chosen on purpose (tests)
    };

    /** How long attaching looks again for an object that is being removed or not yet finished by its creator,
        measured on the steady clock. An object that never gets there (a stalled or hostile peer of this user, a
        module that died while leaving) costs the constructor this long, plus the system calls of one last attempt
        and one pause (microseconds), and leaves the module on its private table. */
    static constexpr auto attachBound = std::chrono::milliseconds (100);

    /** How long detach waits, on the steady clock, for calls that may still hold the shared table (see detach):
        plus one pause, the most a module's unloading or the process's exit is delayed, even by a count that a
        thread killed inside a call left behind for good. */
    static constexpr auto callsInFlightBound = std::chrono::milliseconds (5);

    /** Attaches to this process's table. */
    explicit MappedRegistry (Mode mode = Mode::shareIfPossible);

    /** Attaches to the named object as if this process had the given id and start key. */
    MappedRegistry (std::string objectName, std::int64_t pid, std::uint64_t startKey, Mode mode);

    ~MappedRegistry();

    MappedRegistry (const MappedRegistry&) = delete;
    MappedRegistry& operator= (const MappedRegistry&) = delete;

    /** Leaves the shared table (the last module out removes its name) and goes on with the private one.
        Destruction does this. What is guaranteed to a caller that works through an Access (every ConsoleRegistry
        operation does):
        - a call that starts after detach has begun works on the private table;
        - a call already in flight keeps a mapped table to the end: detach unmaps only once no Access that may
          hold the shared table is left. It waits for them at most callsInFlightBound (a call lasts a few hundred
          nanoseconds); if one is still open then, or its thread died inside it, the mapping is left in place for
          the rest of the process (8 KiB, never freed) rather than pulled from under it. */
    void detach() noexcept;

    /** The table in use, held for the length of one operation. Lock-free and allocation-free (two atomic
        increments), so the audio thread may use it. */
    class Access
    {
    public:
        explicit Access (MappedRegistry& registry) noexcept;
        ~Access();
        Access (const Access&) = delete;
        Access& operator= (const Access&) = delete;

        RegistryTable& operator*() const noexcept { return table; }
        RegistryTable* operator->() const noexcept { return &table; }

    private:
        MappedRegistry& registry;
        RegistryTable& table;
    };

    /** The table in use, unguarded: only for a single thread that cannot race detach (tests, inspection). */
    RegistryTable& table() noexcept { return *tableInUse.load (std::memory_order_acquire); }
    bool isShared() const noexcept { return shared.load (std::memory_order_relaxed); }
    const std::string& getObjectName() const noexcept { return objectName; }

private:
    enum class Outcome;
    void attach (std::int64_t pid, std::uint64_t startKey);
    Outcome tryAttach (std::int64_t pid, std::uint64_t startKey, std::chrono::steady_clock::time_point deadline);
    RegistryTable& enter() noexcept;
    bool noCallInFlight() const noexcept;

    RegistryTable localTable {};
    std::atomic<RegistryTable*> tableInUse { &localTable };
    std::atomic<bool> shared { false };
    std::atomic<std::uint32_t> callsInFlight { 0 };
    std::string objectName;
    os::ObjectHandle object = os::noObject; // kept while attached where the system needs it to keep the name
};

} // namespace zemdo::velkor
