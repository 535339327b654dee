// Making, growing and destroying circular buffers.
#include "common/services/circular_buffer.h"

#include "common/services/arithmetic.h"
#include "common/services/device_memory.h"
#include "common/services/heap.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/rm_queue.h"
#include "platform/services/device.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace {

// Must stay above kPDSFragKickReserve, or KickThreshold's subtraction could wrap for a small
// buffer.
constexpr uint32_t kMinPDSFragSize = 8192;
constexpr uint32_t kPDSFragKickReserve = 4096;
constexpr uint32_t kStreamOffsetsSize = 1024;
constexpr uint32_t kReadOffsetWordIndex = 2;

// Zeroed, so that the read-offset word starts at 0, and uncached on both sides, so that neither
// the CPU nor the GPU works on a stale copy.
constexpr MemAllocFlags kStreamOffsetsFlags = MemAlloc::ZeroOnAlloc | MemAlloc::GpuReadWrite | MemAlloc::CpuReadWrite |
                                              MemAlloc::GpuUncached | MemAlloc::CpuUncached;

struct KindInfo {
    const char* pszSparseName; // "S" and the buffer's own name
    // Tested against the configured placement word. Kinds that share a bit move to host memory
    // together.
    uint32_t uPlacementBit;
    uint32_t uAlignment = kCBufLineSize;
};

constexpr uint32_t kPlaceWithRootStream = 0x1000;

// Indexed by the value of CBufKind, so the rows must keep the order of the enumeration. A row
// without a third value gets the line size as its alignment.
constexpr KindInfo kKinds[kCBufKindCount] = {
    {"SCBUF:DCE_ROOT_CTRL", kPlaceWithRootStream},
    {"SCBUF:DCE_CTRL", 0x2000},
    {"SCBUF:SIG_ARG", 0x4000},
    {"SCBUF:VERTEX_DATA", 0x1},
    {"SCBUF:INDEX_DATA", 0x2},
    {"SCBUF:PDS_VERT", 0x10},
    {"SCBUF:GEOM_STATE", 0x10000},
    {"SCBUF:CDM_CTRL", 0x800, 64},
    {"SCBUF:TEX_STATE_VERTEX", 0x40, 32},
    {"SCBUF:USC_VERT", 0x4},
    {"SCBUF:PDS_FRAG", 0x20},
    {"SCBUF:PIXEL_STATE_FRAG_BUFFER", kPlaceWithRootStream},
    {"SCBUF:SCISSOR", kPlaceWithRootStream},
    {"SCBUF:DEPTHBIAS", kPlaceWithRootStream},
    {"SCBUF:CONSTANT_FRAG", kPlaceWithRootStream},
    {"SCBUF:USC_FRAG", kPlaceWithRootStream},
    {"SCBUF:TEX_STATE_FRAG", kPlaceWithRootStream},
};

const KindInfo& Info(CBufKind eKind)
{
    return kKinds[ToUnderlying(eKind)];
}

uint32_t KickThreshold(CBufKind eKind, uint32_t uSize)
{
    // A fragment PDS buffer of 65536 bytes has its threshold at 61440; another kind of that size
    // has it at 32768.
    return eKind == CBufKind::PDS_FRAG ? uSize - kPDSFragKickReserve : uSize / 2;
}

MemAllocFlags InHostMemory(MemAllocFlags uFlags, uint32_t uPlacement)
{
    // The pool and cache fields are cleared before they are set, since ORing alone would mix the
    // old value with the new one. The access bits pass through unchanged.
    uFlags =
        (uFlags & ~(MemAlloc::PoolMask | MemAlloc::CpuCacheMask)) | MemAlloc::PoolGtt | MemAlloc::CpuCacheIncoherent;
    if (uPlacement & BufferPlacement::Snooped)
        uFlags = (uFlags & ~MemAlloc::GpuCacheMask) | MemAlloc::GpuCacheCoherent | MemAlloc::Snooped;
    return uFlags;
}

// Allocates where the placement word asks for the kind, and once more in host memory if it allows that.
template <typename Allocate>
ZOLSRVMemInfo* AllocatePlaced(CBufKind eKind, uint32_t uPlacement, MemAllocFlags uFlags, const char* pszPurpose,
                              Allocate allocate)
{
    ZOLSRVMemInfo* psMemInfo =
        allocate(uPlacement & Info(eKind).uPlacementBit ? InHostMemory(uFlags, uPlacement) : uFlags);
    // The second attempt is made even if the first was already in host memory, and its result is
    // final, null included.
    if (psMemInfo || !(uPlacement & BufferPlacement::RetryInHostMemory))
        return psMemInfo;
    NJ_ERROR("CBUF_CreateBuffer: failed to allocate device memory%s and try gtt again.", pszPurpose);
    return allocate(InHostMemory(uFlags, uPlacement));
}

// Reserves address space for uReservedSize but backs only the first pages. AddStorage must have
// set uPageShift and uCommittedPages before.
ZOLSRVMemInfo* AllocateSparse(const EGLScreenRecord& screen, const CBUFBuffer& buffer, ZOLSRV_HEAP hHeap,
                              uint32_t uReservedSize, MemAllocFlags uFlags, const char* pszName)
{
    const uint32_t uPageSize = 1u << buffer.uPageShift;
    const uint32_t uPages = DivCeil(uReservedSize, uPageSize);
    const auto puPageMap = TryNewArray<uint8_t>(uPages);
    if (!puPageMap)
        return nullptr;
    // The map has one byte for each reserved page. With 4096-byte pages, 64 KiB committed out of 1
    // MiB sets the first 16 of 256 bytes. The fill stays inside the map because the reserved size
    // is above the initial one and both round up to the same page size.
    std::fill_n(puPageMap.get(), buffer.uCommittedPages, 1);

    ZOLSRVMemInfo* psMemInfo = nullptr;
    const ZOLSRV_ERROR eError =
        ZOLSRVAllocSparseDeviceMemMIW(screen.hMemContext, hHeap, uint64_t{uPages} * uPageSize, buffer.uCommittedPages,
                                      uPages, uPageSize, puPageMap.get(), uFlags, pszName, &psMemInfo);
    return eError == ZOLSRV_OK ? psMemInfo : nullptr;
}

// Where the buffer keeps the CPU's mapping of its device memory.
uint8_t*& DeviceMapping(CBUFBuffer& buffer)
{
    // A staged buffer's pvBase is a block of host memory, so its mapping lives in a field of its
    // own; otherwise pvBase is the mapping. hStagingDma must therefore be settled before the first
    // call and not change afterwards.
    return buffer.hStagingDma ? buffer.pvDeviceMapping : buffer.pvBase;
}

bool MapBuffer(CBUFBuffer& buffer)
{
    // Detach hands the mapping over to the buffer, and UnmapBuffer has to release it.
    DeviceMapping(buffer) = CPUMapping(buffer.psMemInfo->hMemDesc).Detach();
    return DeviceMapping(buffer) != nullptr;
}

void UnmapBuffer(CBUFBuffer& buffer)
{
    // The exchange clears the pointer first, so a second call, or one for a buffer that was never
    // mapped, releases nothing.
    if (std::exchange(DeviceMapping(buffer), nullptr))
        ZOLSRVReleaseCPUMapping(buffer.psMemInfo->hMemDesc);
}

bool AddStreamOffsets(CBUFBuffer& buffer, ZOLSRV_HEAP hHeap, uint32_t uPlacement)
{
    // A failure here or below leaves what was already made in the buffer, for FreeBuffer to
    // release.
    buffer.psStreamOffsets = AllocatePlaced(CBufKind::CDM_CTRL, uPlacement, kStreamOffsetsFlags,
                                            " for CBUF_TYPE_CDM_CTRL_BUFFER", [&](MemAllocFlags uFlags) {
                                                return SubAllocDeviceMemory(hHeap, kStreamOffsetsSize, kCBufLineSize,
                                                                            uFlags, "CDM Control Stream Offsets")
                                                    .release();
                                            });
    if (!buffer.psStreamOffsets)
        return false;
    buffer.uStreamOffsetsAddress = buffer.psStreamOffsets->uDevVAddr;
    buffer.pvStreamOffsets = CPUMapping(buffer.psStreamOffsets->hMemDesc).Detach();
    if (!buffer.pvStreamOffsets)
        return false;
    buffer.puReadOffsetWord = reinterpret_cast<uint32_t*>(buffer.pvStreamOffsets) + kReadOffsetWordIndex;
    return true;
}

bool AddStorage(CBUFBuffer& buffer, const EGLScreenRecord& screen, CBufKind eKind, ZOLSRV_HEAP hHeap, uint32_t uSize,
                uint32_t uReservedSize)
{
    const uint32_t uPlacement = screen.psConfig->uBufferPlacement;
    const uint32_t uAlignment = buffer.hStagingDma ? kCBufLineSize : Info(eKind).uAlignment;
    // The minimum comes before the rounding: a fragment PDS buffer asked for with 5000 bytes gets
    // at least 8192, which puts its threshold at 4096 or higher.
    uSize = AlignUp(eKind == CBufKind::PDS_FRAG ? std::max(uSize, kMinPDSFragSize) : uSize, uAlignment);
    // A reserved size of 0, or one no larger than the rounded size, gives a fixed buffer that
    // CBUF_CanGrow refuses.
    buffer.bSparse = uReservedSize > uSize;
    if (buffer.bSparse) {
        buffer.uPageShift = FloorLog2(ZOLSRVGetOSPageSize());
        buffer.uCommittedPages = DivCeil(uSize, 1u << buffer.uPageShift);
        // The size grows to whole pages, as those are committed anyway: with 4096-byte pages,
        // 10240 bytes become 3 pages or 12288 bytes.
        uSize = buffer.uCommittedPages << buffer.uPageShift;
    }
    buffer.uInitialSize = uSize;
    buffer.bInHostMemory = (uPlacement & Info(eKind).uPlacementBit) != 0;

    const MemAllocFlags uAccess =
        uPlacement & BufferPlacement::GpuWritable ? MemAlloc::GpuInputOutput : MemAlloc::GpuInput;
    buffer.psMemInfo = AllocatePlaced(eKind, uPlacement, uAccess, "", [&](MemAllocFlags uFlags) {
        return buffer.bSparse ? AllocateSparse(screen, buffer, hHeap, uReservedSize, uFlags, CBUF_GetName(eKind))
                              : SubAllocDeviceMemory(hHeap, uSize, uAlignment, uFlags, CBUF_GetName(eKind)).release();
    });
    if (!buffer.psMemInfo)
        return false;

    // A staged buffer can do without the mapping: DMA then carries all of it.
    MapBuffer(buffer);
    // The host copy is as large as the device allocation, not just its committed part, so growing
    // a sparse buffer need not move it.
    if (buffer.hStagingDma)
        buffer.pvBase = static_cast<uint8_t*>(std::aligned_alloc(kCBufLineSize, buffer.psMemInfo->uSize));
    // Without staging, pvBase is the mapping, so a failed mapping fails the whole buffer. With
    // staging, it is null only if the host block could not be allocated.
    return buffer.pvBase && (eKind != CBufKind::CDM_CTRL || AddStreamOffsets(buffer, hHeap, uPlacement));
}

// Also takes a buffer that AddStorage left half built, which is why the members are tested before
// their release. Mappings go before the memory that they map.
void FreeBuffer(CBUFBuffer* psBuffer)
{
    if (psBuffer->hReadOffsetVar)
        ZOLSRVDevVarFree(psBuffer->hReadOffsetVar);
    if (psBuffer->pvStreamOffsets)
        ZOLSRVReleaseCPUMapping(psBuffer->psStreamOffsets->hMemDesc);
    if (psBuffer->psStreamOffsets)
        ZOLSRVFreeDeviceMemMIW(psBuffer->psStreamOffsets);
    // Only a staged pvBase came from aligned_alloc. Otherwise it is the device mapping, which
    // UnmapBuffer releases.
    if (psBuffer->hStagingDma)
        std::free(psBuffer->pvBase);
    UnmapBuffer(*psBuffer);
    if (psBuffer->psMemInfo)
        ZOLSRVFreeDeviceMemMIW(psBuffer->psMemInfo);
    delete psBuffer;
}

CBUFBuffer* MakeBuffer(const EGLScreenRecord& screen, CBufKind eKind, ZOLSRV_HEAP hHeap, uint32_t uSize,
                       uint32_t uReservedSize)
{
    CBUFBuffer* psBuffer = TryNew<CBUFBuffer>().release();
    if (!psBuffer) {
        NJ_ERROR("CBUF_CreateBuffer: Failed to allocate host memory for buffer structure");
        return nullptr;
    }
    // Set before AddStorage, which picks the alignment and the place of the mapping by it. Vertex
    // and index data are never staged.
    if (screen.psConfig->bStageBuffers && eKind != CBufKind::VERTEX_DATA && eKind != CBufKind::INDEX_DATA)
        psBuffer->hStagingDma = screen.hDmaContext;
    if (!AddStorage(*psBuffer, screen, eKind, hHeap, uSize, uReservedSize)) {
        FreeBuffer(psBuffer);
        return nullptr;
    }

    // The end of a USC_VERT buffer is held back from writers, while the threshold below still
    // comes from the full size.
    psBuffer->uSize = psBuffer->uInitialSize - (eKind == CBufKind::USC_VERT ? kUSCPrefetchBytes : 0);
    psBuffer->uKickThreshold = KickThreshold(eKind, psBuffer->uInitialSize);
    psBuffer->uWrapOffset = eKind == CBufKind::DCE_CTRL ? psBuffer->uInitialSize : 0;
    // Keeps the address of the screen's pointer and not its value, so destruction sees the context
    // that is current then. The screen record must outlive the buffer.
    psBuffer->ppsRMOwner = &screen.psRMContext;
    psBuffer->hConnection = screen.hConnection;
    return psBuffer;
}

EventTracker GrowthTracker(const CBUFBuffer& buffer)
{
    // Compute buffers report under ids of 0 with the connection's own filter. The others depend on
    // their callback, and get an empty tracker if it is absent or does not ask for page tracking.
    if (buffer.eRules == CBufRules::Compute)
        return {buffer.hConnection, 0, 0, ZOLSRVGetClientEventFilter(buffer.hConnection, EventClass::GLES)};
    const SparseEventInfo info = buffer.pfnGetSparseEventInfo ? buffer.pfnGetSparseEventInfo() : SparseEventInfo{};
    if (info.uMode != SparseEventInfo::kModeTrackPages || !(info.uFilter & EventFilter::TrackBegin))
        return {};
    return {buffer.hConnection, info.uId, info.uClientId, info.uFilter};
}

bool CommitPages(CBUFBuffer& buffer, CBufKind eKind, uint32_t uPages)
{
    const auto puPages = TryNewUninitialisedArray<uint32_t>(uPages);
    if (!puPages)
        return false;
    // The new pages follow the committed ones: with 16 committed, a request for 4 lists 16 to 19.
    // The caller raises uCommittedPages only afterwards, on success.
    std::iota(puPages.get(), puPages.get() + uPages, buffer.uCommittedPages);

    // The mapping is given up while the pages change and is made anew even after a failure. An
    // unstaged buffer's pvBase may thus move or become null, so pointers derived from it must not
    // be kept across a growth.
    UnmapBuffer(buffer);
    const EventTracker tracker = GrowthTracker(buffer);
    tracker.Begin();
    const bool bChanged = ZOLSRVChangeSparseDeviceMemMIW(buffer.psMemInfo, uPages, puPages.get(), 0, nullptr,
                                                         kSparseResizeAlloc) == ZOLSRV_OK;
    tracker.End(bChanged ? uPages << buffer.uPageShift : 0, MemoryKind::CircularBuffer, TrackedAction::Allocate,
                Info(eKind).pszSparseName);
    MapBuffer(buffer);
    return bChanged;
}

} // namespace

const char* CBUF_GetName(CBufKind eKind)
{
    // Skips the leading S: "SCBUF:PDS_VERT" gives "CBUF:PDS_VERT" out of the same literal, so the
    // caller has nothing to free.
    return Info(eKind).pszSparseName + 1;
}

CBUFBuffer* CBUF_CreateBuffer(const EGLScreenRecord& screen, CBufKind eKind, ZOLSRV_HEAP hHeap, DeviceAddress uHeapBase,
                              ZOLSRV_EVENT hGlobalEvent, uint32_t uSize, const EventTracker& tracker,
                              uint32_t uReservedSize)
{
    const DeviceConfig& config = *screen.psConfig;
    // Only the initial size is divided; the reserved size stays as it was passed.
    if (config.bDivideBufferSizes && config.uBufferSizeDivisor != 0)
        uSize /= config.uBufferSizeDivisor;

    tracker.Begin();
    CBUFBuffer* psBuffer = MakeBuffer(screen, eKind, hHeap, uSize, uReservedSize);
    if (psBuffer) {
        psBuffer->uHeapBase = uHeapBase;
        psBuffer->hGlobalEvent = hGlobalEvent;
    }
    tracker.End(psBuffer ? psBuffer->psMemInfo->uSize : 0, MemoryKind::CircularBuffer, TrackedAction::Allocate,
                CBUF_GetName(eKind));
    return psBuffer;
}

void CBUF_DestroyBuffer(CBUFBuffer* psBuffer, uint32_t uId, uint32_t uClientId)
{
    if (!psBuffer)
        return;
    // The connection and the sizes are read up front, because the tracker still needs them after
    // FreeBuffer has deleted the buffer.
    const ZOLSRV_CONNECTION hConnection = psBuffer->hConnection;
    const EventTracker tracker{hConnection, uId, uClientId, ZOLSRVGetClientEventFilter(hConnection, EventClass::GLES)};
    const uint64_t uAllocated = psBuffer->psMemInfo ? psBuffer->psMemInfo->uSize : 0;
    const uint64_t uBytes = psBuffer->bSparse ? psBuffer->uCommittedPages << psBuffer->uPageShift : uAllocated;

    tracker.Begin();
    // Must precede FreeBuffer, since the call is given the buffer itself.
    if (psBuffer->ppsRMOwner)
        RM_ForgetBuffer({*psBuffer->ppsRMOwner, hConnection}, *psBuffer);
    FreeBuffer(psBuffer);
    tracker.End(uBytes, MemoryKind::CircularBuffer, TrackedAction::Free);
}

bool CBUF_CanGrow(const CBUFBuffer& buffer)
{
    // The size of a sparse allocation counts its reserved pages, so the buffer can grow until all
    // of them are committed.
    return buffer.bSparse && buffer.uCommittedPages < buffer.psMemInfo->uSize >> buffer.uPageShift;
}

bool CBUF_GrowSparseBuffer(CBUFBuffer& buffer, CBufKind eKind, uint32_t uBytes)
{
    if (!CBUF_CanGrow(buffer))
        return false;
    const auto uPagesLeft =
        static_cast<uint32_t>(buffer.psMemInfo->uSize >> buffer.uPageShift) - buffer.uCommittedPages;
    // May grant less than was asked: 10000 bytes need 3 pages of 4096, but with 2 left the buffer
    // grows by 2.
    const uint32_t uPages = std::min(DivCeil(uBytes, 1u << buffer.uPageShift), uPagesLeft);
    if (!CommitPages(buffer, eKind, uPages))
        return false;

    buffer.uCommittedPages += uPages;
    buffer.uSize += uPages << buffer.uPageShift;
    if (eKind == CBufKind::USC_VERT || eKind == CBufKind::USC_FRAG)
        buffer.uSize -= kUSCPrefetchBytes;
    buffer.uKickThreshold = KickThreshold(eKind, buffer.uSize);

    // The new pages lie at the end, where a writer that is still behind the reader cannot reach them.
    CBUF_RefreshReadOffset(buffer);
    const uint32_t uRead = buffer.uReadOffset;
    // False does not mean that nothing grew: the new pages stay committed. With the reader at
    // 3000, a writer at 1000 and kicked data up to 5000, the writer has wrapped and gets false; a
    // writer at 5000 gets true. A null pvBase, after a failed remapping, also gives false.
    return buffer.pvBase && !(buffer.uWriteOffset < uRead && buffer.uKickedOffset >= uRead);
}
