#pragma once

#include "registry/RegistryTable.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace zemdo::velkor
{

/** One module's view of the console table: the process-wide shared-memory object when it can be created or
    opened and trusted, otherwise a private table inside the module. Decided once, at construction.

    The shared object is created with mode 0600 and accepted from another module only when it belongs to
    this user, grants nothing to group or others, and carries this process's id, start key and layout. */
class MappedRegistry
{
public:
    enum class Mode
    {
        shareIfPossible,
        privateOnly // the fallback, chosen on purpose (tests)
    };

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
          hold the shared table is left. It waits a bounded time for them (calls are a few hundred nanoseconds);
          if one is still open then, the mapping is left in place for the rest of the process (8 KiB, never
          freed) rather than pulled from under it. */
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
    Outcome tryAttach (std::int64_t pid, std::uint64_t startKey);
    RegistryTable& enter() noexcept;

    // What each operating system does its own way (MappedRegistryPosix.cpp, MappedRegistryWindows.cpp).
    static std::int64_t currentProcessId() noexcept;
    /** Waits a bounded time until no call holds a table; false when one still does. */
    bool noCallInFlight() const noexcept;
    /** Lets go of the shared table after this module's count was taken off it: the name when this module was the
        last one counted, the mapping when no call can still hold it. */
    void releaseMapping (RegistryTable* mapped, bool lastOut, bool unmap) noexcept;

    RegistryTable localTable {};
    std::atomic<RegistryTable*> tableInUse { &localTable };
    std::atomic<bool> shared { false };
    std::atomic<std::uint32_t> callsInFlight { 0 };
    std::string objectName;
    void* mappingHandle = nullptr; // Windows: a mapping's name lives only while a handle to it is open
};

} // namespace zemdo::velkor
