#include "gles1/draw/draw_procs.h"

#include "common/services/arithmetic.h"
#include "gles1/context/buffer_object.h"
#include "gles1/draw/buffer_writes.h"
#include "gles1/draw/emit.h"
#include "gles1/draw/vertex_copy.h"

namespace {

uint64_t IndexBytes(const DrawCall& sCall, const SubDraw& sSubDraw)
{
    return uint64_t{sSubDraw.uCount} * ToUnderlying(sCall.eIndexType);
}

// Each sub-draw's indices start on a dword.
uint64_t PaddedIndexBytes(const DrawCall& sCall, const SubDraw& sSubDraw)
{
    return AlignUp(IndexBytes(sCall, sSubDraw), kDwordBytes);
}

std::optional<DrawSpace> PlaceVertexRange(GLES1Context& gc, const DrawCall& sCall, VertexNumbering eNumbering,
                                          uint64_t uIndexBytes = 0)
{
    const uint64_t uVertexBytes = gc.sDraw.sStreams.BytesFor(sCall.uVertexCount);
    const std::optional<DrawSpace> sSpace = GetVertexIndexBufferSpace(gc, Low32(uVertexBytes), Low32(uIndexBytes));
    if (sSpace)
        CopyVertexRange(gc, sSpace->pVertices, sCall.uFirstVertex, sCall.uVertexCount, eNumbering);
    return sSpace;
}

bool EmitVertices(GLES1Context& gc, uint32_t uFirst, uint32_t uCount)
{
    return WriteDCEDrawPrimitive(gc, TopologyOf(gc.sDraw.uPrimitiveType),
                                 hw::DrawArguments{.uVertexCount = uCount, .uFirstVertex = uFirst});
}

bool EmitIndices(GLES1Context& gc, const DrawCall& sCall, const SubDraw& sSubDraw, DeviceAddress uIndices)
{
    const bool bBytes = sCall.eIndexType == DrawIndexType::UnsignedByte;
    return WriteDCEDrawPrimitive(
        gc, TopologyOf(gc.sDraw.uPrimitiveType),
        hw::IndexedDrawArguments{.uIndexAddress = uIndices,
                                 .uIndexBytes = Low32(IndexBytes(sCall, sSubDraw)),
                                 .eIndexFormat = bBytes ? hw::IndexFormat::U8 : hw::IndexFormat::U16,
                                 .uIndexCount = sSubDraw.uCount});
}

DeviceAddress BufferIndices(const GLES1Context& gc, const SubDraw& sSubDraw)
{
    return gc.sDraw.psElementBuffer->sStorage.uDevAddr + reinterpret_cast<uintptr_t>(sSubDraw.pvIndices);
}

} // namespace

uint64_t IndexBytesFor(const DrawCall& sCall)
{
    uint64_t uBytes = 0;
    for (const SubDraw& sSubDraw : sCall.asSubDraws)
        uBytes += PaddedIndexBytes(sCall, sSubDraw);
    return uBytes;
}

void DrawArraysInRange(GLES1Context& gc, const DrawCall& sCall)
{
    if (!PlaceVertexRange(gc, sCall, VertexNumbering::FromFirst))
        return;
    for (const SubDraw& sSubDraw : sCall.asSubDraws) {
        if (!EmitVertices(gc, sSubDraw.uFirst - sCall.uFirstVertex, sSubDraw.uCount))
            return;
    }
}

void DrawElementsFromBufferObject(GLES1Context& gc, const DrawCall& sCall)
{
    if (!PlaceVertexRange(gc, sCall, VertexNumbering::AsInArrays))
        return;
    for (const SubDraw& sSubDraw : sCall.asSubDraws) {
        if (!EmitIndices(gc, sCall, sSubDraw, BufferIndices(gc, sSubDraw)))
            return;
    }
}

void DrawPlacedArrays(GLES1Context& gc, uint32_t uCount)
{
    EmitVertices(gc, 0, uCount);
}

void DrawPlacedElements(GLES1Context& gc, const DrawCall& sCall)
{
    EmitIndices(gc, sCall, sCall.asSubDraws[0], BufferIndices(gc, sCall.asSubDraws[0]));
}

void DrawVertexArray(GLES1Context& gc, const DrawCall& sCall)
{
    const std::optional<DrawSpace> sSpace =
        PlaceVertexRange(gc, sCall, VertexNumbering::AsInArrays, IndexBytesFor(sCall));
    if (!sSpace)
        return;

    // All indices are committed before the first emission, which may kick.
    std::byte* pIndices = sSpace->pIndices;
    for (const SubDraw& sSubDraw : sCall.asSubDraws) {
        TracedCopy(gc, MemoryKind::IndexBuffer, pIndices, sSubDraw.pvIndices, IndexBytes(sCall, sSubDraw));
        pIndices += PaddedIndexBytes(sCall, sSubDraw);
    }
    CBUF_UpdateBufferPos(gc.apsBuffers, Low32(IndexBytesFor(sCall) / kDwordBytes), CBufKind::INDEX_DATA);

    DeviceAddress uIndices = CBUF_GetBufferDeviceAddress(gc.apsBuffers, sSpace->pIndices, CBufKind::INDEX_DATA);
    for (const SubDraw& sSubDraw : sCall.asSubDraws) {
        if (!EmitIndices(gc, sCall, sSubDraw, uIndices))
            return;
        uIndices += PaddedIndexBytes(sCall, sSubDraw);
    }
}

void DrawElementsByCopy(GLES1Context& gc, const DrawCall& sCall)
{
    for (const SubDraw& sSubDraw : sCall.asSubDraws) {
        const auto vertexAt = [&](uint32_t i) { return VertexAt(sCall.eIndexType, sSubDraw, i); };
        if (!DrawGatheredVertices(gc, TopologyOf(gc.sDraw.uPrimitiveType), sSubDraw.uCount, vertexAt))
            return;
    }
}
