// Writes a geometry state block, for a draw or a clear, and links it into the control stream. The caller holds the
// current surface's mutex.
#pragma once

#include "gles1/context/dirty_flags.h"
#include "gles1/draw/draw_result.h"
#include "gles1/draw/draw_state.h"
#include "platform/hw/pixel_state.h"

// The groups whose words come from the context and the surface, and are the same for draws and clears.
inline constexpr EmitFlags kSharedStateGroups = GLES_EMITFLAG_REGION_CLIP | GLES_EMITFLAG_VIEWPORT |
                                                GLES_EMITFLAG_WCLAMP | GLES_EMITFLAG_VARYING_CONTROL |
                                                GLES_EMITFLAG_STREAM_OUT | GLES_EMITFLAG_STENCIL;
inline constexpr EmitFlags kPixelStateGroups = GLES_EMITFLAG_PIXEL_STATE | GLES_EMITFLAG_PIXEL_CONSTANTS;
inline constexpr EmitFlags kPrimitiveStateGroups =
    GLES_EMITFLAG_DEPTHBIAS | GLES_EMITFLAG_FACE | GLES_EMITFLAG_VERTEX_OUTPUTS;

// The words of the other groups.
struct PrimitiveState {
    ISPWords sISP;
    hw::PixelState sPixelState{};
    bool bHasCoefficientProgram = false;
    uint64_t uPixelConstantData = 0;
    std::array<uint32_t, 3> auVertexOutputs{};
    uint32_t uFace = 0;
};

DrawResult WriteStateBlock(GLES1Context& gc, EmitFlags uGroups, const PrimitiveState& sState);
