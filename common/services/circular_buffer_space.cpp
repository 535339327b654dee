// Reserving space in a circular buffer.
#include "common/services/circular_buffer.h"

#include "common/services/arithmetic.h"
#include "common/services/device_memory.h"
#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "common/services/scope_guard.h"
#include "platform/services/device.h"

#include <algorithm>

namespace {

constexpr uint32_t kDword = sizeof(uint32_t);

// The first word of a link in the compute stream; the address bits above 32 go into its low bits.
constexpr uint32_t kCDMStreamLink = 0x40000000;
constexpr uint32_t kCDMStreamWrapped = 0xFFFFFFFF;

enum class Placement : uint8_t {
    Plain,
    FewestLines, // touches no more cache lines than it must
    WholeLines,  // the reserve is added to whole lines
    Program,     // both
    Stream,      // contiguous with the last reservation, and linked when it wraps
};

struct ReservationRule {
    uint16_t uAlignment;
    Placement ePlacement;
    uint16_t uReserve; // kept free for the words that end a kick
};

constexpr ReservationRule kGraphicsRules[kCBufKindCount] = {
    {8, Placement::Plain, 8},         // DCE_ROOT_CTRL
    {8, Placement::Stream, 8},        // DCE_CTRL
    {8, Placement::Plain, 0},         // SIG_ARG
    {1, Placement::Plain, 0},         // VERTEX_DATA
    {1, Placement::Plain, 0},         // INDEX_DATA
    {16, Placement::Program, 480},    // PDS_VERT
    {4, Placement::Plain, 12},        // GEOM_STATE
    {4, Placement::Stream, 68},       // CDM_CTRL
    {32, Placement::Plain, 0},        // TEX_STATE_VERTEX
    {4, Placement::FewestLines, 0},   // USC_VERT
    {16, Placement::Program, 512},    // PDS_FRAG
    {1, Placement::Plain, 0},         // PIXEL_STATE_FRAG_BUFFER
    {1, Placement::Plain, 0},         // SCISSOR
    {1, Placement::Plain, 0},         // DEPTHBIAS
    {4, Placement::Program, 512},     // CONSTANT_FRAG
    {4, Placement::FewestLines, 0},   // USC_FRAG
    {32, Placement::WholeLines, 512}, // TEX_STATE_FRAG
};

ReservationRule RuleFor(const CBUFBuffer& buffer, CBufKind eKind)
{
    if (buffer.eRules == CBufRules::Compute && eKind != CBufKind::GEOM_STATE && eKind != CBufKind::CDM_CTRL)
        [[unlikely]]
        eKind = CBufKind::PDS_VERT;
    return kGraphicsRules[ToUnderlying(eKind)];
}

uint32_t PadTo(uint32_t uOffset, uint32_t uPowerOfTwo)
{
    return -uOffset & (uPowerOfTwo - 1);
}

// The gap before the data, and the bytes that must be free behind the gap.
struct Demand {
    uint32_t uPad;
    uint64_t uBytes;
};

[[gnu::always_inline]] inline Demand DemandFor(const CBUFBuffer& buffer, ReservationRule rule, uint64_t uBytes,
                                               bool bTerminating)
{
    const uint32_t uWrite = buffer.uWriteOffset;
    const uint64_t uLineBytes = AlignUp(uBytes, kCBufLineSize);
    uint32_t uPad = rule.ePlacement == Placement::Stream && buffer.bWritten ? 0 : PadTo(uWrite, rule.uAlignment);
    if (rule.ePlacement == Placement::FewestLines || rule.ePlacement == Placement::Program) {
        if ((uWrite + uPad) % kCBufLineSize + uBytes > uLineBytes)
            uPad = PadTo(uWrite, kCBufLineSize);
    }
    if (bTerminating)
        return {uPad, uBytes};
    const bool bWholeLines = rule.ePlacement == Placement::WholeLines || rule.ePlacement == Placement::Program;
    return {uPad, (bWholeLines ? uLineBytes : uBytes) + rule.uReserve};
}

enum class Room { None, AtWriteOffset, AtStart };

// One dword always stays free, so that a full buffer never looks empty; a stream keeps more than one.
Room CBUF_TestSpace(const CBUFBuffer& buffer, uint32_t uRead, Demand demand, Placement ePlacement)
{
    const uint64_t uNeeded = demand.uPad + demand.uBytes + kDword + (ePlacement == Placement::Stream);
    const uint32_t uWrite = buffer.uWriteOffset;
    if (uWrite < uRead)
        return uNeeded <= uRead - uWrite ? Room::AtWriteOffset : Room::None;
    const uint32_t uTail = buffer.uSize - uWrite;
    if (uNeeded <= uTail)
        return Room::AtWriteOffset;
    return uRead > uTail && uNeeded <= uRead ? Room::AtStart : Room::None;
}

void Wrap(CBUFBuffer& buffer, CBufKind eKind)
{
    if (eKind == CBufKind::DCE_CTRL) {
        buffer.uWrapOffset = buffer.uWriteOffset;
    } else if (eKind == CBufKind::CDM_CTRL) {
        const DeviceAddress uStart = buffer.psMemInfo->uDevVAddr;
        auto* puLink = reinterpret_cast<uint32_t*>(buffer.pvBase + buffer.uWriteOffset);
        puLink[0] = kCDMStreamLink | High32(uStart);
        puLink[1] = AlignDown(Low32(uStart), kDword);
        buffer.uWrapMarker = kCDMStreamWrapped;
    }
    buffer.uWriteOffset = 0;
}

uint32_t* Grant(CBUFBuffer& buffer, Placement ePlacement)
{
    if (!buffer.bWritten && ePlacement == Placement::Stream)
        buffer.uStreamStart = CBUF_GetBaseAddress(buffer) + buffer.uWriteOffset;
    buffer.bWritten = true;
    return reinterpret_cast<uint32_t*>(buffer.pvBase + AlignDown(buffer.uWriteOffset, kDword));
}

void CBUF_RetireCompletedJobs(const CBUFBuffer& buffer)
{
    if (!buffer.ppsRMOwner)
        return;
    const RMDevice device{*buffer.ppsRMOwner, buffer.hConnection};
    const ScopedLock lock(device.psRMContext->hMutex);
    for (RMQueue& queue : device.psRMContext->queues)
        RM_RetireQueueJobs(device, queue);
}

// Gives the GPU time to consume more, a little more patiently on each pass.
void AwaitConsumer(CBUFBuffer& buffer, uint32_t uPass, ZOLSRV_EVENT& hEvent)
{
    if (uPass == 0 && buffer.pfnOutOfSpace)
        buffer.pfnOutOfSpace(buffer.hConnection);
    else if (uPass == 1 && buffer.hGlobalEvent)
        hEvent = RM_GetGlobalEventHandle(buffer.hConnection);
    else if (hEvent)
        ZOLSRVEventObjectWait(buffer.hConnection, hEvent);
    else if (uPass > 0)
        ZOLSRVWaitus(kPollSleepMicroseconds);

    CBUF_RetireCompletedJobs(buffer);
    CBUF_RefreshReadOffset(buffer);
}

void ReportExhausted(const CBUFBuffer& buffer, CBufKind eKind)
{
    // The draw path answers full vertex and index buffers with a kick of its own.
    if (buffer.eRules == CBufRules::Graphics && (eKind == CBufKind::VERTEX_DATA || eKind == CBufKind::INDEX_DATA))
        return;
    NJ_ERROR("CBUF_GetBufferSpace: Run out of space in the %s buffer, with no outstanding HW ops", CBUF_GetName(eKind));
}

bool GrowFor(CBUFBuffer& buffer, CBufKind eKind, Demand demand)
{
    const uint64_t uBytes = std::max<uint64_t>({demand.uPad + demand.uBytes, buffer.uSize / 2, buffer.uInitialSize});
    return CBUF_GrowSparseBuffer(buffer, eKind, Low32(std::min<uint64_t>(uBytes + kDword, UINT32_MAX)));
}

// A sparse buffer is left without an address when the mapping after its growth failed.
bool MapAgain(CBUFBuffer& buffer)
{
    buffer.pvBase = CPUMapping(buffer.psMemInfo->hMemDesc).Detach();
    return buffer.pvBase != nullptr;
}

[[gnu::noinline]] uint32_t* MakeRoom(CBUFBuffer& buffer, CBufKind eKind, Demand demand, Placement ePlacement)
{
    ZOLSRV_EVENT hEvent = nullptr;
    const ScopeGuard releaseEvent([&] {
        if (hEvent)
            RM_ReleaseGlobalEventHandle(buffer.hConnection, hEvent);
    });

    bool bGrown = false;
    for (uint32_t uPass = 0; buffer.pvBase || MapAgain(buffer);) {
        const uint32_t uRead = buffer.uReadOffset.load(std::memory_order_acquire);
        switch (CBUF_TestSpace(buffer, uRead, demand, ePlacement)) {
        case Room::AtWriteOffset: buffer.uWriteOffset += demand.uPad; return Grant(buffer, ePlacement);
        case Room::AtStart: Wrap(buffer, eKind); return Grant(buffer, ePlacement);
        case Room::None: break;
        }
        if (!std::exchange(bGrown, true) && GrowFor(buffer, eKind, demand))
            continue;
        if (buffer.uKickedOffset == uRead) {
            ReportExhausted(buffer, eKind);
            break;
        }
        AwaitConsumer(buffer, uPass++, hEvent);
    }
    return nullptr;
}

[[gnu::noinline]] uint32_t* Reserve(CBUFBuffer& buffer, uint32_t uDwords, CBufKind eKind, Reservation eReservation)
{
    const ReservationRule rule = RuleFor(buffer, eKind);
    const bool bTerminating = eReservation == Reservation::Terminating && buffer.bWritten;
    if (bTerminating && rule.ePlacement == Placement::Stream)
        return Grant(buffer, rule.ePlacement);

    const Demand demand = DemandFor(buffer, rule, uint64_t{uDwords} * kDword, bTerminating);
    const uint32_t uRead = buffer.uReadOffset.load(std::memory_order_acquire);
    if (CBUF_TestSpace(buffer, uRead, demand, rule.ePlacement) != Room::AtWriteOffset || !buffer.pvBase) [[unlikely]]
        return MakeRoom(buffer, eKind, demand, rule.ePlacement);
    buffer.uWriteOffset += demand.uPad;
    return Grant(buffer, rule.ePlacement);
}

// The case of nearly every reservation of a draw: no gap, no wrap and no wait.
bool FollowsOnWithRoomToSpare(const CBUFBuffer& buffer, ReservationRule rule, uint32_t uDwords)
{
    const uint32_t uWrite = buffer.uWriteOffset;
    if (!buffer.bWritten || buffer.eRules != CBufRules::Graphics || PadTo(uWrite, rule.uAlignment) != 0 ||
        (rule.ePlacement != Placement::Plain && rule.ePlacement != Placement::Stream))
        return false;
    const uint32_t uRead = buffer.uReadOffset.load(std::memory_order_acquire);
    return uWrite + (uint64_t{uDwords} + 2) * kDword + rule.uReserve <= (uWrite < uRead ? uRead : buffer.uSize);
}

} // namespace

uint32_t* CBUF_GetBufferSpace(const CBufArray& buffers, uint32_t uDwords, CBufKind eKind, Reservation eReservation)
{
    CBUFBuffer& buffer = *buffers[eKind];
    if (FollowsOnWithRoomToSpare(buffer, kGraphicsRules[ToUnderlying(eKind)], uDwords)) [[likely]]
        return reinterpret_cast<uint32_t*>(buffer.pvBase + buffer.uWriteOffset);
    return Reserve(buffer, uDwords, eKind, eReservation);
}

void CBUF_RefreshReadOffset(CBUFBuffer& buffer)
{
    if (buffer.ppsRMOwner)
        return;
    buffer.uReadOffset = buffer.hReadOffsetVar ? ZOLSRVDevVarGet(buffer.hReadOffsetVar)
                                               : std::atomic_ref(*buffer.puReadOffsetWord).load();
}
