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
    GLES_EMITFLAG_VIEWPORT = 1u << 8,
    GLES_EMITFLAG_DEPTHBIAS = 1u << 11,
};
NJ_DECLARE_FLAGS(EmitFlag);
using EmitFlags = Flags<EmitFlag>;

inline constexpr EmitFlags kAllEmitFlags = EmitFlags::FromRaw(0x7FFFFF);
