/*
 * Keeps an image and its shadow in step by enqueuing copies for just the levels where the side to
 * be read is out of date. Both directions run through one loop, which consults and updates the
 * image's uShadowNewerLevels bits: a set bit means the shadow is newer. Each copy is a command of
 * its own, and its event joins the caller's list. Other images on the same bytes are brought back
 * through the same path, one image at a time.
 */
#include "opencl/memory/shadow_image.h"

#include "opencl/memory/transfer_enqueue.h"

namespace {

// Copies each level of the mask whose newer side is the source, and records that the destination now is.
template <typename CopyLevel>
cl_int CopyLevels(OCL_MemObject& sObject, OCL_ShadowCopy eDirection, uint32_t uLevelMask, CopyLevel copyLevel)
{
    OCL_ImageData& sImage = *sObject.psImage;
    // An image without a shadow has nothing to copy, so callers need not test for one.
    if (!sImage.psShadow)
        return CL_SUCCESS;

    const bool bToShadow = eDirection == OCL_ShadowCopy::ToShadow;
    for (uint32_t uLevel = 0; uLevel < sImage.uMipLevels; ++uLevel) {
        const uint32_t uBit = 1u << uLevel;
        // Skips a level whose destination is already the newer side. With mask 0b011 and newer
        // bits 0b010, ToShadow copies only level 0 and FromShadow only level 1.
        if (!(uLevelMask & uBit) || ((sImage.uShadowNewerLevels & uBit) != 0) == bToShadow)
            continue;
        if (const cl_int err = copyLevel(OCL_GetShadowCopyRegion(sObject, eDirection, uLevel)))
            return err;

        // The bit changes once the copy is enqueued, not when it has run, so a later call does not
        // enqueue it twice. After an error, levels already handled keep their new bits and the
        // failing level keeps its old one.
        if (bToShadow)
            sImage.uShadowNewerLevels |= uBit;
        else
            sImage.uShadowNewerLevels &= ~uBit;
    }
    return CL_SUCCESS;
}

cl_int EnqueueCopies(OCL_CommandQueue& sQueue, OCL_MemObject& sImage, OCL_ShadowCopy eDirection, uint32_t uLevelMask,
                     OCL_WaitListArgs sWaitList, OCL_ImplicitCopies& aCopies)
{
    const cl_int err = CopyLevels(sImage, eDirection, uLevelMask, [&](const OCL_CopyRegion& sCopy) {
        // Room is made before the command exists, so that adding its event below cannot fail for
        // lack of memory.
        aCopies.reserve(aCopies.size() + 1);
        OCL_TransferEnqueue enqueue({&sQueue, sWaitList, nullptr});
        if (const cl_int iCreateError = OCL_CreateTransferCommand(enqueue, CL_COMMAND_COPY_IMAGE, sCopy))
            return iCreateError;
        // The event is recorded before submission, so it stays in the list even if Submit fails.
        aCopies.emplace_back(&enqueue.Event());
        return enqueue.Submit();
    });
    return err ? OCL_Refuse(err, "Failed to enqueue implicit copy image.") : CL_SUCCESS;
}

// The other images on the object's bytes.
cl_int EnqueueCopiesFromOtherShadows(OCL_CommandQueue& sQueue, const OCL_MemObject& sObject, OCL_WaitListArgs sWaitList,
                                     OCL_ImplicitCopies& aCopies)
{
    // Holds a reference to each image for as long as the loop runs.
    OCL_MemObjectRefs aImages;
    if (const cl_int err = OCL_GetShadowedImagesOn(sObject, aImages))
        return err;
    for (const OCL_Ref<OCL_MemObject>& psImage : aImages) {
        if (const cl_int err = OCL_EnqueueImplicitImageCopy(sQueue, *psImage, kEveryImageLevel, sWaitList, aCopies))
            return err;
    }
    return CL_SUCCESS;
}

} // namespace

// Copies a whole level. The image must have a shadow, since the pointer is followed without a
// test. The region is built as image to shadow and swapped for the other direction; the extent
// serves both.
OCL_CopyRegion OCL_GetShadowCopyRegion(OCL_MemObject& sImage, OCL_ShadowCopy eDirection, uint32_t uLevel)
{
    OCL_CopyRegion sCopy{.sSource = OCL_TransferSide::Image(sImage, {.uLevel = uLevel}),
                         .sDest = OCL_TransferSide::Image(*sImage.psImage->psShadow, {.uLevel = uLevel}),
                         .sExtent = OCL_GetImageLevelExtent(*sImage.psImage, uLevel)};
    if (eDirection == OCL_ShadowCopy::FromShadow)
        std::swap(sCopy.sSource, sCopy.sDest);
    return sCopy;
}

cl_int OCL_EnqueueCopiesToShadow(OCL_CommandQueue& sQueue, OCL_MemObject& sImage, OCL_WaitListArgs sWaitList,
                                 OCL_ImplicitCopies& aCopies)
{
    if (const cl_int err = EnqueueCopiesFromOtherShadows(sQueue, sImage, sWaitList, aCopies))
        return err;
    return EnqueueCopies(sQueue, sImage, OCL_ShadowCopy::ToShadow, sImage.psImage->AllLevels(), sWaitList, aCopies);
}

cl_int OCL_EnqueueCopiesFromShadows(OCL_CommandQueue& sQueue, OCL_MemObject& sObject, uint32_t uLevelMask,
                                    OCL_WaitListArgs sWaitList, OCL_ImplicitCopies& aCopies)
{
    // Only an image can have a shadow of its own, and the level mask applies to that one alone. A
    // buffer goes straight to the images on its bytes.
    if (const cl_int err = sObject.IsImage()
                               ? OCL_EnqueueImplicitImageCopy(sQueue, sObject, uLevelMask, sWaitList, aCopies)
                               : CL_SUCCESS)
        return err;
    return EnqueueCopiesFromOtherShadows(sQueue, sObject, sWaitList, aCopies);
}

cl_int OCL_EnqueueImplicitImageCopy(OCL_CommandQueue& sQueue, OCL_MemObject& sImage, uint32_t uLevelMask,
                                    OCL_WaitListArgs sWaitList, OCL_ImplicitCopies& aCopies)
{
    return EnqueueCopies(sQueue, sImage, OCL_ShadowCopy::FromShadow, uLevelMask, sWaitList, aCopies);
}
