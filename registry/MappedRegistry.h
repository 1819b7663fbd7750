#pragma once

#include "registry/RegistryTable.h"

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

    RegistryTable& table() noexcept { return *tableInUse; }
    bool isShared() const noexcept { return shared; }
    const std::string& getObjectName() const noexcept { return objectName; }

private:
    void attach (std::int64_t pid, std::uint64_t startKey);

    RegistryTable localTable {};
    RegistryTable* tableInUse = &localTable;
    bool shared = false;
    std::string objectName;
};

} // namespace zemdo::velkor
