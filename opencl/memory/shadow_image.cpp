#include "opencl/memory/shadow_image.h"

#include "opencl/memory/cpu_copy.h"
#include "opencl/memory/transfer_enqueue.h"

namespace {

enum class Direction { ToShadow, FromShadow };

// Copies each level of the mask whose newer side is the source, and records that the destination now is.
template <typename CopyLevel>
cl_int CopyLevels(OCL_MemObject& sObject, Direction eDirection, uint32_t uLevelMask, CopyLevel copyLevel)
{
    OCL_ImageData& sImage = *sObject.psImage;
    if (!sImage.psShadow)
        return CL_SUCCESS;

    const bool bToShadow = eDirection == Direction::ToShadow;
    for (uint32_t uLevel = 0; uLevel < sImage.uMipLevels; ++uLevel) {
        const uint32_t uBit = 1u << uLevel;
        if (!(uLevelMask & uBit) || ((sImage.uShadowNewerLevels & uBit) != 0) == bToShadow)
            continue;

        OCL_CopyRegion sCopy{.sSource = OCL_TransferSide::Image(sObject, {.uLevel = uLevel}),
                             .sDest = OCL_TransferSide::Image(*sImage.psShadow, {.uLevel = uLevel}),
                             .sExtent = OCL_GetImageLevelExtent(sImage, uLevel)};
        if (!bToShadow)
            std::swap(sCopy.sSource, sCopy.sDest);
        if (const cl_int err = copyLevel(sCopy))
            return err;

        if (bToShadow)
            sImage.uShadowNewerLevels |= uBit;
        else
            sImage.uShadowNewerLevels &= ~uBit;
    }
    return CL_SUCCESS;
}

cl_int EnqueueCopies(OCL_CommandQueue& sQueue, OCL_MemObject& sImage, Direction eDirection, uint32_t uLevelMask,
                     OCL_WaitListArgs sWaitList, OCL_ImplicitCopies& aCopies)
{
    const cl_int err = CopyLevels(sImage, eDirection, uLevelMask, [&](const OCL_CopyRegion& sCopy) {
        aCopies.reserve(aCopies.size() + 1);
        OCL_TransferEnqueue enqueue({&sQueue, sWaitList, nullptr});
        if (const cl_int iCreateError = OCL_CreateTransferCommand(enqueue, CL_COMMAND_COPY_IMAGE, sCopy))
            return iCreateError;
        aCopies.emplace_back(&enqueue.Event());
        return enqueue.Submit();
    });
    return err ? OCL_Refuse(err, "Failed to enqueue implicit copy image.") : CL_SUCCESS;
}

cl_int CopyNow(const OCL_CommandQueue& sQueue, OCL_MemObject& sImage, Direction eDirection)
{
    return CopyLevels(sImage, eDirection, sImage.psImage->AllLevels(),
                      [&](const OCL_CopyRegion& sCopy) { return OCL_SimulateTransfer(&sQueue, sCopy); });
}

} // namespace

cl_int OCL_EnqueueCopiesToShadow(OCL_CommandQueue& sQueue, OCL_MemObject& sImage, OCL_WaitListArgs sWaitList,
                                 OCL_ImplicitCopies& aCopies)
{
    return EnqueueCopies(sQueue, sImage, Direction::ToShadow, sImage.psImage->AllLevels(), sWaitList, aCopies);
}

cl_int OCL_EnqueueImplicitImageCopy(OCL_CommandQueue& sQueue, OCL_MemObject& sImage, uint32_t uLevelMask,
                                    OCL_WaitListArgs sWaitList, OCL_ImplicitCopies& aCopies)
{
    return EnqueueCopies(sQueue, sImage, Direction::FromShadow, uLevelMask, sWaitList, aCopies);
}

cl_int OCL_CopyToShadowNow(const OCL_CommandQueue& sQueue, OCL_MemObject& sImage)
{
    return CopyNow(sQueue, sImage, Direction::ToShadow);
}

cl_int OCL_CopyFromShadowNow(const OCL_CommandQueue& sQueue, OCL_MemObject& sImage)
{
    return CopyNow(sQueue, sImage, Direction::FromShadow);
}
