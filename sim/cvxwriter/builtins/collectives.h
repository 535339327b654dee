// What the functions of a work-group and of a sub-group share: a run of work-items, in the order of their linear local
// ids, that exchange values through one slot each.
#pragma once

#include "sim/cvxwriter/builtins/overloads.h"

void __cvx_barrier(void);
void __cvx_sub_group_barrier(void);
BUILTIN size_t get_local_size(uint d);
BUILTIN size_t get_local_linear_id(void);

enum { kMaxGroupSize = 1024 };

struct Run {
    uint first; // the linear local id of the first member
    uint count;
    uint self;  // the caller's place in the run
    ulong site; // where the function was called; members that call it from elsewhere do not take part
    bool subGroup; // whether the run is a sub-group, which waits only for its own members
};

// The value that the member of the run gave. A member beyond the run gets the caller's own value.
#define DECLARE_EXCHANGE(T, S, U) BUILTIN T __group_value_at(struct Run run, T x, uint member);

// Combines the values of the members from one place up to another, starting from the operation's identity.
#define DECLARE_FOLD(op, T) BUILTIN T __group_fold_##op(struct Run run, T x, uint from, uint to);
#define EACH_OPERATION(M, T) M(add, T) M(mul, T) M(min, T) M(max, T)
#define EACH_BIT_OPERATION(M, T)                                                                                       \
    M(and, T) M(or, T) M(xor, T) M(logical_and, T) M(logical_or, T) M(logical_xor, T)
#define DECLARE_FOLDS(T, S, U) EACH_OPERATION(DECLARE_FOLD, T)
#define DECLARE_BIT_FOLDS(T, S, U) EACH_BIT_OPERATION(DECLARE_FOLD, T)
EACH_TYPE(DECLARE_EXCHANGE)
EACH_TYPE(DECLARE_FOLDS)
EACH_INTEGER(DECLARE_BIT_FOLDS)
