// Functions of a whole work-group or sub-group. Each work-item leaves its value in a slot of its own and waits at a
// barrier of its group, then reads the slots of its group; a second barrier keeps the slots until every work-item has
// read them.
#include "sim/cvxwriter/builtins/collectives.h"

#include "sim/cvxwriter/builtins/environment.h"

#define GROUP_SIZE ((uint)(get_local_size(0) * get_local_size(1) * get_local_size(2)))

static struct Run WorkGroup(void) { return (struct Run){0, GROUP_SIZE, get_local_linear_id(), 0, false}; }

// A member takes part when it has come to the function from the same place in the same turn as the caller.
static global ulong slots[kMaxGroupSize];
static global uint turns[kMaxGroupSize];
static global ulong sites[kMaxGroupSize];
#define SLOT(T, i) (*(global T*)(slots + (i)))
#define TAKES_PART(run, i, turn)                                                                                       \
    ((i) < (run).count && turns[(run).first + (i)] == (turn) && sites[(run).first + (i)] == (run).site)

#define COMBINE_add(x, y) ((x) + (y))
#define COMBINE_mul(x, y) ((x) * (y))
#define COMBINE_min(x, y) ((y) < (x) ? (y) : (x))
#define COMBINE_max(x, y) ((x) < (y) ? (y) : (x))
#define COMBINE_and(x, y) ((x) & (y))
#define COMBINE_or(x, y) ((x) | (y))
#define COMBINE_xor(x, y) ((x) ^ (y))
#define COMBINE_logical_and(x, y) ((x) && (y))
#define COMBINE_logical_or(x, y) ((x) || (y))
#define COMBINE_logical_xor(x, y) (!(x) != !(y))

#define HIGHEST_char CHAR_MAX
#define HIGHEST_uchar UCHAR_MAX
#define HIGHEST_short SHRT_MAX
#define HIGHEST_ushort USHRT_MAX
#define HIGHEST_int INT_MAX
#define HIGHEST_uint UINT_MAX
#define HIGHEST_long LONG_MAX
#define HIGHEST_ulong ULONG_MAX
#define HIGHEST_half INFINITY
#define HIGHEST_float INFINITY
#define HIGHEST_double INFINITY
#define LOWEST_char CHAR_MIN
#define LOWEST_uchar 0
#define LOWEST_short SHRT_MIN
#define LOWEST_ushort 0
#define LOWEST_int INT_MIN
#define LOWEST_uint 0
#define LOWEST_long LONG_MIN
#define LOWEST_ulong 0
#define LOWEST_half (-INFINITY)
#define LOWEST_float (-INFINITY)
#define LOWEST_double (-INFINITY)
#define IDENTITY_add(T) 0
#define IDENTITY_mul(T) 1
#define IDENTITY_min(T) HIGHEST_##T
#define IDENTITY_max(T) LOWEST_##T
#define IDENTITY_and(T) (~(T)0)
#define IDENTITY_or(T) 0
#define IDENTITY_xor(T) 0
#define IDENTITY_logical_and(T) 1
#define IDENTITY_logical_or(T) 0
#define IDENTITY_logical_xor(T) 0

static uint Arrive(struct Run run)
{
    const uint turn = run.subGroup ? cvx_environment.uSubGroupTurn : cvx_environment.uGroupTurn;
    turns[run.first + run.self] = turn;
    sites[run.first + run.self] = run.site;
    return turn;
}

static void Wait(struct Run run)
{
    if (run.subGroup)
        __cvx_sub_group_barrier();
    else
        __cvx_barrier();
}

// Each takes the value of the calling work-item, and answers after both barriers.
#define EXCHANGES(T)                                                                                                   \
    BUILTIN T __group_value_at(struct Run run, T x, uint member)                                                       \
    {                                                                                                                  \
        const uint turn = Arrive(run);                                                                                 \
        SLOT(T, run.first + run.self) = x;                                                                             \
        Wait(run);                                                                                                     \
        const T value = TAKES_PART(run, member, turn) ? SLOT(T, run.first + member) : x;                               \
        Wait(run);                                                                                                     \
        return value;                                                                                                  \
    }
#define FOLDS(op, T)                                                                                                   \
    BUILTIN T __group_fold_##op(struct Run run, T x, uint from, uint to)                                               \
    {                                                                                                                  \
        const uint turn = Arrive(run);                                                                                 \
        SLOT(T, run.first + run.self) = x;                                                                             \
        Wait(run);                                                                                                     \
        T value = IDENTITY_##op(T);                                                                                    \
        for (uint i = from; i < to; ++i) {                                                                             \
            if (TAKES_PART(run, i, turn))                                                                              \
                value = COMBINE_##op(value, SLOT(T, run.first + i));                                                   \
        }                                                                                                              \
        Wait(run);                                                                                                     \
        return value;                                                                                                  \
    }
#define GROUP_TYPE(T, S, U) EXCHANGES(T) EACH_OPERATION(FOLDS, T)
#define GROUP_INTEGER(T, S, U) EACH_BIT_OPERATION(FOLDS, T)
EACH_TYPE(GROUP_TYPE)
EACH_INTEGER(GROUP_INTEGER)

// The work-group functions of OpenCL C 2.0.
#define LINEAR_ID(x, y, z) ((uint)(((z) * get_local_size(1) + (y)) * get_local_size(0) + (x)))
#define WORK_GROUP_OPERATION(op, T)                                                                                    \
    BUILTIN T work_group_reduce_##op(T x) { return __group_fold_##op(WorkGroup(), x, 0, GROUP_SIZE); }                   \
    BUILTIN T work_group_scan_inclusive_##op(T x)                                                                      \
    {                                                                                                                  \
        return __group_fold_##op(WorkGroup(), x, 0, get_local_linear_id() + 1);                                          \
    }                                                                                                                  \
    BUILTIN T work_group_scan_exclusive_##op(T x) { return __group_fold_##op(WorkGroup(), x, 0, get_local_linear_id()); }
#define WORK_GROUP_TYPE(T)                                                                                             \
    BUILTIN T work_group_broadcast(T x, size_t a) { return __group_value_at(WorkGroup(), x, LINEAR_ID(a, 0, 0)); }       \
    BUILTIN T work_group_broadcast(T x, size_t a, size_t b)                                                            \
    {                                                                                                                  \
        return __group_value_at(WorkGroup(), x, LINEAR_ID(a, b, 0));                                                     \
    }                                                                                                                  \
    BUILTIN T work_group_broadcast(T x, size_t a, size_t b, size_t c)                                                  \
    {                                                                                                                  \
        return __group_value_at(WorkGroup(), x, LINEAR_ID(a, b, c));                                                     \
    }                                                                                                                  \
    WORK_GROUP_OPERATION(add, T) WORK_GROUP_OPERATION(min, T) WORK_GROUP_OPERATION(max, T)
WORK_GROUP_TYPE(int)
WORK_GROUP_TYPE(uint)
WORK_GROUP_TYPE(long)
WORK_GROUP_TYPE(ulong)
WORK_GROUP_TYPE(half)
WORK_GROUP_TYPE(float)
WORK_GROUP_TYPE(double)

BUILTIN int work_group_all(int predicate) { return __group_fold_logical_and(WorkGroup(), predicate, 0, GROUP_SIZE); }
BUILTIN int work_group_any(int predicate) { return __group_fold_logical_or(WorkGroup(), predicate, 0, GROUP_SIZE); }
