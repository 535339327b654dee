// Integer functions, and the functions that select and shuffle the lanes of any type.
#include "sim/cvxwriter/builtins/overloads.h"

#define SCALAR_BOUNDS(N, T) BUILTIN T##N clamp(T##N x, T y, T z) { return clamp(x, (T##N)y, (T##N)z); }
#define ORDERING(T, S, U)                                                                                              \
    DEFINE2(T, min, T, T, y < x ? y : x)                                                                               \
    DEFINE2(T, max, T, T, x < y ? y : x)                                                                               \
    DEFINE3(T, clamp, T, T, T, x >= y ? min(x, z) : y)                                                                 \
    EACH_VECTOR(SCALAR_SECOND, min, T, T)                                                                              \
    EACH_VECTOR(SCALAR_SECOND, max, T, T)                                                                              \
    EACH_VECTOR(SCALAR_BOUNDS, T)
EACH_TYPE(ORDERING)

// Holds every sum and product of two values of a signed type; the unsigned one does for an unsigned type.
#define WIDE(x) ((wide)(x))
#define UWIDE(x) ((uwide)(x))
#define SATURATE(T, x) ((x) < WIDE(MIN_OF(T)) ? MIN_OF(T) : (x) > WIDE(MAX_OF(T)) ? MAX_OF(T) : (T)(x))
#define UNSIGNED_SATURATE(T, x) ((x) > UWIDE(MAX_OF(T)) ? MAX_OF(T) : (T)(x))

#define INTEGER_FUNCTIONS(T, S, U)                                                                                     \
    DEFINE1(U, abs, T, x < 0 ? -(U)x : (U)x)                                                                           \
    DEFINE2(U, abs_diff, T, T, x < y ? (U)y - (U)x : (U)x - (U)y)                                                      \
    DEFINE2(T, add_sat, T, T, SATURATE(T, WIDE(x) + y))                                                                \
    DEFINE2(T, sub_sat, T, T, SATURATE(T, WIDE(x) - y))                                                                \
    DEFINE2(T, hadd, T, T, (WIDE(x) + y) >> 1)                                                                         \
    DEFINE2(T, rhadd, T, T, (WIDE(x) + y + 1) >> 1)                                                                    \
    DEFINE1(T, clz, T, x ? __builtin_clzl((U)x) - (64 - BITS(T)) : BITS(T))                                            \
    DEFINE1(T, ctz, T, x ? __builtin_ctzl((U)x) : BITS(T))                                                             \
    DEFINE1(T, popcount, T, __builtin_popcountl((U)x))                                                                 \
    DEFINE2(T, mul_hi, T, T, (UWIDE(WIDE(x)) * UWIDE(WIDE(y))) >> BITS(T))                                             \
    DEFINE3(T, mad_hi, T, T, T, (U)mul_hi(x, y) + (U)z)                                                                \
    DEFINE3(T, mad_sat, T, T, T, IS_SIGNED(T) ? SATURATE(T, WIDE(x) * y + z) : UNSIGNED_SATURATE(T, UWIDE(x) * y + z)) \
    DEFINE2(T, rotate, T, T, (ulong)(U)x << (y & (BITS(T) - 1)) | (ulong)(U)x >> (-(U)y & (BITS(T) - 1)))
EACH_INTEGER(INTEGER_FUNCTIONS)

#define UPSAMPLE(R, T, U) DEFINE2(R, upsample, T, U, (ulong)x << BITS(T) | y)
UPSAMPLE(short, char, uchar)
UPSAMPLE(ushort, uchar, uchar)
UPSAMPLE(int, short, ushort)
UPSAMPLE(uint, ushort, ushort)
UPSAMPLE(long, int, uint)
UPSAMPLE(ulong, uint, uint)

DEFINE2(int, mul24, int, int, (uint)x * (uint)y)
DEFINE2(uint, mul24, uint, uint, x * y)
DEFINE3(int, mad24, int, int, int, (uint)x * (uint)y + (uint)z)
DEFINE3(uint, mad24, uint, uint, uint, x * y + z)

#define ANY_ALL_OF_WIDTH(N, T)                                                                                         \
    BUILTIN int any(T##N x)                                                                                            \
    {                                                                                                                  \
        T bits = 0;                                                                                                    \
        for (int i = 0; i < N; ++i)                                                                                    \
            bits |= x[i];                                                                                              \
        return bits < 0;                                                                                               \
    }                                                                                                                  \
    BUILTIN int all(T##N x) { return !any(~x); }
#define ANY_ALL(T)                                                                                                     \
    BUILTIN int any(T x) { return x < 0; }                                                                             \
    BUILTIN int all(T x) { return x < 0; }                                                                             \
    EACH_VECTOR(ANY_ALL_OF_WIDTH, T)
ANY_ALL(char)
ANY_ALL(short)
ANY_ALL(int)
ANY_ALL(long)

// The conditional operator already tests a scalar for 0 and each lane of a vector for its top bit.
#define SELECT(N, T, S, U)                                                                                             \
    BUILTIN T##N select(T##N x, T##N y, S##N z) { return z ? y : x; }                                                  \
    BUILTIN T##N select(T##N x, T##N y, U##N z) { return BIT_CAST(S##N, z) ? y : x; }                                  \
    BUILTIN T##N bitselect(T##N x, T##N y, T##N z)                                                                     \
    {                                                                                                                  \
        const U##N mask = BIT_CAST(U##N, z);                                                                           \
        return BIT_CAST(T##N, (U##N)((BIT_CAST(U##N, x) & ~mask) | (BIT_CAST(U##N, y) & mask)));                       \
    }

#define SHUFFLE(M, N, T, U)                                                                                            \
    BUILTIN T##N shuffle(T##M x, U##N mask) PER_LANE(N, T, x[mask[i] % M])                                             \
    BUILTIN T##N shuffle2(T##M x, T##M y, U##N mask) PER_LANE(N, T, mask[i] & M ? y[mask[i] % M] : x[mask[i] % M])
#define SHUFFLES_TO(N, T, U) SHUFFLE(2, N, T, U) SHUFFLE(4, N, T, U) SHUFFLE(8, N, T, U) SHUFFLE(16, N, T, U)

#define LANE_CHOICES(T, S, U)                                                                                          \
    EACH_WIDTH(SELECT, T, S, U)                                                                                        \
    SHUFFLES_TO(2, T, U) SHUFFLES_TO(4, T, U) SHUFFLES_TO(8, T, U) SHUFFLES_TO(16, T, U)
EACH_TYPE(LANE_CHOICES)
