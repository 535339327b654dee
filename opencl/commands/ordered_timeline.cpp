/*
 * Gives each new fence the next point of a software timeline, and advances the timeline by one for
 * each retired point at its front.
 */
#include "opencl/commands/ordered_timeline.h"

#include "common/services/host_memory.h"

ZOLSRV_ERROR OCL_OrderedTimeline::Create(ZOLSRV_CONNECTION hConnection, const char* pszName)
{
    return OCL_CreateSWTimeline(hConnection, m_timeline, pszName);
}

ZOLSRV_ERROR OCL_OrderedTimeline::CreateFence(const char* pszName, OCL_Fence& fence, uint64_t& uPoint)
{
    uPoint = m_uFirstOpenPoint + m_abRetired.size();
    if (!TryAllocating([&] { m_abRetired.push_back(false); }))
        return ZOLSRV_ERROR_OUT_OF_MEMORY;

    const ZOLSRV_ERROR eError = OCL_CreateSWFence(m_timeline.Connection(), m_timeline, pszName, fence);
    if (eError != ZOLSRV_OK)
        m_abRetired.pop_back();
    return eError;
}

ZOLSRV_ERROR OCL_OrderedTimeline::Retire(uint64_t uPoint)
{
    // A point below the first open one has already been passed. With 5 open first, retiring 6 only
    // marks it; retiring 5 then advances twice, to 7.
    if (uPoint >= m_uFirstOpenPoint)
        m_abRetired[uPoint - m_uFirstOpenPoint] = true;

    while (!m_abRetired.empty() && m_abRetired.front()) {
        if (const ZOLSRV_ERROR eError = RM_TimelineAdvance(m_timeline.Connection(), m_timeline.Get()))
            return eError;
        m_abRetired.pop_front();
        ++m_uFirstOpenPoint;
    }
    return ZOLSRV_OK;
}
