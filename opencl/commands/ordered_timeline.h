// A software timeline whose fences belong to commands. Commands end out of order when one fails or is undone, so the
// timeline moves only over a run of points that have all been retired. Its owner's mutex guards it.
#pragma once

#include "opencl/commands/fence_handle.h"

#include <deque>

class OCL_OrderedTimeline {
public:
    ZOLSRV_ERROR Create(ZOLSRV_CONNECTION hConnection, const char* pszName);
    ZOLSRV_ERROR Destroy() { return m_timeline.Reset(); }

    ZOLSRV_ERROR CreateFence(const char* pszName, OCL_Fence& fence, uint64_t& uPoint);

    // Retiring a point again is harmless, and repeats an advance that failed.
    ZOLSRV_ERROR Retire(uint64_t uPoint);

private:
    OCL_Timeline m_timeline;
    uint64_t m_uFirstOpenPoint = 0;
    std::deque<bool> m_abRetired;
};
