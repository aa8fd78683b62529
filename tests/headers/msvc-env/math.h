// Wine's math.h lacks the long double functions (and a few float ones) that libc++'s <cmath>
// names; under Microsoft's ABI long double is double, so each is its double twin.
#pragma once
#include_next <math.h>

extern "C" double __cdecl erfc(double);

// Defines f##l, which narrows its long double argument to double and calls f;
// QUORRIN_TEST_L1(sqrt), for instance, gives sqrtl(x) returning sqrt(double(x)), with nothing lost
// where long double is double.
#define QUORRIN_TEST_L1(f) \
    inline long double f##l(long double x) { return f(static_cast<double>(x)); }
// The two-argument form narrows both arguments, so QUORRIN_TEST_L2(pow) gives powl(x, y) as
// pow(double(x), double(y)).
#define QUORRIN_TEST_L2(f) \
    inline long double f##l(long double x, long double y) { return f(static_cast<double>(x), static_cast<double>(y)); }
QUORRIN_TEST_L1(acos) QUORRIN_TEST_L1(asin) QUORRIN_TEST_L1(atan) QUORRIN_TEST_L2(atan2) QUORRIN_TEST_L1(ceil)
QUORRIN_TEST_L1(cos) QUORRIN_TEST_L1(cosh) QUORRIN_TEST_L1(exp) QUORRIN_TEST_L1(fabs) QUORRIN_TEST_L1(floor)
QUORRIN_TEST_L2(fmod) QUORRIN_TEST_L1(log) QUORRIN_TEST_L1(log10) QUORRIN_TEST_L2(pow) QUORRIN_TEST_L1(sin)
QUORRIN_TEST_L1(sinh) QUORRIN_TEST_L1(sqrt) QUORRIN_TEST_L1(tan) QUORRIN_TEST_L1(tanh) QUORRIN_TEST_L1(acosh)
QUORRIN_TEST_L1(asinh) QUORRIN_TEST_L1(atanh) QUORRIN_TEST_L1(cbrt) QUORRIN_TEST_L1(erf) QUORRIN_TEST_L1(erfc)
QUORRIN_TEST_L1(exp2) QUORRIN_TEST_L1(expm1) QUORRIN_TEST_L2(fdim) QUORRIN_TEST_L2(fmax) QUORRIN_TEST_L2(fmin)
QUORRIN_TEST_L2(hypot) QUORRIN_TEST_L1(lgamma) QUORRIN_TEST_L1(log1p) QUORRIN_TEST_L1(log2) QUORRIN_TEST_L1(logb)
QUORRIN_TEST_L1(nearbyint) QUORRIN_TEST_L2(nextafter) QUORRIN_TEST_L2(remainder) QUORRIN_TEST_L1(tgamma)
#undef QUORRIN_TEST_L1
#undef QUORRIN_TEST_L2

inline long double frexpl(long double x, int* e) { return frexp(static_cast<double>(x), e); }
inline long double ldexpl(long double x, int e) { return ldexp(static_cast<double>(x), e); }
inline long double modfl(long double x, long double* whole) {
    // modf writes through a double*, so the whole part lands in this double first and is copied
    // into the long double afterwards.
    double w = 0;
    const double fraction = modf(static_cast<double>(x), &w);
    *whole = w;
    return fraction;
}
// The quotient bits that remquo stores through q pass to the caller unchanged.
inline long double remquol(long double x, long double y, int* q) { return remquo(static_cast<double>(x), static_cast<double>(y), q); }
inline long double scalbnl(long double x, int e) { return scalbn(static_cast<double>(x), e); }
inline long double scalblnl(long double x, long e) { return scalbln(static_cast<double>(x), e); }
inline int ilogbl(long double x) { return ilogb(static_cast<double>(x)); }
// The direction is narrowed to double and nextafter takes the step, which gives the same result
// where long double is double.
inline double nexttoward(double x, long double y) { return nextafter(x, static_cast<double>(y)); }
inline float nexttowardf(float x, long double y) { return nextafterf(x, static_cast<float>(y)); }
inline long double nexttowardl(long double x, long double y) { return nextafter(static_cast<double>(x), static_cast<double>(y)); }
// The float is widened for the double erfc declared above, and the result is narrowed back to
// float.
inline float erfcf(float x) { return static_cast<float>(erfc(x)); }
