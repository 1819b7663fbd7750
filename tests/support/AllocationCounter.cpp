#include "tests/support/AllocationCounter.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <execinfo.h>
#endif

#include <cstdlib>
#include <new>

namespace
{
#ifdef _WIN32
int backtrace (void** frames, int depth)
{
    return CaptureStackBackTrace (0, static_cast<DWORD> (depth), frames, nullptr);
}
#endif

using zemdo::velkor::testing::AllocationStack;
using zemdo::velkor::testing::ScopedAllocationCounter;

thread_local bool counting = false;
thread_local bool recording = false;
thread_local bool insideRecord = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t recordFrom = 0; // the count at which the innermost counter started
thread_local AllocationStack recordedStacks[ScopedAllocationCounter::maximumStacks];

void count() noexcept
{
    if (! counting)
        return;
    const auto index = allocationCount - recordFrom;
    ++allocationCount;
    if (recording && ! insideRecord && index < ScopedAllocationCounter::maximumStacks)
    {
        insideRecord = true; // the unwinder must not count or record itself
        recordedStacks[index].depth = backtrace (recordedStacks[index].frames, AllocationStack::maximumDepth);
        insideRecord = false;
    }
}

void* allocate (std::size_t size)
{
    count();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    count();
    const auto align = static_cast<std::size_t> (alignment);
    const std::size_t rounded = (size + align - 1) / align * align;
#ifdef _WIN32
    // Windows' C library has no aligned_alloc: its aligned blocks come and go through their own pair of calls.
    if (void* p = _aligned_malloc (rounded == 0 ? align : rounded, align))
#else
    if (void* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
#endif
        return p;
    throw std::bad_alloc();
}

void freeAligned (void* p) noexcept
{
#ifdef _WIN32
    _aligned_free (p);
#else
    std::free (p);
#endif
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
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    freeAligned (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    freeAligned (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    freeAligned (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    freeAligned (p);
}

namespace zemdo::velkor::testing
{

ScopedAllocationCounter::ScopedAllocationCounter (bool recordStacks) noexcept
    : startCount (allocationCount),
      wasCounting (counting),
      wasRecording (recording)
{
    if (recordStacks)
    {
        void* warmUp[2];
        backtrace (warmUp, 2); // loads the unwinder now, not inside the first counted allocation
    }
    counting = true;
    recording = recordStacks;
    recordFrom = allocationCount;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept
{
    counting = wasCounting;
    recording = wasRecording;
}

std::size_t ScopedAllocationCounter::allocations() const noexcept
{
    return allocationCount - startCount;
}

std::size_t ScopedAllocationCounter::stacks (const AllocationStack*& first) const noexcept
{
    first = recordedStacks;
    const auto counted = allocationCount - recordFrom;
    return recording ? (counted < maximumStacks ? counted : maximumStacks) : 0;
}

} // namespace zemdo::velkor::testing
