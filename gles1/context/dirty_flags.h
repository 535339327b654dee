// The context's two dirty words. State calls only ever set bits; the draw path clears them.
#pragma once

#include "platform/flags.h"

#include <cstdint>

// What has to be validated again before the next draw.
enum DirtyFlag : uint32_t {
    GLES_DIRTYFLAG_RENDERSTATE = 1u << 0,
    GLES_DIRTYFLAG_VERTEX_CONSTANTS = 1u << 3,
    GLES_DIRTYFLAG_FRAGMENT_CONSTANTS = 1u << 4,
    GLES_DIRTYFLAG_TEXTURE_STATE = 1u << 5,
    GLES_DIRTYFLAG_VERTEX_VARIANT = 1u << 6,   // Another vertex program has become current.
    GLES_DIRTYFLAG_FRAGMENT_VARIANT = 1u << 7, // The fragment programs have to be emitted again.
    GLES_DIRTYFLAG_VERTEX_PROGRAM = 1u << 8,
    GLES_DIRTYFLAG_FRAGMENT_PROGRAM = 1u << 9,

    // These gather in the vertex array object's own word until validation merges it.
    GLES_DIRTYFLAG_VERTEX_ARRAY_OBJECT = 1u << 20,
    GLES_DIRTYFLAG_CLIENT_ENABLES = 1u << 21,
    GLES_DIRTYFLAG_ATTRIB_FORMAT = 1u << 22,
    GLES_DIRTYFLAG_ATTRIB_POINTER = 1u << 23,
    GLES_DIRTYFLAG_ELEMENT_BUFFER = 1u << 24,
};
NJ_DECLARE_FLAGS(DirtyFlag);
using DirtyFlags = Flags<DirtyFlag>;

inline constexpr DirtyFlags kVertexArrayDirtyFlags = GLES_DIRTYFLAG_VERTEX_ARRAY_OBJECT |
                                                     GLES_DIRTYFLAG_CLIENT_ENABLES | GLES_DIRTYFLAG_ATTRIB_FORMAT |
                                                     GLES_DIRTYFLAG_ATTRIB_POINTER | GLES_DIRTYFLAG_ELEMENT_BUFFER;
inline constexpr DirtyFlags kAllDirtyFlags = DirtyFlags::FromRaw(0x3FFF) | kVertexArrayDirtyFlags;

// Which blocks of hardware state have to be written into the control stream again.
enum EmitFlag : uint32_t {
    GLES_EMITFLAG_PIXEL_STATE = 1u << 0,
    GLES_EMITFLAG_PIXEL_CONSTANTS = 1u << 1,
    GLES_EMITFLAG_VERTEX_CONSTANTS = 1u << 6,
    GLES_EMITFLAG_REGION_CLIP = 1u << 7,
    GLES_EMITFLAG_VIEWPORT = 1u << 8,
    GLES_EMITFLAG_WCLAMP = 1u << 9,
    GLES_EMITFLAG_FACE = 1u << 10,
    GLES_EMITFLAG_DEPTHBIAS = 1u << 11, // Sends all the ISP words, which the depth-bias and scissor indices follow.
    GLES_EMITFLAG_VERTEX_OUTPUTS = 1u << 12,
    GLES_EMITFLAG_STREAM_ENDED = 1u << 13,
    GLES_EMITFLAG_VERTEX_PDS_CODE = 1u << 14,
    GLES_EMITFLAG_VERTEX_PDS_DATA = 1u << 15,
    GLES_EMITFLAG_VARYING_CONTROL = 1u << 16,
    GLES_EMITFLAG_STREAM_OUT = 1u << 17,
    GLES_EMITFLAG_STENCIL = 1u << 18, // Sends the stencil word even when it is neutral.
};
NJ_DECLARE_FLAGS(EmitFlag);
using EmitFlags = Flags<EmitFlag>;

inline constexpr EmitFlags kAllEmitFlags = EmitFlags::FromRaw(0x7FFFFF);
