// The functions of generic pointers. Every address space is the host's memory here, so a pointer's space is where it
// points: private memory lies on the running work-item's stack, local memory is a local variable of the kernel or the
// block of a local argument, and global memory is everything else.
#include "sim/cvxwriter/builtins/environment.h"

// A local argument takes eight of the 2048 bytes that a kernel's arguments have at most.
#define MOST_LOCAL_ARGUMENTS 256

// The blocks that the set-up of the last launch was given, by the register of their size.
static global struct LocalBlock {
    uint reg;
    ulong begin;
    ulong end;
} localBlocks[MOST_LOCAL_ARGUMENTS];
static global uint localBlockCount;

void __cvx_note_local_block(uint reg, generic void* block, uint bytes)
{
    uint i = 0;
    while (i < localBlockCount && localBlocks[i].reg != reg)
        ++i;
    if (i == MOST_LOCAL_ARGUMENTS)
        return;
    if (i == localBlockCount)
        ++localBlockCount;
    localBlocks[i] = (struct LocalBlock){reg, (ulong)block, (ulong)block + bytes};
}

// The finalising defines this, from the kernel's local variables.
int __cvx_is_local_variable(ulong address);

// Every frame that can hold a private variable lies above the frame of this function, which is never inlined.
__attribute__((noinline)) static bool IsPrivate(ulong address)
{
    return address >= (ulong)__builtin_frame_address(0) && address < (ulong)cvx_environment.pvStackTop;
}

static bool IsLocal(ulong address)
{
    if (__cvx_is_local_variable(address))
        return true;
    for (uint i = 0; i < localBlockCount; ++i) {
        if (address >= localBlocks[i].begin && address < localBlocks[i].end)
            return true;
    }
    return false;
}

static bool IsGlobal(ulong address) { return !IsPrivate(address) && !IsLocal(address); }

global void* __to_global(generic void* p) { return IsGlobal((ulong)p) ? (global void*)p : NULL; }
local void* __to_local(generic void* p) { return IsLocal((ulong)p) ? (local void*)p : NULL; }
private void* __to_private(generic void* p) { return IsPrivate((ulong)p) ? (private void*)p : NULL; }

// No fence orders private memory, which only its own work-item sees.
BUILTIN cl_mem_fence_flags get_fence(const generic void* p)
{
    const ulong address = (ulong)p;
    return IsLocal(address) ? CLK_LOCAL_MEM_FENCE : IsPrivate(address) ? 0 : CLK_GLOBAL_MEM_FENCE;
}

BUILTIN cl_mem_fence_flags get_fence(generic void* p) { return get_fence((const generic void*)p); }
