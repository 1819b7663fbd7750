#pragma once

#include "registry/ConsoleRegistry.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace zemdo::velkor::testing
{

/** Members of a console on this process's table, written as the other plug-in's module (or one of an earlier
    release) writes them, and gone again at the end of the test. Levels in dBFS. */
class TableMembers
{
public:
    explicit TableMembers (const juce::String& consoleId)
        : hash (ConsoleRegistry::hashConsoleId (consoleId.toStdString()))
    {
    }
    ~TableMembers()
    {
        for (const auto& handle : handles)
            ConsoleRegistry::disconnect (handle);
    }
    TableMembers (const TableMembers&) = delete;
    TableMembers& operator= (const TableMembers&) = delete;

    static float levelOf (float dbfs) { return std::pow (10.0f, dbfs / 20.0f); }

    RegistryHandle add (InstanceRole role, std::uint32_t number, float dbfs)
    {
        handles.push_back (ConsoleRegistry::connect (hash, number, role));
        publish (handles.back(), dbfs);
        return handles.back();
    }
    void publish (RegistryHandle handle, float dbfs) { ConsoleRegistry::publish (handle, true, levelOf (dbfs)); }
    void moveTo (RegistryHandle handle, const juce::String& consoleId, std::uint32_t number, InstanceRole role)
    {
        ConsoleRegistry::updateRouting (handle, ConsoleRegistry::hashConsoleId (consoleId.toStdString()), number, role);
    }

    const std::uint64_t hash;

private:
    std::vector<RegistryHandle> handles;
};

} // namespace zemdo::velkor::testing
