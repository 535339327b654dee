#include "gles1/texture/texture_manager.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "gles1/context/context.h"
#include "gles1/context/device_memory.h"
#include "gles1/texture/ghost.h"
#include "gles1/texture/level.h"

namespace {

ZOLSRVMemInfo* CreateDummyTexture(GLES1Context& gc)
{
    constexpr uint32_t kWhite = 0xFFFFFFFF;

    ZOLSRVMemInfo* psMemory = nullptr;
    if (GLES1AllocDeviceMem(gc, gc.psScreen->hGeneralHeap, MemAlloc::GpuInputOutput, sizeof(kWhite), kTextureAlignment,
                            "1x1_LUMINANCE_ALPHA_8_DUMMY_BLACK_TEX", psMemory, MemoryKind::Texture) != ZOLSRV_OK) {
        NJ_ERROR("CreateDummyTexture: Can't create our white dummy texture");
        return nullptr;
    }

    LevelBuffer buffer(psMemory, {&gc, MemoryKind::Texture});
    const CPUMapping mapping = MapTextureMemory(gc, *buffer, __func__);
    if (!mapping)
        return nullptr;
    *mapping.Get<uint32_t>() = kWhite;
    return buffer.release();
}

} // namespace

std::unique_ptr<TextureManager> CreateTextureManager(GLES1Context& gc)
{
    auto psManager = TryNew<TextureManager>();
    if (!psManager)
        return nullptr;
    psManager->psDummyTexture = CreateDummyTexture(gc);
    if (!psManager->psDummyTexture)
        return nullptr;

    const ScopedLock lock(gc.psRMContext->hMutex);
    gc.psRMContext->apfnDestroyContextResource[ToUnderlying(ResourceSubKind::Texture)] = ReleaseTextureStorage;
    return psManager;
}

void DestroyTextureManager(GLES1Context& gc, std::unique_ptr<TextureManager>& psManager)
{
    if (!psManager)
        return;
    WaitForHWQueue(gc);
    GLES1FreeDeviceMem(gc, psManager->psDummyTexture, MemoryKind::Texture);
    RM_ProcessDeferredDestroys(gc);
    psManager.reset();
}
