/*
 * Takes a checked transfer to the command queue: OCL_EnqueueTransfer brings the objects' own
 * storage up to date, creates the command and submits it. The order is fixed, because
 * UseOwnStorage gathers its implicit copies in m_aCopies and Create makes the new command depend
 * on those it finds there. A table gives the executor and the route for each command type, and the
 * region travels in the command's payload. An error at any step returns before Submit.
 */
#include "opencl/memory/transfer_enqueue.h"

#include <algorithm>

#include "opencl/memory/transfer_executors.h"
#include "opencl/memory/transfer_queue.h"

namespace {

// Decides bGPUSignalled in OCL_CreateTransferCommand: false for CPU, true for TransferQueue, and
// for the last one whatever OCL_TransferQueueAccepts says about the region.
enum class Route {
    CPU, // or DMA
    TransferQueue,
    TransferQueueIfAccepted,
};

struct TransferKind {
    cl_command_type eType;
    OCL_Executor pfnExecutor;
    Route eRoute;
};

// Rectangle commands share the executor of their linear form, as the region carries the pitches.
// Maps, unmaps, migrations and SVM commands have no row here.
constexpr TransferKind kTransferKinds[] = {
    {CL_COMMAND_READ_BUFFER, OCL_FlushReadBuffer, Route::CPU},
    {CL_COMMAND_WRITE_BUFFER, OCL_FlushWriteBuffer, Route::CPU},
    {CL_COMMAND_COPY_BUFFER, OCL_FlushCopyBuffer, Route::TransferQueue},
    {CL_COMMAND_READ_BUFFER_RECT, OCL_FlushReadBuffer, Route::CPU},
    {CL_COMMAND_WRITE_BUFFER_RECT, OCL_FlushWriteBuffer, Route::CPU},
    {CL_COMMAND_COPY_BUFFER_RECT, OCL_FlushCopyBuffer, Route::TransferQueueIfAccepted},
    {CL_COMMAND_FILL_BUFFER, OCL_FlushFillBuffer, Route::CPU},
    {CL_COMMAND_READ_IMAGE, OCL_FlushReadImage, Route::CPU},
    {CL_COMMAND_WRITE_IMAGE, OCL_FlushWriteImage, Route::CPU},
    {CL_COMMAND_COPY_IMAGE, OCL_FlushCopyImage, Route::TransferQueueIfAccepted},
    {CL_COMMAND_COPY_IMAGE_TO_BUFFER, OCL_FlushCopyImageAndBuffer, Route::TransferQueueIfAccepted},
    {CL_COMMAND_COPY_BUFFER_TO_IMAGE, OCL_FlushCopyImageAndBuffer, Route::TransferQueueIfAccepted},
    {CL_COMMAND_FILL_IMAGE, OCL_FlushFillImage, Route::TransferQueueIfAccepted},
};

// Level 3 gives the mask 8. The level must be below 32, the width of the mask.
uint32_t LevelBit(const OCL_TransferSide& sSide)
{
    return 1u << sSide.sPosition.uLevel;
}

// The objects of a copy are its source and its destination, in that order.
void ReportUnlistedObject(cl_command_type eType, std::span<OCL_MemObject* const> objects, size_t uIndex)
{
    const bool bMigration = eType == CL_COMMAND_MIGRATE_MEM_OBJECTS;
    // A read has a null destination and a fill a null source, so neither gets a role word. A copy
    // that fails on its second image reports "destination image".
    const bool bCopy = !bMigration && objects.size() == 2 && objects[0] && objects[1];
    const bool bFill = eType == CL_COMMAND_FILL_BUFFER || eType == CL_COMMAND_FILL_IMAGE;
    const char* pszRole = uIndex == 0 ? "source " : "destination ";
    const char* pszKind = objects[uIndex]->IsImage() ? "image" : "buffer";
    NJ_ERROR("Failed to add %s%s to command's mem %s list.", bCopy ? pszRole : "",
             bMigration || eType == CL_COMMAND_UNMAP_MEM_OBJECT ? "mem object" : pszKind,
             bMigration || bFill ? "obj" : "object");
}

const char* GetSetupFailureText(cl_command_type eType)
{
    switch (eType) {
    case CL_COMMAND_MAP_BUFFER:
    case CL_COMMAND_MAP_IMAGE:
    case CL_COMMAND_SVM_MAP:
    case CL_COMMAND_SVM_UNMAP: return "OCL_SetupEventsAndCommandQueues failed";
    case CL_COMMAND_SVM_FREE: return "Could not set up event and command queue";
    default: return "Failed setup of events and command queues.";
    }
}

} // namespace

OCL_TransferEnqueue::OCL_TransferEnqueue(const OCL_EnqueueArgs& sArgs) : m_sArgs(sArgs)
{
    if (sArgs.bBlocking)
        OCL_QueueCommandForFlush(sArgs.Queue());
}

cl_int OCL_TransferEnqueue::UseOwnStorage(OCL_MemObject& sObject, uint32_t uLevelMask)
{
    return OCL_EnqueueCopiesFromShadows(m_sArgs.Queue(), sObject, uLevelMask, m_sArgs.sWaitList, m_aCopies);
}

cl_int OCL_TransferEnqueue::Create(cl_command_type eType, OCL_Executor pfnExecutor,
                                   std::span<OCL_MemObject* const> objects)
{
    const OCL_WaitList waitList(m_sArgs.sWaitList.phEvents, m_sArgs.sWaitList.uCount);
    if (const cl_int err = OCL_SetupEventsAndCommandQueues(m_enqueue, m_sArgs.Queue(), eType, pfnExecutor, waitList))
        return OCL_Refuse(err, GetSetupFailureText(eType));
    // Without these dependencies the command could run before the copies have brought the storage
    // up to date.
    for (const OCL_EventRef& psCopy : m_aCopies)
        OCL_AddMemObjectDependency(*psCopy->psCommand, *m_enqueue);

    for (size_t i = 0; i < objects.size(); ++i) {
        // A failure here leaves a command that is set up but not submitted; the caller has to
        // return without calling Submit.
        if (objects[i] && !OCL_AddCommandMemObject(*m_enqueue, *objects[i])) {
            ReportUnlistedObject(eType, objects, i);
            return CL_OUT_OF_RESOURCES;
        }
    }
    return CL_SUCCESS;
}

cl_int OCL_TransferEnqueue::Submit()
{
    return m_enqueue.Submit(m_sArgs.phEvent, m_sArgs.bBlocking ? OCL_Blocking::Yes : OCL_Blocking::No);
}

cl_int OCL_CreateTransferCommand(OCL_TransferEnqueue& enqueue, cl_command_type eType, const OCL_CopyRegion& sRegion)
{
    // The type must have a row in kTransferKinds, since the result of the search is used directly.
    const TransferKind& sKind = *std::ranges::find(kTransferKinds, eType, &TransferKind::eType);
    OCL_MemObject* psDest = sRegion.sDest.psObject;
    if (const cl_int err = enqueue.Create(eType, sKind.pfnExecutor, std::array{sRegion.sSource.psObject, psDest}))
        return err;

    // Has to follow Create, which sets up the command that holds the payload. The pending write is
    // tied to the destination object; a read into host memory has none.
    enqueue.SetPayload(OCL_TransferPayload{sRegion, psDest ? OCL_PendingWrite(*psDest) : OCL_PendingWrite()});
    enqueue.Event().bGPUSignalled =
        sKind.eRoute == Route::TransferQueue ||
        (sKind.eRoute == Route::TransferQueueIfAccepted && OCL_TransferQueueAccepts(sRegion));
    return CL_SUCCESS;
}

// The region is taken by value because its source may be replaced by the shadow image. Create then
// lists the shadow, not the image, among the objects of the command. For a source at level 2 the
// bit tested in uShadowNewerLevels is 4.
cl_int OCL_EnqueueTransfer(const OCL_EnqueueArgs& sArgs, cl_command_type eType, OCL_CopyRegion sRegion)
{
    OCL_TransferEnqueue enqueue(sArgs);
    OCL_TransferSide& sSource = sRegion.sSource;
    if (OCL_MemObject* psDest = sRegion.sDest.psObject) {
        if (const cl_int err = enqueue.UseOwnStorage(*psDest, LevelBit(sRegion.sDest)))
            return err;
    }

    // A copy between images reads a newer shadow directly.
    if (eType == CL_COMMAND_COPY_IMAGE && (sSource.psObject->psImage->uShadowNewerLevels & LevelBit(sSource)))
        sSource.psObject = sSource.psObject->psImage->psShadow.Get();
    else if (const cl_int err =
                 sSource.psObject ? enqueue.UseOwnStorage(*sSource.psObject, LevelBit(sSource)) : CL_SUCCESS)
        return err;

    if (const cl_int err = OCL_CreateTransferCommand(enqueue, eType, sRegion))
        return err;
    return enqueue.Submit();
}
