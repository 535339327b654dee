// 32-bit atomics in the forms of OpenCL C 1.0, 1.1 and 2.0. Every one is sequentially consistent.
#include "sim/cvxwriter/builtins/overloads.h"

#define add_OP(p, v) __sync_fetch_and_add(p, v)
#define sub_OP(p, v) __sync_fetch_and_sub(p, v)
#define and_OP(p, v) __sync_fetch_and_and(p, v)
#define or_OP(p, v) __sync_fetch_and_or(p, v)
#define xor_OP(p, v) __sync_fetch_and_xor(p, v)
#define min_OP(p, v) AtomicMin(p, v)
#define max_OP(p, v) AtomicMax(p, v)

#define REPLACE_IF(name, T, condition)                                                                                 \
    HELPER T name(volatile T* p, T v)                                                                                  \
    {                                                                                                                  \
        T old = *p;                                                                                                    \
        while (condition && !__sync_bool_compare_and_swap(p, old, v))                                                  \
            old = *p;                                                                                                  \
        return old;                                                                                                    \
    }
REPLACE_IF(AtomicMin, int, v < old)
REPLACE_IF(AtomicMin, uint, v < old)
REPLACE_IF(AtomicMax, int, v > old)
REPLACE_IF(AtomicMax, uint, v > old)

#define EACH_OPERATION(M, ...)                                                                                         \
    M(add, __VA_ARGS__) M(sub, __VA_ARGS__) M(and, __VA_ARGS__) M(or, __VA_ARGS__) M(xor, __VA_ARGS__)                 \
    M(min, __VA_ARGS__) M(max, __VA_ARGS__)

#define EXCHANGE(Space, T, p, v) BIT_CAST(T, __sync_swap((volatile Space uint*)(p), BIT_CAST(uint, v)))

#define PLAIN_OPERATION(op, prefix, Space, T) BUILTIN T prefix##_##op(volatile Space T* p, T v) { return op##_OP(p, v); }
#define PLAIN_ATOMICS(prefix, Space, T)                                                                                \
    EACH_OPERATION(PLAIN_OPERATION, prefix, Space, T)                                                                  \
    BUILTIN T prefix##_inc(volatile Space T* p) { return add_OP(p, 1); }                                               \
    BUILTIN T prefix##_dec(volatile Space T* p) { return sub_OP(p, 1); }                                               \
    BUILTIN T prefix##_xchg(volatile Space T* p, T v) { return EXCHANGE(Space, T, p, v); }                             \
    BUILTIN T prefix##_cmpxchg(volatile Space T* p, T old, T v) { return __sync_val_compare_and_swap(p, old, v); }
#define PLAIN_ATOMICS_IN(Space)                                                                                        \
    PLAIN_ATOMICS(atomic, Space, int) PLAIN_ATOMICS(atomic, Space, uint)                                               \
    PLAIN_ATOMICS(atom, Space, int) PLAIN_ATOMICS(atom, Space, uint)                                                   \
    BUILTIN float atomic_xchg(volatile Space float* p, float v) { return EXCHANGE(Space, float, p, v); }
PLAIN_ATOMICS_IN(global)
PLAIN_ATOMICS_IN(local)

// The implicit form, and the explicit ones with and without a scope.
#define ORDERED(R, name, body, ...)                                                                                    \
    BUILTIN R name(__VA_ARGS__) { body; }                                                                              \
    BUILTIN R name##_explicit(__VA_ARGS__, memory_order order) { body; }                                               \
    BUILTIN R name##_explicit(__VA_ARGS__, memory_order order, memory_scope scope) { body; }

#define COMPARE_EXCHANGE(name, T)                                                                                      \
    BUILTIN bool name(volatile atomic_##T* p, T* expected, T v)                                                        \
    {                                                                                                                  \
        const uint old = BIT_CAST(uint, *expected);                                                                    \
        *expected = BIT_CAST(T, __sync_val_compare_and_swap((volatile uint*)p, old, BIT_CAST(uint, v)));               \
        return BIT_CAST(uint, *expected) == old;                                                                       \
    }                                                                                                                  \
    BUILTIN bool name##_explicit(volatile atomic_##T* p, T* expected, T v, memory_order a, memory_order b)             \
    {                                                                                                                  \
        return name(p, expected, v);                                                                                   \
    }                                                                                                                  \
    BUILTIN bool name##_explicit(volatile atomic_##T* p, T* expected, T v, memory_order a, memory_order b,             \
                                 memory_scope scope)                                                                   \
    {                                                                                                                  \
        return name(p, expected, v);                                                                                   \
    }

#define ATOMIC_INIT(Space, T) BUILTIN void atomic_init(volatile Space atomic_##T* p, T v) { *(volatile Space T*)p = v; }
#define ATOMIC_OBJECT(T)                                                                                               \
    ATOMIC_INIT(generic, T) ATOMIC_INIT(global, T) ATOMIC_INIT(local, T)                                               \
    ORDERED(T, atomic_load, return BIT_CAST(T, or_OP((volatile uint*)p, 0)), volatile atomic_##T* p)                   \
    ORDERED(void, atomic_store, (void)EXCHANGE(generic, T, p, v), volatile atomic_##T* p, T v)                         \
    ORDERED(T, atomic_exchange, return EXCHANGE(generic, T, p, v), volatile atomic_##T* p, T v)                        \
    COMPARE_EXCHANGE(atomic_compare_exchange_strong, T)                                                                \
    COMPARE_EXCHANGE(atomic_compare_exchange_weak, T)
ATOMIC_OBJECT(int)
ATOMIC_OBJECT(uint)
ATOMIC_OBJECT(float)

#define FETCH_OPERATION(op, T) ORDERED(T, atomic_fetch_##op, return op##_OP((volatile T*)p, v), volatile atomic_##T* p, T v)
EACH_OPERATION(FETCH_OPERATION, int)
EACH_OPERATION(FETCH_OPERATION, uint)

ORDERED(bool, atomic_flag_test_and_set, return atomic_exchange(p, 1) != 0, volatile atomic_flag* p)
ORDERED(void, atomic_flag_clear, atomic_store(p, 0), volatile atomic_flag* p)
