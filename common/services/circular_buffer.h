// Circular command and data buffers in GPU-visible memory. A buffer is written by one thread; only its read offset is
// moved by others, under the resource manager's mutex or by the GPU.
#pragma once

#include "common/services/client_events.h"
#include "platform/screen_record.h"

#include <array>
#include <atomic>

enum class CBufKind : uint32_t {
    DCE_ROOT_CTRL,
    DCE_CTRL,
    SIG_ARG,
    VERTEX_DATA,
    INDEX_DATA,
    PDS_VERT,
    GEOM_STATE,
    CDM_CTRL,
    TEX_STATE_VERTEX,
    USC_VERT,
    PDS_FRAG,
    PIXEL_STATE_FRAG_BUFFER,
    SCISSOR,
    DEPTHBIAS,
    CONSTANT_FRAG,
    USC_FRAG,
    TEX_STATE_FRAG,
};
inline constexpr uint32_t kCBufKindCount = 17;

// The kinds from here on are a render surface's pool buffers.
inline constexpr uint32_t kFirstPoolBufferKind = ToUnderlying(CBufKind::PDS_FRAG);
inline constexpr uint32_t kPoolBufferCount = kCBufKindCount - kFirstPoolBufferKind;

// The GPU's cache line.
inline constexpr uint32_t kCBufLineSize = 128;

// The two libraries reserve space by slightly different rules.
enum class CBufRules : uint8_t { Graphics, Compute };

struct SparseEventInfo {
    static constexpr uint32_t kModeTrackPages = 3;

    uint32_t uMode;
    uint32_t uFilter;
    uint32_t uId;
    uint32_t uClientId;
};

// The window-system support library makes the pool buffers in this layout. Offsets are in bytes; a write offset equal
// to the read offset means empty, so four bytes always stay free.
struct CBUFBuffer {
    ZOLSRVMemInfo* psMemInfo;
    uint32_t uWriteOffset;
    uint32_t uCheckedOffset; // the write offset at the last space check
    uint32_t uKickedOffset;
    uint32_t uKickThreshold;
    DeviceAddress uStreamStart; // control streams: the first word written since the last kick
    uint32_t uWrapOffset;       // DCE_CTRL: where the stream last wrapped
    uint32_t uSize;
    uint32_t uCommittedPages;
    uint32_t uInitialSize;
    ZOLSRVMemInfo* psStreamOffsets; // CDM_CTRL
    DeviceAddress uStreamOffsetsAddress;
    uint8_t* pvStreamOffsets;
    void (*pfnOutOfSpace)(ZOLSRV_CONNECTION hConnection);
    ZOLSRV_DEVVAR hReadOffsetVar;
    std::atomic<uint32_t> uReadOffset;
    uint64_t uConsumedKick; // the global kick number of the newest job that moved the read offset
    bool bSparse;
    bool bWritten; // since the last kick
    uint32_t uWrapMarker;
    ZOLSRV_DMA_CONTEXT hStagingDma; // null unless the buffer is staged
    uint32_t uStagedOffset;
    bool bRoundStagedCopies;
    uint8_t* pvDeviceMapping; // of a staged buffer; may be null
    uint8_t* pvBase;          // where writers write
    DeviceAddress uHeapBase;
    uint32_t* puReadOffsetWord;   // CDM_CTRL
    RMContext* const* ppsRMOwner; // null when the GPU reports the read offset
    uint32_t uPageShift;
    ZOLSRV_CONNECTION hConnection;
    ZOLSRV_EVENT hGlobalEvent; // null makes waits sleep
    SparseEventInfo (*pfnGetSparseEventInfo)();
    bool bInHostMemory;
    CBufRules eRules;
};
static_assert(sizeof(CBUFBuffer) == 208);
static_assert(offsetof(CBUFBuffer, uStreamStart) == 24 && offsetof(CBUFBuffer, psStreamOffsets) == 48);
static_assert(offsetof(CBUFBuffer, uReadOffset) == 88 && offsetof(CBUFBuffer, uConsumedKick) == 96);
static_assert(offsetof(CBUFBuffer, bWritten) == 105 && offsetof(CBUFBuffer, uWrapMarker) == 108);
static_assert(offsetof(CBUFBuffer, bRoundStagedCopies) == 124 && offsetof(CBUFBuffer, pvBase) == 136);
static_assert(offsetof(CBUFBuffer, ppsRMOwner) == 160 && offsetof(CBUFBuffer, hConnection) == 176);
static_assert(offsetof(CBUFBuffer, bInHostMemory) == 200);

// A slot for each kind; the slots do not own their buffers.
struct CBufArray : std::array<CBUFBuffer*, kCBufKindCount> {
    using array::operator[];
    CBUFBuffer*& operator[](CBufKind eKind) { return (*this)[ToUnderlying(eKind)]; }
    CBUFBuffer* operator[](CBufKind eKind) const { return (*this)[ToUnderlying(eKind)]; }
};

// "CBUF:" and the kind's name.
const char* CBUF_GetName(CBufKind eKind);

// Null on failure. With a larger reserved size the buffer is sparse and can grow up to it.
CBUFBuffer* CBUF_CreateBuffer(const EGLScreenRecord& screen, CBufKind eKind, ZOLSRV_HEAP hHeap, DeviceAddress uHeapBase,
                              ZOLSRV_EVENT hGlobalEvent, uint32_t uSize, const EventTracker& tracker,
                              uint32_t uReservedSize = 0);

// Also for a record, however complete, that its maker allocated with new. It takes the resource manager's mutex.
void CBUF_DestroyBuffer(CBUFBuffer* psBuffer, uint32_t uId = 0, uint32_t uClientId = 0);

// The words that end a control stream before a kick may use the reserve that every other reservation leaves.
enum class Reservation : bool { Normal, Terminating };

// Room for that many dwords, after waiting for the GPU if need be. Null when nothing outstanding can free any.
uint32_t* CBUF_GetBufferSpace(const CBufArray& buffers, uint32_t uDwords, CBufKind eKind,
                              Reservation eReservation = Reservation::Normal);

inline void CBUF_UpdateBufferPos(const CBufArray& buffers, uint32_t uDwords, CBufKind eKind)
{
    CBUFBuffer& buffer = *buffers[eKind];
    const uint32_t uOffset = buffer.uWriteOffset + uDwords * uint32_t{sizeof(uint32_t)};
    buffer.uWriteOffset = uOffset == buffer.uSize ? 0 : uOffset;
}

inline DeviceAddress CBUF_GetBaseAddress(const CBUFBuffer& buffer)
{
    return buffer.psMemInfo->uDevVAddr - buffer.uHeapBase;
}

inline DeviceAddress CBUF_GetBufferDeviceAddress(const CBufArray& buffers, const void* pvInside, CBufKind eKind)
{
    const CBUFBuffer& buffer = *buffers[eKind];
    return CBUF_GetBaseAddress(buffer) + static_cast<uint64_t>(static_cast<const uint8_t*>(pvInside) - buffer.pvBase);
}

// Re-reads the read offset of a buffer that has no resource-manager owner.
void CBUF_RefreshReadOffset(CBUFBuffer& buffer);

// After a kick: everything up to the last space check has been submitted.
void CBUF_MarkKicked(CBUFBuffer& buffer);

// A buffer that only the 3D render consumes needs a render to drain it.
enum class CBufKick { Geometry, Render };
using CBufKickFunction = void (*)(void* pvUser, CBufKick eKick);

// The checks after every draw. They note that there is work to kick, and call for a kick when a buffer has reached its
// threshold.
inline constexpr uint32_t kWorkPending = 0xFFFFFFFF;
void CBUF_CheckVertexIndexSpace(const CBufArray& buffers, uint32_t& uPending, CBufKickFunction pfnKick, void* pvUser);
void CBUF_CheckStateSpace(const CBufArray& buffers, uint32_t& uPending, CBufKickFunction pfnKick, void* pvUser);

bool CBUF_CanGrow(const CBUFBuffer& buffer);
// True when there may be room now.
bool CBUF_GrowSparseBuffer(CBUFBuffer& buffer, CBufKind eKind, uint32_t uBytes);

// Copies what staged buffers hold to device memory. Returns the fence that the kick must wait for and close.
ZOLSRV_FENCE CBUF_DMAStagedBuffers(const EGLScreenRecord& screen, const CBufArray& buffers);
