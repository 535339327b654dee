#include "opencl/programs/corvex_lease.h"

#include "opencl/core/global_context.h"

#include <cstdlib>

namespace {

constinit std::mutex g_corvexMutex;

void* UserAllocCallback(void*, uint32_t uSize)
{
    return OCL_CallocCallback(uSize);
}

void UserFreeCallback(void*, void* pvBlock)
{
    std::free(pvBlock);
}

} // namespace

CorvexLease::CorvexLease() : m_lock(g_corvexMutex)
{
    const OCL_GlobalContext* gc = OCL_GetGlobalContext();
    m_bTemporary = !gc || !gc->hCorvexContext;
    m_hContext = m_bTemporary ? ZOLCorvexCreateContext(nullptr, UserAllocCallback, UserFreeCallback, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr)
                              : gc->hCorvexContext;
}

CorvexLease::~CorvexLease()
{
    if (m_bTemporary && m_hContext)
        ZOLCorvexDestroyContext(m_hContext);
}
