#pragma once

#include <cmath>

namespace zemdo::velkor::portable
{

/** The exponential, sine and cosine that the engine's gains and filter coefficients come from, made of additions,
    multiplications and divisions alone. The C library picks its own routines by processor (with or without fused
    multiply-add, for instance), and those differ in the last bit now and then: a coefficient one bit off changes
    every output sample. These are the same everywhere IEEE doubles are (the engine is built without contraction).

    The work is done in double-double arithmetic (about 106 bits), so the results are correctly rounded but for
    inputs that lie within about 2^-100 of halfway between two doubles: the same doubles a correctly rounding
    library gives, which is what glibc gives nearly always. */

struct DoubleDouble
{
    double hi, lo;
};

namespace detail
{
    inline DoubleDouble twoSum (double a, double b) noexcept
    {
        const double s = a + b;
        const double bb = s - a;
        return { s, (a - (s - bb)) + (b - bb) };
    }

    inline DoubleDouble quickTwoSum (double a, double b) noexcept
    {
        const double s = a + b;
        return { s, b - (s - a) };
    }

    /** a = hi + lo with 26 significant bits in each half, so that their products are exact. */
    inline DoubleDouble split (double a) noexcept
    {
        const double t = 134217729.0 * a; // 2^27 + 1
        const double hi = t - (t - a);
        return { hi, a - hi };
    }

    inline DoubleDouble twoProduct (double a, double b) noexcept
    {
        const double p = a * b;
        const auto x = split (a);
        const auto y = split (b);
        return { p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo };
    }

    inline DoubleDouble add (DoubleDouble x, DoubleDouble y) noexcept
    {
        auto s = twoSum (x.hi, y.hi);
        const auto t = twoSum (x.lo, y.lo);
        s = quickTwoSum (s.hi, s.lo + t.hi);
        return quickTwoSum (s.hi, s.lo + t.lo);
    }

    inline DoubleDouble multiply (DoubleDouble x, DoubleDouble y) noexcept
    {
        const auto p = twoProduct (x.hi, y.hi);
        return quickTwoSum (p.hi, p.lo + (x.hi * y.lo + x.lo * y.hi));
    }

    constexpr DoubleDouble ln2 { 0.6931471805599453, 2.3190468138462996e-17 };
    constexpr DoubleDouble halfPi { 1.5707963267948966, 6.123233995736766e-17 };
    constexpr DoubleDouble ln10 { 2.302585092994046, -2.1707562233822494e-16 };

    /** 1 / n! for n = 0 to 29, each as the nearest double-double. */
    constexpr DoubleDouble inverseFactorials[] = {
        { 1.0, 0.0 },                                        // 1/0!
        { 1.0, 0.0 },                                        // 1/1!
        { 0.5, 0.0 },                                        // 1/2!
        { 0.16666666666666666, 9.25185853854297e-18 },       // 1/3!
        { 0.041666666666666664, 2.3129646346357427e-18 },    // 1/4!
        { 0.008333333333333333, 1.1564823173178714e-19 },    // 1/5!
        { 0.001388888888888889, -5.300543954373577e-20 },    // 1/6!
        { 0.0001984126984126984, 1.7209558293420705e-22 },   // 1/7!
        { 2.48015873015873e-05, 2.1511947866775882e-23 },    // 1/8!
        { 2.7557319223985893e-06, -1.858393274046472e-22 },  // 1/9!
        { 2.755731922398589e-07, 2.3767714622250297e-23 },   // 1/10!
        { 2.505210838544172e-08, -1.448814070935912e-24 },   // 1/11!
        { 2.08767569878681e-09, -1.20734505911326e-25 },     // 1/12!
        { 1.6059043836821613e-10, 1.2585294588752098e-26 },  // 1/13!
        { 1.1470745597729725e-11, 2.0655512752830745e-28 },  // 1/14!
        { 7.647163731819816e-13, 7.03872877733453e-30 },     // 1/15!
        { 4.779477332387385e-14, 4.399205485834081e-31 },    // 1/16!
        { 2.8114572543455206e-15, 1.6508842730861433e-31 },  // 1/17!
        { 1.5619206968586225e-16, 1.1910679660273754e-32 },  // 1/18!
        { 8.22063524662433e-18, 2.2141894119604265e-34 },    // 1/19!
        { 4.110317623312165e-19, 1.4412973378659527e-36 },   // 1/20!
        { 1.9572941063391263e-20, -1.3643503830087908e-36 }, // 1/21!
        { 8.896791392450574e-22, -7.911402614872376e-38 },   // 1/22!
        { 3.868170170630684e-23, -8.843177655482344e-40 },   // 1/23!
        { 1.6117375710961184e-24, -3.6846573564509766e-41 }, // 1/24!
        { 6.446950284384474e-26, -1.9330404233703465e-42 },  // 1/25!
        { 2.4795962632247976e-27, -1.2953730964765229e-43 }, // 1/26!
        { 9.183689863795546e-29, 1.4303150396787322e-45 },   // 1/27!
        { 3.279889237069838e-30, 1.5117542744029879e-46 },   // 1/28!
        { 1.1309962886447716e-31, 1.0498015412959506e-47 },  // 1/29!
    };

    inline DoubleDouble negated (DoubleDouble x) noexcept
    {
        return { -x.hi, -x.lo };
    }

    /** Sum over k = 0 to last of (-1)^k u^k / (2k + offset)!, by Horner's rule (no division anywhere). */
    inline DoubleDouble alternatingSeries (DoubleDouble u, int offset, int last) noexcept
    {
        auto sum = inverseFactorials[2 * last + offset];
        for (int k = last - 1; k >= 0; --k)
            sum = add (negated (multiply (sum, u)), inverseFactorials[2 * k + offset]);
        return sum;
    }

    /** e^x for a double-double x with |x| below about 700. */
    inline double exp (DoubleDouble x) noexcept
    {
        // x = k ln 2 + r with |r| <= ln 2 / 2, then r scaled down by 2^8, where ten terms of the series reach
        // 2^-120, and squared back up.
        const double k = std::nearbyint (x.hi / ln2.hi);
        auto r = add (x, multiply ({ -k, 0.0 }, ln2));
        r = { r.hi * 0x1p-8, r.lo * 0x1p-8 };
        auto e = inverseFactorials[10];
        for (int n = 9; n >= 0; --n)
            e = add (multiply (e, r), inverseFactorials[n]);
        for (int i = 0; i < 8; ++i)
            e = multiply (e, e);
        return std::ldexp (e.hi + e.lo, static_cast<int> (k));
    }
} // namespace detail

/** 10^(decibels / 20), with decibels / 20 rounded to a double first: the value pow (10, decibels / 20) has in a
    correctly rounding library, which keeps the gains of earlier versions. */
inline double decibelsToGain (double decibels) noexcept
{
    if (! std::isfinite (decibels))
        return decibels > 0.0 ? decibels : (decibels < 0.0 ? 0.0 : decibels);
    if (decibels > 6000.0)
        return HUGE_VAL;
    if (decibels < -6500.0)
        return 0.0;
    return detail::exp (detail::multiply ({ decibels / 20.0, 0.0 }, detail::ln10));
}

/** Sine and cosine of one angle. Exact to the last bit for |angle| up to a few thousand (the engine's angles lie
    in [0, pi]); beyond that the reduction by pi/2 loses bits, as a plain one does. */
struct SineAndCosine
{
    double sine, cosine;
};

inline SineAndCosine sineAndCosine (double angle) noexcept
{
    using namespace detail;
    if (! std::isfinite (angle))
        return { angle - angle, angle - angle };
    const double k = std::nearbyint (angle / halfPi.hi);
    const auto r = add ({ angle, 0.0 }, multiply ({ -k, 0.0 }, halfPi));
    // |r| <= pi/4: fifteen terms of each series reach 2^-110.
    const auto u = multiply (r, r);
    const auto s = multiply (r, alternatingSeries (u, 1, 14));
    const auto c = alternatingSeries (u, 0, 14);
    const double sine = s.hi + s.lo;
    const double cosine = c.hi + c.lo;
    switch (static_cast<long long> (k) & 3)
    {
        case 0:
            return { sine, cosine };
        case 1:
            return { cosine, -sine };
        case 2:
            return { -sine, -cosine };
        default:
            return { -cosine, sine };
    }
}

} // namespace zemdo::velkor::portable
