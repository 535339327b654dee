/*
 * Works out which attributes the fixed-function state reads, and where each comes from.
 * SetupFFVertexInputWord turns lighting, texture units, matrix palette and points into a mask,
 * which must be up to date before SetupVertexAttribStreams makes one stream for each of its bits.
 * That step also adds up the sizes, flags and vertex limit for the draw as a whole.
 * DetachBufferObjectStreams can later turn buffer streams into client arrays, so that the CPU can
 * gather their vertices.
 */
#include "gles1/draw/vertex_stream.h"

#include "common/services/arithmetic.h"
#include "common/services/log.h"
#include "gles1/context/buffer_object.h"
#include "gles1/context/context.h"

#include <algorithm>
#include <bit>

// An attribute has one stream at most, so asStreams cannot overflow.
static_assert(VertexStreams::kMaxStreams == kNumAttribs);

namespace {

// By AttribType.
constexpr uint8_t ElementSizeTable[] = {1, 1, 2, 2, 4, 2, 4};

uint32_t ColourAndNormalInputs(const GLES1Context& gc)
{
    // Unlit vertices need just their colour. With lighting, the normal counts only if a light is
    // on, and the colour only with colour material; with neither, both are left out.
    if (gc.uTnLEnables.None(TnLEnable::Lighting))
        return AttribBit(kAttribColour);
    return (EnabledLightMask(gc.uTnLEnables) ? AttribBit(kAttribNormal) : 0) |
           (gc.uTnLEnables.Any(TnLEnable::ColourMaterial) ? AttribBit(kAttribColour) : 0);
}

uint32_t TextureUnitInputs(const GLES1Context& gc, uint32_t uUnit)
{
    // Generated coordinates are derived from the normal, so the unit's own array is not read, even
    // for a sprite with replaced coordinates.
    if (gc.uEnables.Any(NthEnable(Enable::TextureGen0, uUnit)))
        return AttribBit(kAttribNormal);
    const bool bReplaced = gc.sDraw.uPrimitiveType == PrimitiveType::Sprites && gc.asTexEnv[uUnit].bCoordReplace;
    return bReplaced ? 0 : AttribBit(kAttribTexCoord0 + uUnit);
}

// Only the layout is set here. The value is read when PlaceCurrentValue copies it, so a new value
// needs no new streams.
VertexStream CurrentValueStream(uint32_t uAttribute)
{
    return {.eKind = StreamKind::CurrentValue,
            .uAttribute = uAttribute,
            .uTypeWord = AttribFormat::Floats(std::tuple_size_v<Vector4>),
            .uElementBytes = sizeof(Vector4)};
}

VertexStream ArrayStream(const AttribSlot& sSlot, uint32_t uAttribute)
{
    // Three floats make 3 * 4 = 12 bytes. That is also the stride when the slot's stride is 0,
    // which in GL means tightly packed.
    const uint32_t uElementBytes = AttribFormat::Components.Get(sSlot.uFormat) * ComponentBytes(sSlot.uFormat);
    // The source is a pointer for a client array but an offset for a buffer. Storage address and
    // size are noted so that HaveBuffersMoved can tell later whether they changed.
    return {.eKind = sSlot.psBuffer ? StreamKind::BufferObject : StreamKind::ClientArray,
            .uAttribute = uAttribute,
            .uTypeWord = sSlot.uFormat,
            .uElementBytes = uElementBytes,
            .uSourceStride = sSlot.uStride ? sSlot.uStride : uElementBytes,
            .uSource = reinterpret_cast<uintptr_t>(sSlot.pvPointer),
            .psBuffer = sSlot.psBuffer,
            .uStorageAddress = StorageAddressOf(sSlot.psBuffer),
            .uBufferSize = BufferSizeOf(sSlot.psBuffer)};
}

// How many vertices from vertex 0 on lie whole within the stream's buffer. The stride is never 0.
uint64_t VerticesInBuffer(const VertexStream& sStream)
{
    // With offset 8, elements of 12 bytes, stride 32 and a buffer of 100, the first element ends
    // at 20 and (100 - 20) / 32 + 1 = 3 vertices fit: vertex 2 ends at 84, vertex 3 would end at
    // 116. A sum that overflows counts as no vertices.
    const std::optional<uint64_t> uFirstEnd = (CheckedSize(sStream.uSource) + sStream.uElementBytes).Value();
    if (!uFirstEnd || *uFirstEnd > sStream.uBufferSize)
        return 0;
    return (sStream.uBufferSize - *uFirstEnd) / sStream.uSourceStride + 1;
}

void AccountForClientArray(const GLES1Context& gc, VertexStreams& sStreams, const VertexStream& sStream)
{
    // Only the default vertex array object can point into client memory.
    if (gc.sArrays.psBound != &gc.sArrays.sDefault) {
        sStreams.uFlags |= VertexStreamFlag::Unusable;
    } else if (sStream.uSource < kLowestClientPointer) {
        NJ_ERROR("App bug: glVertexAttribPointer pointer is wrong");
        sStreams.uFlags |= VertexStreamFlag::Unusable;
    }
    sStreams.uFlags |= VertexStreamFlag::ClientArray;
    sStreams.uPerVertexBytes += sStream.uElementBytes;
}

void AccountForStream(const GLES1Context& gc, VertexStreams& sStreams, const VertexStream& sStream)
{
    switch (sStream.eKind) {
    case StreamKind::ClientArray: AccountForClientArray(gc, sStreams, sStream); break;
    case StreamKind::CurrentValue:
        sStreams.uFlags |= VertexStreamFlag::CurrentValue;
        // Stored once however many vertices are drawn, and so kept apart from the bytes per
        // vertex.
        sStreams.uConstantVertexBytes += sStream.uElementBytes;
        break;
    case StreamKind::BufferObject:
        sStreams.uFlags |= VertexStreamFlag::BufferObject;
        // The tightest buffer decides: room for 100 and for 40 vertices allows 40.
        sStreams.uVerticesInBuffers = std::min(sStreams.uVerticesInBuffers, VerticesInBuffer(sStream));
        if (!sStream.psBuffer->sStorage)
            sStreams.uFlags |= VertexStreamFlag::Unusable;
        if (sStream.psBuffer->bMapped)
            sStreams.uFlags |= VertexStreamFlag::MappedBuffer;
        break;
    }
}

} // namespace

uint32_t ComponentBytes(uint32_t uTypeWord)
{
    return ElementSizeTable[AttribFormat::Type.Get(uTypeWord)];
}

void SetupFFVertexInputWord(GLES1Context& gc)
{
    uint32_t uInputs = AttribBit(kAttribPosition) | ColourAndNormalInputs(gc);
    // The set of units must be settled by now, which is why ValidateState looks at the texture
    // units first.
    for (const uint32_t uUnit : gc.sDraw.sUnits.Units())
        uInputs |= TextureUnitInputs(gc, uUnit);
    if (gc.uTnLEnables.Any(TnLEnable::MatrixPalette))
        uInputs |= AttribBit(kAttribWeight) | AttribBit(kAttribMatrixIndex);
    // Unlike the other inputs, the point size is left out when its array is disabled, and gets no
    // stream for a current value.
    if (IsPoints(gc.sDraw.uPrimitiveType))
        uInputs |= gc.sDraw.uEnabledArrays & AttribBit(kAttribPointSize);
    gc.sDraw.sStreams.uFFVertexInputWord = uInputs;
}

void SetupVertexAttribStreams(GLES1Context& gc)
{
    VertexStreams& sStreams = gc.sDraw.sStreams;
    sStreams.uFlags = {};
    sStreams.uPerVertexBytes = 0;
    sStreams.uConstantVertexBytes = 0;
    sStreams.uCount = 0;
    // Stands for no limit, and remains if no stream reads a buffer.
    sStreams.uVerticesInBuffers = UINT64_MAX;
    // The new streams have no places yet, so AreStreamsInPlace has to refuse them until the next
    // copy.
    sStreams.uPlacedVertexZero.reset();

    // Takes the lowest bit each time and clears it, so streams stand in attribute order: 0b1011
    // gives attributes 0, 1 and 3.
    for (uint32_t uInputs = sStreams.uFFVertexInputWord; uInputs != 0; uInputs &= uInputs - 1) {
        const auto uAttribute = static_cast<uint32_t>(std::countr_zero(uInputs));
        VertexStream& sStream = sStreams.asStreams[sStreams.uCount++];
        sStream = gc.sDraw.uEnabledArrays & AttribBit(uAttribute)
                      ? ArrayStream(gc.sArrays.psBound->asSlots[uAttribute], uAttribute)
                      : CurrentValueStream(uAttribute);
        AccountForStream(gc, sStreams, sStream);
    }
}

bool DetachBufferObjectStreams(VertexStreams& sStreams)
{
    for (VertexStream& sStream : sStreams.Active()) {
        if (sStream.eKind != StreamKind::BufferObject)
            continue;
        const uint8_t* pvHostCopy = std::exchange(sStream.psBuffer, nullptr)->sStorage.pvCPUAddr;
        if (!pvHostCopy)
            return false;
        sStream.eKind = StreamKind::ClientArray;
        // The offset becomes a real pointer: 24 turns into the address of the host copy plus 24.
        sStream.uSource += reinterpret_cast<uintptr_t>(pvHostCopy);
        // These bytes now have to be copied for each vertex, so they count towards the space to
        // reserve.
        sStreams.uPerVertexBytes += sStream.uElementBytes;
    }
    sStreams.uFlags.Clear(VertexStreamFlag::BufferObject);
    sStreams.uVerticesInBuffers = UINT64_MAX;
    return true;
}
