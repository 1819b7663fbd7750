// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as the console table another module wrote (a broken or hostile one, or a build of another
// version), read as the console page reads it: one console's members, then the meter bridge refreshed from them
// and painted. Whatever the table holds, nothing may crash, and everything read must be within its ranges.

#include "plugin/MeterBridge.h"
#include "registry/ConsoleRegistry.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
using namespace zemdo::velkor;

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    MappedRegistry registry { "/vk2-unused", 1, 1, MappedRegistry::Mode::privateOnly };
    plugin::MeterBridge bridge;
    juce::Image canvas { juce::Image::RGB, 700, 260, true };
    Fixture() { bridge.setSize (canvas.getWidth(), canvas.getHeight()); }
};

Fixture* fixture = nullptr;

std::uint32_t word (const std::uint8_t* bytes)
{
    std::uint32_t value = 0;
    std::memcpy (&value, bytes, sizeof (value));
    return value;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture = new Fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    // The first bytes pick the operating level and the editor's own meter; then 32 bytes a slot. Slots mostly
    // claim to be live members of the console read, so that the rest of their bytes reach the reader.
    const auto console = ConsoleRegistry::hashConsoleId ("A");
    const float levels[] = { -20.0f, -18.0f, -16.0f };
    const float operatingLevel = levels[data[0] % 3];
    const int own = static_cast<int> (word (data + 1) % (plugin::bridge::meterCount + 2)) - 1;
    data += 8;
    size -= 8;

    auto& table = fixture->registry.table();
    std::memset (&table.slots, 0, sizeof (table.slots));
    for (std::size_t i = 0; i < registrySlotCount && size >= sizeof (RegistrySlot); ++i, data += 32, size -= 32)
    {
        auto& slot = table.slots[i];
        std::memcpy (&slot, data, sizeof (RegistrySlot));
        if ((data[0] & 0x80) == 0)
        {
            slot.state = data[0] % 3;
            slot.consoleHash = console;
            slot.role = data[1] % 5;
            slot.logicalId = data[2] % 70;
        }
    }

    for (int refresh = 0; refresh < 3; ++refresh)
    {
        ConsoleMembers members;
        ConsoleRegistry::readMembers (fixture->registry, console, members);
        if (members.count > registrySlotCount)
            std::abort();
        for (const auto& member : members.view())
            if (member.role < InstanceRole::channel || member.role > InstanceRole::mainBus
                || ! std::isfinite (member.level) || member.level < 0.0f || member.level > 64.0f)
                std::abort();

        fixture->bridge.update (members, operatingLevel, own);
        for (int m = 0; m < plugin::bridge::meterCount; ++m)
        {
            const auto shown = fixture->bridge.shownDb (m);
            if (std::isnan (shown) || shown > 64.0f)
                std::abort();
        }
    }
    juce::Graphics g (fixture->canvas);
    fixture->bridge.paintEntireComponent (g, true);
    return 0;
}
