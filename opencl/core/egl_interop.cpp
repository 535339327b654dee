/*
 * Passes images and event fences between OpenCL and EGL in both directions.
 * QAV_clCreateFromEGLImageKHR turns an EGL image into an OpenCL one: DescribeEGLImage fills a
 * request from the support library's answer, and the image code creates the object from it. The
 * acquire and release executors later copy the contents in and out, with bEGLAcquired recording
 * which objects are currently acquired. In the other direction EGL calls through kInteropInterface
 * to describe an OpenCL image or to export an event's fence. A successful export leaves a
 * reference on the event, which the matching destroy call gives up.
 */
#include "opencl/core/egl_interop.h"

#include <algorithm>

#include "common/services/arithmetic.h"
#include "opencl/commands/event.h"
#include "opencl/commands/queue.h"
#include "opencl/core/entry_points.h"
#include "opencl/memory/external_memory.h"
#include "opencl/memory/image.h"
#include "opencl/memory/image_formats.h"
#include "opencl/memory/transfer_queue.h"
#include "opencl/memory/window_system_image.h"

namespace {

struct EGLFormat {
    PixelFormat ePixelFormat;
    cl_image_format sFormat;
};

// Searched by pixel format, so each pixel format may appear once, while a channel format may
// repeat: BGRA8 and BGRX8 both become CL_BGRA with CL_UNORM_INT8.
constexpr EGLFormat kEGLFormats[] = {
    {PixelFormat::RGBA8, {CL_RGBA, CL_UNORM_INT8}},    {PixelFormat::BGRA8, {CL_BGRA, CL_UNORM_INT8}},
    {PixelFormat::BGRX8, {CL_BGRA, CL_UNORM_INT8}},    {PixelFormat::RG8, {CL_RG, CL_UNORM_INT8}},
    {PixelFormat::R8, {CL_R, CL_UNORM_INT8}},          {PixelFormat::B5G6R5, {CL_RGB, CL_UNORM_SHORT_565}},
    {PixelFormat::NV21, {CL_NV21_QAV, CL_UNORM_INT8}}, {PixelFormat::YV12, {CL_YV12_QAV, CL_UNORM_INT8}},
};

// Looks up the EGL image and translates its description into an image request. The request is
// written only after the lookup and the format search succeed, so on an error it still holds what
// the caller put there.
cl_int DescribeEGLImage(CLeglImageKHR hImage, OCL_ImageRequest& sRequest)
{
    // This has to come before the lookup, because pfnGetImageSource is null until the library is
    // loaded. Later calls find it loaded and succeed at once.
    if (!OCL_LoadQAVEGLLibrary())
        return OCL_Refuse(CL_OUT_OF_HOST_MEMORY, "clCreateFromEGLImageKHR: Failed to load libQAVEGL.so");
    EGLImageSourceInfo* psSource = nullptr;
    if (OCL_Global().sEGLLibrary.pfnGetImageSource(hImage, &psSource) != ImageLookupResult::Found)
        return OCL_Refuse(CL_INVALID_EGL_OBJECT_KHR, "clCreateFromEGLImageKHR: Invalid name");
    const auto it = std::ranges::find(kEGLFormats, psSource->ePixelFormat, &EGLFormat::ePixelFormat);
    if (it == std::end(kEGLFormats))
        return CL_IMAGE_FORMAT_NOT_SUPPORTED;

    // The stride is passed on as a row pitch only for a linear source that OCL_IsFBCImageSource
    // does not claim. Such a source with a stride of 4096 bytes gives a pitch of 4096; any other
    // source gives 0.
    const bool bSharesRows = psSource->eLayout == MemoryLayout::Linear && !OCL_IsFBCImageSource(*psSource);
    sRequest.sFormat = it->sFormat;
    // The result is dereferenced unchecked, so a format added to kEGLFormats must be one whose
    // element size OCL_GetImageElementSize knows.
    sRequest.uElementSize = *OCL_GetImageElementSize(it->sFormat);
    sRequest.sDesc = {.image_type = CL_MEM_OBJECT_IMAGE2D,
                      .image_width = psSource->uWidth,
                      .image_height = psSource->uHeight,
                      .image_row_pitch = bSharesRows ? psSource->uStrideInBytes : 0};
    sRequest.psSource = psSource;
    return CL_SUCCESS;
}

// The GL library can sample only these.
bool IsSharableType(cl_channel_type eType)
{
    return eType == CL_UNORM_INT8 || eType == CL_UNORM_SHORT_565 || eType == CL_UNORM_SHORT_555 ||
           eType == CL_UNSIGNED_INT8;
}

// Describes a 2D or 3D OpenCL image to EGL and imports its memory into the caller's connection. A
// wrong target, handle or object type gives BadParameter; an image of the right type that cannot
// be shared gives BadAccess. Both are decided before the description is touched.
ImageSourceResult OCLGetImageSource(ZOLSRV_CONNECTION hConnection, uint32_t eEGLTarget, cl_mem hImage,
                                    EGLImageSourceInfo* psSource)
{
    // The handle is validated before FromHandle's result is dereferenced below.
    if (eEGLTarget != kEGLTargetCLImage || OCL_ValidateMemObject(hImage) != CL_SUCCESS)
        return ImageSourceResult::BadParameter;
    const OCL_MemObject& sObject = *FromHandle(hImage);
    if (sObject.eType != CL_MEM_OBJECT_IMAGE2D && sObject.eType != CL_MEM_OBJECT_IMAGE3D)
        return ImageSourceResult::BadParameter;
    const OCL_ImageData& sImage = *sObject.psImage;
    if (!IsSharableType(sImage.sFormat.image_channel_data_type) || sImage.psShadow)
        return ImageSourceResult::BadAccess;

    psSource->uWidth = Low32(sImage.uWidth);
    psSource->uHeight = Low32(sImage.uHeight);
    psSource->uLayerCount = 0;
    psSource->ePixelFormat = sImage.ePixelFormat;
    psSource->eLayout = sImage.eLayout;
    psSource->uStrideInBytes = Low32(sImage.uRowPitch);
    // Measured from the start of the root object's memory, because the whole allocation is
    // transferred below, not just this image's part of it.
    psSource->uByteOffset = Low32(OCL_GetMemObjectRootOffset(sObject));

    const OCL_DeviceMemInfo& sMemory = OCL_GetMemObjectDeviceMem(sObject);
    // On failure psMemory is set back to null, so the caller has no import to free.
    if (OCL_TransferMemInfo(hConnection, *sMemory.psAllocation, sMemory.uAllocFlags, psSource->psMemory) != ZOLSRV_OK) {
        NJ_ERROR("OCL_ExportMemInfo: Failed to export mem info");
        NJ_ERROR("%s: Failed to map allocation into device MMU", __func__);
        psSource->psMemory = nullptr;
        return ImageSourceResult::OutOfMemory;
    }
    // The address is the one that the import has in the caller's connection, so it is known only
    // after the transfer. A base of 0x10000 with an offset of 0x200 gives 0x10200.
    psSource->uDevAddr = psSource->psMemory->uDevVAddr + psSource->uByteOffset;
    return ImageSourceResult::Described;
}

// An event whose command has no queue falls back to the default device. Export and destroy both
// choose their connection here, so they follow the same rule.
ZOLSRV_CONNECTION GetConnection(const OCL_Event& sEvent)
{
    const OCL_CommandQueue* psQueue = sEvent.psCommand->psQueue;
    return (psQueue ? *psQueue->psDevice : OCL_GetDefaultDevice()).hConnection;
}

// Done does not imply a real fence: an event without one yields kNoFence and the kind SyncFile.
// Such an export must still be destroyed, since it holds the event as well.
FenceExportResult OCL_ExportEventFence(cl_event hEvent, int32_t* piFence, FenceExportKind* peKind)
{
    if (!hEvent || !piFence || !peKind)
        return FenceExportResult::BadParameter;

    // Takes a reference of its own, which the failure return below drops again.
    OCL_EventRef psEvent(FromHandle(hEvent));
    *piFence = kNoFence;
    *peKind = FenceExportKind::SyncFile;
    const OCL_SharedFence psFence = OCL_GetEventFence(*psEvent);
    if (psFence && *psFence && ZOLSRVFenceExportI(GetConnection(*psEvent), psFence->Get(), *peKind, piFence, nullptr))
        return FenceExportResult::Failed;
    // Leaves the reference in place on success; OCL_DestroyExportedEventFence picks it up.
    psEvent.Detach();
    return FenceExportResult::Done;
}

// Ends one export, and must be called once for each successful one, because it gives up the
// reference that the export left. A BadParameter return leaves that reference alone.
FenceExportResult OCL_DestroyExportedEventFence(cl_event hEvent, int32_t iFence, FenceExportKind eKind)
{
    if (!hEvent || iFence == 0 || eKind == FenceExportKind::None)
        return FenceExportResult::BadParameter;

    // Adopts the export's reference instead of adding one, so it is dropped on return even when
    // the services fail to destroy the fence. Until then it keeps the event alive for
    // GetConnection.
    const auto psEvent = OCL_EventRef::Adopt(FromHandle(hEvent));
    return iFence == kNoFence || ZOLSRVFenceExportDestroyI(GetConnection(*psEvent), iFence, eKind) == ZOLSRV_OK
               ? FenceExportResult::Done
               : FenceExportResult::Failed;
}

} // namespace

// The three functions have internal linkage, so this table is how callers outside reach them. The
// leading 2 is the interface version.
const OCL_InteropInterface kInteropInterface = {2, OCLGetImageSource, OCL_ExportEventFence,
                                                OCL_DestroyExportedEventFence};

// The display is ignored. Checks run in the order context, flags, properties, and then the EGL
// image itself, and the first failure decides the error code.
cl_mem QAV_clCreateFromEGLImageKHR(cl_context hContext, CLeglDisplayKHR, CLeglImageKHR hEGLImage, cl_mem_flags uFlags,
                                   const cl_egl_image_properties_khr* pProperties, cl_int* piErrorCode)
{
    if (!OCL_GetGlobalContext())
        return OCL_Fail(piErrorCode, CL_INVALID_CONTEXT);

    const APITrace trace(TraceId::CreateFromEGLImageKHR);
    if (!OCL_IsContextValid(hContext))
        return OCL_Fail(piErrorCode, OCL_Refuse(CL_INVALID_CONTEXT, "clCreateFromEGLImageKHR: Invalid context"));
    if (const cl_int err = OCL_ValidateMemFlags(uFlags, {}))
        return OCL_Fail(piErrorCode, OCL_Refuse(err, "clCreateFromEGLImageKHR: Invalid flags."));
    // No property is supported: a null list and a list holding just the terminating 0 pass, and a
    // list with any name in it is refused.
    if (pProperties && *pProperties)
        return OCL_Fail(piErrorCode, CL_INVALID_VALUE);

    OCL_ImageRequest sRequest{.uFlags = uFlags};
    if (const cl_int err = DescribeEGLImage(hEGLImage, sRequest))
        return OCL_Fail(piErrorCode, err);
    // Reporting the status through piErrorCode is left to this call; the code below adds only a
    // log message.
    const cl_mem hImage = OCL_CreateImageMemory(*FromHandle(hContext), sRequest, piErrorCode);
    if (!hImage)
        NJ_ERROR("clCreateFromEGLImageKHR: Failed to create 2D image");
    return hImage;
}

// Marks each object acquired and copies the EGL contents into it, in list order. The first failed
// copy ends the command, and objects already handled stay acquired.
cl_int OCL_ExecuteAcquireEGLObjects(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    for (const OCL_Ref<OCL_MemObject>& psObject : sCommand.asUsedMemObjects) {
        psObject->psImage->bEGLAcquired = true;
        if (!OCL_CopyEGLImageHW(sCommand, *psObject, EGLCopyDirection::ToOpenCL))
            return OCL_Refuse(CL_OUT_OF_RESOURCES, "Failed to sync EGL image to OCL");
    }
    return CL_SUCCESS;
}

// The reverse of the acquire: each object must still be marked acquired, is copied back to EGL and
// then loses its mark. Objects ahead of a failing one are already released. If the list held the
// same object twice, the second pass would find the mark gone and return
// CL_EGL_RESOURCE_NOT_ACQUIRED_KHR.
cl_int OCL_ExecuteReleaseEGLObjects(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    for (const OCL_Ref<OCL_MemObject>& psObject : sCommand.asUsedMemObjects) {
        if (!psObject->psImage->bEGLAcquired)
            return CL_EGL_RESOURCE_NOT_ACQUIRED_KHR;
        if (!OCL_CopyEGLImageHW(sCommand, *psObject, EGLCopyDirection::ToEGL))
            return OCL_Refuse(CL_OUT_OF_RESOURCES, "Failed to Sync OCL image back to EGL");
        // Cleared after the copy, so an object whose copy failed still counts as acquired.
        psObject->psImage->bEGLAcquired = false;
    }
    return CL_SUCCESS;
}
