// The program's buffer of writable program-scope variables. The code holds addresses of variables as addresses in it;
// in the variables themselves they are device addresses, as the driver's relocations leave them.
#include "sim/cvxwriter/builtins/environment.h"

static global uchar* global data;
static ulong dataDevice;
static ulong dataSize;

void __cvx_open_program_data(uint high, ulong size)
{
    dataDevice = (ulong)cvx_environment.puShared[high] << 32 | cvx_environment.puShared[high + 1];
    data = (global uchar*)__cvx_address(high);
    dataSize = size;
}

global uchar* __cvx_program_data(void) { return data; }

generic void* __cvx_from_device(generic void* pointer)
{
    const ulong offset = (ulong)pointer - dataDevice;
    return offset < dataSize ? (generic void*)(data + offset) : pointer;
}

generic void* __cvx_to_device(generic void* pointer)
{
    const ulong offset = (ulong)pointer - (ulong)data;
    return offset < dataSize ? (generic void*)(dataDevice + offset) : pointer;
}
