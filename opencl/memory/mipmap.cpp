// Mipmap generation on the transfer queue.

#include "opencl/memory/transfer_enqueue.h"
#include "opencl/memory/transfer_queue.h"

namespace {

struct MipmapPayload {
    OCL_MipmapRegion sMipmap;
    OCL_PendingWrite sWrite;
};

cl_int OCL_GenMipLevels(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    const OCL_MipmapRegion& sMipmap = sCommand.Payload<MipmapPayload>().sMipmap;
    if (OCL_CopyHW(sCommand, OCL_SetupTQMipLevels(sMipmap), sMipmap.psSource, *sMipmap.psDest,
                   TQCompletionMode::Watchdog))
        return CL_SUCCESS;
    NJ_ERROR("%s: TQ enqueue failed.", __func__);
    return CL_OUT_OF_RESOURCES;
}

cl_int CheckRanges(OCL_MipmapRegion& sMipmap, const size_t* puArrayRegion, const size_t* puLevelRegion)
{
    const OCL_ImageData& sSource = *sMipmap.psSource->psImage;
    const OCL_ImageData& sDest = *sMipmap.psDest->psImage;
    if (OCL_IsImageArrayType(sSource.eType) != (puArrayRegion != nullptr))
        return CL_INVALID_VALUE;
    if (puArrayRegion) {
        if (puArrayRegion[0] > puArrayRegion[1] || puArrayRegion[1] >= sDest.uArraySize)
            return CL_INVALID_VALUE;
        sMipmap.uFirstSlice = puArrayRegion[0];
        sMipmap.uSliceCount = std::max<uint64_t>(puArrayRegion[1] - puArrayRegion[0], 1);
    }

    // The first level is made from the one before it, which the source must have.
    sMipmap.uFirstLevel = puLevelRegion ? puLevelRegion[0] : 0;
    sMipmap.uLastLevel = puLevelRegion ? puLevelRegion[1] : sDest.uMipLevels - 1;
    const bool bLevelsExist = sMipmap.uFirstLevel <= sMipmap.uLastLevel && sMipmap.uLastLevel >= 1 &&
                              sMipmap.uLastLevel < sDest.uMipLevels && sMipmap.uFirstLevel <= sSource.uMipLevels;
    return bLevelsExist ? CL_SUCCESS : CL_INVALID_MIP_LEVEL;
}

cl_int CheckMipmap(OCL_MipmapRegion& sMipmap, const size_t* puArrayRegion, const size_t* puLevelRegion)
{
    if (sMipmap.eFilter > CL_MIPMAP_FILTER_BOX_QAV)
        return CL_INVALID_VALUE;
    const OCL_ImageData* psSource = sMipmap.psSource->psImage.get();
    const OCL_ImageData* psDest = sMipmap.psDest->psImage.get();
    if (!psSource || !psDest || psDest->uMipLevels < 2)
        return CL_INVALID_MEM_OBJECT;
    if (const cl_int err = CheckRanges(sMipmap, puArrayRegion, puLevelRegion))
        return err;

    sMipmap.bCopyFirst = psSource != psDest && sMipmap.uFirstLevel == 0;
    if (psSource->eType != psDest->eType)
        return CL_INVALID_MEM_OBJECT;
    if (!psSource->HasFormatOf(*psDest))
        return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
    return psSource->uArraySize == psDest->uArraySize ? CL_SUCCESS : CL_INVALID_IMAGE_SIZE;
}

// Every level must come from one place: the shadow when all of them are newer there, and else the image.
cl_int ChooseStorage(OCL_TransferEnqueue& enqueue, OCL_MemObject*& psImage)
{
    const OCL_ImageData& sImage = *psImage->psImage;
    if (sImage.uShadowNewerLevels != sImage.AllLevels())
        return enqueue.UseOwnStorage(*psImage, sImage.AllLevels());
    psImage = sImage.psShadow.Get();
    return CL_SUCCESS;
}

} // namespace

cl_int QAV_clEnqueueGenerateMipmapQAV(cl_command_queue hQueue, cl_mem hSource, cl_mem hDest, cl_uint eFilter,
                                      const size_t* puArrayRegion, const size_t* puLevelRegion, cl_uint uNumEvents,
                                      const cl_event* phWaitList, cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueGenerateMipmapQAV);
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent};
    if (!OCL_IsCommandQueueValid(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    for (const cl_mem hImage : {hSource, hDest}) {
        if (const cl_int err = OCL_ValidateMemObject(hImage, &sArgs.Context()))
            return OCL_Refuse(err, "Invalid Memory Object");
    }
    OCL_MipmapRegion sMipmap{FromHandle(hSource), FromHandle(hDest), eFilter};
    if (const cl_int err = CheckMipmap(sMipmap, puArrayRegion, puLevelRegion))
        return OCL_Refuse(err, "Failed validation of enqueue parameters.");
    if (const cl_int err = sArgs.CheckWaitList())
        return err;

    OCL_TransferEnqueue enqueue(sArgs);
    for (OCL_MemObject** ppsImage : {&sMipmap.psSource, &sMipmap.psDest}) {
        if (const cl_int err = ChooseStorage(enqueue, *ppsImage))
            return err;
    }
    if (const cl_int err = enqueue.Create(CL_COMMAND_GENERATE_MIPMAP_QAV, OCL_GenMipLevels,
                                          std::array{sMipmap.psSource, sMipmap.psDest}))
        return err;
    enqueue.SetPayload(MipmapPayload{sMipmap, OCL_PendingWrite(*sMipmap.psDest)});
    enqueue.Event().bGPUSignalled = true;
    return enqueue.Submit();
}
