#include "opencl/memory/mem_object.h"

#include "opencl/core/api_trace.h"
#include "opencl/core/entry_points.h"

namespace {

// The address under which an object stands in its context's map of mapped buffers, or null. An import is left out,
// because its mapping comes and goes with the acquire and release commands.
const uint8_t* GetMappedBufferKey(const OCL_MemObject& sObject)
{
    const bool bListed = sObject.IsBuffer() && sObject.eHostPtrMode != OCL_HostPtrMode::UserMemory &&
                         sObject.psOwner->sDeviceMem.eHeapKind != OCL_HeapKind::DmaBuf;
    return bListed ? OCL_GetMemObjectCPUAddress(sObject) : nullptr;
}

void UnlinkFromOtherObjects(OCL_MemObject& sObject)
{
    if (OCL_MemObject* psParent = sObject.Parent())
        psParent->psBuffer->sSubBuffers.Remove(&sObject);
    if (sObject.psImage && sObject.psImage->psBuffer)
        sObject.psOwner->psBuffer->sShadowedImages.Remove(&sObject);
    if (const uint8_t* pvKey = GetMappedBufferKey(sObject))
        sObject.psContext->sMappedBuffers.Remove(pvKey, &sObject);
}

// Sub-buffers hold references on their parent, so an object without references has no dependants to wait for.
void OCL_DestroyMemObject(OCL_MemObject& sObject)
{
    for (const OCL_DestructorCallback<cl_mem>& sCallback : sObject.sDestructorCallbacks.TakeAll())
        sCallback.pfnNotify(&sObject, sCallback.pvUserData);
    UnlinkFromOtherObjects(sObject);

    // The context may be freed as soon as its registry is empty. A shadow image was never in it.
    if (sObject.bRegistered && !sObject.psContext->sMemObjects.Remove(&sObject))
        NJ_ERROR("Failed to remove memory object from linked list structure of parent.");
    delete &sObject;
}

cl_int CheckMemObject(cl_mem hObject)
{
    const cl_int err = OCL_ValidateMemObject(hObject);
    if (err)
        NJ_ERROR("Invalid memory object");
    return err;
}

} // namespace

void OCL_DropReference(OCL_MemObject& sObject)
{
    if (sObject.sRefCount.Decrement() == 0)
        OCL_DestroyMemObject(sObject);
}

std::unique_ptr<OCL_MemObject> OCL_NewMemObject(OCL_Context& sContext, cl_mem_object_type eType, cl_mem_flags uFlags,
                                                uint64_t uSize)
{
    std::unique_ptr<OCL_MemObject> psObject = TryNew<OCL_MemObject>();
    if (!psObject)
        return nullptr;
    psObject->psContext = &sContext;
    psObject->eType = eType;
    psObject->uFlags = uFlags;
    psObject->uSize = uSize;

    if (psObject->IsBuffer())
        psObject->psBuffer = TryNew<OCL_BufferData>();
    else if (psObject->IsImage())
        psObject->psImage = TryNew<OCL_ImageData>();
    else
        psObject->psPipe = TryNew<OCL_PipeData>();
    return psObject->psBuffer || psObject->psImage || psObject->psPipe ? std::move(psObject) : nullptr;
}

OCL_MemObject* OCL_RegisterMemObject(std::unique_ptr<OCL_MemObject> psObject, cl_int* piErrorCode)
{
    OCL_Context& sContext = *psObject->psContext;
    OCL_MemObject* psParent = psObject->Parent();
    const uint8_t* pvKey = GetMappedBufferKey(*psObject);
    psObject->bRegistered = true;
    if ((psParent && !psParent->psBuffer->sSubBuffers.Append(psObject.get())) ||
        (pvKey && !sContext.sMappedBuffers.Insert(pvKey, psObject.get())) ||
        !sContext.sMemObjects.Insert(psObject.get())) {
        UnlinkFromOtherObjects(*psObject);
        return OCL_Fail(piErrorCode, CL_MEM_OBJECT_ALLOCATION_FAILURE);
    }
    OCL_SetErrorCode(piErrorCode, CL_SUCCESS);
    OCL_IncrementLiveObjects();
    return psObject.release();
}

cl_int OCL_ValidateMemObject(cl_mem hObject, const OCL_Context* psContext)
{
    if (!hObject) {
        NJ_ERROR("Invalid NULL memory object handle.");
        return CL_INVALID_MEM_OBJECT;
    }

    OCL_MemObject* psObject = FromHandle(hObject);
    if (psContext && psContext->sMemObjects.Find(psObject) == OCL_Registration::Live)
        return CL_SUCCESS;

    switch (OCL_FindInContexts(&OCL_Context::sMemObjects, psObject)) {
    case OCL_Registration::Live:
        if (!psContext)
            return CL_SUCCESS;
        NJ_ERROR("Context of Memory Object does not match");
        return CL_INVALID_CONTEXT;
    case OCL_Registration::Absent: NJ_ERROR("OCL_IsMemObjValid was not able to validate given pointer."); break;
    case OCL_Registration::Released: break;
    }
    return CL_INVALID_MEM_OBJECT;
}

const OCL_DeviceMemInfo& OCL_GetMemObjectDeviceMem(const OCL_MemObject& sObject)
{
    const OCL_MemObject& sOwner = *sObject.psOwner;
    return sOwner.psSVMAllocation ? sOwner.psSVMAllocation->sDeviceMem : sOwner.sDeviceMem;
}

ZOLSRVMemInfo* OCL_GetMemObjectAllocation(const OCL_MemObject& sObject)
{
    return OCL_GetMemObjectDeviceMem(sObject).psAllocation.get();
}

uint64_t OCL_GetMemObjectRootOffset(const OCL_MemObject& sObject)
{
    return sObject.psOwner->uOffset + sObject.uOffsetInOwner;
}

DeviceAddress OCL_GetMemObjectDevAddr(const OCL_MemObject& sObject)
{
    const ZOLSRVMemInfo* psAllocation = OCL_GetMemObjectAllocation(sObject);
    return psAllocation ? psAllocation->uDevVAddr + OCL_GetMemObjectRootOffset(sObject) : 0;
}

bool OCL_IsMemObjectGpuInvisible(const OCL_MemObject& sObject)
{
    return ZOLSRVIsGpuInvMem(sObject.psOwner->sDeviceMem.psAllocation.get());
}

uint8_t* OCL_GetMemObjectCPUAddress(const OCL_MemObject& sObject)
{
    uint8_t* pvMapping = OCL_GetMemObjectDeviceMem(sObject).sMapping.Get();
    return pvMapping ? pvMapping + OCL_GetMemObjectRootOffset(sObject) : nullptr;
}

uint8_t* OCL_GetMemObjectUserHostPtr(const OCL_MemObject& sObject)
{
    uint8_t* pvHost = sObject.psOwner->pvUserHostPtr;
    return pvHost ? pvHost + sObject.uOffsetInOwner : nullptr;
}

uint8_t* OCL_GetMemObjectHostAddress(const OCL_MemObject& sObject)
{
    uint8_t* pvHost = OCL_GetMemObjectUserHostPtr(sObject);
    return pvHost ? pvHost : OCL_GetMemObjectCPUAddress(sObject);
}

bool OCL_HasExternalMemory(const OCL_MemObject& sObject)
{
    return sObject.IsBuffer() && sObject.psOwner->psBuffer->bExternalMemory;
}

OCL_Ref<OCL_MemObject> OCL_FindMappedMemObject(const OCL_Context& sContext, const void* pvPointer)
{
    OCL_Ref<OCL_MemObject> psFound = sContext.sMappedBuffers.FindAtOrBelow(
        pvPointer, [&](const OCL_MemObject& sBuffer) { return OCL_GetMemObjectCPUAddress(sBuffer) == pvPointer; });
    if (psFound)
        NJ_ERROR("Ptr is CPU accessible mapped region %p", pvPointer);
    return psFound;
}

bool OCL_SharesBytes(const OCL_MemObject& sA, const OCL_MemObject& sB)
{
    return sA.psOwner == sB.psOwner && sA.uOffsetInOwner < sB.uOffsetInOwner + sB.uSize &&
           sB.uOffsetInOwner < sA.uOffsetInOwner + sA.uSize;
}

cl_int OCL_GetShadowedImagesOn(const OCL_MemObject& sObject, OCL_MemObjectRefs& aImages)
{
    // Most storage has no such image, and its users need not wait for the list.
    const OCL_BufferData* psOwnerData = sObject.psOwner->psBuffer.get();
    if (!psOwnerData || psOwnerData->sShadowedImages.IsEmpty())
        return CL_SUCCESS;

    // The room comes first, so that no reference is taken that the list cannot keep. A reference found here is only
    // dropped after the list's mutex is released, since the last one removes the image from the list.
    const bool bListed = TryAllocating([&] {
        psOwnerData->sShadowedImages.ForEach([&](OCL_MemObject* psImage) {
            if (psImage == &sObject || !OCL_SharesBytes(*psImage, sObject))
                return;
            aImages.reserve(aImages.size() + 1);
            if (psImage->sRefCount.IncrementIfAlive())
                aImages.push_back(OCL_Ref<OCL_MemObject>::Adopt(psImage));
        });
    });
    return bListed ? CL_SUCCESS : CL_OUT_OF_HOST_MEMORY;
}

OCL_MemObjectPairLock::OCL_MemObjectPairLock(const OCL_MemObject& sA, const OCL_MemObject& sB)
{
    const bool bAFirst = std::less()(sA.psOwner, sB.psOwner);
    m_first = OCL_LockMemObject(bAFirst ? sA : sB);
    if (sA.psOwner != sB.psOwner)
        m_second = OCL_LockMemObject(bAFirst ? sB : sA);
}

OCL_PendingWrite::OCL_PendingWrite(OCL_MemObject& sObject) : m_psOwner(sObject.psOwner)
{
    ++m_psOwner->uPendingWrites;
    ++m_psOwner->uWriteStamp;
}

OCL_PendingWrite::~OCL_PendingWrite()
{
    if (m_psOwner)
        --m_psOwner->uPendingWrites;
}

cl_int QAV_clRetainMemObject(cl_mem hObject)
{
    const APITrace trace(TraceId::RetainMemObject);
    if (const cl_int err = CheckMemObject(hObject))
        return err;
    FromHandle(hObject)->sRefCount.Increment();
    OCL_IncrementLiveObjects();
    return CL_SUCCESS;
}

cl_int QAV_clReleaseMemObject(cl_mem hObject)
{
    const APITrace trace(TraceId::ReleaseMemObject);
    if (const cl_int err = CheckMemObject(hObject))
        return err;
    OCL_DropReference(*FromHandle(hObject));
    OCL_DecrementLiveObjects();
    return CL_SUCCESS;
}

cl_int QAV_clSetMemObjectDestructorCallback(cl_mem hObject, void(CL_CALLBACK* pfnNotify)(cl_mem, void*),
                                            void* pvUserData)
{
    if (!pfnNotify) {
        NJ_ERROR("Provided callback function is null");
        return CL_INVALID_VALUE;
    }
    if (const cl_int err = CheckMemObject(hObject))
        return err;
    if (!FromHandle(hObject)->sDestructorCallbacks.Prepend({pfnNotify, pvUserData})) {
        NJ_ERROR("Unable to push callback to mem object's stack");
        return CL_OUT_OF_HOST_MEMORY;
    }
    return CL_SUCCESS;
}
