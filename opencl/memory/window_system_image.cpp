/*
 * Gives an OpenCL image its storage over an EGL image. The attach function binds the EGL image
 * through an OCL_WindowSystemImage, then either imports the EGL memory as the object's own or, for
 * a compressed surface, allocates separate storage and imports the EGL memory beside it. A
 * compressed surface also gets an entry in the FBCDC heap that holds its data address and format.
 * Failures come back as false, and the slot and the binding are then undone by their destructors.
 */
#include "opencl/memory/window_system_image.h"

#include <bit>
#include <climits>

#include "common/services/arithmetic.h"
#include "common/texlayout/memory_tiles.h"
#include "common/texlayout/pixel_formats.h"
#include "common/texlayout/texture_words.h"
#include "opencl/memory/external_memory.h"
#include "opencl/memory/mem_object.h"
#include "platform/hw/fbc_table.h"

namespace {

constexpr uint32_t kFBCSlotCount = 2047;

uint32_t GetBitsPerPixel(const EGLImageSourceInfo& sSource)
{
    return GetPixelFormatFlags(sSource.ePixelFormat).uBitsPerPixel;
}

// A compressed surface is its headers followed by its data.
struct FBCSize {
    uint64_t uHeader;
    uint64_t uData;
};

// Both sizes are padded to whole kFBCTileBytes. Twiddled sides first grow to a power of two, so
// 100 by 60 becomes 128 by 64; at 32 bits, with a tile that divides those sides, that is 32768
// bytes of data before the last padding.
FBCSize OCL_GetFBCPaddedSize(const EGLImageSourceInfo& sSource)
{
    const bool bTwiddled = sSource.eLayout == MemoryLayout::Twiddled;
    const uint32_t uWidth = bTwiddled ? std::bit_ceil(sSource.uWidth) : sSource.uWidth;
    const uint32_t uHeight = bTwiddled ? std::bit_ceil(sSource.uHeight) : sSource.uHeight;
    const uint32_t uBits = GetBitsPerPixel(sSource);

    MemoryTile sTile = GetLayoutTileSize(ToUnderlying(GetFBCModeClass(sSource.uFBCMode)), sSource.eLayout, uBits);
    // Both sides must exceed the tile before it is doubled.
    if (sSource.uFBCMode == kFBCModePackedTiles && bTwiddled && sTile.uWidth < uWidth && sTile.uHeight < uHeight)
        sTile = {2 * sTile.uWidth, 2 * sTile.uHeight};

    // Widened before multiplying, since the product in bits can pass 32 bits on a large image.
    const uint64_t uData = uint64_t{AlignUp(uWidth, sTile.uWidth)} * AlignUp(uHeight, sTile.uHeight) * uBits / CHAR_BIT;
    // One header byte stands for kFBCTileBytes of data, and a remainder still takes a byte.
    const uint64_t uHeader = DivCeil<uint64_t>(uData, hw::kFBCTileBytes);
    return {AlignUp<uint64_t>(uHeader, hw::kFBCTileBytes), AlignUp<uint64_t>(uData, hw::kFBCTileBytes)};
}

bool FindHeap(const OCL_Device& sDevice, const char* pszName, ZOLSRV_HEAP& hHeap, DeviceAddress& uBase)
{
    return ZOLSRVFindHeapByName(sDevice.hMemContext, pszName, &hHeap) == ZOLSRV_OK &&
           ZOLSRVDevmemGetHeapBaseDevVAddr(hHeap, &uBase) == ZOLSRV_OK;
}

bool AllocateSlot(OCL_FBCStateSlot& sSlot, ZOLSRV_HEAP hHeap, DeviceAddress uHeapBase)
{
    DeviceAddress uAddress = 0;
    if (ZOLSRVSubAllocDeviceMem(kNoPreAllocation, hHeap, hw::kFBCEntryBytes, sizeof(uint32_t),
                                MemAlloc::FBCStateTable | MemAlloc::GpuInput, "fbcImageState", &sSlot.hMemory) ||
        ZOLSRVMapToDevice(sSlot.hMemory, hHeap, &uAddress))
        return false;
    // Set as soon as the mapping exists, so that the destructor undoes it even if a later step
    // here fails.
    sSlot.bMappedToDevice = true;

    // The index is the distance from the heap base in whole entries: two entries in gives 2, and
    // 2046 is the highest accepted.
    const uint64_t uIndex = (uAddress - uHeapBase) / hw::kFBCEntryBytes;
    if (uIndex >= kFBCSlotCount)
        return false;
    sSlot.uIndex = Low32(uIndex);
    sSlot.sMapping = CPUMapping(sSlot.hMemory);
    return static_cast<bool>(sSlot.sMapping);
}

bool DescribeCompressedSurface(OCL_WindowSystemImage& sImage, const OCL_Device& sDevice)
{
    ZOLSRV_HEAP hHeap = nullptr;
    DeviceAddress uHeapBase = 0;
    if (!FindHeap(sDevice, HeapName::FBCDC, hHeap, uHeapBase)) {
        NJ_ERROR("Creating FBCDC Descriptor Context failed");
        return false;
    }
    if (!AllocateSlot(sImage.sSlot, hHeap, uHeapBase)) {
        NJ_ERROR("Unable to alloc FBCDC slots");
        return false;
    }

    using namespace hw::FBCEntryWord0;
    const EGLImageSourceInfo& sSource = sImage.sSource;
    hw::TextureFormat eHWFormat{};
    const uint32_t uFormat = GetHWTextureFormat(sSource.ePixelFormat, eHWFormat) ? ToUnderlying(eHWFormat) : kNoFormat;
    // The entry points at the data, so the padded header size is added to the surface's start.
    const DeviceAddress uData =
        sImage.sCompressed.DevAddr() + sSource.uByteOffset + OCL_GetFBCPaddedSize(sSource).uHeader;
    const uint64_t auWords[] = {ShiftedAddress(uData >> hw::kFBCAddressShift) | Format(uFormat) | SinglePlane(1) |
                                    CompressionClass(GetFBCModeClass(sSource.uFBCMode)) |
                                    PackedTiles(sSource.uFBCMode == kFBCModePackedTiles),
                                0};
    std::memcpy(sImage.sSlot.sMapping.Get(), auWords, sizeof(auWords));
    return true;
}

bool ShareStorage(OCL_MemObject& sObject, const EGLImageSourceInfo& sSource)
{
    OCL_DeviceMemInfo& sMemory = sObject.sDeviceMem;
    if (!OCL_ImportMemInfo(*sSource.psMemory, sMemory))
        return false;
    sObject.uOffset = sSource.uByteOffset;
    sObject.uSize = sMemory.uSize - sSource.uByteOffset;
    // An object without host access gets no CPU mapping, and the import alone is enough.
    return (sObject.uFlags & CL_MEM_HOST_NO_ACCESS) || OCL_MapDeviceMem(sMemory);
}

bool AllocateUncompressedStorage(OCL_MemObject& sObject, OCL_WindowSystemImage& sImage)
{
    OCL_DeviceMemInfo& sMemory = sObject.sDeviceMem;
    const FBCSize sSize = OCL_GetFBCPaddedSize(sImage.sSource);
    sObject.uSize = sSize.uHeader + sSize.uData;
    sMemory = {.psDevice = sObject.psContext->psDevice,
               .pszName = "OpenCL Image from FBC Image",
               .uSize = sObject.uSize,
               .uAlignment = sObject.uAlignment,
               .uFlags = CL_MEM_READ_WRITE,
               .bExportable = true};
    // The import has to come before the description, which reads the device address of
    // sCompressed.
    return OCL_AllocDeviceMem(sMemory) == ZOLSRV_OK && OCL_MapDeviceMem(sMemory) &&
           OCL_ImportMemInfo(*sImage.sSource.psMemory, sImage.sCompressed) &&
           DescribeCompressedSurface(sImage, *sMemory.psDevice);
}

} // namespace

// Undoes AllocateSlot in reverse, and copes with a slot that got only part of the way, because the
// device mapping and the memory are each released only if they were made.
OCL_FBCStateSlot::~OCL_FBCStateSlot()
{
    sMapping.Reset();
    if (bMappedToDevice)
        ZOLSRVReleaseDeviceMapping(hMemory);
    if (hMemory)
        ZOLSRVFreeDeviceMem(hMemory);
}

// sSource refers to the caller's description and is no copy, so the binding has to last as long as
// this object.
OCL_WindowSystemImage::OCL_WindowSystemImage(const EGLImageSourceInfo& sImageSource) : sSource(sImageSource)
{
    OCL_Global().sEGLLibrary.pfnBindImage(sSource.hImage);
}

OCL_WindowSystemImage::~OCL_WindowSystemImage()
{
    OCL_Global().sEGLLibrary.pfnUnbindImage(sSource.hImage);
}

bool OCL_IsFBCImageSource(const EGLImageSourceInfo& sSource)
{
    return TextureLevelCoversTile(sSource.uFBCMode, sSource.uWidth, sSource.uHeight, GetBitsPerPixel(sSource),
                                  sSource.eLayout);
}

bool OCL_AttachWindowSystemImage(OCL_MemObject& sObject, const EGLImageSourceInfo& sSource)
{
    OCL_ImageData& sImage = *sObject.psImage;
    sImage.eLayout = sSource.eLayout;
    // Made before the storage is tried, so after a failure the EGL image stays bound until
    // psWindowSystem is destroyed.
    sImage.psWindowSystem = std::make_unique<OCL_WindowSystemImage>(sSource);
    return OCL_IsFBCImageSource(sSource) ? AllocateUncompressedStorage(sObject, *sImage.psWindowSystem)
                                         : ShareStorage(sObject, sSource);
}
