// What a flush asks for. Without any flag only the geometry recorded so far is kicked and the frame stays open.
#pragma once

#include "platform/flags.h"

#include <cstdint>

enum class ScheduleTAFlag : uint32_t {
    Render = 0x1, // closes the frame
    WaitForTA = 0x2,
    WaitForSurface = 0x4,
    Discard = 0x8,       // closes the frame without rendering it
    OffFlushList = 0x10, // the caller has taken the surface's nodes already
    EndOfFrame = 0x20,
};
NJ_DECLARE_FLAGS(ScheduleTAFlag);
using ScheduleTAFlags = Flags<ScheduleTAFlag>;

inline constexpr ScheduleTAFlags kGeometryOnly;
