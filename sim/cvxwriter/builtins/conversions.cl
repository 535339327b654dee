// convert_*, and the vector loads and stores.
#include "sim/cvxwriter/builtins/overloads.h"

// The rounding modes, by their suffixes. Without one, a float is truncated to an integer and anything is rounded to the
// nearest float.
enum Rounding { mode, mode_rte, mode_rtz, mode_rtp, mode_rtn };
#define EACH_ROUNDING(M, ...) M(, __VA_ARGS__) M(_rte, __VA_ARGS__) M(_rtz, __VA_ARGS__) M(_rtp, __VA_ARGS__) M(_rtn, __VA_ARGS__)

// Each source is first widened to a type that holds it exactly.
#define WIDEN_INTEGER(T, S, U) HELPER wide Widen(T x) { return x; }
#define WIDEN_FLOAT(T, S, U) HELPER double Widen(T x) { return x; }
EACH_INTEGER(WIDEN_INTEGER)
EACH_FLOAT(WIDEN_FLOAT)

// Exact within the range of the 64-bit types, and just outside it beyond.
HELPER wide ToInteger(double x, enum Rounding rounding)
{
    x = rounding == mode_rte   ? __builtin_rint(x)
        : rounding == mode_rtp ? __builtin_ceil(x)
        : rounding == mode_rtn ? __builtin_floor(x)
                               : x;
    if (x >= 0x1p64)
        return (wide)ULONG_MAX + 1;
    if (x < -0x1p63)
        return (wide)LONG_MIN - 1;
    return x != x ? 0 : x < 0 ? (wide)(long)x : (wide)(ulong)x;
}

HELPER wide ToInteger(wide x, enum Rounding rounding) { return x; }

// Positive when the rounded value lies above the exact one.
HELPER int Excess(double rounded, double exact) { return (rounded > exact) - (rounded < exact); }

HELPER int Excess(double rounded, wide exact)
{
    return (ToInteger(rounded, mode) > exact) - (ToInteger(rounded, mode) < exact);
}

// Moves the nearest value one step when it lies on the wrong side for the mode.
#define DIRECT(T, S, U)                                                                                                \
    HELPER T Direct(T nearest, int excess, enum Rounding rounding)                                                     \
    {                                                                                                                  \
        const S bits = BIT_CAST(S, nearest);                                                                           \
        const int outwards = bits < 0 ? -excess : excess;                                                              \
        const bool wrong = rounding == mode_rtz ? outwards > 0 : rounding == mode_rtp ? excess < 0 : rounding == mode_rtn && excess > 0; \
        return wrong ? BIT_CAST(T, (S)(bits - outwards)) : nearest;                                                    \
    }
EACH_FLOAT(DIRECT)

#define SATURATE(T, S, U)                                                                                              \
    static T Saturate_##T(wide x) { return x < MIN_OF(T) ? MIN_OF(T) : x > MAX_OF(T) ? MAX_OF(T) : (T)x; }
EACH_INTEGER(SATURATE)

#define TO_INTEGER(suffix, To, From)                                                                                   \
    DEFINE_CONVERSION(To, suffix, From, (To)ToInteger(Widen(x), mode##suffix))                                         \
    DEFINE_CONVERSION(To, _sat##suffix, From, Saturate_##To(ToInteger(Widen(x), mode##suffix)))
#define TO_FLOAT(suffix, To, From) DEFINE_CONVERSION(To, suffix, From, Direct((To)x, Excess((To)x, Widen(x)), mode##suffix))

#define CONVERSION_LANES(N, To, suffix, From)                                                                          \
    BUILTIN To##N convert_##To##N##suffix(From##N x) PER_LANE(N, To, convert_##To##suffix(x[i]))
#define DEFINE_CONVERSION(To, suffix, From, value)                                                                     \
    BUILTIN To convert_##To##suffix(From x) { return value; }                                                          \
    EACH_VECTOR(CONVERSION_LANES, To, suffix, From)

#define CONVERSIONS_FROM(From, S, U, KIND, To) EACH_ROUNDING(KIND, To, From)
EACH_TYPE(CONVERSIONS_FROM, TO_INTEGER, char)
EACH_TYPE(CONVERSIONS_FROM, TO_INTEGER, uchar)
EACH_TYPE(CONVERSIONS_FROM, TO_INTEGER, short)
EACH_TYPE(CONVERSIONS_FROM, TO_INTEGER, ushort)
EACH_TYPE(CONVERSIONS_FROM, TO_INTEGER, int)
EACH_TYPE(CONVERSIONS_FROM, TO_INTEGER, uint)
EACH_TYPE(CONVERSIONS_FROM, TO_INTEGER, long)
EACH_TYPE(CONVERSIONS_FROM, TO_INTEGER, ulong)
EACH_TYPE(CONVERSIONS_FROM, TO_FLOAT, half)
EACH_TYPE(CONVERSIONS_FROM, TO_FLOAT, float)
EACH_TYPE(CONVERSIONS_FROM, TO_FLOAT, double)

#define STORE_LANES(N, stride, value)                                                                                  \
    {                                                                                                                  \
        for (int i = 0; i < N; ++i)                                                                                    \
            p[offset * stride + i] = value;                                                                            \
    }

#define LOAD(N, Space, T) BUILTIN T##N vload##N(size_t offset, const Space T* p) PER_LANE(N, T, p[offset * N + i])
#define STORE(N, Space, T) BUILTIN void vstore##N(T##N x, size_t offset, Space T* p) STORE_LANES(N, N, x[i])
#define LOADS_FROM(Space, T) EACH_VECTOR(LOAD, Space, T)
#define STORES_TO(Space, T) EACH_VECTOR(STORE, Space, T)
#define LOADS_AND_STORES(T, S, U) EACH_SPACE(LOADS_FROM, T) EACH_WRITABLE_SPACE(STORES_TO, T)
EACH_TYPE(LOADS_AND_STORES)

#define ALIGNED(N) (N == 3 ? 4 : N)

#define HALF_LOAD(N, Space)                                                                                            \
    BUILTIN float##N vload_half##N(size_t offset, const Space half* p) PER_LANE(N, float, p[offset * N + i])           \
    BUILTIN float##N vloada_half##N(size_t offset, const Space half* p) PER_LANE(N, float, p[offset * ALIGNED(N) + i])
// SPIR 1.2 binaries may call the scalar vloada_half and vstorea_half, which OpenCL C compilers no longer declare.
#define HALF_LOADS_FROM(Space, T)                                                                                      \
    BUILTIN T vload_half(size_t offset, const Space half* p) { return p[offset]; }                                     \
    BUILTIN T vloada_half(size_t offset, const Space half* p) { return p[offset]; }                                    \
    EACH_VECTOR(HALF_LOAD, Space)
EACH_SPACE(HALF_LOADS_FROM, float)

#define HALF_STORE(N, suffix, Space, T)                                                                                \
    BUILTIN void vstore_half##N##suffix(T##N x, size_t offset, Space half* p)                                          \
        STORE_LANES(N, N, convert_half##suffix(x[i]))                                                                  \
    BUILTIN void vstorea_half##N##suffix(T##N x, size_t offset, Space half* p)                                         \
        STORE_LANES(N, ALIGNED(N), convert_half##suffix(x[i]))
#define HALF_STORES(suffix, Space, T)                                                                                  \
    BUILTIN void vstore_half##suffix(T x, size_t offset, Space half* p) { p[offset] = convert_half##suffix(x); }       \
    BUILTIN void vstorea_half##suffix(T x, size_t offset, Space half* p) { p[offset] = convert_half##suffix(x); }      \
    EACH_VECTOR(HALF_STORE, suffix, Space, T)
#define HALF_STORES_TO(Space, T) EACH_ROUNDING(HALF_STORES, Space, T)
EACH_WRITABLE_SPACE(HALF_STORES_TO, float)
EACH_WRITABLE_SPACE(HALF_STORES_TO, double)
