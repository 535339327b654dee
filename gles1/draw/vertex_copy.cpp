/*
 * Gives each vertex stream its device address for the coming draw. GetVertexIndexBufferSpace
 * reserves room, and kicks pending geometry once if there is too little. CopyVertexRange or
 * PlaceGatheredStreams then sets the addresses and commits the vertex bytes. Reserved space
 * belongs to nobody until that commit, so it has to be filled before anything else is reserved.
 */
#include "gles1/draw/vertex_copy.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/buffer_object.h"
#include "gles1/draw/buffer_writes.h"
#include "gles1/draw/start_of_frame.h"

namespace {

// The buffers count in dwords, so sizes are rounded up: 13 bytes ask for 4 dwords.
std::byte* Reserve(GLES1Context& gc, CBufKind eKind, uint32_t uBytes)
{
    return reinterpret_cast<std::byte*>(CBUF_GetBufferSpace(gc.apsBuffers, DivCeil(uBytes, kDwordBytes), eKind));
}

// A size of 0 reserves nothing and leaves its pointer null, which is no failure. If the indices
// find no room, the vertex space is just dropped, as it was not committed.
std::optional<DrawSpace> TryReserve(GLES1Context& gc, uint32_t uVertexBytes, uint32_t uIndexBytes)
{
    DrawSpace sSpace;
    if (uVertexBytes != 0 && !(sSpace.pVertices = Reserve(gc, CBufKind::VERTEX_DATA, uVertexBytes)))
        return std::nullopt;
    if (uIndexBytes != 0 && !(sSpace.pIndices = Reserve(gc, CBufKind::INDEX_DATA, uIndexBytes)))
        return std::nullopt;
    return sSpace;
}

bool HoldsUnkickedData(const GLES1Context& gc, CBufKind eKind)
{
    return gc.apsBuffers[eKind]->uCheckedOffset != gc.apsBuffers[eKind]->uKickedOffset;
}

bool KickToMakeRoom(GLES1Context& gc)
{
    // With nothing waiting in either buffer a kick would free no room, and a second try would fail
    // like the first.
    if (!HoldsUnkickedData(gc, CBufKind::VERTEX_DATA) && !HoldsUnkickedData(gc, CBufKind::INDEX_DATA))
        return false;
    gc.psRenderSurface->uGeometryPending = kWorkPending;
    CheckVertexIndexSpace(gc);
    return ScheduleTACurrentSurface(gc, kGeometryOnly) == ScheduleResult::Ok;
}

void SetStreamAddress(GLES1Context& gc, VertexStream& sStream, DeviceAddress uAddress)
{
    // An unchanged address raises no bit, so streams that stay put need no new fetch data.
    if (std::exchange(sStream.uDevAddr, uAddress) != uAddress)
        gc.uDirtyFlags |= GLES_DIRTYFLAG_ATTRIB_POINTER;
}

DeviceAddress VertexDataAddress(const GLES1Context& gc, const std::byte* pInside)
{
    return CBUF_GetBufferDeviceAddress(gc.apsBuffers, pInside, CBufKind::VERTEX_DATA);
}

void PlaceCurrentValue(GLES1Context& gc, VertexStream& sStream, std::byte*& pDest)
{
    // Kept for AreStreamsInPlace, which compares it with the current value of a later draw.
    sStream.afPlacedValue = gc.sArrays.aafCurrent[sStream.uAttribute];
    StoreUnaligned(pDest, sStream.afPlacedValue);
    SetStreamAddress(gc, sStream, VertexDataAddress(gc, pDest));
    pDest += sizeof(Vector4);
}

// A stream that starts behind the end of its buffer is read from the start, which is at least mapped.
DeviceAddress BufferStreamAddress(const VertexStream& sStream, uint32_t uFirst)
{
    const BufferStorage& sStorage = sStream.psBuffer->sStorage;
    // Offset 16, stride 12 and first vertex 10 give 136, which in a buffer of 100 bytes falls back
    // to 0.
    const uint64_t uOffset = sStream.uSource + uint64_t{uFirst} * sStream.uSourceStride;
    return sStorage.uDevAddr + (uOffset < sStorage.uSize ? uOffset : 0);
}

void CopyClientArray(const GLES1Context& gc, const VertexStream& sStream, std::byte* pDest, uint32_t uFirst,
                     uint32_t uCount)
{
    const size_t uStride = sStream.uSourceStride;
    const std::byte* pSource = reinterpret_cast<const std::byte*>(sStream.uSource) + uFirst * uStride;
    // A packed source goes over in one copy. Otherwise elements are picked out of their stride: 12
    // bytes at a stride of 32 come from 0, 32 and 64, and land at 0, 12 and 24.
    if (uStride == sStream.uElementBytes)
        return TracedCopy(gc, MemoryKind::ClientVertices, pDest, pSource, uCount * uStride);

    WithElementSize(sStream.uElementBytes, [=]<size_t Size>() {
        for (size_t i = 0; i < uCount; i++)
            std::memcpy(pDest + i * Size, pSource + i * uStride, Size);
    });
}

void CommitVertices(GLES1Context& gc, uint32_t uCount)
{
    const uint64_t uBytes = gc.sDraw.sStreams.BytesFor(uCount);
    CBUF_UpdateBufferPos(gc.apsBuffers, Low32(DivCeil(uBytes, kDwordBytes)), CBufKind::VERTEX_DATA);
}

} // namespace

std::optional<DrawSpace> GetVertexIndexBufferSpace(GLES1Context& gc, uint32_t uVertexBytes, uint32_t uIndexBytes)
{
    if (!ResumeFrame(gc)) [[unlikely]] {
        NJ_ERROR("GetVertexIndexBufferSpace: Can't prepare to draw");
        return std::nullopt;
    }
    std::optional<DrawSpace> sSpace = TryReserve(gc, uVertexBytes, uIndexBytes);
    // There is one retry at most, so a draw that is too big for the buffers fails instead of
    // kicking again and again.
    if (!sSpace && KickToMakeRoom(gc))
        sSpace = TryReserve(gc, uVertexBytes, uIndexBytes);
    if (!sSpace)
        SetError(gc, GL_OUT_OF_MEMORY);
    return sSpace;
}

// In both copies the current values come first, and then one packed run for each client array.
void CopyVertexRange(GLES1Context& gc, std::byte* pDest, uint32_t uFirst, uint32_t uCount, VertexNumbering eNumbering)
{
    VertexStreams& sStreams = gc.sDraw.sStreams;
    // With uFirst 100, FromFirst gives the number 0 to vertex 100. AsInArrays leaves it to vertex
    // 0, so that index 100 still finds vertex 100.
    const uint32_t uVertexZero = eNumbering == VertexNumbering::FromFirst ? uFirst : 0;
    std::byte* pArrays = pDest + sStreams.uConstantVertexBytes;

    for (VertexStream& sStream : sStreams.Active()) {
        switch (sStream.eKind) {
        case StreamKind::CurrentValue: PlaceCurrentValue(gc, sStream, pDest); break;
        case StreamKind::BufferObject: SetStreamAddress(gc, sStream, BufferStreamAddress(sStream, uVertexZero)); break;
        case StreamKind::ClientArray:
            // For AsInArrays with uFirst 100 and elements of 12 bytes, the stream's address lies
            // 1200 bytes before the copy, and index 100 lands on its first byte.
            CopyClientArray(gc, sStream, pArrays, uFirst, uCount);
            // This can lie before the buffer; the indices bring it back.
            SetStreamAddress(gc, sStream,
                             VertexDataAddress(gc, pArrays) - uint64_t{uFirst - uVertexZero} * sStream.uElementBytes);
            pArrays += size_t{uCount} * sStream.uElementBytes;
            break;
        }
    }
    CommitVertices(gc, uCount);
    // Client memory can change without a GL call, so places are good for another draw only when no
    // array was copied.
    sStreams.uPlacedVertexZero = sStreams.uPerVertexBytes == 0 ? std::optional(uVertexZero) : std::nullopt;
}

void PlaceGatheredStreams(GLES1Context& gc, std::byte* pDest, uint32_t uCount)
{
    // Each array gets a run of uCount elements in stream order, and CopyIndexedVertices relies on
    // the same order when it fills them. For 100 vertices of 12 and 8 bytes, the runs start 0 and
    // 1200 bytes behind the current values.
    std::byte* pArrays = pDest + gc.sDraw.sStreams.uConstantVertexBytes;
    for (VertexStream& sStream : gc.sDraw.sStreams.Active()) {
        if (sStream.eKind == StreamKind::CurrentValue) {
            PlaceCurrentValue(gc, sStream, pDest);
        } else {
            SetStreamAddress(gc, sStream, VertexDataAddress(gc, pArrays));
            pArrays += size_t{uCount} * sStream.uElementBytes;
        }
    }
    CommitVertices(gc, uCount);
}
