#pragma once

#include <cstddef>
#include <tuple>

namespace zemdo::velkor::detail
{

/** Runs samples in place through a chain of filter sections (each with process(double) -> double), in order.

    The sections are copied into locals for the loop and their state written back after it: working on the
    members directly, the compiler must assume every store to a sample might change a section's state (both are
    doubles), and each sample's recurrence would then wait on a store and a reload. Sample by sample, the
    arithmetic is exactly that of calling process on each section in turn. */
template <typename... Sections>
void processSectionChainRun (double* samples, std::size_t count, Sections&... sections) noexcept
{
    std::tuple<Sections...> local { sections... };
    for (std::size_t i = 0; i < count; ++i)
    {
        double x = samples[i];
        std::apply ([&x] (auto&... section) { ((x = section.process (x)), ...); }, local);
        samples[i] = x;
    }
    std::tie (sections...) = local;
}

} // namespace zemdo::velkor::detail
