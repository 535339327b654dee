// How each input of the vertex program reaches the GPU: from a buffer object in place, or copied into VERTEX_DATA from
// a client array or from the current value of a disabled array.
#pragma once

#include "gles1/context/buffer_object.h"
#include "gles1/context/vector.h"
#include "platform/flags.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct GLES1Context;

// A pointer into the first page is taken for an offset that has lost its buffer.
inline constexpr uintptr_t kLowestClientPointer = 0x1000;

enum class StreamKind : uint8_t { BufferObject, ClientArray, CurrentValue };

struct VertexStream {
    StreamKind eKind = StreamKind::CurrentValue;
    uint32_t uAttribute = 0;
    uint32_t uTypeWord = 0; // as in the attribute's slot
    uint32_t uElementBytes = 0;
    uint32_t uSourceStride = 0;
    uintptr_t uSource = 0; // a host address, or an offset into psBuffer
    BufferObject* psBuffer = nullptr;
    uint64_t uStorageAddress = 0; // of psBuffer, when the stream was set up
    uint32_t uBufferSize = 0;     // the same
    uint64_t uDevAddr = 0;        // of vertex 0 of the draw, which need not exist; set for each draw
    Vector4 afPlacedValue{};      // the current value that lies there
};

enum class VertexStreamFlag : uint32_t {
    BufferObject = 0x1,
    ClientArray = 0x2,
    CurrentValue = 0x4,
    MappedBuffer = 0x8,
    Unusable = 0x10, // an array has nothing behind it, so draws are dropped
};
NJ_DECLARE_FLAGS(VertexStreamFlag);

struct VertexStreams {
    static constexpr uint32_t kMaxStreams = 10;

    uint32_t uFFVertexInputWord = 0; // a bit for each attribute that the vertex program reads
    Flags<VertexStreamFlag> uFlags;
    uint32_t uPerVertexBytes = 0;
    uint32_t uConstantVertexBytes = 0;
    uint32_t uCount = 0;
    std::array<VertexStream, kMaxStreams> asStreams;

    // The vertices [0, n) that every buffer-object stream holds whole. The streams are set up again whenever a buffer
    // changes its storage or its size, so a draw whose range lies within has nothing else to check.
    uint64_t uVerticesInBuffers = UINT64_MAX;

    // The vertex that the addresses were last set for, as long as another draw may reuse them: there is no client
    // array, and no kick has handed the current values' copies to the GPU.
    std::optional<uint32_t> uPlacedVertexZero;

    std::span<VertexStream> Active() { return {asStreams.data(), uCount}; }
    std::span<const VertexStream> Active() const { return {asStreams.data(), uCount}; }

    // The room that a draw takes in VERTEX_DATA.
    uint64_t BytesFor(uint64_t uVertexCount) const { return uConstantVertexBytes + uVertexCount * uPerVertexBytes; }
};

inline uint64_t StorageAddressOf(const BufferObject* psBuffer)
{
    return psBuffer ? psBuffer->sStorage.uDevAddr : 0;
}

inline uint32_t BufferSizeOf(const BufferObject* psBuffer)
{
    return psBuffer ? psBuffer->uSize : 0;
}

void SetupFFVertexInputWord(GLES1Context& gc);
void SetupVertexAttribStreams(GLES1Context& gc);

// Turns the buffer-object streams into client arrays over the buffers' host copies, until the next set-up. False
// when a buffer has no host copy.
bool DetachBufferObjectStreams(VertexStreams& sStreams);

uint32_t ComponentBytes(uint32_t uTypeWord);
