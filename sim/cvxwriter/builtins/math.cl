// Maths, common, relational and geometric functions. Half values are computed as floats, and whatever the C library
// lacks is computed in double precision.
#include "sim/cvxwriter/builtins/overloads.h"

#define LIBM_half(name) __builtin_##name##f
#define LIBM_float(name) __builtin_##name##f
#define LIBM_double(name) __builtin_##name
#define D(x) ((double)(x))

// Widening a signalling NaN need not make it quiet, and the C library answers some functions of one differently.
static float Quiet(half x) { return x == x ? x : NAN; }
#define WIDE_half(x) Quiet(x)
#define WIDE_float(x) (x)
#define WIDE_double(x) (x)

#define LIBM1(T, name) DEFINE1(T, name, T, LIBM_##T(name)(WIDE_##T(x)))
#define LIBM2(T, name) DEFINE2(T, name, T, T, LIBM_##T(name)(WIDE_##T(x), WIDE_##T(y)))

// An odd function, also in the sign of its zeros.
static double SinPi(double x)
{
    const double turn = __builtin_remainder(__builtin_fabs(x), 2.0);
    const double value =
        __builtin_sin(M_PI * (__builtin_fabs(turn) > 0.5 ? __builtin_copysign(1.0, turn) - turn : turn));
    return __builtin_signbit(x) ? -value : value;
}

static double CosPi(double x) { return SinPi(0.5 - __builtin_fabs(__builtin_remainder(x, 2.0))); }

static double RootN(double x, int n)
{
    const double root = __builtin_pow(__builtin_fabs(x), 1.0 / n);
    return n & 1 ? __builtin_copysign(root, x) : n == 0 || x < 0 ? NAN : root;
}

// x to the power y for x >= 0, where 0 to the 0, infinity to the 0 and 1 to an infinite power are undefined. Unlike
// pow, it keeps a NaN of either argument, also against a first argument of 1 or a second of 0.
static double PowR(double x, double y)
{
    if (x != x || y != y)
        return x + y;
    const bool undefined = x < 0 || (x == 0 && y == 0) || (__builtin_isinf(x) && y == 0) ||
                           (x == 1 && __builtin_isinf(y));
    return undefined ? NAN : __builtin_pow(__builtin_fabs(x), y);
}

// x to the 0 and 1 to the y are 1 for every x and y, signalling NaNs too, where the C library answers a NaN.
#define POW(T) DEFINE2(T, pow, T, T, y == 0 || x == 1 ? (T)1 : LIBM_##T(pow)(WIDE_##T(x), WIDE_##T(y)))
static double PowN(double x, int n) { return n == 0 ? 1 : __builtin_pow(x, n); }

// Widening a half NaN to float may lose its sign and its payload, so the functions of its sign work on the bits.
#define HALF_SIGN ((ushort)0x8000)
static half CopySign(half x, half y)
{
    return BIT_CAST(half, (ushort)((BIT_CAST(ushort, x) & ~HALF_SIGN) | (BIT_CAST(ushort, y) & HALF_SIGN)));
}
static half Fabs(half x) { return BIT_CAST(half, (ushort)(BIT_CAST(ushort, x) & ~HALF_SIGN)); }
LIBM1(float, fabs)
LIBM1(double, fabs)
DEFINE1(half, fabs, half, Fabs(x))
LIBM2(float, copysign)
LIBM2(double, copysign)
DEFINE2(half, copysign, half, half, CopySign(x, y))

#define MATHS(T, S, U)                                                                                                 \
    LIBM1(T, acos) LIBM1(T, acosh) LIBM1(T, asin) LIBM1(T, asinh) LIBM1(T, atan) LIBM1(T, atanh) LIBM1(T, cbrt)        \
    LIBM1(T, ceil) LIBM1(T, cos) LIBM1(T, cosh) LIBM1(T, erf) LIBM1(T, erfc) LIBM1(T, exp) LIBM1(T, exp2)              \
    LIBM1(T, expm1) LIBM1(T, floor) LIBM1(T, lgamma) LIBM1(T, log) LIBM1(T, log2) LIBM1(T, log10)                      \
    LIBM1(T, log1p) LIBM1(T, logb) LIBM1(T, rint) LIBM1(T, round) LIBM1(T, sin) LIBM1(T, sinh) LIBM1(T, sqrt)          \
    LIBM1(T, tan) LIBM1(T, tanh) LIBM1(T, tgamma) LIBM1(T, trunc)                                                      \
    LIBM2(T, atan2) LIBM2(T, fdim) LIBM2(T, fmax) LIBM2(T, fmin) LIBM2(T, fmod) LIBM2(T, hypot)                        \
    POW(T) LIBM2(T, remainder)                                                                                         \
    DEFINE3(T, fma, T, T, T, LIBM_##T(fma)(x, y, z))                                                                   \
    DEFINE3(T, mad, T, T, T, x * y + z)                                                                                \
    DEFINE1(T, acospi, T, __builtin_acos(x) / M_PI)                                                                    \
    DEFINE1(T, asinpi, T, __builtin_asin(x) / M_PI)                                                                    \
    DEFINE1(T, atanpi, T, __builtin_atan(x) / M_PI)                                                                    \
    DEFINE2(T, atan2pi, T, T, __builtin_atan2(x, y) / M_PI)                                                            \
    DEFINE1(T, sinpi, T, SinPi(x))                                                                                     \
    DEFINE1(T, cospi, T, CosPi(x))                                                                                     \
    DEFINE1(T, tanpi, T, SinPi(x) / CosPi(x))                                                                          \
    DEFINE1(T, exp10, T, __builtin_pow(10.0, x))                                                                       \
    DEFINE1(T, rsqrt, T, 1.0 / __builtin_sqrt(x))                                                                      \
    DEFINE1(int, ilogb, T, x != x ? FP_ILOGBNAN : x == 0 ? FP_ILOGB0 : __builtin_ilogb(x))                             \
    DEFINE2(T, ldexp, T, int, __builtin_ldexp(x, y))                                                                   \
    DEFINE2(T, pown, T, int, PowN(x, y))                                                                               \
    DEFINE2(T, powr, T, T, PowR(x, y))                                                                                 \
    DEFINE2(T, rootn, T, int, RootN(x, y))                                                                             \
    DEFINE2(T, maxmag, T, T, fabs(x) > fabs(y) ? x : fabs(y) > fabs(x) ? y : fmax(x, y))                               \
    DEFINE2(T, minmag, T, T, fabs(x) < fabs(y) ? x : fabs(y) < fabs(x) ? y : fmin(x, y))                               \
    DEFINE1(T, nan, U, NAN)                                                                                            \
    EACH_VECTOR(SCALAR_SECOND, fmax, T, T)                                                                             \
    EACH_VECTOR(SCALAR_SECOND, fmin, T, T)                                                                             \
    EACH_VECTOR(SCALAR_SECOND, ldexp, T, int)
EACH_FLOAT(MATHS)
LIBM2(float, nextafter)
LIBM2(double, nextafter)

// One step of the half values' encoding, away from zero or towards it.
static half NextAfter(half x, half y)
{
    if (x != x || y != y)
        return x + y;
    if (x == y)
        return y;
    if (x == 0)
        return BIT_CAST(half, (ushort)(y > 0 ? 1 : 0x8001));
    const ushort bits = BIT_CAST(ushort, x);
    return BIT_CAST(half, (ushort)((y > x) == (x > 0) ? bits + 1 : bits - 1));
}
DEFINE2(half, nextafter, half, half, NextAfter(x, y))

// A function with a second result, which the body leaves in `second`.
#define TWO_RESULT_LANES(N, Space, T, name, O)                                                                         \
    BUILTIN T##N name(T##N x, Space O##N* out)                                                                         \
    {                                                                                                                  \
        T##N r;                                                                                                        \
        for (int i = 0; i < N; ++i)                                                                                    \
            r[i] = name(x[i], (Space O*)out + i);                                                                      \
        return r;                                                                                                      \
    }
#define TWO_RESULTS(Space, T, name, O, first, second)                                                                  \
    BUILTIN T name(T x, Space O* out)                                                                                  \
    {                                                                                                                  \
        *out = second;                                                                                                 \
        return first;                                                                                                  \
    }                                                                                                                  \
    EACH_VECTOR(TWO_RESULT_LANES, Space, T, name, O)

// The remainder, and the sign and the lowest seven bits of the quotient that it belongs to.
static double RemQuo(double x, double y, private int* quo)
{
    const double remainder = __builtin_remainder(x, y);
    *quo = 0;
    if (remainder != remainder)
        return remainder;
    const double part = __builtin_fmod(__builtin_fabs(x), 128 * __builtin_fabs(y));
    const int low = (int)((part - __builtin_remainder(part, __builtin_fabs(y))) / __builtin_fabs(y)) & 127;
    *quo = __builtin_signbit(x) != __builtin_signbit(y) ? -low : low;
    return remainder;
}

#define REMQUO_LANES(N, Space, T)                                                                                      \
    BUILTIN T##N remquo(T##N x, T##N y, Space int##N* quo)                                                             \
    {                                                                                                                  \
        T##N r;                                                                                                        \
        for (int i = 0; i < N; ++i)                                                                                    \
            r[i] = remquo(x[i], y[i], (Space int*)quo + i);                                                            \
        return r;                                                                                                      \
    }
#define REMQUO(Space, T)                                                                                               \
    BUILTIN T remquo(T x, T y, Space int* quo)                                                                         \
    {                                                                                                                  \
        int low;                                                                                                       \
        const T remainder = RemQuo(x, y, &low);                                                                        \
        *quo = low;                                                                                                    \
        return remainder;                                                                                              \
    }                                                                                                                  \
    EACH_VECTOR(REMQUO_LANES, Space, T)

double LgammaR(double x, private int* sign) __asm("lgamma_r");
static int GammaSign(double x)
{
    int sign;
    LgammaR(x, &sign);
    return sign;
}

static int Exponent(double x) { return x == 0 || !__builtin_isfinite(x) ? 0 : __builtin_ilogb(x) + 1; }

#define BELOW_ONE(T, U) BIT_CAST(T, (U)(BIT_CAST(U, (T)1) - 1))
#define UNLESS_INFINITE(T, x, value) (__builtin_isinf(D(x)) ? copysign((T)0, x) : (value))
#define SPLITTING(T, S, U)                                                                                             \
    EACH_WRITABLE_SPACE(TWO_RESULTS, T, sincos, T, sin(x), cos(x))                                                     \
    EACH_WRITABLE_SPACE(TWO_RESULTS, T, lgamma_r, int, lgamma(x), GammaSign(x))                                        \
    EACH_WRITABLE_SPACE(REMQUO, T)                                                                                     \
    EACH_WRITABLE_SPACE(TWO_RESULTS, T, frexp, int, ldexp(x, -Exponent(x)), Exponent(x))                               \
    EACH_WRITABLE_SPACE(TWO_RESULTS, T, modf, T, UNLESS_INFINITE(T, x, copysign((T)(x - trunc(x)), x)), trunc(x))      \
    EACH_WRITABLE_SPACE(TWO_RESULTS, T, fract, T,                                                                      \
                        x != x ? x : UNLESS_INFINITE(T, x, fmin((T)(x - floor(x)), BELOW_ONE(T, U))), floor(x))
EACH_FLOAT(SPLITTING)

#define FAST1(name, value) DEFINE1(float, half_##name, float, value) DEFINE1(float, native_##name, float, value)
#define FAST2(name, value)                                                                                             \
    DEFINE2(float, half_##name, float, float, value) DEFINE2(float, native_##name, float, float, value)
FAST1(cos, cos(x))
FAST1(sin, sin(x))
FAST1(tan, tan(x))
FAST1(exp, exp(x))
FAST1(exp2, exp2(x))
FAST1(exp10, exp10(x))
FAST1(log, log(x))
FAST1(log2, log2(x))
FAST1(log10, log10(x))
FAST1(sqrt, sqrt(x))
FAST1(rsqrt, rsqrt(x))
FAST1(recip, 1 / x)
FAST2(divide, x / y)
FAST2(powr, powr(x, y))

static double SmoothStep(double position)
{
    const double t = fmin(fmax(position, 0.0), 1.0);
    return t * t * (3 - 2 * t);
}

#define COMMON_WITH_SCALARS(N, T)                                                                                      \
    BUILTIN T##N mix(T##N x, T##N y, T z) { return mix(x, y, (T##N)z); }                                               \
    BUILTIN T##N step(T x, T##N y) { return step((T##N)x, y); }                                                        \
    BUILTIN T##N smoothstep(T x, T y, T##N z) { return smoothstep((T##N)x, (T##N)y, z); }
#define COMMON(T, S, U)                                                                                                \
    DEFINE1(T, degrees, T, x * (180 / M_PI))                                                                           \
    DEFINE1(T, radians, T, x * (M_PI / 180))                                                                           \
    DEFINE1(T, sign, T, x > 0 ? (T)1 : x < 0 ? (T)-1 : x == x ? x : (T)0)                                              \
    DEFINE2(T, step, T, T, y < x ? 0 : 1)                                                                              \
    DEFINE3(T, mix, T, T, T, x + (y - x) * z)                                                                          \
    DEFINE3(T, smoothstep, T, T, T, SmoothStep(D(z - x) / D(y - x)))                                                   \
    EACH_VECTOR(COMMON_WITH_SCALARS, T)
EACH_FLOAT(COMMON)

// The comparison operators already give 1 for a scalar and -1 in each lane of a vector.
#define SMALLEST_NORMAL_half HALF_MIN
#define SMALLEST_NORMAL_float FLT_MIN
#define SMALLEST_NORMAL_double DBL_MIN
#define RELATIONS_OF_WIDTH(N, T, S, R)                                                                                 \
    BUILTIN R##N isequal(T##N x, T##N y) { return x == y; }                                                            \
    BUILTIN R##N isnotequal(T##N x, T##N y) { return x != y; }                                                         \
    BUILTIN R##N isgreater(T##N x, T##N y) { return x > y; }                                                           \
    BUILTIN R##N isgreaterequal(T##N x, T##N y) { return x >= y; }                                                     \
    BUILTIN R##N isless(T##N x, T##N y) { return x < y; }                                                              \
    BUILTIN R##N islessequal(T##N x, T##N y) { return x <= y; }                                                        \
    BUILTIN R##N islessgreater(T##N x, T##N y) { return x < y || x > y; }                                              \
    BUILTIN R##N isordered(T##N x, T##N y) { return x == x && y == y; }                                                \
    BUILTIN R##N isunordered(T##N x, T##N y) { return x != x || y != y; }                                              \
    BUILTIN R##N isnan(T##N x) { return x != x; }                                                                      \
    BUILTIN R##N isinf(T##N x) { return fabs(x) == (T)INFINITY; }                                                      \
    BUILTIN R##N isfinite(T##N x) { return fabs(x) < (T)INFINITY; }                                                    \
    BUILTIN R##N isnormal(T##N x) { return isfinite(x) && fabs(x) >= SMALLEST_NORMAL_##T; }                            \
    BUILTIN R##N signbit(T##N x) { return BIT_CAST(S##N, x) < (S)0; }
#define RELATIONS(T, S, U) RELATIONS_OF_WIDTH(, T, S, int) EACH_VECTOR(RELATIONS_OF_WIDTH, T, S, S)
EACH_FLOAT(RELATIONS)

#define DOT(N, T)                                                                                                      \
    HELPER double WideDot(T##N x, T##N y)                                                                              \
    {                                                                                                                  \
        double sum = 0;                                                                                                \
        for (int i = 0; i < N; ++i)                                                                                    \
            sum += D(x[i]) * D(y[i]);                                                                                  \
        return sum;                                                                                                    \
    }
#define GEOMETRY_OF_WIDTH(N, T)                                                                                        \
    BUILTIN T dot(T##N x, T##N y) { return WideDot(x, y); }                                                            \
    BUILTIN T length(T##N x) { return sqrt(WideDot(x, x)); }                                                           \
    BUILTIN T distance(T##N x, T##N y) { return length((T##N)(x - y)); }                                               \
    BUILTIN T##N normalize(T##N x) { return length(x) == 0 ? x : x / length(x); }                                      \
    BUILTIN T fast_length(T##N x) { return length(x); }                                                                \
    BUILTIN T fast_distance(T##N x, T##N y) { return distance(x, y); }                                                 \
    BUILTIN T##N fast_normalize(T##N x) { return normalize(x); }
#define GEOMETRY(T, S, U)                                                                                              \
    HELPER double WideDot(T x, T y) { return D(x) * D(y); }                                                            \
    DOT(2, T) DOT(3, T) DOT(4, T)                                                                                      \
    GEOMETRY_OF_WIDTH(, T) GEOMETRY_OF_WIDTH(2, T) GEOMETRY_OF_WIDTH(3, T) GEOMETRY_OF_WIDTH(4, T)                     \
    BUILTIN T##3 cross(T##3 x, T##3 y) { return x.yzx * y.zxy - x.zxy * y.yzx; }                                       \
    BUILTIN T##4 cross(T##4 x, T##4 y) { return (T##4)(cross(x.xyz, y.xyz), (T)0); }
EACH_FLOAT(GEOMETRY)
