/*
 * Turns the arguments of the image calls into a memory object with storage, texture state words
 * and, where the texture unit cannot read the image's layout, a shadow image. The entry points
 * check a request and pass it to OCL_CreateImageMemory, which builds the object, adds the shadow
 * through the same builder and registers the result last. The builder's order is fixed: the
 * description settles the pitches, the storage is laid out from them, and the texture state needs
 * the device address. On failure the unfinished object is destroyed with its unique_ptr.
 */
#include "opencl/memory/image.h"

#include <algorithm>
#include <bit>

#include "common/services/arithmetic.h"
#include "common/texlayout/texture_words.h"
#include "opencl/core/api_trace.h"
#include "opencl/core/entry_points.h"
#include "opencl/memory/coherence.h"
#include "opencl/memory/cpu_copy.h"
#include "opencl/memory/image_formats.h"
#include "opencl/memory/mem_properties.h"
#include "opencl/memory/window_system_image.h"

namespace {

// Far beyond any memory, and small enough that no size computed from pitches below it can wrap.
constexpr uint64_t kMaxRowPitch = uint64_t{1} << 32;
constexpr uint64_t kMaxSlicePitch = uint64_t{1} << 48;

// Copies the request into the image data and settles the pitches, which the later size
// calculations read. Fields that the image type does not have get neutral values, whatever the
// descriptor holds there: height and depth 1, array size 0.
cl_int Describe(OCL_ImageData& sImage, const OCL_ImageRequest& sRequest)
{
    const cl_image_desc& sDesc = sRequest.sDesc;
    const cl_mem_object_type eType = sImage.eType = sDesc.image_type;
    sImage.sFormat = sRequest.sFormat;
    sImage.ePixelFormat = OCL_GetImagePixelFormat(sRequest.sFormat);
    sImage.uElementSize = sRequest.uElementSize;
    sImage.eLayout = sRequest.eLayout;
    sImage.uWidth = sDesc.image_width;
    sImage.uHeight = OCL_ImageTypeHasRows(eType) ? sDesc.image_height : 1;
    sImage.uDepth = eType == CL_MEM_OBJECT_IMAGE3D ? sDesc.image_depth : 1;
    sImage.uArraySize = OCL_IsImageArrayType(eType) ? sDesc.image_array_size : 0;
    sImage.uMipLevels = std::max(sDesc.num_mip_levels, 1u);
    sImage.psBuffer = OCL_Ref(FromHandle(sDesc.buffer));

    // uRowPitch is still 0 here, so OCL_GetImageRowPitch computes the default from the width, the
    // element size and the buffer, which must be set above. 100 texels of 4 bytes give 400, or 512
    // on a buffer, where the default is a multiple of 256.
    sImage.uRowPitch = sDesc.image_row_pitch ? sDesc.image_row_pitch : OCL_GetImageRowPitch(sImage, 0);
    sImage.uSlicePitch = sDesc.image_slice_pitch;
    if (sImage.uRowPitch > kMaxRowPitch || (OCL_ImageTypeHasSlices(eType) && sImage.uSlicePitch > kMaxSlicePitch))
        return CL_INVALID_IMAGE_DESCRIPTOR;
    if (OCL_ImageTypeHasSlices(eType) && sImage.uSlicePitch == 0) {
        // The layers of an array on a buffer are spaced in whole pages by default: 10 rows of 512
        // bytes make 5120, rounded up to 8192.
        const bool bPageAligned = sImage.psBuffer && sImage.uArraySize;
        sImage.uSlicePitch = AlignUp(sImage.uRowPitch * sImage.uHeight, bPageAligned ? kImageArraySliceAlignment : 1);
    }

    // An image on a buffer takes its texels from there, so the host flags do not count. Otherwise
    // host data describes a single level and is refused for a mipmapped image.
    const bool bHasHostData = !sImage.psBuffer && (sRequest.uFlags & (CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR));
    return sImage.uMipLevels > 1 && bHasHostData ? CL_INVALID_VALUE : CL_SUCCESS;
}

// The end of the last texel, chroma planes included, with the pitches and levels that the image has.
uint64_t GetBytesUsed(const OCL_ImageData& sImage)
{
    // For an array without a buffer, uPaddedSlicePitch must be set before this runs, as the
    // device-side slice pitch comes from it.
    uint64_t uEnd = 0;
    for (uint64_t uLevel = 0; uLevel < sImage.uMipLevels; ++uLevel) {
        const OCL_Extent sLevel = OCL_GetImageLevelExtent(sImage, uLevel);
        const uint64_t uRows = sLevel.uHeight + (sImage.IsPlanarYUV() ? DivCeil(sLevel.uHeight, 2) : 0);
        // x is one past the last column, so the offset is the end of the last texel and leaves out
        // the padding after the last row. A planar image 5 rows high has 3 chroma rows, so its
        // last row is number 7.
        const OCL_ImagePosition sEnd{sLevel.uWidth, uRows - 1, sLevel.uSlices - 1, uLevel};
        uEnd = std::max(uEnd, OCL_GetTexelOffset(sImage, PitchSide::Device, sEnd));
    }
    return uEnd;
}

// Of an array: the size of one layer, before padding.
uint64_t GetUnpaddedSize(const OCL_ImageData& sImage)
{
    // The chain runs down to the smallest level that the size allows, however few levels were
    // asked for: 256 x 256 gets room for 9.
    if (sImage.uMipLevels > 1)
        return OCL_GetMipLevelOffset(sImage, OCL_GetMipChainLength(sImage.uWidth, sImage.uHeight, sImage.uDepth));
    if (sImage.eType == CL_MEM_OBJECT_IMAGE3D) {
        const OCL_Extent sBlocks = OCL_GetTwiddledLevelExtent(sImage, 0);
        return sImage.eLayout == MemoryLayout::Linear
                   ? sImage.uSlicePitch * sImage.uDepth
                   : sBlocks.uWidth * sBlocks.uHeight * sBlocks.uSlices * sImage.uElementSize;
    }

    // A planar image gets half as much again twice over.
    const uint64_t uPlaneSize = sImage.uRowPitch * sImage.uHeight;
    return sImage.IsPlanarYUV() ? uPlaneSize * 3 / 2 * 3 / 2 : uPlaneSize;
}

// The layers of an array are spaced as those of its twiddled copy would be.
uint64_t LayOutStorage(OCL_ImageData& sImage)
{
    if (!sImage.uArraySize)
        return std::max(GetUnpaddedSize(sImage), GetBytesUsed(sImage));

    // The slice pitch is turned into rows, since it may leave unused ones between the layers. With
    // a row pitch of 400 bytes, 4-byte texels and 20 rows, a layer takes 128 x 32 x 4 = 16384
    // bytes, already a multiple of 4096.
    const uint64_t uRows = sImage.eType == CL_MEM_OBJECT_IMAGE2D_ARRAY ? sImage.uSlicePitch / sImage.uRowPitch : 1;
    const uint64_t uLayerSize = sImage.uMipLevels > 1 ? GetUnpaddedSize(sImage)
                                                      : std::bit_ceil(sImage.uRowPitch / sImage.uElementSize) *
                                                            std::bit_ceil(uRows) * sImage.uElementSize;
    sImage.uPaddedSlicePitch = AlignUp(uLayerSize, kImageArraySliceAlignment);
    return sImage.uArraySize * sImage.uPaddedSlicePitch;
}

// Lets the image share the buffer's storage instead of allocating. An image on a sub-buffer points
// straight at the sub-buffer's owner and takes over its offset there, so nothing has to step
// through the sub-buffer later.
cl_int UseBufferStorage(OCL_MemObject& sObject, const cl_image_desc& sDesc)
{
    const OCL_ImageData& sImage = *sObject.psImage;
    const OCL_MemObject& sBuffer = *sImage.psBuffer;
    // Both sizes must fit: OCL_GetImageSize follows the descriptor but ignores its slice pitch,
    // which GetBytesUsed takes into account.
    if (sBuffer.uSize < std::max(OCL_GetImageSize(sDesc, sImage.sFormat, sImage.uElementSize), GetBytesUsed(sImage)))
        return CL_INVALID_IMAGE_SIZE;

    sObject.psOwner = sBuffer.psOwner;
    sObject.uOffsetInOwner = sBuffer.uOffsetInOwner;
    sObject.uSize = sBuffer.uSize;
    sObject.uAlignment = sBuffer.uAlignment;
    sObject.eHostPtrMode = sBuffer.eHostPtrMode;
    return CL_SUCCESS;
}

cl_int AllocateStorage(OCL_MemObject& sObject, const OCL_ImageRequest& sRequest, std::optional<int> iFd)
{
    OCL_ImageData& sImage = *sObject.psImage;
    const bool bShadow = sRequest.bShadow;
    OCL_DeviceMemInfo& sMemory = sObject.sDeviceMem;
    // This also sets the uPaddedSlicePitch of an array, which GetBytesUsed needs below.
    sObject.uSize = LayOutStorage(sImage);
    sMemory = {
        .psDevice = sObject.psContext->psDevice,
        .pszName = bShadow ? "OpenCL Shadow Image" : "OpenCL Image",
        .uSize = sObject.uSize,
        .uAlignment = sObject.uAlignment,
        .uFlags = sObject.uFlags,
        .eHeapKind = iFd && !(sObject.uFlags & CL_MEM_EXACT_SIZE_QAV) ? OCL_HeapKind::DmaBuf : OCL_HeapKind::General,
        .iFd = iFd.value_or(-1),
        .bExportable = sImage.eType == CL_MEM_OBJECT_IMAGE2D,
        .bForceCPUWrite = bShadow,
    };
    if (OCL_GetSettings().bEnableAllocGttMem && OCL_IsVramShort(sMemory.uSize, sMemory.eMemoryType, *sMemory.psDevice))
        sMemory.eMemoryType = OCL_MemoryType::Gtt;
    if (OCL_AllocDeviceMem(sMemory) != ZOLSRV_OK)
        return CL_MEM_OBJECT_ALLOCATION_FAILURE;

    // A dma-buf can be smaller than the image.
    if (sMemory.uSize < GetBytesUsed(sImage))
        return CL_INVALID_IMAGE_SIZE;
    sObject.uSize = std::min(sObject.uSize, sMemory.uSize);
    return !OCL_MemFlagsNeedCPUMapping(sObject.uFlags) || OCL_MapDeviceMem(sMemory) ? CL_SUCCESS
                                                                                    : CL_MEM_OBJECT_ALLOCATION_FAILURE;
}

// With CL_MEM_USE_HOST_PTR nothing is copied here: the pointer is kept, and bHostNewer marks the
// application's memory as the newer side. With CL_MEM_COPY_HOST_PTR the texels are uploaded into
// the storage.
cl_int TakeHostData(OCL_MemObject& sObject, void* pvHost)
{
    if (sObject.uFlags & CL_MEM_USE_HOST_PTR) {
        sObject.eHostPtrMode = OCL_HostPtrMode::UserMemory;
        sObject.pvUserHostPtr = static_cast<uint8_t*>(pvHost);
        sObject.bHostNewer = true;
    }
    if (!(sObject.uFlags & CL_MEM_COPY_HOST_PTR))
        return CL_SUCCESS;

    const OCL_ImageData& sImage = *sObject.psImage;
    // The host side has the application's slice pitch while the storage has the padded one, so the
    // layers of an array move apart on the way. Level 0 is enough, since Describe refuses host
    // data for more levels.
    const OCL_CopyRegion sUpload{
        .sSource = {.pvHost = static_cast<uint8_t*>(pvHost),
                    .uRowPitch = sImage.uRowPitch,
                    .uSlicePitch = OCL_GetImageSlicePitch(sImage, PitchSide::Host, 0)},
        .sDest = OCL_TransferSide::Image(sObject, {}),
        .sExtent = OCL_GetImageLevelExtent(sImage, 0),
    };
    return OCL_SimulateTransfer(nullptr, sUpload) ? CL_MEM_OBJECT_ALLOCATION_FAILURE : CL_SUCCESS;
}

// Takes the storage from a buffer, a window-system image or new memory, in that order of
// preference. TakeHostData comes last because it can replace the host pointer mode set here and
// needs the storage to copy into.
cl_int ProvideStorage(OCL_MemObject& sObject, const OCL_ImageRequest& sRequest, const OCL_MemProperties& sProperties)
{
    constexpr uint64_t kWordSize = 4;
    if (sObject.psImage->psBuffer)
        return UseBufferStorage(sObject, sRequest.sDesc);

    if (sObject.sMutex.Create() != ZOLSRV_OK)
        return OCL_Refuse(CL_OUT_OF_HOST_MEMORY, "Failed to create image mutex.");
    sObject.eHostPtrMode = OCL_HostPtrMode::DeviceStorage;
    // At least one word, and more for large texels: 1 byte gives 4, 16 bytes give 16.
    sObject.uAlignment = AlignUp<uint64_t>(sRequest.uElementSize, kWordSize);
    if (sRequest.psSource)
        return OCL_AttachWindowSystemImage(sObject, *sRequest.psSource) ? CL_SUCCESS : CL_MEM_OBJECT_ALLOCATION_FAILURE;
    if (const cl_int err = AllocateStorage(sObject, sRequest, sProperties.iFd))
        return err;
    return TakeHostData(sObject, sRequest.pvHost);
}

// Needs the storage in place, since it reads the device address. The row stride is in texels, and
// the division drops the remainder of a pitch that is no multiple of the texel size; on a buffer,
// NeedsShadow gives such a plane a copy, which has a texture state of its own.
TextureStateDesc DescribeTexture(const OCL_MemObject& sObject)
{
    const OCL_ImageData& sImage = *sObject.psImage;
    TextureStateDesc sDesc{
        .ePixelFormat = sImage.ePixelFormat,
        // A single row is the same in both layouts, and only the twiddled one can describe a wide image or an array.
        .eMemoryLayout = sImage.eLayout == MemoryLayout::Linear && sImage.uHeight == 1 && !sImage.IsPlanarYUV()
                             ? MemoryLayout::Twiddled
                             : sImage.eLayout,
        .uWidth = Low32(sImage.uWidth),
        .uHeight = Low32(sImage.uHeight),
        .uDepth = sImage.eType == CL_MEM_OBJECT_IMAGE3D ? Low32(sImage.uDepth) : 0,
        .uLayerCount = Low32(sImage.uArraySize),
        .uLevelCount = sImage.uMipLevels,
        .uStoredLevelCount = sImage.uMipLevels,
        .uRowStride = Low32(sImage.uRowPitch / sImage.uElementSize),
        .uDevAddr = OCL_GetMemObjectDevAddr(sObject),
    };
    sDesc.uFlags.Assign(TextureStateFlag::OneDimensional, !OCL_ImageTypeHasRows(sImage.eType));
    sDesc.uFlags.Assign(TextureStateFlag::PageAlignedLayers, sImage.uArraySize != 0);
    if (sImage.IsPlanarYUV()) {
        // With a pitch of 640 and 480 rows the luma takes 307200 bytes, and the third plane starts
        // 76800 bytes after the second: half the pitch times half the rows, as YV12 has it.
        const uint64_t uLumaSize = sImage.uRowPitch * sImage.uHeight;
        sDesc.eColourSpace = hw::YUVColourSpace::BT601Narrow;
        sDesc.uSecondPlaneDevAddr = sDesc.uDevAddr + uLumaSize;
        sDesc.uThirdPlaneDevAddr = sDesc.uSecondPlaneDevAddr + uLumaSize / 4;
    }
    return sDesc;
}

cl_int WriteTextureState(OCL_MemObject& sObject)
{
    TextureStateWords sWords;
    if (!PackTextureStateWords(DescribeTexture(sObject), sWords))
        return CL_IMAGE_FORMAT_NOT_SUPPORTED;

    OCL_DeviceMemInfo& sState = sObject.psImage->sTextureState;
    sState = {.psDevice = sObject.psContext->psDevice,
              .pszName = "Texture State Buffer",
              .uSize = sizeof(sWords.auWord),
              .uFlags = CL_MEM_READ_ONLY,
              .eHeapKind = OCL_HeapKind::TextureState};
    if (OCL_AllocDeviceMem(sState) != ZOLSRV_OK || !OCL_MapDeviceMem(sState))
        return CL_MEM_OBJECT_ALLOCATION_FAILURE;
    StoreUnaligned(sState.sMapping.Get(), sWords.auWord);
    // The clean must follow the store, because it writes the words out of the CPU cache to where
    // the device can read them. The mapping is dropped afterwards, since the CPU is done with the
    // state.
    OCL_AddDeviceMemCacheOp(sState, 0, sState.uSize, CacheOp::Clean);
    sState.sMapping.Reset();
    return CL_SUCCESS;
}

// Makes an image or a shadow, without registering it. On failure psObject may hold a half-built
// object, which the caller's unique_ptr destroys. It adds no shadow itself, so a shadow does not
// get one of its own.
cl_int BuildImage(OCL_Context& sContext, const OCL_ImageRequest& sRequest, std::unique_ptr<OCL_MemObject>& psObject)
{
    psObject = OCL_NewMemObject(sContext, sRequest.sDesc.image_type, sRequest.uFlags, 0);
    if (!psObject)
        return CL_OUT_OF_HOST_MEMORY;
    if (const cl_int err = Describe(*psObject->psImage, sRequest))
        return err;

    OCL_MemProperties sProperties;
    if (const cl_int err = OCL_ParseMemProperties(sRequest.pProperties, PropertyTarget::Image, sProperties))
        return err;
    psObject->aProperties.assign(sProperties.list.begin(), sProperties.list.end());
    psObject->psImage->eTiling = sProperties.eTiling;

    if (const cl_int err = ProvideStorage(*psObject, sRequest, sProperties))
        return err;
    return WriteTextureState(*psObject);
}

// The texture unit reads volumes and arrays only in the twiddled layout, or with layers spaced as in that layout.
bool NeedsShadow(const OCL_ImageData& sImage)
{
    switch (sImage.eType) {
    case CL_MEM_OBJECT_IMAGE2D:
        // The unit steps from row to row in whole texels, and the rows of a buffer need not be.
        return sImage.psBuffer && sImage.uRowPitch % sImage.uElementSize != 0;
    case CL_MEM_OBJECT_IMAGE1D_ARRAY: {
        // The unit derives the spacing from the width, so a wide row pitch moves the layers out of its reach.
        const uint64_t uSpacing =
            AlignUp(std::bit_ceil(sImage.uWidth) * sImage.uElementSize, kImageArraySliceAlignment);
        // A width of 100 texels of 4 bytes gives a spacing of 4096. With a row pitch of 8192 bytes
        // LayOutStorage puts the layers 8192 apart, so the image needs a shadow.
        return sImage.psBuffer || (sImage.uMipLevels == 1 && sImage.uPaddedSlicePitch != uSpacing);
    }
    default: return OCL_ImageTypeHasSlices(sImage.eType);
    }
}

// A plane only needs rows of whole texels, which its linear layout has.
MemoryLayout GetShadowLayout(cl_mem_object_type eType)
{
    switch (eType) {
    case CL_MEM_OBJECT_IMAGE2D: return MemoryLayout::Linear;
    case CL_MEM_OBJECT_IMAGE3D: return MemoryLayout::Twiddled3D;
    default: return MemoryLayout::Twiddled;
    }
}

// The request is taken by value, so the edits below do not reach the caller. They ask for separate
// storage of the same size and format: without the properties the shadow does not import the
// image's dma-buf, without the buffer it gets memory of its own, and with pitches of 0 its rows
// are packed and hold whole texels.
cl_int AddShadowImage(OCL_MemObject& sObject, OCL_ImageRequest sRequest)
{
    if (!NeedsShadow(*sObject.psImage))
        return CL_SUCCESS;

    cl_image_desc& sDesc = sRequest.sDesc;
    sRequest.pProperties = nullptr;
    // pvHost stays in the request, but without these flags TakeHostData does not touch it.
    sRequest.uFlags &= ~(CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR);
    sRequest.eLayout = GetShadowLayout(sDesc.image_type);
    sRequest.bShadow = true;
    sDesc.image_row_pitch = sDesc.image_slice_pitch = 0;
    sDesc.buffer = nullptr;

    // The application never sees the shadow, so it is in no registry and counts as no live object.
    std::unique_ptr<OCL_MemObject> psShadow;
    if (const cl_int err = BuildImage(*sObject.psContext, sRequest, psShadow))
        return err;
    sObject.psImage->psShadow = OCL_Ref<OCL_MemObject>::Adopt(psShadow.release());
    return CL_SUCCESS;
}

// The order matters. The buffer is checked before later steps use it, the default access is added
// before the flags are judged, and the format check fills in uElementSize, which the descriptor
// check takes.
cl_int CheckImageRequest(const OCL_Context& sContext, OCL_ImageRequest& sRequest)
{
    const cl_image_desc& sDesc = sRequest.sDesc;
    if (const cl_int err = OCL_ValidateImageBuffer(sDesc, sContext))
        return err;
    if (sDesc.image_type != CL_MEM_OBJECT_IMAGE1D_BUFFER && !sDesc.buffer && !(sRequest.uFlags & kDeviceAccessFlags))
        sRequest.uFlags |= CL_MEM_READ_WRITE;

    if (const cl_int err = OCL_ValidateImageFormat(sRequest.uFlags, sDesc, sRequest.sFormat, sRequest.uElementSize))
        return OCL_Refuse(err, "Invalid image format.");
    if (const cl_int err =
            OCL_ValidateImageDesc(sDesc, sRequest.pvHost, sRequest.uElementSize, DescriptorUse::Creation))
        return OCL_Refuse(err, "Invalid image desc.");
    if (const cl_int err = OCL_ValidateMemFlags(sRequest.uFlags,
                                                {.pvHost = sRequest.pvHost, .psImageBuffer = FromHandle(sDesc.buffer)}))
        return OCL_Refuse(err, "Invalid flags.");
    return CL_SUCCESS;
}

cl_int CheckImage2DRequest(OCL_ImageRequest& sRequest, const cl_image_format* psFormat)
{
    const cl_image_desc& sDesc = sRequest.sDesc;
    if (const cl_int err = OCL_ValidateMemFlags(sRequest.uFlags, {.pvHost = sRequest.pvHost}))
        return OCL_Refuse(err, "Invalid flags.");
    if (!psFormat)
        return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
    sRequest.sFormat = *psFormat;
    if (const cl_int err = OCL_ValidateImageFormat(sRequest.uFlags, sDesc, *psFormat, sRequest.uElementSize))
        return OCL_Refuse(err, "Invalid image format.");
    // Whatever the descriptor check finds becomes CL_INVALID_IMAGE_SIZE, as the application passed
    // sizes to this call and no descriptor.
    if (OCL_ValidateImageDesc(sDesc, sRequest.pvHost, sRequest.uElementSize, DescriptorUse::Creation))
        return OCL_Refuse(CL_INVALID_IMAGE_SIZE, "Invalid image parameters.");
    return CL_SUCCESS;
}

} // namespace

// Does not check the request itself, so the caller must have validated it and have uElementSize
// filled in.
cl_mem OCL_CreateImageMemory(OCL_Context& sContext, const OCL_ImageRequest& sRequest, cl_int* piErrorCode)
{
    std::unique_ptr<OCL_MemObject> psObject;
    if (const cl_int err = BuildImage(sContext, sRequest, psObject))
        return OCL_Fail(piErrorCode, err);
    if (const cl_int err = AddShadowImage(*psObject, sRequest))
        return OCL_Fail(piErrorCode, err);

    // The buffer's users must find the shadow, which can hold newer texels than the bytes.
    const OCL_ImageData& sImage = *psObject->psImage;
    // The list belongs to the buffer that owns the storage, even when the image was made from a
    // sub-buffer.
    if (sImage.psBuffer && sImage.psShadow && !psObject->psOwner->psBuffer->sShadowedImages.Append(psObject.get()))
        return OCL_Fail(piErrorCode, CL_OUT_OF_HOST_MEMORY);
    return OCL_RegisterMemObject(std::move(psObject), piErrorCode);
}

cl_mem QAV_clCreateImageWithProperties(cl_context hContext, const cl_mem_properties* pProperties, cl_mem_flags uFlags,
                                       const cl_image_format* psFormat, const cl_image_desc* psDesc, void* pvHost,
                                       cl_int* piErrorCode)
{
    const APITrace trace(TraceId::CreateImage);
    if (!OCL_IsContextValid(hContext))
        return OCL_Fail(piErrorCode, OCL_Refuse(CL_INVALID_CONTEXT, "Invalid context"));
    if (!psDesc)
        return OCL_Fail(piErrorCode, CL_INVALID_IMAGE_DESCRIPTOR);
    if (!psFormat)
        return OCL_Fail(piErrorCode, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);

    OCL_ImageRequest sRequest{
        .pProperties = pProperties, .uFlags = uFlags, .sFormat = *psFormat, .sDesc = *psDesc, .pvHost = pvHost};
    if (const cl_int err = CheckImageRequest(*FromHandle(hContext), sRequest))
        return OCL_Fail(piErrorCode, err);
    return OCL_CreateImageMemory(*FromHandle(hContext), sRequest, piErrorCode);
}

cl_mem QAV_clCreateImage(cl_context hContext, cl_mem_flags uFlags, const cl_image_format* psFormat,
                         const cl_image_desc* psDesc, void* pvHost, cl_int* piErrorCode)
{
    return QAV_clCreateImageWithProperties(hContext, nullptr, uFlags, psFormat, psDesc, pvHost, piErrorCode);
}

cl_mem QAV_clCreateImage3D(cl_context hContext, cl_mem_flags uFlags, const cl_image_format* psFormat, size_t uWidth,
                           size_t uHeight, size_t uDepth, size_t uRowPitch, size_t uSlicePitch, void* pvHost,
                           cl_int* piErrorCode)
{
    // One layer and one level; the fields not listed, the buffer among them, are zero.
    const cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE3D, uWidth, uHeight, uDepth, 1, uRowPitch, uSlicePitch, 1};
    return QAV_clCreateImage(hContext, uFlags, psFormat, &sDesc, pvHost, piErrorCode);
}

cl_mem QAV_clCreateImage2D(cl_context hContext, cl_mem_flags uFlags, const cl_image_format* psFormat, size_t uWidth,
                           size_t uHeight, size_t uRowPitch, void* pvHost, cl_int* piErrorCode)
{
    const APITrace trace(TraceId::CreateImage2D);
    if (!OCL_IsContextValid(hContext))
        return OCL_Fail(piErrorCode, OCL_Refuse(CL_INVALID_CONTEXT, "Invalid context"));

    // The level count is left at 0, which Describe turns into 1. The format is not copied yet,
    // because psFormat may be null.
    OCL_ImageRequest sRequest{
        .uFlags = uFlags, .sDesc = {CL_MEM_OBJECT_IMAGE2D, uWidth, uHeight, 1, 0, uRowPitch}, .pvHost = pvHost};
    if (const cl_int err = CheckImage2DRequest(sRequest, psFormat))
        return OCL_Fail(piErrorCode, err);
    return OCL_CreateImageMemory(*FromHandle(hContext), sRequest, piErrorCode);
}
