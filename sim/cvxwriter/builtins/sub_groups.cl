// Sub-groups are runs of kSubGroupSize work-items in the order of their linear local ids; the last of a work-group may
// be shorter. The work-items of a sub-group that call a function from the same place in the same turn are the ones that
// take part, so a function that exchanges values is never inlined, and knows the place from its return address.
#include "sim/cvxwriter/builtins/collectives.h"

#include "sim/cvxwriter/builtins/environment.h"

BUILTIN size_t get_enqueued_local_size(uint d);

#define GROUP_SIZE ((uint)(get_local_size(0) * get_local_size(1) * get_local_size(2)))
#define ENQUEUED_SIZE                                                                                                  \
    ((uint)(get_enqueued_local_size(0) * get_enqueued_local_size(1) * get_enqueued_local_size(2)))
#define LEAST(x, y) ((x) < (y) ? (x) : (y))
#define COUNT_OF(size) (((size) + kSubGroupSize - 1) / kSubGroupSize)

static struct Run SubGroup(ulong site)
{
    const uint id = get_local_linear_id();
    const uint first = id / kSubGroupSize * kSubGroupSize;
    return (struct Run){first, LEAST(GROUP_SIZE - first, (uint)kSubGroupSize), id - first, site, true};
}
#define EXCHANGING __attribute__((overloadable, noinline))

BUILTIN uint get_sub_group_size(void) { return SubGroup(0).count; }
BUILTIN uint get_max_sub_group_size(void) { return LEAST(ENQUEUED_SIZE, (uint)kSubGroupSize); }
BUILTIN uint get_num_sub_groups(void) { return COUNT_OF(GROUP_SIZE); }
BUILTIN uint get_enqueued_num_sub_groups(void) { return COUNT_OF(ENQUEUED_SIZE); }
BUILTIN uint get_sub_group_id(void) { return get_local_linear_id() / kSubGroupSize; }
BUILTIN uint get_sub_group_local_id(void) { return get_local_linear_id() % kSubGroupSize; }
BUILTIN void sub_group_barrier(cl_mem_fence_flags flags) { __cvx_sub_group_barrier(); }
BUILTIN void sub_group_barrier(cl_mem_fence_flags flags, memory_scope scope) { __cvx_sub_group_barrier(); }

#define SELF (get_local_linear_id() % kSubGroupSize)
#define HERE SubGroup((ulong)__builtin_return_address(0))
#define VALUE_AT(x, member) __group_value_at(HERE, x, member)
#define FOLD(op, x, from, to) __group_fold_##op(HERE, x, from, to)

// A vector is exchanged lane by lane.
#define VECTOR_EXCHANGE(N, T, name, ...)                                                                               \
    EXCHANGING T##N name(T##N x, uint id)                                                                                 \
    {                                                                                                                  \
        T##N r;                                                                                                        \
        for (int i = 0; i < N; ++i)                                                                                    \
            r[i] = name(x[i], id);                                                                                     \
        return r;                                                                                                      \
    }

#define SCANS(prefix, op, T)                                                                                           \
    EXCHANGING T prefix##reduce_##op(T x) { return FOLD(op, x, 0, kSubGroupSize); }                                       \
    EXCHANGING T prefix##scan_inclusive_##op(T x) { return FOLD(op, x, 0, SELF + 1); }                                    \
    EXCHANGING T prefix##scan_exclusive_##op(T x) { return FOLD(op, x, 0, SELF); }
#define CLUSTERED(op, T)                                                                                               \
    EXCHANGING T sub_group_clustered_reduce_##op(T x, uint size)                                                          \
    {                                                                                                                  \
        return FOLD(op, x, SELF / size * size, SELF / size * size + size);                                             \
    }
#define PER_TYPE_OPERATION(op, T) SCANS(sub_group_, op, T) SCANS(sub_group_non_uniform_, op, T) CLUSTERED(op, T)
// A rotation counts modulo the maximum size, the same in every sub-group of the launch; in a shorter last sub-group
// a member that is missing gives the caller's own value.
#define PER_TYPE(T, S, U)                                                                                              \
    EXCHANGING T sub_group_broadcast(T x, uint id) { return VALUE_AT(x, id); }                                            \
    EXCHANGING T sub_group_non_uniform_broadcast(T x, uint id) { return VALUE_AT(x, id); }                                \
    EACH_VECTOR(VECTOR_EXCHANGE, T, sub_group_broadcast)                                                               \
    EACH_VECTOR(VECTOR_EXCHANGE, T, sub_group_non_uniform_broadcast)                                                   \
    EXCHANGING T sub_group_broadcast_first(T x) { return VALUE_AT(x, FOLD(min, SELF, 0, kSubGroupSize)); }                \
    EXCHANGING int sub_group_non_uniform_all_equal(T x)                                                                   \
    {                                                                                                                  \
        return FOLD(logical_and, VALUE_AT(x, FOLD(min, SELF, 0, kSubGroupSize)) == x, 0, kSubGroupSize);               \
    }                                                                                                                  \
    EXCHANGING T sub_group_shuffle(T x, uint id) { return VALUE_AT(x, id); }                                              \
    EXCHANGING T sub_group_shuffle_xor(T x, uint mask) { return VALUE_AT(x, SELF ^ mask); }                               \
    EXCHANGING T sub_group_shuffle_up(T x, uint delta) { return VALUE_AT(x, SELF - delta); }                              \
    EXCHANGING T sub_group_shuffle_down(T x, uint delta) { return VALUE_AT(x, SELF + delta); }                            \
    EXCHANGING T sub_group_rotate(T x, int delta)                                                                         \
    {                                                                                                                  \
        const int size = get_max_sub_group_size();                                                                     \
        return VALUE_AT(x, ((int)SELF + delta % size + size) % size);                                                  \
    }                                                                                                                  \
    EXCHANGING T sub_group_clustered_rotate(T x, int delta, uint size)                                                    \
    {                                                                                                                  \
        const uint first = SELF / size * size;                                                                         \
        return VALUE_AT(x, first + ((int)(SELF - first) + delta % (int)size + size) % size);                           \
    }                                                                                                                  \
    EACH_OPERATION(PER_TYPE_OPERATION, T)
EACH_TYPE(PER_TYPE)

#define PER_INTEGER_OPERATION(op, T) SCANS(sub_group_non_uniform_, op, T) CLUSTERED(op, T)
#define PER_INTEGER(T, S, U) PER_INTEGER_OPERATION(and, T) PER_INTEGER_OPERATION(or, T) PER_INTEGER_OPERATION(xor, T)
EACH_INTEGER(PER_INTEGER)
#define PER_LOGICAL_OPERATION(op) SCANS(sub_group_non_uniform_, op, int) CLUSTERED(op, int)
PER_LOGICAL_OPERATION(logical_and)
PER_LOGICAL_OPERATION(logical_or)
PER_LOGICAL_OPERATION(logical_xor)

EXCHANGING int sub_group_all(int predicate) { return FOLD(logical_and, predicate, 0, kSubGroupSize); }
EXCHANGING int sub_group_any(int predicate) { return FOLD(logical_or, predicate, 0, kSubGroupSize); }
EXCHANGING int sub_group_non_uniform_all(int predicate) { return FOLD(logical_and, predicate, 0, kSubGroupSize); }
EXCHANGING int sub_group_non_uniform_any(int predicate) { return FOLD(logical_or, predicate, 0, kSubGroupSize); }
EXCHANGING int sub_group_elect(void) { return FOLD(min, SELF, 0, kSubGroupSize) == SELF; }

// A ballot has one bit for each member, member 0 in the lowest bit of the first word. The masks have a bit for every
// id that a sub-group of the launch can have, and the functions of a ballot consider those same bits, also in a
// shorter last sub-group: the group's size that SPIR-V's ballot instructions count is the maximum size.
#define HAS_BIT(ballot, i) ((ballot)[(i) / 32] >> ((i) % 32) & 1)
static uint4 MaskOf(bool (*member)(uint i, uint self))
{
    uint4 mask = 0;
    for (uint i = 0; i < get_max_sub_group_size(); ++i)
        mask[i / 32] |= (uint)member(i, SELF) << (i % 32);
    return mask;
}
static bool Equal(uint i, uint self) { return i == self; }
static bool GreaterOrEqual(uint i, uint self) { return i >= self; }
static bool Greater(uint i, uint self) { return i > self; }
static bool LessOrEqual(uint i, uint self) { return i <= self; }
static bool Less(uint i, uint self) { return i < self; }
BUILTIN uint4 get_sub_group_eq_mask(void) { return MaskOf(Equal); }
BUILTIN uint4 get_sub_group_ge_mask(void) { return MaskOf(GreaterOrEqual); }
BUILTIN uint4 get_sub_group_gt_mask(void) { return MaskOf(Greater); }
BUILTIN uint4 get_sub_group_le_mask(void) { return MaskOf(LessOrEqual); }
BUILTIN uint4 get_sub_group_lt_mask(void) { return MaskOf(Less); }

EXCHANGING uint4 sub_group_ballot(int predicate)
{
    uint4 ballot;
    for (uint word = 0; word < 4; ++word)
        ballot[word] = FOLD(or, predicate && SELF / 32 == word ? 1u << SELF % 32 : 0u, 0, kSubGroupSize);
    return ballot;
}

static uint BitsBelow(uint4 ballot, uint end)
{
    uint count = 0;
    for (uint i = 0; i < end && i < get_max_sub_group_size(); ++i)
        count += HAS_BIT(ballot, i);
    return count;
}

BUILTIN int sub_group_inverse_ballot(uint4 ballot) { return HAS_BIT(ballot, SELF); }
BUILTIN int sub_group_ballot_bit_extract(uint4 ballot, uint index) { return HAS_BIT(ballot, index); }
BUILTIN uint sub_group_ballot_bit_count(uint4 ballot) { return BitsBelow(ballot, kSubGroupSize); }
BUILTIN uint sub_group_ballot_inclusive_scan(uint4 ballot) { return BitsBelow(ballot, SELF + 1); }
BUILTIN uint sub_group_ballot_exclusive_scan(uint4 ballot) { return BitsBelow(ballot, SELF); }

BUILTIN uint sub_group_ballot_find_lsb(uint4 ballot)
{
    uint i = 0;
    while (i + 1 < get_max_sub_group_size() && !HAS_BIT(ballot, i))
        ++i;
    return i;
}

BUILTIN uint sub_group_ballot_find_msb(uint4 ballot)
{
    uint i = get_max_sub_group_size() - 1;
    while (i > 0 && !HAS_BIT(ballot, i))
        --i;
    return i;
}
