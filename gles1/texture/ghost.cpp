#include "gles1/texture/ghost.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "gles1/context/context.h"
#include "gles1/context/device_memory.h"
#include "gles1/texture/binding.h"
#include "gles1/texture/level.h"
#include "gles1/texture/texture_manager.h"

namespace {

// Shown in the trace of the kicks that a texture call forces.
constexpr uint32_t kTextureFlushTag = 21;

std::atomic<uint64_t>& GhostBytes(GLES1Context& gc)
{
    return gc.psSharedState->psTextureManager->uGhostBytes;
}

// Draws of other contexts may have the storage's address in their state words.
DetachedStorage DetachStorage(GLES1Context& gc, TextureObject& sTexture)
{
    NoteTextureChange(gc);
    DetachedStorage sStorage;
    ZOLSRVMemInfo* const psMemory = std::exchange(sTexture.psMemory, nullptr);
    const FBCTableEntry sFBCEntry = std::exchange(sTexture.sFBC.sEntry, {});

    if (const EGLImageSourceInfo* psSource = std::exchange(sTexture.psImageSource, nullptr)) {
        // The memory and its FBC table entry belong to the image, which frees both with its last use.
        sStorage.hImage = psSource->hImage;
        sStorage.uSize = psMemory->uSize;
    } else if (const EGLImageSourceInfo* psTarget = std::exchange(sTexture.psImageTarget, nullptr)) {
        sStorage.hImage = psTarget->hImage;
        sStorage.uSize = uint64_t{psTarget->uStrideInBytes} * psTarget->uHeight;
        // The bindings are the context's own thread's. A call that EGL makes on the context from another thread leaves
        // the count to that thread: it can only have become too high, which costs that thread's draws a look at the
        // textures until its next bind counts again.
        if (&gc == CurrentContext())
            RecountBoundImageTargets(gc);
    } else if (sTexture.psBoundSurface) {
        sStorage.psSurface = std::exchange(sTexture.psBoundSurface, nullptr);
        SetSurfaceSlot(*std::exchange(sTexture.ppsSurfaceSlot, nullptr), nullptr);
    } else if (psMemory) {
        sStorage.psMemory = psMemory;
        sStorage.sFBCEntry = sFBCEntry;
        sStorage.uSize = psMemory->uSize;
    }
    return sStorage;
}

void ReleaseDetachedStorage(GLES1Context& gc, DetachedStorage& sStorage, MemoryKind eKind)
{
    if (sStorage.hImage)
        KEGLUnbindImage(sStorage.hImage);
    else if (sStorage.psSurface)
        KEGLSurfaceUnbind(gc.psScreen, sStorage.psSurface);
    else if (sStorage.psMemory)
        GLES1FreeDeviceMem(gc, sStorage.psMemory, eKind);
    FreeFBCTableEntry(gc, sStorage.sFBCEntry);
}

void FreeCachedStateBlocks(const GLES1Context& gc, std::unique_ptr<TextureStateCacheEntry> psList)
{
    for (const TextureStateCacheEntry* psEntry = psList.get(); psEntry; psEntry = psEntry->psNext.get())
        UCH_MemHeapFree(psEntry->psBlock, TrackerFor(gc));
}

void NoteStorageMoved(TextureObject& sTexture)
{
    if (sTexture.uFramebufferAttachCount == 0)
        return;
    for (TextureLevel& sLevel : sTexture.Levels())
        sLevel.bAttachmentChanged |= sLevel.psAttachedFramebuffer != nullptr;
}

void DropIdleStorage(GLES1Context& gc, TextureObject& sTexture)
{
    ResourceNotNeededBy(gc, sTexture.sResource, *gc.psScreen->psTransferQueue);
    DetachedStorage sStorage = DetachStorage(gc, sTexture);
    ReleaseDetachedStorage(gc, sStorage, GetTextureMemoryKind(sTexture));
    RM_RemoveResource(gc, sTexture.sResource);

    FreeCachedStateBlocks(gc, std::move(sTexture.psCachedStateList));
}

} // namespace

TextureGhost* TexMgrGhostTexture(GLES1Context& gc, TextureObject& sTexture, GhostDisposal eDisposal)
{
    TextureGhost* const psGhost = TryNew<TextureGhost>().release();
    if (!psGhost) {
        NJ_ERROR("TexMgrGhostTexture: Failed to allocate memory for ghost structure");
        SetError(gc, GL_OUT_OF_MEMORY);
        return nullptr;
    }

    psGhost->eKind = sTexture.sResource.eKind;
    psGhost->eSubKind = sTexture.sResource.eSubKind;
    psGhost->uOwner = sTexture.sResource.uOwner;
    psGhost->uOwnerId = gc.uShareGroupId;
    RM_MoveResourceUses(gc, sTexture.sResource, *psGhost);

    NoteStorageMoved(sTexture);
    psGhost->sStorage = DetachStorage(gc, sTexture);
    psGhost->psCachedStateList = std::move(sTexture.psCachedStateList);
    GhostBytes(gc) += psGhost->sStorage.uSize;

    if (eDisposal == GhostDisposal::Deferred)
        DeferGhostDestroy(gc, psGhost);
    return psGhost;
}

void DeferGhostDestroy(GLES1Context& gc, TextureGhost* psGhost)
{
    RM_DeferDestroyIfSet(gc, psGhost);
}

void ReleaseTextureStorage(RMClientState& client, RMResource& sResource)
{
    GLES1Context& gc = AsContext(client);
    const std::unique_ptr<TextureGhost> psGhost(static_cast<TextureGhost*>(&sResource));

    ReleaseDetachedStorage(gc, psGhost->sStorage, MemoryKind::Texture);
    GhostBytes(gc) -= psGhost->sStorage.uSize;
    RM_RemoveResource(gc, *psGhost);
    FreeCachedStateBlocks(gc, std::move(psGhost->psCachedStateList));
}

bool TryDropTextureStorage(GLES1Context& gc, TextureObject& sTexture, BusyTest eTest)
{
    const bool bBusy = eTest == BusyTest::Render ? RM_IsResourceBusy3D(gc, sTexture.sResource)
                                                 : RM_IsResourceBusy(gc, sTexture.sResource);
    if (bBusy)
        return TexMgrGhostTexture(gc, sTexture, GhostDisposal::Deferred) != nullptr;
    DropIdleStorage(gc, sTexture);
    return true;
}

void DropTextureStorage(GLES1Context& gc, TextureObject& sTexture, BusyTest eTest)
{
    if (TryDropTextureStorage(gc, sTexture, eTest))
        return;
    // Without a ghost the storage can go only once no job uses it. Kicked jobs end on their own; a frame that another
    // context has yet to flush is not waited for, as that context may need the lock that the caller holds. Storage that
    // such a frame still writes or reads is left unfreed rather than freed under it.
    FinishTextureJobs(gc, sTexture);
    if (RM_IsResourceBusy(gc, sTexture.sResource)) {
        NJ_ERROR("DropTextureStorage: Out of memory; the storage of texture %u stays with another context's frame",
                 sTexture.uName);
        (void)DetachStorage(gc, sTexture);
    }
    DropIdleStorage(gc, sTexture);
}

void KickTextureJobs(GLES1Context& gc, const TextureObject& sTexture)
{
    RM_GetResourceUnKickedItems(gc, sTexture.sResource, kTextureFlushTag);
}

void FinishTextureJobs(GLES1Context& gc, TextureObject& sTexture)
{
    KickTextureJobs(gc, sTexture);
    RM_WaitResourceKickedUses(gc, sTexture.sResource);
}
