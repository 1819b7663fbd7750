#pragma once

namespace zemdo::velkor
{

/** Amplifier K's law: a rational odd part that grows only linearly for large t (the solver's bound does the
    hard limiting) and an even-order term that makes negative excursions come out smaller. */
struct AmplifierKCurve
{
    double oddCoefficient;  // a
    double evenCoefficient; // b

    double value (double t) const noexcept;
    double slope (double t) const noexcept;
};

/** Coefficients and headroom both bus models run amplifier K with. The odd coefficient is exactly the double
    that 0.018 x 1.15 yields, one unit in the last place below the double nearest to 0.0207. */
constexpr double amplifierKOddCoefficient = 0.020699999999999996;
constexpr double amplifierKEvenCoefficient = 0.011;
constexpr double amplifierKHeadroom = 15.5;

namespace detail
{
    /** The implicit feedback stage bound to the amplifier K curve. */
    double amplifierKFeedbackStage (double input, double headroom, double oddCoefficient, double evenCoefficient) noexcept;
}

} // namespace zemdo::velkor
