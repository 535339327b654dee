#include "common/services/client_events.h"

#include "common/services/log.h"
#include "platform/flags.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct ClassInfo {
    uint32_t uLastType;
    EventClass eClass;
    uint32_t uBeginId;
    uint32_t uEndId;
    uint32_t uDataSize;
};

constexpr uint32_t kLargestClassData = 144;

constexpr ClassInfo kClasses[] = {
    {36, EventClass::GLES, 74, 75, sizeof(NamedEventData)},
    {42, EventClass::EGL, 35, 36, 16},
    {44, EventClass::OpenCL, 0, 0, 104},
    {46, EventClass::Vulkan, 0, 0, kLargestClassData},
    {48, EventClass::GL, 170, 171, sizeof(NamedEventData)},
    {UINT32_MAX, EventClass::None, 0, 0, 0},
};

struct TaggedEvent {
    uint32_t uValue;
    MemoryKind eType;
    TrackedAction eSubtype;
    uint8_t auClassData[kLargestClassData];
    uint32_t uPadding;
};

struct DiscardSceneEvent {
    char szName[40];
    uint32_t uA;
    uint32_t uB;
};

namespace SurfaceEntry {
constexpr BitField<uint32_t, 16, 16> Height;
constexpr BitField<uint32_t, 1> SecondColourFlag;
constexpr BitField<uint32_t, 4, 4> MemoryLayout;
constexpr BitField<uint32_t, 8, 4> CompressionMode;
constexpr BitField<uint32_t, 12, 4> Attachment;
constexpr BitField<uint32_t, 16, 4> Index;
} // namespace SurfaceEntry

const ClassInfo& FindClass(MemoryKind eType)
{
    const ClassInfo* psInfo = kClasses;
    while (ToUnderlying(eType) > psInfo->uLastType)
        ++psInfo;
    return *psInfo;
}

void WriteNamedEvent(ZOLSRV_CONNECTION hConnection, ClientEventId eId, const NamedEventData& data)
{
    ZOLSRVWriteClientEvent(hConnection, ToUnderlying(eId), &data, sizeof(data));
}

NamedEventData TrackingData(const EventTracker& tracker, const char* pszName)
{
    NamedEventData data{EventRecordKind::Tracking, tracker.uId, tracker.uClientId, {}};
    std::memcpy(data.szName, pszName, strnlen(pszName, sizeof(data.szName) - 1));
    return data;
}

} // namespace

bool IsClientEventWanted(ZOLSRV_CONNECTION hConnection, EventClass eClass, uint32_t uEventId)
{
    return (ZOLSRVGetClientEventFilter(hConnection, eClass) >> (uEventId % 32) & 1) != 0;
}

void ClientEventWrite(ZOLSRV_CONNECTION hConnection, MemoryKind eType, const void* pvClassData)
{
    const ClassInfo& info = FindClass(eType);
    if (IsClientEventWanted(hConnection, info.eClass, info.uBeginId))
        ZOLSRVWriteClientEvent(hConnection, info.uBeginId, pvClassData, info.uDataSize);
}

void ClientEventWriteTagged(ZOLSRV_CONNECTION hConnection, uint32_t uValue, MemoryKind eType, TrackedAction eSubtype,
                            const void* pvClassData)
{
    const ClassInfo& info = FindClass(eType);
    if (!IsClientEventWanted(hConnection, info.eClass, info.uEndId))
        return;
    TaggedEvent event{uValue, eType, eSubtype, {}, 0};
    std::memcpy(event.auClassData, pvClassData, info.uDataSize);
    ZOLSRVWriteClientEvent(hConnection, info.uEndId, &event, sizeof(event) - kLargestClassData + info.uDataSize);
}

void EventTracker::WriteBegin(EventTracker tracker, MemoryKind eType, const char* pszName)
{
    const NamedEventData data = TrackingData(tracker, pszName);
    ClientEventWrite(tracker.hConnection, eType, &data);
}

void EventTracker::WriteEnd(EventTracker tracker, uint64_t uBytes, MemoryKind eType, TrackedAction eAction,
                            const char* pszName)
{
    const NamedEventData data = TrackingData(tracker, pszName);
    ClientEventWriteTagged(tracker.hConnection, static_cast<uint32_t>(uBytes), eType, eAction, &data);
}

void ClientEventWriteMarker(ZOLSRV_CONNECTION hConnection, EventRecordKind eKind, ClientEventId eId, uint32_t uA,
                            uint32_t uB, const char* pszFormat, ...)
{
    NamedEventData data{eKind, uA, uB, {}};
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(data.szName, sizeof(data.szName), pszFormat, args);
    va_end(args);
    WriteNamedEvent(hConnection, eId, data);
}

void ClientEventWriteMarkerEnd(ZOLSRV_CONNECTION hConnection, uint32_t uA, uint32_t uB)
{
    WriteNamedEvent(hConnection, ClientEventId::MarkerEnd, {EventRecordKind::Marker, uA, uB, {}});
}

void ClientEventWriteMarkerEnd2(ZOLSRV_CONNECTION hConnection, uint32_t uA, uint32_t uB)
{
    WriteNamedEvent(hConnection, ClientEventId::MarkerEnd2, {EventRecordKind::Marker2, uA, uB, {}});
}

void ClientEventWriteDiscardScene(ZOLSRV_CONNECTION hConnection, uint32_t uA, uint32_t uB)
{
    constexpr uint32_t kId = ToUnderlying(ClientEventId::DiscardScene);
    const DiscardSceneEvent event{"DiscardScene", uA, uB};
    if (IsClientEventWanted(hConnection, EventClass::GLES, kId))
        ZOLSRVWriteClientEvent(hConnection, kId, &event, sizeof(event));
}

void HWPerfSetSurfaceInfo(uint32_t& uCount, HWPerfSurfaceEntry (&asEntries)[kMaxHWPerfSurfaces],
                          const HWPerfSurfaceDesc& surface, HWPerfAttachment eAttachment, uint8_t uIndex)
{
    if (uCount >= kMaxHWPerfSurfaces) {
        NJ_ERROR("%s: Cannot write HWPerf Surface Parameters. Max RTS IDs (%u) reached.", __func__, kMaxHWPerfSurfaces);
        return;
    }

    HWPerfSurfaceEntry& entry = asEntries[uCount++];
    entry.uAddress = surface.uAddress;
    entry.uSize = surface.uWidth | SurfaceEntry::Height(surface.uHeight);
    entry.uFormat = surface.uFormat;
    entry.uFlags = SurfaceEntry::Attachment(eAttachment) | SurfaceEntry::MemoryLayout(surface.uMemoryLayout) |
                   SurfaceEntry::CompressionMode(surface.uCompressionMode) | SurfaceEntry::Index(uIndex);
    if (eAttachment == HWPerfAttachment::Colour)
        entry.uFlags |= surface.uColourFlags | SurfaceEntry::SecondColourFlag(surface.bSecondColourFlag);
}
