#include "opencl/commands/launched_callbacks.h"

#include "opencl/commands/event.h"

#include <memory>

void OCL_LaunchedCallbacks::Append(OCL_EventCallbackRecord* psRecord)
{
    const std::scoped_lock lock(m_mutex);
    psRecord->psNextLaunched = nullptr;
    *m_ppsNext = psRecord;
    m_ppsNext = &psRecord->psNextLaunched;
}

void OCL_LaunchedCallbacks::CallAll()
{
    std::unique_lock lock(m_mutex);
    if (std::exchange(m_bCalling, true))
        return;
    while (m_psFirst) {
        std::unique_ptr<OCL_EventCallbackRecord> psRecord(std::exchange(m_psFirst, m_psFirst->psNextLaunched));
        if (!m_psFirst)
            m_ppsNext = &m_psFirst;
        lock.unlock();
        // The callback may release its own event or call back into the API; the record's reference goes after it.
        psRecord->sCallback.pfnNotify(psRecord->event.Get(), psRecord->iStatus, psRecord->sCallback.pvUserData);
        psRecord.reset();
        lock.lock();
    }
    m_bCalling = false;
}
