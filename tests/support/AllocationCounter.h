#pragma once

#include <cstddef>

namespace zemdo::velkor::testing
{

/** The call stack of one counted allocation: return addresses, innermost first. */
struct AllocationStack
{
    static constexpr int maximumDepth = 32;
    void* frames[maximumDepth];
    int depth;
};

/** Counts operator new calls on the current thread while alive. Global new/delete are replaced in this
    test support library, so anything the code under test allocates through them is seen; a test executable
    that exports them is seen by the plug-in bundles it loads as well. */
class ScopedAllocationCounter
{
public:
    /** With recordStacks, the call stacks of the first allocations are kept too, so a test can tell which
        loaded module an allocation came from even when the standard library made it on the module's behalf. */
    explicit ScopedAllocationCounter (bool recordStacks = false) noexcept;
    ~ScopedAllocationCounter() noexcept;
    std::size_t allocations() const noexcept;

    static constexpr std::size_t maximumStacks = 128;
    /** The recorded stacks (at most maximumStacks) of the innermost counter on this thread. */
    std::size_t stacks (const AllocationStack*& first) const noexcept;

private:
    std::size_t startCount;
    bool wasCounting;
    bool wasRecording;
};

} // namespace zemdo::velkor::testing
