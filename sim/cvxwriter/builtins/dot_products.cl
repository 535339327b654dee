// Integer dot products of four 8-bit lanes, also packed into 32-bit words, and their saturating accumulation.
#include "sim/cvxwriter/builtins/overloads.h"

#define DOT(R, A, B)                                                                                                   \
    BUILTIN R dot(A##4 a, B##4 b) { return (R)a.x * b.x + (R)a.y * b.y + (R)a.z * b.z + (R)a.w * b.w; }                \
    BUILTIN R dot_acc_sat(A##4 a, B##4 b, R acc)                                                                       \
    {                                                                                                                  \
        const long sum = (long)acc + dot(a, b);                                                                        \
        return sum > MAX_OF(R) ? MAX_OF(R) : sum < MIN_OF(R) ? MIN_OF(R) : (R)sum;                                     \
    }
DOT(uint, uchar, uchar)
DOT(int, char, char)
DOT(int, uchar, char)
DOT(int, char, uchar)

// The first lane is in the lowest byte.
#define PACKED(names, R, A, B)                                                                                         \
    BUILTIN R dot_4x8packed_##names##_##R(uint a, uint b) { return dot(BIT_CAST(A##4, a), BIT_CAST(B##4, b)); }        \
    BUILTIN R dot_acc_sat_4x8packed_##names##_##R(uint a, uint b, R acc)                                               \
    {                                                                                                                  \
        return dot_acc_sat(BIT_CAST(A##4, a), BIT_CAST(B##4, b), acc);                                                 \
    }
PACKED(uu, uint, uchar, uchar)
PACKED(ss, int, char, char)
PACKED(us, int, uchar, char)
PACKED(su, int, char, uchar)
