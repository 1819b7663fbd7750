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

/** One section each over two independent runs (left and right) in one loop, so the two recurrences, each a
    chain of dependent arithmetic, overlap instead of one waiting for the other. */
template <typename Section>
void processSectionRunPair (double* left, Section& leftSection, double* right, Section& rightSection,
                            std::size_t count) noexcept
{
    Section l = leftSection, r = rightSection;
    for (std::size_t i = 0; i < count; ++i)
    {
        left[i] = l.process (left[i]);
        right[i] = r.process (right[i]);
    }
    leftSection = l;
    rightSection = r;
}

} // namespace zemdo::velkor::detail
