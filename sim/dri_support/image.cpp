// The one table of EGL images, which both driver libraries reach. An image is freed with its last use.
#include "sim/dri_support/screen.h"
#include "sim/services/address_space.h"
#include "sim/services/faults.h"
#include "sim/services/immortal.h"

#include <map>

namespace sim {
namespace {

// The table's key and the public handle are both the address of sInfo, so an Image must never move
// once it is made; holding it by unique_ptr keeps it in place.
struct Image {
    EGLImageSourceInfo sInfo;
    uint32_t uUses = 1;
    // Cleared by the first DestroyImage. The image may live on through its other uses, but its
    // handle is refused from then on.
    bool bHandleValid = true;
    bool bOwnsMemory = false;
};

struct ImageTable {
    std::mutex mutex;
    std::map<const void*, std::unique_ptr<Image>> images;
};

// Runs the action on the image under the table's mutex; the result is 0 or false when there is no such image.
template <typename Action>
auto WithImage(const void* hImage, Action action)
{
    ImageTable& table = Immortal<ImageTable>();
    // The mutex is not recursive, so an action must not call WithImage or Release. Handing a
    // released image out to the caller avoids both.
    const std::lock_guard lock(table.mutex);
    const auto it = table.images.find(hImage);
    return it != table.images.end() ? action(*it->second) : std::invoke_result_t<Action, Image&>();
}

// The caller holds the table's mutex. The last use takes the image out of the table, and the caller releases it once
// the mutex is let go.
std::unique_ptr<Image> DropUse(Image& image)
{
    // An image from NewImageOfSource starts at 2: DestroyImage brings it to 1 and gets null here,
    // and the source's KEGLUnbindImage then brings it to 0 and gets the image.
    if (--image.uUses != 0)
        return nullptr;
    // Extracting the node moves ownership out without destroying the Image, so the reference stays
    // good for the caller.
    return std::move(Immortal<ImageTable>().images.extract(&image.sInfo).mapped());
}

// What the source holds besides the memory may be released only after the memory.
void Release(std::unique_ptr<Image> psImage)
{
    // Null is the usual case: uses remain, or the handle named no image.
    if (!psImage)
        return;
    const EGLImageSourceInfo& sInfo = psImage->sInfo;
    if (psImage->bOwnsMemory)
        ZOLSRVFreeDeviceMemMIW(sInfo.psMemory);
    if (sInfo.pfnReleaseSource)
        sInfo.pfnReleaseSource(sInfo.pvSourceData);
}

ZOLSRV_MEMDESC MemoryOf(const void* hImage)
{
    // An unknown handle gives a zero descriptor. A known one must already have its psMemory, which
    // is dereferenced here.
    return WithImage(hImage, [](Image& image) { return image.sInfo.psMemory->hMemDesc; });
}

EGLImageSourceInfo* NewImage(uint32_t uUses)
{
    auto psImage = std::make_unique<Image>();
    psImage->uUses = uUses;
    // Taken before the unique_ptr is moved into the table; the move leaves the Image itself where
    // it was.
    EGLImageSourceInfo* psInfo = &psImage->sInfo;
    psInfo->hImage = psInfo;

    ImageTable& table = Immortal<ImageTable>();
    const std::lock_guard lock(table.mutex);
    table.images.emplace(psInfo, std::move(psImage));
    return psInfo;
}

} // namespace

EGLImageSourceInfo* NewImageOfSource()
{
    return NewImage(2);
}

void AdoptImageSource(EGLImageSourceInfo& sImage)
{
    WithImage(&sImage, [](Image& image) {
        // Until this is set, the last use leaves psMemory alone, so an image abandoned before its
        // adoption frees no memory.
        image.bOwnsMemory = true;
        image.sInfo.uFlags.Assign(EGLImageFlag::Compressed, image.sInfo.uFBCMode != 0);
    });
}

void AbandonImageSource(EGLImageSourceInfo& sImage)
{
    // From two uses, this leaves one and DestroyImage leaves none, after which sImage is gone.
    KEGLUnbindImage(&sImage);
    DestroyImage(&sImage);
}

EGLImageSourceInfo* CreateImage(EGLScreenRecord& screen, const EGLImageSourceInfo& sDesc, uint64_t uMemorySize)
{
    // Exportable, because the OpenCL library imports it.
    ZOLSRVMemInfo* psMemory = nullptr;
    if (ZOLSRVAllocExportableDeviceMemMIW(screen.hConnection, screen.hGeneralHeap, uMemorySize, ZOLSRVGetOSPageSize(),
                                          MemAlloc::GpuInputOutput | MemAlloc::ZeroOnAlloc, "EGL image",
                                          &psMemory) != ZOLSRV_OK)
        return nullptr;
    DeviceMemory memory(psMemory);

    EGLImageSourceInfo* psInfo = NewImage(1);
    *psInfo = sDesc;
    // The copy of sDesc has just overwritten the handle that NewImage stored, so it is set again.
    psInfo->hImage = psInfo;
    // With memory at 0x10000 and an offset of 256, the image starts at 0x10100. This has to come
    // before release(), which empties memory.
    psInfo->uDevAddr = memory->uDevVAddr + sDesc.uByteOffset;
    psInfo->psMemory = memory.release();
    WithImage(psInfo, [](Image& image) { image.bOwnsMemory = true; });
    return psInfo;
}

std::span<uint8_t> ImageMemory(const EGLImageSourceInfo& sImage)
{
    // The address comes from the allocation's description, not from uDevAddr, which includes the
    // byte offset.
    return FindMemory(DescribeAllocation(sImage.psMemory->hMemDesc).uDevVAddr);
}

bool DestroyImage(void* hImage)
{
    std::unique_ptr<Image> psLast;
    const bool bDestroyed = WithImage(hImage, [&](Image& image) {
        // A second call with the same handle returns false here and cannot drop the use that
        // belongs to the source.
        if (!std::exchange(image.bHandleValid, false))
            return false;
        psLast = DropUse(image);
        return true;
    });
    Release(std::move(psLast));
    return bDestroyed;
}

uint32_t ImageUseCount(const void* hImage)
{
    return WithImage(hImage, [](Image& image) { return image.uUses; });
}

} // namespace sim

ImageLookupResult KEGLGetImageSource(void* pvEGLImage, EGLImageSourceInfo** ppsSource)
{
    if (sim::InjectedErrorIfNamed(__func__))
        return ImageLookupResult::Failed;
    // A destroyed handle is refused even while other uses keep its image in the table. A
    // successful lookup adds no use; that is left to KEGLBindImage.
    if (!sim::WithImage(pvEGLImage, [](sim::Image& image) { return image.bHandleValid; }))
        return ImageLookupResult::BadImage;
    *ppsSource = static_cast<EGLImageSourceInfo*>(pvEGLImage);
    return ImageLookupResult::Found;
}

void KEGLBindImage(void* hImage)
{
    // The new count is at least 1, so 0 can only mean that the image was not found.
    if (!sim::WithImage(hImage, [](sim::Image& image) { return ++image.uUses; }))
        sim::ReportFault("KEGLBindImage: no such image");
}

void KEGLUnbindImage(void* hImage)
{
    std::unique_ptr<sim::Image> psLast;
    // The comma makes the action return true whether or not this was the last use, which leaves
    // false to mean a missing image.
    if (!sim::WithImage(hImage, [&](sim::Image& image) { return psLast = sim::DropUse(image), true; }))
        sim::ReportFault("KEGLUnbindImage: no such image");
    sim::Release(std::move(psLast));
}

int KEGLAcquireImageCPUMapping(void* hImage, void** ppvMemory)
{
    return !sim::InjectedError(__func__) && ZOLSRVAcquireCPUMapping(sim::MemoryOf(hImage), ppvMemory) == ZOLSRV_OK;
}

void KEGLReleaseImageCPUMapping(void* hImage)
{
    ZOLSRVReleaseCPUMapping(sim::MemoryOf(hImage));
}
