// Work-item functions, synchronisation, and the helpers that the generated entry points call.
#include "sim/cvxwriter/builtins/environment.h"

global struct KernelEnvironment cvx_environment;

#define SHARED cvx_environment.puShared

static global uint* global printfBuffer;

const generic void* __cvx_registers(uint first) { return SHARED + first; }
const generic void* __cvx_sampler(uint reg) { return (const generic void*)(ulong)SHARED[reg]; }
void __cvx_barrier(void) { cvx_environment.pfnBarrier(); }
void __cvx_sub_group_barrier(void) { cvx_environment.pfnSubGroupBarrier(); }

// A work-item that keeps using atomics may be waiting for another, which must get its turn.
void __cvx_atomic_turn(void)
{
    if (++cvx_environment.uAtomics == kAtomicsPerTurn) {
        cvx_environment.uAtomics = 0;
        cvx_environment.pfnYield();
    }
}

generic void* __cvx_local(uint reg)
{
    generic void* block = cvx_environment.pfnLocalMemory(SHARED[reg]);
    __cvx_note_local_block(reg, block, SHARED[reg]);
    return block;
}

generic void* __cvx_address(uint high)
{
    return cvx_environment.pfnTranslate((ulong)SHARED[high] << 32 | SHARED[high + 1]);
}

// A value comes in one register for each element, or for each word of a wider element.
void __cvx_unpack(generic uchar* value, uint first, uint registers, uint bytesEach)
{
    for (uint i = 0; i < registers * bytesEach; ++i)
        value[i] = SHARED[first + i / bytesEach] >> (8 * (i % bytesEach));
}

// The device copy of a structure is less aligned than the kernel may assume.
void __cvx_copy(generic uchar* value, uint high, uint bytes)
{
    const generic uchar* source = __cvx_address(high);
    for (uint i = 0; source && i < bytes; ++i)
        value[i] = source[i];
}

void __cvx_open_printf(void) { printfBuffer = (global uint*)__cvx_address(kRegisterPrintfAddress); }

int __cvx_printf(const generic uint* record, uint words)
{
    if (!printfBuffer || printfBuffer[0] + 4 * words > SHARED[kRegisterPrintfSize])
        return -1;
    for (uint i = 0; i < words; ++i)
        printfBuffer[printfBuffer[0] / 4 + i] = record[i];
    printfBuffer[0] += 4 * words;
    return 0;
}

#define PER_DIMENSION(name, value, beyond) BUILTIN size_t name(uint d) { return d < 3 ? value : beyond; }

BUILTIN uint get_work_dim(void) { return SHARED[kRegisterDimensions]; }
PER_DIMENSION(get_global_size, SHARED[kRegisterGlobalSize + d], 1)
PER_DIMENSION(get_enqueued_local_size, SHARED[kRegisterLocalSize + d], 1)
PER_DIMENSION(get_global_offset, SHARED[kRegisterGlobalOffset + d], 0)
PER_DIMENSION(get_num_groups, SHARED[kRegisterGroupCount + d], 1)
PER_DIMENSION(get_local_size, cvx_environment.auGroupSize[d], 1)
PER_DIMENSION(get_local_id, cvx_environment.auLocalId[d], 0)
PER_DIMENSION(get_group_id, cvx_environment.auGroupId[d], 0)
PER_DIMENSION(get_global_id, get_group_id(d) * get_enqueued_local_size(d) + get_local_id(d) + get_global_offset(d), 0)

BUILTIN size_t get_local_linear_id(void)
{
    return (get_local_id(2) * get_local_size(1) + get_local_id(1)) * get_local_size(0) + get_local_id(0);
}

BUILTIN size_t get_global_linear_id(void)
{
    size_t id = 0;
    for (int d = 2; d >= 0; --d)
        id = id * get_global_size(d) + get_global_id(d) - get_global_offset(d);
    return id;
}

BUILTIN void barrier(cl_mem_fence_flags flags) { __cvx_barrier(); }
BUILTIN void work_group_barrier(cl_mem_fence_flags flags) { __cvx_barrier(); }
BUILTIN void work_group_barrier(cl_mem_fence_flags flags, memory_scope scope) { __cvx_barrier(); }
BUILTIN void mem_fence(cl_mem_fence_flags flags) { __sync_synchronize(); }
BUILTIN void read_mem_fence(cl_mem_fence_flags flags) { __sync_synchronize(); }
BUILTIN void write_mem_fence(cl_mem_fence_flags flags) { __sync_synchronize(); }
BUILTIN void atomic_work_item_fence(cl_mem_fence_flags flags, memory_order order, memory_scope scope)
{
    __sync_synchronize();
}

// The first work-item makes a whole copy, and the wait for it is a barrier.
#define ASYNC_COPY(T, To, From, toStride, fromStride)                                                                  \
    BUILTIN event_t async_work_group_strided_copy(To T* to, const From T* from, size_t n, size_t stride, event_t e)    \
    {                                                                                                                  \
        for (size_t i = 0; get_local_linear_id() == 0 && i < n; ++i)                                                   \
            to[i * toStride] = from[i * fromStride];                                                                   \
        return e;                                                                                                      \
    }                                                                                                                  \
    BUILTIN event_t async_work_group_copy(To T* to, const From T* from, size_t n, event_t e)                           \
    {                                                                                                                  \
        return async_work_group_strided_copy(to, from, n, 1, e);                                                       \
    }
#define ASYNC_COPIES_OF_WIDTH(N, T)                                                                                    \
    ASYNC_COPY(T##N, local, global, 1, stride)                                                                         \
    ASYNC_COPY(T##N, global, local, stride, 1)                                                                         \
    BUILTIN void prefetch(const global T##N* p, size_t n) {}
#define ASYNC_COPIES(T, S, U) EACH_WIDTH(ASYNC_COPIES_OF_WIDTH, T)
EACH_TYPE(ASYNC_COPIES)

BUILTIN void wait_group_events(int count, private event_t* events) { __cvx_barrier(); }
BUILTIN void wait_group_events(int count, generic event_t* events) { __cvx_barrier(); }
