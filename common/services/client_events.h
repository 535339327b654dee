// The records that the driver writes into the services' client-event stream. They never change its behaviour, and the
// services serialise the stream, so nothing here takes a lock.
#pragma once

#include "platform/kick_event.h"
#include "platform/services/trace.h"

// Bits of the filter word of EventClass::GLES.
namespace EventFilter {
inline constexpr uint32_t WaitMarkers = 0x2;
inline constexpr uint32_t DiscardScene = 0x8;
inline constexpr uint32_t KickInfo = 0x10;
inline constexpr uint32_t KickEnd = 0x20;
inline constexpr uint32_t TrackBegin = 0x400;
inline constexpr uint32_t TrackEnd = 0x800;
} // namespace EventFilter

enum class ClientEventId : uint32_t {
    SyncCreate = 4,
    SyncDestroy = 5,
    SyncWait = 6,
    TimelineAdvance = 7,
    Marker = 65,
    MarkerEnd = 66,
    DiscardScene = 67,
    KickInfo = 68,
    KickEnd = 69,
    Marker2 = 161,
    MarkerEnd2 = 162,
};

// What a tracked piece of memory is for.
enum class MemoryKind : uint32_t {
    ClientVertices = 1, // also the ghost of a buffer
    VertexBuffer = 2,
    IndexBuffer = 3,
    ReadPixelsBuffer = 5,
    Texture = 15,
    Texture2D = 16,
    TextureCubeMap = 17,
    BorderColourTable = 23,
    DecompressionBuffer = 24,
    Renderbuffer = 25,
    HeapBlock = 28, // also code uploads and the constants of special objects
    CircularBuffer = 33,
    VertexData = 34,
    Any = 36, // of a begin event
};

enum class TrackedAction : uint32_t { Allocate = 1, Free = 2, Copy = 3 };

enum class EventRecordKind : uint32_t { Marker = 3, Tracking = 40, Marker2 = 228 };

struct NamedEventData {
    EventRecordKind eKind;
    uint32_t uA;
    uint32_t uB;
    char szName[40];
};
static_assert(sizeof(NamedEventData) == 52);

bool IsClientEventWanted(ZOLSRV_CONNECTION hConnection, EventClass eClass, uint32_t uEventId);

// The class data has the size of the type's class: a NamedEventData for every MemoryKind named above.
void ClientEventWrite(ZOLSRV_CONNECTION hConnection, MemoryKind eType, const void* pvClassData);
void ClientEventWriteTagged(ZOLSRV_CONNECTION hConnection, uint32_t uValue, MemoryKind eType, TrackedAction eSubtype,
                            const void* pvClassData);

// Who allocates, frees or copies. It writes the pair of tracking events, each only when the filter asks for it.
struct EventTracker {
    ZOLSRV_CONNECTION hConnection = nullptr;
    uint32_t uId = 0;
    uint32_t uClientId = 0;
    uint32_t uFilter = 0;

    void Begin(MemoryKind eType = MemoryKind::Any, const char* pszName = "") const
    {
        if (uFilter & EventFilter::TrackBegin) [[unlikely]]
            WriteBegin(*this, eType, pszName);
    }

    void End(uint64_t uBytes, MemoryKind eType, TrackedAction eAction, const char* pszName = "") const
    {
        if (uFilter & EventFilter::TrackEnd) [[unlikely]]
            WriteEnd(*this, uBytes, eType, eAction, pszName);
    }

private:
    static void WriteBegin(EventTracker tracker, MemoryKind eType, const char* pszName);
    static void WriteEnd(EventTracker tracker, uint64_t uBytes, MemoryKind eType, TrackedAction eAction,
                         const char* pszName);
};

// The caller tests the filter for these three.
void ClientEventWriteMarker(ZOLSRV_CONNECTION hConnection, EventRecordKind eKind, ClientEventId eId, uint32_t uA,
                            uint32_t uB, const char* pszFormat, ...) __attribute__((format(printf, 6, 7)));
void ClientEventWriteMarkerEnd(ZOLSRV_CONNECTION hConnection, uint32_t uA, uint32_t uB);
void ClientEventWriteMarkerEnd2(ZOLSRV_CONNECTION hConnection, uint32_t uA, uint32_t uB);

void ClientEventWriteDiscardScene(ZOLSRV_CONNECTION hConnection, uint32_t uA, uint32_t uB);

enum class HWPerfAttachment : uint32_t { Colour = 0, Depth = 1, Stencil = 2, PreviousBuffer = 5 };

struct HWPerfSurfaceDesc {
    uint32_t uFormat;
    DeviceAddress uAddress;
    uint32_t uMemoryLayout;
    uint32_t uWidth;
    uint32_t uHeight;
    uint8_t uColourFlags; // this and the next are read for a colour attachment only
    bool bSecondColourFlag;
    uint32_t uCompressionMode;
};

// The count and the entries are two members of the kick's trace record.
void HWPerfSetSurfaceInfo(uint32_t& uCount, HWPerfSurfaceEntry (&asEntries)[kMaxHWPerfSurfaces],
                          const HWPerfSurfaceDesc& surface, HWPerfAttachment eAttachment, uint8_t uIndex);
