// Cuts a draw into batches that fit into VERTEX_DATA, with seams that leave its primitives as they were.
#include "gles1/draw/draw_procs.h"
#include "gles1/draw/vertex_copy.h"

#include <algorithm>

namespace {

struct Seam {
    uint32_t uMultiple; // of a batch's size
    uint32_t uOverlap;  // vertices that the next batch repeats
};

// By GL mode. A triangle strip is cut after an even number of triangles, which keeps the winding.
constexpr Seam kSeams[] = {{1, 0}, {2, 0}, {1, 1}, {1, 1}, {3, 0}, {2, 2}, {1, 2}};

uint32_t MaxBatchSize(const GLES1Context& gc, const Seam& sSeam)
{
    const VertexStreams& sStreams = gc.sDraw.sStreams;
    const uint32_t uLimit = DrawSizeLimit(gc, CBufKind::VERTEX_DATA);
    if (uLimit < sStreams.uConstantVertexBytes)
        return 0;
    return AlignDown((uLimit - sStreams.uConstantVertexBytes) / sStreams.uPerVertexBytes, sSeam.uMultiple);
}

bool DrawContiguousVertices(GLES1Context& gc, hw::Topology eTopology, uint32_t uFirst, uint32_t uCount)
{
    const std::optional<DrawSpace> sSpace = GetVertexIndexBufferSpace(gc, Low32(gc.sDraw.sStreams.BytesFor(uCount)), 0);
    if (!sSpace)
        return false;
    CopyVertexRange(gc, sSpace->pVertices, uFirst, uCount, VertexNumbering::FromFirst);
    const bool bDrawn = WriteDCEDrawPrimitive(gc, eTopology, hw::DrawArguments{.uVertexCount = uCount});
    CheckVertexIndexSpace(gc);
    return bDrawn;
}

// A loop would close each batch, so its batches are strips.
bool DrawBatch(GLES1Context& gc, const DrawCall& sCall, const SubDraw& sSubDraw, uint32_t uStart, uint32_t uCount)
{
    const bool bFan = sCall.eMode == GL_TRIANGLE_FAN;
    const hw::Topology eTopology =
        sCall.eMode == GL_LINE_LOOP ? hw::Topology::LineStrip : TopologyOf(gc.sDraw.uPrimitiveType);
    if (sCall.eIndexType == DrawIndexType::None && !bFan)
        return DrawContiguousVertices(gc, eTopology, sSubDraw.uFirst + uStart, uCount);

    return DrawGatheredVertices(gc, eTopology, uCount, [&](uint32_t i) {
        const bool bCentre = bFan && i == 0;
        return VertexAt(sCall.eIndexType, sSubDraw, bCentre ? 0 : uStart + i);
    });
}

bool DrawClosingSegment(GLES1Context& gc, const DrawCall& sCall, const SubDraw& sSubDraw)
{
    const uint32_t auEnds[] = {VertexAt(sCall.eIndexType, sSubDraw, sSubDraw.uCount - 1),
                               VertexAt(sCall.eIndexType, sSubDraw, 0)};
    return DrawGatheredVertices(gc, hw::Topology::LineStrip, std::size(auEnds), [&](uint32_t i) { return auEnds[i]; });
}

bool DrawInBatches(GLES1Context& gc, const DrawCall& sCall, const SubDraw& sSubDraw, uint32_t uBatchSize)
{
    const uint32_t uOverlap = kSeams[sCall.eMode].uOverlap;
    for (uint32_t uStart = 0; uStart + uOverlap < sSubDraw.uCount; uStart += uBatchSize - uOverlap) {
        const uint32_t uCount = std::min(uBatchSize, sSubDraw.uCount - uStart);
        if (GetNumIndices(sCall.eMode, uCount) != 0 && !DrawBatch(gc, sCall, sSubDraw, uStart, uCount))
            return false;
    }
    return sCall.eMode != GL_LINE_LOOP || DrawClosingSegment(gc, sCall, sSubDraw);
}

void DrawAllInBatches(GLES1Context& gc, const DrawCall& sCall)
{
    const Seam& sSeam = kSeams[sCall.eMode];
    const uint32_t uBatchSize = MaxBatchSize(gc, sSeam);
    if (uBatchSize <= sSeam.uOverlap)
        return SetError(gc, GL_OUT_OF_MEMORY);
    for (const SubDraw& sSubDraw : sCall.asSubDraws) {
        if (!DrawInBatches(gc, sCall, sSubDraw, uBatchSize))
            return;
    }
}

} // namespace

void DrawBatchOnVBuffer(GLES1Context& gc, const DrawCall& sCall)
{
    // Batches renumber the vertices, so those of buffer objects are copied too.
    const bool bDetached = gc.sDraw.sStreams.uFlags.Any(VertexStreamFlag::BufferObject);
    if (DetachBufferObjectStreams(gc.sDraw.sStreams))
        DrawAllInBatches(gc, sCall);
    if (bDetached)
        gc.uDirtyFlags |= GLES_DIRTYFLAG_ATTRIB_POINTER;
}
