// The client-event record that describes one frame of a render surface to the performance stream.
#pragma once

#include "platform/hw/bit_field.h"

#include <cstddef>
#include <cstdint>

struct HWPerfSurfaceEntry {
    uint64_t uAddress;
    uint32_t uSize; // width | height << 16
    uint32_t uFormat;
    uint32_t uFlags;
    uint32_t uPadding;
};

inline constexpr uint32_t kMaxHWPerfSurfaces = 8;

namespace KickEventFlags {
inline constexpr BitField<uint32_t, 0> WindowSurface;
inline constexpr BitField<uint32_t, 1> Discard;
inline constexpr BitField<uint32_t, 2> SurfaceFlag;
inline constexpr BitField<uint32_t, 3> LastKick;
inline constexpr BitField<uint32_t, 4, 2> SampleCode;
} // namespace KickEventFlags

namespace KickEventZLS {
inline constexpr BitField<uint32_t, 0> LoadDepth;
inline constexpr BitField<uint32_t, 1> StoreDepth;
inline constexpr BitField<uint32_t, 2> LoadStencil;
inline constexpr BitField<uint32_t, 3> StoreStencil;
inline constexpr BitField<uint32_t, 4> LoadPacked;
inline constexpr BitField<uint32_t, 5, 2> LoadFormat;
inline constexpr BitField<uint32_t, 8> StorePacked;
inline constexpr BitField<uint32_t, 9, 2> StoreFormat;
} // namespace KickEventZLS

struct KickEventDepthStencil {
    uint64_t uDepthAddress;
    uint64_t uStencilAddress;
    uint32_t uSize; // width | height << 16
    uint32_t uUnused;
};

struct KickEventInfo {
    uint32_t uWritten;
    uint32_t uFrameID;     // from the support library; names the frame in fences and events
    uint32_t uJobClientID; // of the context that made the surface's current jobs
    uint32_t uNumSurfaces;
    uint32_t uFlags;     // KickEventFlags
    uint32_t uZLSAccess; // KickEventZLS
    KickEventDepthStencil sDepthStencil;
    uint64_t uUnused;
    HWPerfSurfaceEntry asSurfaces[kMaxHWPerfSurfaces];
};
static_assert(sizeof(KickEventInfo) == 248);
static_assert(offsetof(KickEventInfo, sDepthStencil) == 0x18 && offsetof(KickEventInfo, asSurfaces) == 0x38);
