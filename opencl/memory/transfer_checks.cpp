/*
 * Turns the raw arguments of OpenCL reads, writes, copies and fills into an OCL_CopyRegion, or
 * refuses them with a CL error code. Handles are validated against the context first, then come
 * the kind of object and the geometry; the order of the tests decides which error is returned when
 * several arguments are wrong. Buffer rectangles get their pitches from OCL_ValidateRectPitches
 * and their bounds from RectFits, while image boxes are placed by LocateInImage and bounded by
 * BoxFits. Output parameters can be partly written when a check fails, so they are meaningful only
 * after CL_SUCCESS.
 */
#include "opencl/memory/transfer_checks.h"

#include <bit>

#include "common/services/arithmetic.h"
#include "opencl/commands/event.h"

// Sub-buffers are aligned when they are made, so no check here looks for a misaligned one.

namespace {

constexpr char kInvalidObject[] = "Invalid Memory Object";

// Two flags can forbid the access: CL_MEM_HOST_NO_ACCESS, and the one that reserves the object for
// the opposite direction. A read is refused on a CL_MEM_HOST_WRITE_ONLY object but passes on a
// CL_MEM_HOST_READ_ONLY one.
bool AllowsHostAccess(cl_mem_flags uFlags, HostAccess eAccess)
{
    return !(uFlags &
             (CL_MEM_HOST_NO_ACCESS | (eAccess == HostAccess::Read ? CL_MEM_HOST_WRITE_ONLY : CL_MEM_HOST_READ_ONLY)));
}

// The second handle is looked at only when the first is valid. After CL_SUCCESS the callers can
// pass both to FromHandle.
cl_int ValidateBoth(const OCL_Context& sContext, cl_mem hFirst, cl_mem hSecond)
{
    const cl_int err = OCL_ValidateMemObject(hFirst, &sContext);
    return err ? err : OCL_ValidateMemObject(hSecond, &sContext);
}

// A read goes from the object to the host, and a write the other way.
void SetSides(OCL_CopyRegion& sCopy, HostAccess eAccess, const OCL_TransferSide& sObject, OCL_TransferSide sHost,
              const void* pvHost)
{
    sHost.pvHost = static_cast<uint8_t*>(const_cast<void*>(pvHost));
    sCopy.sSource = eAccess == HostAccess::Read ? sObject : sHost;
    sCopy.sDest = eAccess == HostAccess::Read ? sHost : sObject;
}

// Positions, widths and row pitches along x are in bytes here. The function fills positions and
// pitches but leaves psObject of both sides as it was, so callers may set the object before the
// call.
cl_int OCL_ValidateRectPitches(const size_t* puRegion, const OCL_RectArgs& sSourceArgs, const OCL_RectArgs& sDestArgs,
                               OCL_TransferSide& sSource, OCL_TransferSide& sDest, OCL_Extent& sExtent)
{
    if (!puRegion || !sSourceArgs.puOrigin || !sDestArgs.puOrigin)
        return CL_INVALID_VALUE;
    sExtent = {puRegion[0], puRegion[1], puRegion[2]};
    // RectFits subtracts 1 from the height and the slice count, so an empty extent has to be
    // refused before it gets there.
    if (sExtent.IsEmpty())
        return OCL_Refuse(CL_INVALID_VALUE, "Region has a 0 dimension");

    // A default that wraps fails the test below.
    const auto describe = [&](const OCL_RectArgs& sArgs, OCL_TransferSide& sSide) {
        sSide.sPosition = {sArgs.puOrigin[0], sArgs.puOrigin[1], sArgs.puOrigin[2]};
        // The row pitch has to be settled before the slice pitch, whose default is built on it. A
        // region of 8 x 3 x 1 with both pitches 0 gets 8 and 24; with a row pitch of 16 the
        // default slice pitch is 3 * 16 = 48.
        sSide.uRowPitch = sArgs.uRowPitch ? sArgs.uRowPitch : sExtent.uWidth;
        sSide.uSlicePitch = sArgs.uSlicePitch ? sArgs.uSlicePitch : sExtent.uHeight * sSide.uRowPitch;
    };
    describe(sSourceArgs, sSource);
    describe(sDestArgs, sDest);

    if (sSource.uRowPitch < sExtent.uWidth)
        return OCL_Refuse(CL_INVALID_VALUE, "uSrcRowPitch < uRegion[0]");
    if (sDest.uRowPitch < sExtent.uWidth)
        return OCL_Refuse(CL_INVALID_VALUE, "uDstRowPitch < uRegion[0]");
    if (!(CheckedSize(sExtent.uHeight) * sSource.uRowPitch).FitsIn(sSource.uSlicePitch))
        return OCL_Refuse(CL_INVALID_VALUE, "uSrcSlicePitch < (uRegion[1] * uSrcRowPitch)");
    if (!(CheckedSize(sExtent.uHeight) * sDest.uRowPitch).FitsIn(sDest.uSlicePitch))
        return OCL_Refuse(CL_INVALID_VALUE, "uDstSlicePitch < (uRegion[1] * uDstRowPitch)");
    return CL_SUCCESS;
}

// Host memory has no known size, but no rectangle in it can be larger than the address space.
bool RectFits(const OCL_TransferSide& sSide, const OCL_Extent& sExtent)
{
    const OCL_ImagePosition& sAt = sSide.sPosition;
    // Finds the end of the last row of the last slice, one past the final byte. Origin 4, 2, 0
    // with region 8 x 3 x 1, row pitch 16 and slice pitch 48 ends at 0 * 48 + 4 * 16 + 4 + 8 = 76,
    // so an object of 76 bytes is large enough and one of 75 is not.
    const CheckedSize uEnd = (CheckedSize(sAt.uSlice) + (sExtent.uSlices - 1)) * sSide.uSlicePitch +
                             (CheckedSize(sAt.y) + (sExtent.uHeight - 1)) * sSide.uRowPitch + sAt.x + sExtent.uWidth;
    return uEnd.FitsIn(sSide.psObject ? sSide.psObject->uSize : PTRDIFF_MAX);
}

// Both boxes lie inside their object, so no sum wraps.
bool OCL_RegionsOverlap(const OCL_CopyRegion& sCopy)
{
    const OCL_ImagePosition& sA = sCopy.sSource.sPosition;
    const OCL_ImagePosition& sB = sCopy.sDest.sPosition;
    // Two ranges of equal length overlap when their starts lie closer than that length. Starts 0
    // and 8 with length 8 only touch and give false; 0 and 7 give true. The smaller start is
    // subtracted from the larger because the values are unsigned.
    const auto overlap = [](uint64_t a, uint64_t b, uint64_t uLength) { return (a < b ? b - a : a - b) < uLength; };
    return sCopy.sSource.psObject == sCopy.sDest.psObject && sA.uLevel == sB.uLevel &&
           overlap(sA.x, sB.x, sCopy.sExtent.uWidth) && overlap(sA.y, sB.y, sCopy.sExtent.uHeight) &&
           overlap(sA.uSlice, sB.uSlice, sCopy.sExtent.uSlices);
}

// A dimension that the image lacks has the length 1, so this also refuses an origin or a region that uses it.
bool BoxFits(const OCL_TransferSide& sSide, const OCL_Extent& sExtent)
{
    const OCL_ImageData& sImage = *sSide.psObject->psImage;
    const OCL_ImagePosition& sAt = sSide.sPosition;
    // The box is held against the size of its own mip level, not of the whole image, so
    // LocateInImage must have accepted the level before this call.
    const OCL_Extent sLevel = OCL_GetImageLevelExtent(sImage, sAt.uLevel);
    return RangeFits(sAt.x, sExtent.uWidth, sLevel.uWidth) && RangeFits(sAt.y, sExtent.uHeight, sLevel.uHeight) &&
           RangeFits(sAt.uSlice, sExtent.uSlices, sLevel.uSlices) &&
           (OCL_ImageTypeHasRows(sImage.eType) || sExtent.uHeight == 1) &&
           (OCL_ImageTypeHasSlices(sImage.eType) || sExtent.uSlices == 1);
}

cl_int LocateInImage(OCL_MemObject& sImage, const size_t* puOrigin, const size_t* puRegion, OCL_TransferSide& sSide)
{
    if (!puOrigin || !puRegion)
        return OCL_Refuse(CL_INVALID_VALUE, "Image, Origin or Region are NULL");
    sSide = OCL_TransferSide::Image(sImage, OCL_GetImagePosition(*sImage.psImage, puOrigin));
    // Levels count from 0: an image with 3 mip levels accepts 0 to 2. The side is already filled
    // when this test refuses the level.
    return sSide.sPosition.uLevel < sImage.psImage->uMipLevels ? CL_SUCCESS : CL_INVALID_MIP_LEVEL;
}

// The buffer holds the texels tightly packed, from its offset on.
cl_int CheckImageAndBuffer(const OCL_Context& sContext, cl_mem hImage, cl_mem hBuffer, const size_t* puOrigin,
                           const size_t* puRegion, size_t uBufferOffset, const OCL_WaitListCheck& checkWaitList,
                           OCL_TransferSide& sImageSide, OCL_TransferSide& sBufferSide, OCL_Extent& sExtent)
{
    if (const cl_int err = ValidateBoth(sContext, hImage, hBuffer))
        return err;
    OCL_MemObject& sImage = *FromHandle(hImage);
    OCL_MemObject& sBuffer = *FromHandle(hBuffer);
    if (!sImage.IsImage() || !sBuffer.IsBuffer())
        return CL_INVALID_MEM_OBJECT;
    if (sBuffer.psBuffer->bExternalMemory)
        return CL_INVALID_OPERATION;
    if (const cl_int err = checkWaitList())
        return err;
    if (const cl_int err = OCL_ValidateImageRegion(sImage, puOrigin, puRegion, sImageSide, sExtent))
        return err;

    // OCL_ValidateImageRegion has already bounded the extent by the image. A region of 16 x 4 x 1
    // with 4-byte elements gives a row pitch of 64 and a slice pitch of 256; at offset 256 it
    // needs a buffer of at least 512 bytes.
    const uint64_t uRowPitch = sExtent.uWidth * sImage.psImage->uElementSize;
    sBufferSide = {&sBuffer, nullptr, {uBufferOffset}, uRowPitch, uRowPitch * sExtent.uHeight};
    return RangeFits(uBufferOffset, sBufferSide.uSlicePitch * sExtent.uSlices, sBuffer.uSize) ? CL_SUCCESS
                                                                                              : CL_INVALID_VALUE;
}

void SetPattern(OCL_CopyRegion& sFill, const void* pvPattern, size_t uPatternSize)
{
    // No length is tested here: the caller must have made sure that uPatternSize bytes fit in
    // auPattern.
    std::memcpy(sFill.auPattern.data(), pvPattern, uPatternSize);
    sFill.uPatternSize = uPatternSize;
}

} // namespace

cl_int OCL_WaitListCheck::operator()() const
{
    // Without a queue there is nothing to check and the call succeeds; the empty default argument
    // of the image copy checks relies on that.
    const cl_int err = psQueue ? OCL_ValidateEventWaitList(*psQueue, sWaitList.phEvents, sWaitList.uCount) : CL_SUCCESS;
    return err ? OCL_Refuse(err, "Failed validation of enqueue wait list.") : CL_SUCCESS;
}

cl_int OCL_ValidateOwnBuffer(const OCL_Context& sContext, cl_mem hBuffer)
{
    if (const cl_int err = OCL_ValidateMemObject(hBuffer, &sContext))
        return err;
    const OCL_MemObject& sBuffer = *FromHandle(hBuffer);
    if (!sBuffer.IsBuffer())
        return CL_INVALID_MEM_OBJECT;
    // A buffer with external memory is still a valid object, hence CL_INVALID_OPERATION and not
    // CL_INVALID_MEM_OBJECT.
    return sBuffer.psBuffer->bExternalMemory ? CL_INVALID_OPERATION : CL_SUCCESS;
}

cl_int OCL_ValidateImageRegion(OCL_MemObject& sImage, const size_t* puOrigin, const size_t* puRegion,
                               OCL_TransferSide& sSide, OCL_Extent& sExtent)
{
    // This has to come first: it rejects a null puRegion before the extent is read from it, and a
    // level that BoxFits could not look up.
    if (const cl_int err = LocateInImage(sImage, puOrigin, puRegion, sSide))
        return err;
    sExtent = OCL_GetImageExtent(*sImage.psImage, puRegion);
    if (sExtent.IsEmpty())
        return OCL_Refuse(CL_INVALID_VALUE, "Region has a 0 dimension");
    return BoxFits(sSide, sExtent) ? CL_SUCCESS : CL_INVALID_VALUE;
}

cl_int OCL_ValidateMapFlags(cl_map_flags uMapFlags, cl_mem_flags uMemFlags)
{
    constexpr cl_map_flags kDefinedMapFlags = CL_MAP_READ | CL_MAP_WRITE | CL_MAP_WRITE_INVALIDATE_REGION;
    const bool bInvalidates = uMapFlags & CL_MAP_WRITE_INVALIDATE_REGION;
    const bool bReadsOrWrites = uMapFlags & (CL_MAP_READ | CL_MAP_WRITE);
    // Exactly one of the two groups must be present. No flags at all leave both sides false and
    // are refused; CL_MAP_READ with CL_MAP_WRITE_INVALIDATE_REGION makes both true and is refused
    // too, while CL_MAP_READ with CL_MAP_WRITE passes.
    if ((uMapFlags & ~kDefinedMapFlags) || bInvalidates == bReadsOrWrites)
        return CL_INVALID_VALUE;
    if ((uMapFlags & CL_MAP_READ) && !AllowsHostAccess(uMemFlags, HostAccess::Read))
        return CL_INVALID_OPERATION;
    // A map that invalidates is a write map, so it needs host write access as well.
    if ((bInvalidates || (uMapFlags & CL_MAP_WRITE)) && !AllowsHostAccess(uMemFlags, HostAccess::Write))
        return CL_INVALID_OPERATION;
    return CL_SUCCESS;
}

bool OCL_IsFillPatternValid(const void* pvPattern, size_t uPatternSize, size_t uOffset, size_t uSize)
{
    // The order of the tests matters: has_single_bit is false for 0, so the remainders are never
    // taken with a zero divisor. With a 4-byte pattern, offset 8 and size 12 pass, and offset 6 is
    // refused because 6 % 4 is 2.
    return pvPattern && std::has_single_bit(uPatternSize) && uPatternSize <= kMaxFillPatternSize &&
           uOffset % uPatternSize == 0 && uSize % uPatternSize == 0;
}

cl_int OCL_ValidateBufferReadWrite(const OCL_Context& sContext, cl_mem hBuffer, HostAccess eAccess, size_t uOffset,
                                   size_t uSize, const void* pvHost, OCL_CopyRegion& sCopy)
{
    if (const cl_int err = OCL_ValidateMemObject(hBuffer, &sContext))
        return err;
    OCL_MemObject& sBuffer = *FromHandle(hBuffer);
    if (!sBuffer.IsBuffer())
        return CL_INVALID_MEM_OBJECT;
    if (!AllowsHostAccess(sBuffer.uFlags, eAccess))
        return CL_INVALID_OPERATION;
    if (!pvHost || uSize == 0 || !RangeFits(uOffset, uSize, sBuffer.uSize))
        return CL_INVALID_VALUE;

    // A linear transfer uses the x axis alone: the byte offset goes into x and the size into the
    // width. The pitches are not set.
    SetSides(sCopy, eAccess, {.psObject = &sBuffer, .sPosition = {uOffset}}, {}, pvHost);
    sCopy.sExtent = {uSize};
    return CL_SUCCESS;
}

cl_int OCL_ValidateBufferRect(const OCL_Context& sContext, cl_mem hBuffer, HostAccess eAccess,
                              const OCL_RectArgs& sBuffer, const OCL_RectArgs& sHost, const size_t* puRegion,
                              const void* pvHost, OCL_CopyRegion& sCopy)
{
    if (const cl_int err = OCL_ValidateMemObject(hBuffer, &sContext))
        return OCL_Refuse(err, "Invalid buffer object");
    OCL_TransferSide sBufferSide{FromHandle(hBuffer)};
    OCL_TransferSide sHostSide;
    if (!sBufferSide.psObject->IsBuffer())
        return CL_INVALID_MEM_OBJECT;
    if (!AllowsHostAccess(sBufferSide.psObject->uFlags, eAccess))
        return CL_INVALID_OPERATION;
    if (!pvHost)
        return OCL_Refuse(CL_INVALID_VALUE, "ptr == null");
    // The buffer is passed as the source and the host as the destination whatever the direction of
    // the access, so in the refusal texts Src means the buffer and Dst the host memory. SetSides
    // puts them in the true order afterwards.
    if (const cl_int err = OCL_ValidateRectPitches(puRegion, sBuffer, sHost, sBufferSide, sHostSide, sCopy.sExtent))
        return OCL_Refuse(err, "Invalid buffer rect parameters.");
    if (!RectFits(sBufferSide, sCopy.sExtent) || !RectFits(sHostSide, sCopy.sExtent))
        return CL_INVALID_VALUE;

    SetSides(sCopy, eAccess, sBufferSide, sHostSide, pvHost);
    return CL_SUCCESS;
}

cl_int OCL_ValidateImageReadWrite(const OCL_Context& sContext, cl_mem hImage, HostAccess eAccess,
                                  const OCL_RectArgs& sArgs, const size_t* puRegion, const void* pvHost,
                                  OCL_CopyRegion& sCopy, const OCL_WaitListCheck& checkWaitList)
{
    if (const cl_int err = OCL_ValidateMemObject(hImage, &sContext))
        return OCL_Refuse(err, "Invalid image");
    OCL_MemObject& sImage = *FromHandle(hImage);
    if (!sImage.IsImage())
        return CL_INVALID_MEM_OBJECT;
    if (const cl_int err = checkWaitList())
        return err;
    if (!pvHost)
        return CL_INVALID_VALUE;
    if (!AllowsHostAccess(sImage.uFlags, eAccess))
        return CL_INVALID_OPERATION;
    OCL_TransferSide sImageSide;
    if (const cl_int err = OCL_ValidateImageRegion(sImage, sArgs.puOrigin, puRegion, sImageSide, sCopy.sExtent))
        return err;

    // The packed length of a row in bytes is also the least row pitch allowed. With 10 elements of
    // 4 bytes, a pitch of 0 becomes 40, 64 is kept and 32 is refused below.
    const uint64_t uRowSize = sCopy.sExtent.uWidth * sImage.psImage->uElementSize;
    OCL_TransferSide sHost{.uRowPitch = sArgs.uRowPitch ? sArgs.uRowPitch : uRowSize};
    sHost.uSlicePitch = sArgs.uSlicePitch ? sArgs.uSlicePitch : sHost.uRowPitch * sCopy.sExtent.uHeight;
    if ((sArgs.uSlicePitch && !OCL_ImageTypeHasSlices(sImage.eType)) || sHost.uRowPitch < uRowSize ||
        !(CheckedSize(sHost.uRowPitch) * sCopy.sExtent.uHeight).FitsIn(sHost.uSlicePitch) ||
        !RectFits(sHost, sCopy.sExtent))
        return CL_INVALID_VALUE;

    SetSides(sCopy, eAccess, sImageSide, sHost, pvHost);
    return CL_SUCCESS;
}

cl_int OCL_CheckCopyBuffer(const OCL_Context& sContext, cl_mem hSource, cl_mem hDest, size_t uSourceOffset,
                           size_t uDestOffset, size_t uSize, OCL_CopyRegion& sCopy)
{
    if (const cl_int err = ValidateBoth(sContext, hSource, hDest))
        return OCL_Refuse(err, kInvalidObject);
    OCL_MemObject& sSource = *FromHandle(hSource);
    OCL_MemObject& sDest = *FromHandle(hDest);
    if (!sSource.IsBuffer() || !sDest.IsBuffer())
        return CL_INVALID_MEM_OBJECT;
    if (sSource.psBuffer->bExternalMemory || sDest.psBuffer->bExternalMemory)
        return CL_INVALID_OPERATION;
    if (uSize == 0 || !RangeFits(uSourceOffset, uSize, sSource.uSize) || !RangeFits(uDestOffset, uSize, sDest.uSize))
        return CL_INVALID_VALUE;

    // Both offsets go into x and the other coordinates are equal on both sides, so the overlap
    // test comes down to the distance between the offsets. Inside one buffer, copying 16 bytes
    // from 0 to 8 overlaps and from 0 to 16 does not.
    sCopy.sSource = {.psObject = &sSource, .sPosition = {uSourceOffset}};
    sCopy.sDest = {.psObject = &sDest, .sPosition = {uDestOffset}};
    sCopy.sExtent = {uSize};
    return OCL_RegionsOverlap(sCopy) ? CL_MEM_COPY_OVERLAP : CL_SUCCESS;
}

cl_int OCL_CheckCopyBufferRect(const OCL_Context& sContext, cl_mem hSource, cl_mem hDest, const OCL_RectArgs& sSource,
                               const OCL_RectArgs& sDest, const size_t* puRegion, OCL_CopyRegion& sCopy)
{
    if (const cl_int err = ValidateBoth(sContext, hSource, hDest))
        return OCL_Refuse(err, kInvalidObject);
    sCopy.sSource = {FromHandle(hSource)};
    sCopy.sDest = {FromHandle(hDest)};
    if (!sCopy.sSource.psObject->IsBuffer() || !sCopy.sDest.psObject->IsBuffer())
        return CL_INVALID_MEM_OBJECT;
    if (const cl_int err = OCL_ValidateRectPitches(puRegion, sSource, sDest, sCopy.sSource, sCopy.sDest, sCopy.sExtent))
        return OCL_Refuse(err, "Failed validation of enqueue parameters.");

    // Within one buffer both boxes need the same pitches, or equal coordinates would name
    // different bytes: y = 1 starts at byte 16 with a row pitch of 16 and at byte 32 with a row
    // pitch of 32. OCL_RegionsOverlap compares coordinates and ignores pitches, so this test has
    // to come before it.
    if (hSource == hDest &&
        (sCopy.sSource.uRowPitch != sCopy.sDest.uRowPitch || sCopy.sSource.uSlicePitch != sCopy.sDest.uSlicePitch))
        return OCL_Refuse(CL_INVALID_VALUE, "Slice or Row pitch are not the same value");
    if (OCL_RegionsOverlap(sCopy))
        return OCL_Refuse(CL_MEM_COPY_OVERLAP, "Source and Destination regions overlap");
    return RectFits(sCopy.sSource, sCopy.sExtent) && RectFits(sCopy.sDest, sCopy.sExtent) ? CL_SUCCESS
                                                                                          : CL_INVALID_VALUE;
}

cl_int OCL_CheckCopyImage(const OCL_Context& sContext, cl_mem hSource, cl_mem hDest, const size_t* puSourceOrigin,
                          const size_t* puDestOrigin, const size_t* puRegion, OCL_CopyRegion& sCopy,
                          const OCL_WaitListCheck& checkWaitList)
{
    if (const cl_int err = ValidateBoth(sContext, hSource, hDest))
        return OCL_Refuse(err, kInvalidObject);
    OCL_MemObject& sSource = *FromHandle(hSource);
    OCL_MemObject& sDest = *FromHandle(hDest);
    if (!sSource.IsImage() || !sDest.IsImage())
        return CL_INVALID_MEM_OBJECT;
    if (!sSource.psImage->HasFormatOf(*sDest.psImage))
        return CL_IMAGE_FORMAT_MISMATCH;
    if (const cl_int err = checkWaitList())
        return err;

    // The destination is only located here, because its box cannot be tested until the source
    // check has filled the extent. A bad mip level of the destination is therefore reported before
    // anything wrong with the source region.
    if (const cl_int err = LocateInImage(sDest, puDestOrigin, puRegion, sCopy.sDest))
        return err;
    if (const cl_int err = OCL_ValidateImageRegion(sSource, puSourceOrigin, puRegion, sCopy.sSource, sCopy.sExtent))
        return err;
    if (!BoxFits(sCopy.sDest, sCopy.sExtent))
        return CL_INVALID_VALUE;
    return OCL_RegionsOverlap(sCopy) ? CL_MEM_COPY_OVERLAP : CL_SUCCESS;
}

cl_int OCL_CheckCopyImageToBuffer(const OCL_Context& sContext, cl_mem hImage, cl_mem hBuffer, const size_t* puOrigin,
                                  const size_t* puRegion, size_t uBufferOffset, OCL_CopyRegion& sCopy,
                                  const OCL_WaitListCheck& checkWaitList)
{
    return CheckImageAndBuffer(sContext, hImage, hBuffer, puOrigin, puRegion, uBufferOffset, checkWaitList,
                               sCopy.sSource, sCopy.sDest, sCopy.sExtent);
}

cl_int OCL_CheckCopyBufferToImage(const OCL_Context& sContext, cl_mem hBuffer, cl_mem hImage, size_t uBufferOffset,
                                  const size_t* puOrigin, const size_t* puRegion, OCL_CopyRegion& sCopy,
                                  const OCL_WaitListCheck& checkWaitList)
{
    // The same check as for the other direction; swapping the two output sides is all that turns
    // the copy round.
    return CheckImageAndBuffer(sContext, hImage, hBuffer, puOrigin, puRegion, uBufferOffset, checkWaitList, sCopy.sDest,
                               sCopy.sSource, sCopy.sExtent);
}

cl_int OCL_CheckFillBuffer(const OCL_Context& sContext, cl_mem hBuffer, const void* pvPattern, size_t uPatternSize,
                           size_t uOffset, size_t uSize, OCL_CopyRegion& sFill)
{
    if (const cl_int err = OCL_ValidateOwnBuffer(sContext, hBuffer))
        return err;
    OCL_MemObject& sBuffer = *FromHandle(hBuffer);
    // Has to precede SetPattern, since it refuses a null pattern and bounds uPatternSize by
    // kMaxFillPatternSize.
    if (!RangeFits(uOffset, uSize, sBuffer.uSize) || !OCL_IsFillPatternValid(pvPattern, uPatternSize, uOffset, uSize))
        return CL_INVALID_VALUE;

    sFill.sDest = {.psObject = &sBuffer, .sPosition = {uOffset}};
    sFill.sExtent = {uSize};
    SetPattern(sFill, pvPattern, uPatternSize);
    return CL_SUCCESS;
}

cl_int OCL_CheckFillImage(const OCL_Context& sContext, cl_mem hImage, const void* pvColour, const size_t* puOrigin,
                          const size_t* puRegion, OCL_CopyRegion& sFill)
{
    if (const cl_int err = OCL_ValidateMemObject(hImage, &sContext))
        return err;
    OCL_MemObject& sImage = *FromHandle(hImage);
    if (!sImage.IsImage())
        return CL_INVALID_MEM_OBJECT;
    if (!pvColour)
        return CL_INVALID_VALUE;

    // The colour of a depth image is a single float.
    const bool bDepth = sImage.psImage->sFormat.image_channel_order == CL_DEPTH;
    SetPattern(sFill, pvColour, bDepth ? sizeof(float) : kFillColourSize);
    // A depth image has only sizeof(float) bytes read from pvColour, but both cases report the
    // full colour size. The bytes after a depth value keep what sFill held before.
    sFill.uPatternSize = kFillColourSize;
    return OCL_ValidateImageRegion(sImage, puOrigin, puRegion, sFill.sDest, sFill.sExtent);
}
