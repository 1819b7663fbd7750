#pragma once

#include <cstddef>

namespace zemdo::velkor::testing
{

/** The call stack of one counted call to the heap: return addresses, innermost first. */
struct AllocationStack
{
    enum class Kind
    {
        cppNew,
        cppDelete,
        cAllocator // malloc, calloc, realloc, free and the aligned ones
    };
    static constexpr int maximumDepth = 32;
    Kind kind;
    void* frames[maximumDepth];
    int depth;
};

/** Counts calls to the heap on the current thread while alive: operator new and delete, and (where the C library
    is glibc and no sanitizer owns the allocator) malloc, calloc, realloc, free, memalign, aligned_alloc and
    posix_memalign. Releasing counts as much as taking: neither belongs on an audio thread. All of them are
    replaced in this test support library, so anything the code under test does through them is seen; a test
    executable that exports them is seen by the plug-in bundles it loads as well. */
class ScopedAllocationCounter
{
public:
    /** With recordStacks, the call stacks of the first allocations are kept too, so a test can tell which
        loaded module an allocation came from even when the standard library made it on the module's behalf. */
    explicit ScopedAllocationCounter (bool recordStacks = false) noexcept;
    ~ScopedAllocationCounter() noexcept;
    std::size_t allocations() const noexcept;

    /** Whether malloc and its family are counted in this build (glibc without a sanitizer). */
    static const bool countsCAllocator;

    static constexpr std::size_t maximumStacks = 128;
    /** The recorded stacks (at most maximumStacks) of the innermost counter on this thread. */
    std::size_t stacks (const AllocationStack*& first) const noexcept;

private:
    std::size_t startCount;
    bool wasCounting;
    bool wasRecording;
};

} // namespace zemdo::velkor::testing
