#pragma once

#include <cstddef>

namespace zemdo::velkor::testing
{

/** Counts operator new calls on the current thread while alive. Global new/delete are replaced in this
    test support library, so anything the code under test allocates through them is seen. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;
    std::size_t allocations() const noexcept;

private:
    std::size_t startCount;
    bool wasCounting;
};

} // namespace zemdo::velkor::testing
