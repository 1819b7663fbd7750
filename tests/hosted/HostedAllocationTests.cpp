// SPDX-License-Identifier: GPL-3.0-or-later
// No allocation on the audio thread, through the real VST3 and LV2 boundaries: the wrapper's parameter delivery, bus
// mapping and bypass included, which in-process tests of the processors cannot see. This executable exports its
// counting operator new and delete and its counting malloc and friends, so the loaded bundles bind to them (they
// import the allocator like any other symbol); the first test proves that they do, for both. JUCE's own hosting side (this executable) allocates on its
// first block; only allocations with the bundle on their call stack are the plug-in's.

#include "tests/hosted/HostedTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace zemdo::velkor::testing
{
namespace
{

    juce::String moduleOf (void* address)
    {
        Dl_info info {};
        return dladdr (address, &info) != 0 && info.dli_fname != nullptr ? juce::File (info.dli_fname).getFileName()
                                                                         : juce::String ("(unknown)");
    }

    /** The frames of a recorded stack as "module!symbol" lines, for a failure message. */
    std::string describe (const AllocationStack& stack)
    {
        std::string text;
        for (int frame = 0; frame < stack.depth; ++frame)
        {
            Dl_info info {};
            const bool known = dladdr (stack.frames[frame], &info) != 0;
            int status = 0;
            char* name = known && info.dli_sname != nullptr
                ? abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status)
                : nullptr;
            char offset[32];
            std::snprintf (offset, sizeof (offset), "+0x%zx",
                           known ? static_cast<std::size_t> (static_cast<char*> (stack.frames[frame])
                                                             - static_cast<char*> (info.dli_fbase))
                                 : std::size_t (0));
            // Bundles hide their symbols: the offset is for addr2line.
            text += "\n    " + moduleOf (stack.frames[frame]).toStdString() + offset + " "
                + (name != nullptr ? name : (known && info.dli_sname != nullptr ? info.dli_sname : "?"));
            std::free (name);
        }
        return text;
    }

    /** The counted calls to the heap that the plug-in made, of one kind or of any: those with the bundle anywhere
    on their call stack (the standard library allocates on its behalf, and JUCE's hosting side allocates on its own
    account), among the recorded ones. With where, their stacks are described into it. */
    std::size_t allocationsByPlugin (const ScopedAllocationCounter& counter, const HostedPlugin& plugin,
                                     std::optional<AllocationStack::Kind> onlyOfKind = {}, std::string* where = nullptr)
    {
        const AllocationStack* stacks = nullptr;
        const auto recorded = counter.stacks (stacks);
        // A VST3 bundle holds "<name>.so", an LV2 bundle "lib<name>.so".
        const auto lv2 = juce::File (plugin.bundle).hasFileExtension ("lv2");
        const auto binaryName = (lv2 ? "lib" : "") + juce::String (plugin.name) + ".so";
        std::size_t byPlugin = 0;
        for (std::size_t i = 0; i < recorded; ++i)
            for (int frame = 0; frame < stacks[i].depth && (! onlyOfKind || stacks[i].kind == *onlyOfKind); ++frame)
                if (moduleOf (stacks[i].frames[frame]) == binaryName)
                {
                    ++byPlugin;
                    if (where != nullptr)
                        *where += describe (stacks[i]);
                    break;
                }
        return byPlugin;
    }

    class HostedAllocation : public ::testing::TestWithParam<HostedPlugin>
    {
    };

    // Writing its state document allocates inside the plug-in, through operator new (the XML tree) and through
    // malloc (the framework's HeapBlock under the document's memory): the counter must see both, or a zero below
    // means nothing. (Among the first recorded calls: writing a document makes thousands.)
    TEST_P (HostedAllocation, TheCounterSeesAllocationsMadeInsideTheBundle)
    {
        auto instance = loadHosted (GetParam());
        ASSERT_NE (instance, nullptr);
        juce::MemoryBlock state;
        const ScopedAllocationCounter counter (true);
        instance->getStateInformation (state);
        EXPECT_GT (allocationsByPlugin (counter, GetParam(), AllocationStack::Kind::cppNew), 0u);
        EXPECT_GT (allocationsByPlugin (counter, GetParam(), AllocationStack::Kind::cAllocator), 0u);
    }

    template <typename Sample>
    void expectBlocksAllocateNothing (const HostedPlugin& plugin, bool bypassed)
    {
        SCOPED_TRACE (juce::String (std::is_same_v<Sample, double> ? "double" : "float")
                      + (bypassed ? ", bypassed" : ""));
        constexpr int blockSize = 256;
        auto instance = loadHosted (plugin, 48000.0, blockSize);
        ASSERT_NE (instance, nullptr);
        auto* bypass = instance->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        bypass->setValue (bypassed ? 1.0f : 0.0f);
        prepareHostedAs<Sample> (*instance, juce::AudioChannelSet::stereo(), 48000.0, blockSize);

        juce::AudioBuffer<Sample> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        for (int block = 0; block < 400; ++block)
        {
            // Automation on every parameter in every block; the bypass itself flips now and then.
            int index = 0;
            for (auto* parameter : instance->getParameters())
                if (parameter != bypass)
                    parameter->setValue (0.5f + 0.5f * static_cast<float> (std::sin (0.1 * block + index++)));
            if (block % 100 == 50)
                bypass->setValue (bypass->getValue() < 0.5f ? 1.0f : 0.0f);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, static_cast<Sample> (0.5 * std::sin (0.03 * (block * blockSize + i) + c)));

            const ScopedAllocationCounter counter (true);
            instance->processBlock (buffer, midi);
            ASSERT_LE (counter.allocations(), ScopedAllocationCounter::maximumStacks) << "too many to tell apart";
            std::string where;
            ASSERT_EQ (allocationsByPlugin (counter, plugin, {}, &where), 0u) << "block " << block << where;
        }
        EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, blockSize)));
        instance->releaseResources();
    }

    TEST_P (HostedAllocation, BlocksAllocateNothingInEitherPrecisionBypassedOrNot)
    {
        for (bool bypassed : { false, true })
        {
            expectBlocksAllocateNothing<float> (GetParam(), bypassed);
            expectBlocksAllocateNothing<double> (GetParam(), bypassed);
        }
    }

    INSTANTIATE_TEST_SUITE_P (Bundles, HostedAllocation,
                              ::testing::Values (hostedChannel, hostedBus, hostedChannelLv2, hostedBusLv2),
                              hostedPluginName);

} // namespace
} // namespace zemdo::velkor::testing
