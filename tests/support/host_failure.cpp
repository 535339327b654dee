#include "tests/support/host_failure.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <new>
#include <string_view>
#include <unwind.h>

namespace {

thread_local uint32_t t_uAllocationsLeft; // 0 while nothing is to fail
// Kept apart from the countdown, so that Happened can still answer after the countdown has been
// cleared.
thread_local bool t_bFailed;
std::atomic<bool> g_bExhausted;

// Matches a name anywhere in the path, directories included.
bool NamesAny(std::string_view path, std::initializer_list<std::string_view> libraries)
{
    for (const std::string_view library : libraries) {
        if (path.find(library) != std::string_view::npos)
            return true;
    }
    return false;
}

// Stops at the innermost frame that belongs to a driver library or to the stand-in.
_Unwind_Reason_Code ClassifyFrame(_Unwind_Context* pContext, void* pvIsPlatform)
{
    dl_find_object object;
    // No loaded object covers this address, so the walk goes on to the caller.
    if (_dl_find_object(reinterpret_cast<void*>(_Unwind_GetIP(pContext)), &object) != 0)
        return _URC_NO_REASON;
    const std::string_view path = object.dlfo_link_map->l_name;
    // Written anew for each frame. If the walk finds no listed library, it stays false, and an
    // allocation by the test itself therefore counts too.
    bool& bIsPlatform = *static_cast<bool*>(pvIsPlatform);
    bIsPlatform = NamesAny(path, {"libgpusys_um", "libmorva", "libnj_", "libcvxwriter"});
    return bIsPlatform || NamesAny(path, {"libGLESv1_CM_NJ", "libNJOCL"}) ? _URC_END_OF_STACK : _URC_NO_REASON;
}

bool IsDueToFail()
{
    if (g_bExhausted.load(std::memory_order_relaxed))
        return true;
    // Spares ordinary allocations the costly walk of the stack.
    if (t_uAllocationsLeft == 0)
        return false;
    bool bIsPlatform = false;
    _Unwind_Backtrace(ClassifyFrame, &bIsPlatform);
    // A platform allocation leaves the countdown as it is. With uNth = 2, the first counted
    // allocation leaves 1 and succeeds, and the second leaves 0 and fails. Later ones return
    // above, so t_bFailed stays true.
    t_bFailed = !bIsPlatform && --t_uAllocationsLeft == 0;
    return t_bFailed;
}

} // namespace

HostAllocationFailure::HostAllocationFailure(uint32_t uNth)
{
    // Zero arms nothing.
    t_uAllocationsLeft = uNth;
    t_bFailed = false;
}

HostAllocationFailure::~HostAllocationFailure()
{
    t_uAllocationsLeft = 0;
}

bool HostAllocationFailure::Happened()
{
    t_uAllocationsLeft = 0;
    return t_bFailed;
}

HostExhaustion::HostExhaustion()
{
    g_bExhausted = true;
}

HostExhaustion::~HostExhaustion()
{
    g_bExhausted = false;
}

#pragma GCC visibility push(default)

void* operator new(size_t uSize, const std::nothrow_t&) noexcept
{
    // malloc(0) may return null, which would look like a failure.
    return IsDueToFail() ? nullptr : std::malloc(uSize ? uSize : 1);
}

void* operator new(size_t uSize)
{
    void* pvBlock = operator new(uSize, std::nothrow);
    return pvBlock ? pvBlock : throw std::bad_alloc();
}

void* operator new[](size_t uSize, const std::nothrow_t&) noexcept
{
    return operator new(uSize, std::nothrow);
}

void* operator new[](size_t uSize)
{
    return operator new(uSize);
}

void operator delete(void* pvBlock) noexcept
{
    std::free(pvBlock);
}

void operator delete(void* pvBlock, size_t) noexcept
{
    std::free(pvBlock);
}

// Called when a constructor throws after a nothrow new.
void operator delete(void* pvBlock, const std::nothrow_t&) noexcept
{
    std::free(pvBlock);
}

void operator delete[](void* pvBlock, const std::nothrow_t&) noexcept
{
    std::free(pvBlock);
}

void operator delete[](void* pvBlock) noexcept
{
    std::free(pvBlock);
}

void operator delete[](void* pvBlock, size_t) noexcept
{
    std::free(pvBlock);
}

#pragma GCC visibility pop
