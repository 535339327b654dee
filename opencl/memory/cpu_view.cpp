/*
 * Finds where the CPU can reach an object's bytes, and brings them up to date first. Open does the
 * cache work and the copy back to the application's memory before it picks an address. Staged
 * ranges are then fetched and stored piece by piece, and the destructor marks the object as
 * written.
 */
#include "opencl/memory/cpu_view.h"

#include "opencl/memory/coherence.h"
#include "opencl/memory/dma.h"

OCL_CPUView::~OCL_CPUView()
{
    if (!m_bWritten)
        return;
    // A write to the application's memory leaves the device copy behind, so an upload becomes due
    // on the owner; other writes only owe a cache clean.
    if (m_ePitches == PitchSide::Host)
        m_psObject->psOwner->bHostNewer = true;
    else
        OCL_SetMemObjectCacheState(*m_psObject, CacheWriter::CPU);
}

bool OCL_CPUView::Open(const OCL_CommandQueue* psQueue, const OCL_TransferSide& sSide, Access eAccess)
{
    m_psObject = sSide.psObject;
    if (!m_psObject) {
        m_pvData = sSide.pvHost;
        return true;
    }

    OCL_MemObject& sObject = *m_psObject;
    // The order counts: the GPU's caches are written out first, then the CPU drops its stale
    // lines, and only then may it read.
    if (psQueue && !OCL_FlushGPUCache(OCL_GetMemObjectDeviceMem(sObject), *psQueue))
        return false;
    OCL_AddMemObjectCacheOp(sObject, CacheOp::Invalidate);
    OCL_RunCacheOpBatch(*sObject.psContext->psDevice);
    OCL_SyncToHostPtr(sObject);

    m_pvData = FindBytes(sObject);
    m_bWritten = m_pvData && eAccess == Access::Write;
    return m_pvData != nullptr;
}

uint8_t* OCL_CPUView::FindBytes(OCL_MemObject& sObject)
{
    if (uint8_t* pvUserMemory = OCL_GetMemObjectUserHostPtr(sObject)) {
        m_ePitches = PitchSide::Host;
        return pvUserMemory;
    }
    if (uint8_t* pvMapping = OCL_GetMemObjectCPUAddress(sObject))
        return pvMapping;

    m_bStaged = sObject.psOwner->sStagingCopy.Data() != nullptr;
    if (m_bStaged)
        return OCL_GetStagingAddress(sObject);

    // A temporary mapping starts at the allocation, so the object's offset is added here. Being a
    // member, it lasts as long as the view.
    m_temporaryMapping = CPUMapping(*OCL_GetMemObjectAllocation(sObject));
    return m_temporaryMapping ? m_temporaryMapping.Get() + OCL_GetMemObjectRootOffset(sObject) : nullptr;
}

bool OCL_CPUView::BeginRead(uint64_t uOffset, uint64_t uSize) const
{
    return !m_bStaged || OCL_FetchStagingRange(*m_psObject, uOffset, uSize);
}

bool OCL_CPUView::BeginWrite(uint64_t uOffset, uint64_t uSize) const
{
    return !m_bStaged || OCL_RefreshStagingEdges(*m_psObject, uOffset, uSize);
}

bool OCL_CPUView::EndWrite(uint64_t uOffset, uint64_t uSize) const
{
    return !m_bStaged || OCL_StoreStagingRange(*m_psObject, uOffset, uSize);
}
