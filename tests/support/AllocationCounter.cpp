/*
 * Counts the heap calls made on the current thread while a ScopedAllocationCounter lives, and can
 * record the call stack of each. Every global operator new and delete, and on glibc without a
 * sanitizer the C allocator entry points as well, passes through count() before reaching a raw
 * allocator. All state is thread_local: a flag for whether counting is on, a running
 * allocationCount, and the count at which the innermost counter began. Each counter saves the
 * flags it finds and puts them back when it is destroyed, so counters can nest and only
 * allocations on their own thread are seen.
 */
#include "tests/support/AllocationCounter.h"

#include "tests/support/StackCapture.h"

#include <cstdlib>
#include <new>

// The C allocator is replaced too (JUCE's HeapBlock, inside AudioBuffer, Array and MidiBuffer, allocates through
// malloc and realloc), by forwarding to glibc's own entry points. Not under a sanitizer, which owns the allocator.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELKOR_COUNT_C_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELKOR_COUNT_C_ALLOCATOR 0
#endif
#endif
#if ! defined(VELKOR_COUNT_C_ALLOCATOR)
#if defined(__GLIBC__)
// Only glibc exposes the __libc_* entry points that the replacements below forward to.
#define VELKOR_COUNT_C_ALLOCATOR 1
#else
#define VELKOR_COUNT_C_ALLOCATOR 0
#endif
#endif

#if VELKOR_COUNT_C_ALLOCATOR
extern "C"
{
    // These are glibc's own allocator functions. Calling them directly keeps the replaced malloc
    // family from calling itself.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}
#endif

namespace
{
using zemdo::velkor::testing::AllocationStack;
using zemdo::velkor::testing::captureStack;
using zemdo::velkor::testing::ScopedAllocationCounter;

thread_local bool counting = false;
thread_local bool recording = false;
thread_local bool insideRecord = false;
thread_local std::size_t allocationCount = 0;
// This is also the origin of recordedStacks indices, so a nested recording counter writes its
// stacks starting at index 0.
thread_local std::size_t recordFrom = 0; // the count at which the innermost counter started
// All counters on the thread share this one buffer.
thread_local AllocationStack recordedStacks[ScopedAllocationCounter::maximumStacks];

void count (AllocationStack::Kind kind) noexcept
{
    if (! counting || insideRecord)
        return;
    // The index is relative to the innermost counter. For example, with recordFrom 10 and
    // allocationCount 12, this call is that counter's third and goes into slot 2.
    const auto index = allocationCount - recordFrom;
    ++allocationCount;
    // Calls past maximumStacks are still counted, but their stacks are not recorded.
    if (recording && index < ScopedAllocationCounter::maximumStacks)
    {
        insideRecord = true; // the unwinder must not count or record itself
        recordedStacks[index].kind = kind;
        recordedStacks[index].depth = captureStack (recordedStacks[index].frames, AllocationStack::maximumDepth);
        insideRecord = false;
    }
}

#if VELKOR_COUNT_C_ALLOCATOR
// operator new also allocates through this function. On glibc this bypasses the replaced malloc,
// so a single new is counted once, not twice.
void* rawAllocate (std::size_t size) noexcept
{
    return __libc_malloc (size);
}
void* rawAllocateAligned (std::size_t alignment, std::size_t size) noexcept
{
    return __libc_memalign (alignment, size);
}
void rawFree (void* p) noexcept
{
    __libc_free (p);
}
#elif defined(_WIN32)
// Windows' C library has no aligned_alloc, and its aligned blocks must go back through _aligned_free: every block
// here comes from that pair, so one release fits all.
void* rawAllocate (std::size_t size) noexcept
{
    return _aligned_malloc (size, alignof (std::max_align_t));
}
void* rawAllocateAligned (std::size_t alignment, std::size_t size) noexcept
{
    return _aligned_malloc (size, alignment);
}
void rawFree (void* p) noexcept
{
    _aligned_free (p);
}
#else
void* rawAllocate (std::size_t size) noexcept
{
    return std::malloc (size);
}
void* rawAllocateAligned (std::size_t alignment, std::size_t size) noexcept
{
    // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up.
    // For example, size 10 with alignment 16 gives (10+15)/16*16 = 16.
    return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
}
void rawFree (void* p) noexcept
{
    std::free (p);
}
#endif

void* allocate (std::size_t size)
{
    count (AllocationStack::Kind::cppNew);
    // A request for zero bytes asks for one byte so it still gets a distinct non-null block. A
    // failed allocation throws, as plain new must.
    if (void* p = rawAllocate (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    count (AllocationStack::Kind::cppNew);
    const auto align = static_cast<std::size_t> (alignment);
    // A zero-size aligned request asks for one whole alignment's worth instead.
    if (void* p = rawAllocateAligned (align, size == 0 ? align : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    // Deleting null is neither counted nor passed on.
    if (p == nullptr)
        return;
    // Deletes are counted too, so allocations() reports releases as well as allocations.
    count (AllocationStack::Kind::cppDelete);
    rawFree (p);
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn the bad_alloc from allocate into a null result.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
// Every delete form ends up here, whether sized or aligned, and ignores those extra arguments.
// rawFree releases any block the raw allocator returned.
void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}

#if VELKOR_COUNT_C_ALLOCATOR
extern "C"
{
    void* malloc (std::size_t size)
    {
        count (AllocationStack::Kind::cAllocator);
        return __libc_malloc (size);
    }
    void* calloc (std::size_t count_, std::size_t size)
    {
        count (AllocationStack::Kind::cAllocator);
        return __libc_calloc (count_, size);
    }
    void* realloc (void* p, std::size_t size)
    {
        count (AllocationStack::Kind::cAllocator);
        return __libc_realloc (p, size);
    }
    void free (void* p)
    {
        // free(nullptr) is not counted, matching release.
        if (p != nullptr)
            count (AllocationStack::Kind::cAllocator);
        __libc_free (p);
    }
    void* memalign (std::size_t alignment, std::size_t size)
    {
        count (AllocationStack::Kind::cAllocator);
        return __libc_memalign (alignment, size);
    }
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        count (AllocationStack::Kind::cAllocator);
        // aligned_alloc is served by glibc's memalign. No size rounding is needed there.
        return __libc_memalign (alignment, size);
    }
    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        count (AllocationStack::Kind::cAllocator);
        // The alignment must be a power of two and at least the size of a pointer. For example, 24
        // & 23 = 16, which is non-zero, so 24 is refused with EINVAL and *result is left unset.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return 12; // ENOMEM
        *result = p;
        return 0;
    }
}
#endif

namespace zemdo::velkor::testing
{

// Lets tests know whether malloc-family calls are included in the counts.
const bool ScopedAllocationCounter::countsCAllocator = VELKOR_COUNT_C_ALLOCATOR;

ScopedAllocationCounter::ScopedAllocationCounter (bool recordStacks) noexcept
    : startCount (allocationCount),
      wasCounting (counting),
      wasRecording (recording)
{
    if (recordStacks)
    {
        void* warmUp[2];
        // The first capture may allocate while it loads the unwinder. Doing it here keeps that
        // allocation out of the counted results.
        captureStack (warmUp, 2); // loads the unwinder now, not inside the first counted allocation
    }
    counting = true;
    recording = recordStacks;
    // Stack indices for this counter start from the current count, even if an outer counter is
    // recording.
    recordFrom = allocationCount;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept
{
    // Restoring the flags lets an enclosing counter carry on. allocationCount is never reset, so
    // an outer counter's total includes whatever happened inside this one.
    counting = wasCounting;
    recording = wasRecording;
}

std::size_t ScopedAllocationCounter::allocations() const noexcept
{
    // The total covers every new, delete and C allocator call on this thread since construction.
    return allocationCount - startCount;
}

std::size_t ScopedAllocationCounter::stacks (const AllocationStack*& first) const noexcept
{
    first = recordedStacks;
    const auto counted = allocationCount - recordFrom;
    // Returns how many recorded entries are valid: none unless recording is on, otherwise the
    // count so far capped at maximumStacks.
    return recording ? (counted < maximumStacks ? counted : maximumStacks) : 0;
}

} // namespace zemdo::velkor::testing
