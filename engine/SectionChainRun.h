#pragma once

#include <array>
#include <cstddef>
#include <tuple>
#include <utility>

namespace zemdo::velkor::detail
{

/** A run of samples and the filter sections (each with process(double) -> double) it goes through, in order. */
template <typename... Sections>
struct SectionChain
{
    using Locals = std::tuple<Sections...>;
    double* samples;
    std::tuple<Sections&...> sections;
};

template <typename... Sections>
SectionChain<Sections...> sectionChain (double* samples, Sections&... sections) noexcept
{
    return { samples, std::tie (sections...) };
}

/** Runs several independent chains over their runs, in place, in one loop: each chain's recurrences are chains of
    dependent arithmetic that keep the processor waiting, and in one loop the chains wait at the same time instead
    of one after another.

    The sections are copied into locals for the loop and their state written back after it: working on the
    members directly, the compiler must assume every store to a sample might change a section's state (both are
    doubles), and each sample's recurrence would then wait on a store and a reload. Sample by sample, the
    arithmetic is exactly that of calling process on each section in turn. */
template <typename... Chains>
void processSectionChains (std::size_t count, Chains... chains) noexcept
{
    std::tuple<typename Chains::Locals...> locals { typename Chains::Locals (chains.sections)... };
    const std::array<double*, sizeof...(Chains)> samples { chains.samples... };
    const auto run = [] (auto& sections, double x) noexcept {
        std::apply ([&x] (auto&... section) { ((x = section.process (x)), ...); }, sections);
        return x;
    };
    [&]<std::size_t... I> (std::index_sequence<I...>)
    {
        for (std::size_t i = 0; i < count; ++i)
            ((samples[I][i] = run (std::get<I> (locals), samples[I][i])), ...);
        ((chains.sections = std::get<I> (locals)), ...);
    }
    (std::index_sequence_for<Chains...> {});
}

} // namespace zemdo::velkor::detail
