#include "gles1/texture/storage.h"

#include <bit>
#include <cstdio>

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/resource_manager.h"
#include "common/services/scope_guard.h"
#include "gles1/context/context.h"
#include "gles1/context/device_memory.h"
#include "gles1/texture/fbc_storage.h"
#include "gles1/texture/ghost.h"
#include "gles1/texture/image_words.h"
#include "gles1/texture/level_transfer.h"
#include "platform/hw/fbc_table.h"
#include "platform/transfer_queue.h"

namespace {

AllocationLabel MakeStorageLabel(const TextureObject& sTexture)
{
    const TextureSize sSize = GetStorageSize(sTexture);
    AllocationLabel label;
    std::snprintf(label.data(), label.size(), "Texture ID=%d Size=%dx%d MipMapLvls=%d", sTexture.uName, sSize.uWidth,
                  sSize.uHeight, sTexture.uLevelCount);
    return label;
}

// Finished ghosts and uploads may be holding just the memory that is needed.
template <typename Allocate>
bool AllocateWithRetry(GLES1Context& gc, Allocate allocate)
{
    if (allocate() == ZOLSRV_OK)
        return true;
    RM_ProcessDeferredDestroys(gc);
    TQMCleanUpBufferQueue(gc.psScreen, 0);
    return allocate() == ZOLSRV_OK;
}

// A twiddled level spans powers of two, most of which an odd-sized texture never touches.
bool WantsSparseStorage(const GLES1Context& gc, const TextureObject& sTexture)
{
    const TextureSize sSize = GetStorageSize(sTexture);
    return gc.sAppHints.bEnableSparseTextureAlloc && sTexture.sFBC.uMode == kFBCModeNone &&
           sTexture.eTarget == TextureTargetIndex::Texture2D && sSize != RoundToPowersOfTwo(sSize) &&
           std::has_single_bit(BytesPerTexel(sTexture.ePixelFormat)) &&
           GetPixelFormatFlags(sTexture.ePixelFormat).uFlags.None(PixelFormatFlag::Compressed);
}

bool AllocSparseStorage(GLES1Context& gc, TextureObject& sTexture, uint64_t uAlignment)
{
    const uint32_t uPageCount = CalcTextureSizeInPages(sTexture);
    const auto abPageUsed = TryNewArray<uint8_t>(uPageCount);
    if (!abPageUsed) {
        SetError(gc, GL_OUT_OF_MEMORY);
        return false;
    }

    sTexture.eFaceAlignment = LevelAlignment::Page;
    const SparseRequest sRequest{
        .uChunkSize = ZOLSRVGetOSPageSize(),
        .uPhysChunks = CalculateUsedTexturePages(sTexture, {abPageUsed.get(), uPageCount}),
        .uVirtChunks = uPageCount,
        .uAlign = uAlignment,
        .puPageMap = abPageUsed.get(),
    };
    const AllocationLabel label = MakeStorageLabel(sTexture);
    return AllocateWithRetry(gc, [&] {
        return GLES1AllocDeviceMemSparse(gc, gc.psScreen->hGeneralHeap, sRequest, label.data(), sTexture.psMemory,
                                         GetTextureMemoryKind(sTexture));
    });
}

bool AllocPlainStorage(GLES1Context& gc, TextureObject& sTexture, uint64_t uAlignment, uint32_t uRequestedFBCMode)
{
    TextureFBCState& sFBC = sTexture.sFBC;
    sTexture.eFaceAlignment = sFBC.uMode == kFBCModePackedTiles ? LevelAlignment::Page : LevelAlignment::Packed;

    uint64_t uSize = CalcTextureStorageSize(sTexture);
    if (uRequestedFBCMode != kFBCModeNone) {
        uSize = AlignUp(uSize, hw::kFBCTileBytes);
        sFBC.uHeaderBytes = Low32(AlignUp(uSize / hw::kFBCTileBytes, hw::kFBCTileBytes));
        uSize += sFBC.uHeaderBytes;
    }

    const AllocationLabel label = MakeStorageLabel(sTexture);
    return AllocateWithRetry(gc, [&] {
        return GLES1AllocDeviceMemExportable(gc, gc.psScreen->hGeneralHeap, uSize, uAlignment, label.data(),
                                             sTexture.psMemory, GetTextureMemoryKind(sTexture));
    });
}

// A level that lies beyond the offset field of a token would be looked up in the next table entry.
uint32_t GetRequestedFBCMode(const TextureObject& sTexture)
{
    const uint64_t uFaceBytes = CalculateTextureMemorySize(sTexture, sTexture.uLevelCount);
    const bool bAddressable =
        sTexture.FaceCount() * TextureLevelAlign(LevelAlignment::Page, uFaceBytes) <= hw::FBCToken::Offset.kMax + 1;
    return sTexture.sFBC.bAllowed && bAddressable ? sTexture.sFBC.uRequestedMode : kFBCModeNone;
}

} // namespace

bool AllocTextureDeviceMemory(GLES1Context& gc, TextureObject& sTexture)
{
    TextureFBCState& sFBC = sTexture.sFBC;
    const uint32_t uRequestedMode = GetRequestedFBCMode(sTexture);
    const bool bCompressed =
        uRequestedMode != kFBCModeNone && AllocFBCTableEntry(gc, sFBC.sEntry, FBCEntryUse::Ordinary);
    const uint64_t uAlignment = uRequestedMode != kFBCModeNone ? hw::kFBCTileBytes : kTextureAlignment;
    sFBC.uMode = bCompressed ? uRequestedMode : kFBCModeNone;

    sTexture.bSparse = WantsSparseStorage(gc, sTexture);
    if (!(sTexture.bSparse ? AllocSparseStorage(gc, sTexture, uAlignment)
                           : AllocPlainStorage(gc, sTexture, uAlignment, uRequestedMode))) {
        FreeFBCTableEntry(gc, sFBC.sEntry);
        return false;
    }

    if (bCompressed)
        InitFBCStateDescriptor(gc, sTexture);
    NoteTextureChange(gc);
    SetTextureStateWordAddress(sTexture);
    SetImageWordsFBCDC(sFBC.uMode, sTexture.auImageWords);
    return true;
}

void ForgetGPUOnlyLevels(GLES1Context& gc, TextureObject& sTexture)
{
    for (TextureLevel& sLevel : sTexture.Levels())
        sLevel.bGPUOnly = false;
    RequestConsistencyCheck(gc, sTexture);
}

bool ReplaceTextureStorage(GLES1Context& gc, TextureObject& sTexture, OldContents eContents)
{
    const OldStorage sOld{sTexture.psMemory, sTexture.sFBC.uMode, sTexture.bSparse, sTexture.eFaceAlignment};
    TextureGhost* const psGhost = TexMgrGhostTexture(gc, sTexture, GhostDisposal::ByCaller);
    if (!psGhost)
        return false;
    const ScopeGuard deferGhost([&] { DeferGhostDestroy(gc, psGhost); });

    NoteTextureChange(gc);
    if (!AllocTextureDeviceMemory(gc, sTexture)) {
        ForgetGPUOnlyLevels(gc, sTexture);
        SetError(gc, GL_OUT_OF_MEMORY);
        return false;
    }

    // The new storage is usable even without the old texels.
    if (eContents == OldContents::Keep && !CopyTextureData(gc, sOld, *psGhost, sTexture))
        SetError(gc, GL_OUT_OF_MEMORY);
    return true;
}
