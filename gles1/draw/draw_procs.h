// The procedures that carry out a draw which has passed its entry point: they bring its vertices and indices into the
// GPU's reach, and emit it. The caller holds the current surface's mutex and has validated the state.
#pragma once

#include "common/services/host_memory.h"
#include "gles1/context/gl_api.h"

#include <cstdint>
#include <span>

struct GLES1Context;

// The value is the size of one index.
enum class DrawIndexType : uint32_t { None = 0, UnsignedByte = 1, UnsignedShort = 2 };

struct SubDraw {
    uint32_t uCount = 0;             // never 0
    uint32_t uFirst = 0;             // of a draw without indices
    const void* pvIndices = nullptr; // an offset for DrawElementsFromBufferObject
};

struct DrawCall {
    GLenum eMode = GL_POINTS;
    DrawIndexType eIndexType = DrawIndexType::None;
    std::span<const SubDraw> asSubDraws;

    // The part of the client arrays that the sub-draws read.
    uint32_t uFirstVertex = 0;
    uint32_t uVertexCount = 0;
};

using DrawProc = void (*)(GLES1Context& gc, const DrawCall& sCall);

void DrawArraysInRange(GLES1Context& gc, const DrawCall& sCall);
void DrawElementsFromBufferObject(GLES1Context& gc, const DrawCall& sCall);

// The same two for one sub-draw whose streams are in place already. Several cannot reuse them: a kick between two would
// let go of the current values' copies.
void DrawPlacedArrays(GLES1Context& gc, uint32_t uCount);
void DrawPlacedElements(GLES1Context& gc, const DrawCall& sCall);

// Client indices: copied along with the range of vertices, or resolved on the CPU when they pick few from a wide one.
void DrawVertexArray(GLES1Context& gc, const DrawCall& sCall);
void DrawElementsByCopy(GLES1Context& gc, const DrawCall& sCall);

// For any draw that is too large for the circular buffers.
void DrawBatchOnVBuffer(GLES1Context& gc, const DrawCall& sCall);

// The room that DrawVertexArray takes in INDEX_DATA.
uint64_t IndexBytesFor(const DrawCall& sCall);

// The count trimmed to whole primitives.
constexpr uint32_t GetNumIndices(GLenum eMode, uint32_t uCount)
{
    switch (eMode) {
    case GL_POINTS: return uCount;
    case GL_LINES: return uCount - uCount % 2;
    case GL_TRIANGLES: return uCount - uCount % 3;
    case GL_LINE_LOOP:
    case GL_LINE_STRIP: return uCount < 2 ? 0 : uCount;
    default: return uCount < 3 ? 0 : uCount;
    }
}

// The vertex that comes at a position of a sub-draw whose indices, if any, are in host memory.
inline uint32_t VertexAt(DrawIndexType eType, const SubDraw& sSubDraw, uint32_t uPosition)
{
    const auto* pIndices = static_cast<const uint8_t*>(sSubDraw.pvIndices);
    switch (eType) {
    case DrawIndexType::UnsignedByte: return pIndices[uPosition];
    case DrawIndexType::UnsignedShort: return LoadUnaligned<uint16_t>(pIndices + uPosition * sizeof(uint16_t));
    default: return sSubDraw.uFirst + uPosition;
    }
}
