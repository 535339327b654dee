// Macros that define a built-in function for every type and vector width.
#pragma once

#include <opencl-c-base.h>

#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
#pragma OPENCL EXTENSION __cl_clang_function_pointers : enable

// The attribute lets one name be defined for many argument types, by giving each definition its
// own mangled symbol.
#define BUILTIN __attribute__((overloadable))
// The same, but private to the source that includes it.
#define HELPER static __attribute__((overloadable))

// M(N, ...), where N is pasted to a type's name and is empty for the scalar.
#define EACH_VECTOR(M, ...) M(2, __VA_ARGS__) M(3, __VA_ARGS__) M(4, __VA_ARGS__) M(8, __VA_ARGS__) M(16, __VA_ARGS__)
// The empty first argument is the scalar's width: T##N then pastes to plain T, so one macro body
// serves the scalar and the vectors.
#define EACH_WIDTH(M, ...) M(, __VA_ARGS__) EACH_VECTOR(M, __VA_ARGS__)

// M(type, the signed and the unsigned integer of its size, ...)
#define EACH_INTEGER(M, ...)                                                                                           \
    M(char, char, uchar, ##__VA_ARGS__)                                                                                \
    M(uchar, char, uchar, ##__VA_ARGS__)                                                                               \
    M(short, short, ushort, ##__VA_ARGS__)                                                                             \
    M(ushort, short, ushort, ##__VA_ARGS__)                                                                            \
    M(int, int, uint, ##__VA_ARGS__)                                                                                   \
    M(uint, int, uint, ##__VA_ARGS__)                                                                                  \
    M(long, long, ulong, ##__VA_ARGS__)                                                                                \
    M(ulong, long, ulong, ##__VA_ARGS__)
#define EACH_FLOAT(M, ...)                                                                                             \
    M(half, short, ushort, ##__VA_ARGS__)                                                                              \
    M(float, int, uint, ##__VA_ARGS__)                                                                                 \
    M(double, long, ulong, ##__VA_ARGS__)
// The ## before __VA_ARGS__ drops the comma when no extra arguments are given, so M then gets
// exactly three. The vector and space lists lack it, and there M would get an empty last argument.
#define EACH_TYPE(M, ...) EACH_INTEGER(M, ##__VA_ARGS__) EACH_FLOAT(M, ##__VA_ARGS__)

#define EACH_WRITABLE_SPACE(M, ...)                                                                                    \
    M(global, __VA_ARGS__) M(local, __VA_ARGS__) M(private, __VA_ARGS__) M(generic, __VA_ARGS__)
// The constant space stands apart because it cannot be written, and a generic pointer cannot point
// into it.
#define EACH_SPACE(M, ...) EACH_WRITABLE_SPACE(M, __VA_ARGS__) M(constant, __VA_ARGS__)

// The body of a function that computes its result lane by lane, with the lane's number in i.
#define PER_LANE(N, R, value)                                                                                          \
    {                                                                                                                  \
        R##N r;                                                                                                        \
        for (int i = 0; i < N; ++i)                                                                                    \
            r[i] = value;                                                                                              \
        return r;                                                                                                      \
    }

// The width comes first because EACH_VECTOR passes it first. LANES1(4, float, f, int) defines
// float4 f(int4 x), whose lanes are f(x[i]). That call picks the scalar overload, which must
// already be declared.
#define LANES1(N, R, name, A) BUILTIN R##N name(A##N x) PER_LANE(N, R, name(x[i]))
#define LANES2(N, R, name, A, B) BUILTIN R##N name(A##N x, B##N y) PER_LANE(N, R, name(x[i], y[i]))
#define LANES3(N, R, name, A, B, C) BUILTIN R##N name(A##N x, B##N y, C##N z) PER_LANE(N, R, name(x[i], y[i], z[i]))

// A scalar function of x, y and z, and its vector forms.
#define DEFINE1(R, name, A, value) BUILTIN R name(A x) { return value; } EACH_VECTOR(LANES1, R, name, A)
// The value is an expression in x and y and is expanded only in the scalar function. The scalar
// comes first, since the vector forms call it for each lane.
#define DEFINE2(R, name, A, B, value) BUILTIN R name(A x, B y) { return value; } EACH_VECTOR(LANES2, R, name, A, B)
#define DEFINE3(R, name, A, B, C, value)                                                                               \
    BUILTIN R name(A x, B y, C z) { return value; }                                                                    \
    EACH_VECTOR(LANES3, R, name, A, B, C)

// The vector form whose second argument is a scalar.
#define SCALAR_SECOND(N, name, T, S) BUILTIN T##N name(T##N x, S y) { return name(x, (S##N)y); }

// Wide enough for the full product of two 64-bit integers, signed here and unsigned below.
typedef _BitInt(128) wide;
typedef unsigned _BitInt(128) uwide;

// The cast to int keeps shift counts and comparisons built on this signed, where sizeof alone
// would make them unsigned.
#define BITS(T) (8 * (int)sizeof(T))
// For uchar, (T)-1 is 255 and the result is 0; for char it is -1 and the result is 1.
#define IS_SIGNED(T) ((T)-1 < 0)
// Shifts all ones down to the value bits of an integer type: char shifts by 64 - 8 + 1 = 57, which
// leaves 127, and uchar by 56, which leaves 255. For ulong the shift is 0.
#define MAX_OF(T) ((T)(~0ul >> (64 - BITS(T) + IS_SIGNED(T))))
// Inverts the maximum: ~127 is -128 for char, and for uchar the cast cuts ~255 down to 0.
#define MIN_OF(T) ((T)~MAX_OF(T))
// Keeps the bits and changes only the type, so T and the type of x must have the same size.
#define BIT_CAST(T, x) __builtin_astype(x, T)
