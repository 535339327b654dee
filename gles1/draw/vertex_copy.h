// Reserves a draw's room in VERTEX_DATA and INDEX_DATA, and copies its client-side vertices there. The caller holds the
// current surface's mutex.
#pragma once

#include "common/services/arithmetic.h"
#include "gles1/context/context.h"
#include "gles1/draw/emit.h"
#include "gles1/draw/schedule.h"

#include <cstring>
#include <optional>

// Good until the next reservation. It becomes part of the buffers when the copy commits it.
struct DrawSpace {
    std::byte* pVertices = nullptr;
    std::byte* pIndices = nullptr;
};

// Kicks the geometry so far when that makes room. Empty, with GL_OUT_OF_MEMORY raised, when there is none.
std::optional<DrawSpace> GetVertexIndexBufferSpace(GLES1Context& gc, uint32_t uVertexBytes, uint32_t uIndexBytes);

// Which vertex the GPU finds under the number 0.
enum class VertexNumbering {
    FromFirst,
    AsInArrays, // for indices that refer to the whole arrays
};

void CopyVertexRange(GLES1Context& gc, std::byte* pDest, uint32_t uFirst, uint32_t uCount, VertexNumbering eNumbering);

// Whether the streams are where the last draw left them, and still right for a draw that numbers from that vertex.
inline bool AreStreamsInPlace(const GLES1Context& gc, uint32_t uVertexZero)
{
    const VertexStreams& sStreams = gc.sDraw.sStreams;
    if (sStreams.uPlacedVertexZero != uVertexZero)
        return false;
    if (sStreams.uFlags.None(VertexStreamFlag::CurrentValue))
        return true;
    for (const VertexStream& sStream : sStreams.Active()) {
        if (sStream.eKind == StreamKind::CurrentValue &&
            std::memcmp(&sStream.afPlacedValue, &gc.sArrays.aafCurrent[sStream.uAttribute], sizeof(Vector4)) != 0)
            return false;
    }
    return true;
}

// Gives the streams their places for uCount vertices, copies the current values and commits the space.
void PlaceGatheredStreams(GLES1Context& gc, std::byte* pDest, uint32_t uCount);

// Calls kernel.template operator()<Size>() with an attribute's size as a constant, so that its copies are plain moves.
template <typename Kernel>
void WithElementSize(uint32_t uBytes, Kernel kernel)
{
    [&]<size_t... Sizes>(std::index_sequence<Sizes...>)
    {
        (void)((uBytes == Sizes && (kernel.template operator()<Sizes>(), true)) || ...);
    }
    (std::index_sequence<12, 8, 4, 16, 6, 3, 2, 1>());
}

// Vertex i of the copy is vertex indexAt(i) of the arrays. No stream reads a buffer object.
template <typename IndexAt>
void CopyIndexedVertices(GLES1Context& gc, std::byte* pDest, uint32_t uCount, IndexAt indexAt)
{
    PlaceGatheredStreams(gc, pDest, uCount);
    pDest += gc.sDraw.sStreams.uConstantVertexBytes;
    for (const VertexStream& sStream : gc.sDraw.sStreams.Active()) {
        if (sStream.eKind != StreamKind::ClientArray)
            continue;
        const auto* pSource = reinterpret_cast<const std::byte*>(sStream.uSource);
        const size_t uStride = sStream.uSourceStride;
        WithElementSize(sStream.uElementBytes, [&]<size_t Size>() {
            for (uint32_t i = 0; i < uCount; i++, pDest += Size)
                std::memcpy(pDest, pSource + indexAt(i) * uStride, Size);
        });
    }
}

// Copies the vertices one by one, and draws them without indices.
template <typename IndexAt>
bool DrawGatheredVertices(GLES1Context& gc, hw::Topology eTopology, uint32_t uCount, IndexAt indexAt)
{
    const std::optional<DrawSpace> sSpace = GetVertexIndexBufferSpace(gc, Low32(gc.sDraw.sStreams.BytesFor(uCount)), 0);
    if (!sSpace)
        return false;
    CopyIndexedVertices(gc, sSpace->pVertices, uCount, indexAt);
    const bool bDrawn = WriteDCEDrawPrimitive(gc, eTopology, hw::DrawArguments{.uVertexCount = uCount});
    CheckVertexIndexSpace(gc);
    return bDrawn;
}

// The most that one draw may take in VERTEX_DATA or INDEX_DATA.
inline uint32_t DrawSizeLimit(const GLES1Context& gc, CBufKind eKind)
{
    return gc.apsBuffers[eKind]->uKickThreshold - uint32_t{sizeof(uint32_t)};
}
