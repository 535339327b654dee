/*
 * Finds or makes the PDS program for the current vertex variant and layout of streams, and writes
 * its data segment. WritePDSVertexShaderProgram passes the streams through a FetchLayout, which
 * fills in gc.sDraw.sVertexFetch and a key together, and looks for that key among the variant's
 * programs. On a miss CompileProgram generates and uploads the code and adds an entry. Either way
 * WriteDataSegment then writes this draw's addresses and points sVertexProgram at code and data.
 */
#include "gles1/draw/vertex_fetch.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "gles1/draw/buffer_writes.h"

#include <algorithm>

namespace {

// Fills in the program's description, and alongside it a key of all that the code depends on.
class FetchLayout {
public:
    FetchLayout(PDSVertexInput& sInput, const FFShader& sShader) : m_sInput(sInput), m_sShader(sShader)
    {
        // The description lives in the draw state and is filled again each time, so the last
        // draw's elements are dropped here.
        m_sInput.uElementCount = 0;
    }

    void Add(const VertexStream& sStream)
    {
        // A stream that the shader does not read adds nothing to the key, so layouts that differ
        // only in such streams share a program.
        const FFShaderInput& sRegisters = m_sShader.asInputRegs[sStream.uAttribute];
        if (sRegisters.uComponentCount == 0)
            return;

        // Copies are packed, whatever the stride of their source.
        const bool bConstant = sStream.eKind == StreamKind::CurrentValue;
        const uint32_t uStride =
            sStream.eKind == StreamKind::BufferObject ? sStream.uSourceStride : sStream.uElementBytes;
        const uint32_t i = m_sInput.uElementCount++;
        m_sInput.asStream[i] = {.bNoStride = bConstant, .uBaseAddress = sStream.uDevAddr, .uStride = uStride};
        m_sInput.asElement[i] = {.uStream = i,
                                 .uSize = sStream.uElementBytes,
                                 .uDestDword = static_cast<uint16_t>(sRegisters.uFirstComponent),
                                 .uComponentSize = static_cast<uint16_t>(ComponentBytes(sStream.uTypeWord))};
        // The base address stays out of the key because it belongs to the data segment. A buffer
        // that moves therefore still finds its code.
        m_auKey[2 * i] = uStride;
        m_auKey[2 * i + 1] = kKeyType(sStream.uTypeWord) | kKeyAttribute(sStream.uAttribute) | kKeyConstant(bConstant);
    }

    // Covers just the words that Add has written, for example 6 for three elements; the rest of
    // the array is uninitialised. The span points into this object and must not outlive it.
    std::span<const uint32_t> Key() const { return {m_auKey, 2 * m_sInput.uElementCount}; }

private:
    static constexpr BitField<uint32_t, 0, 8> kKeyType{};
    static constexpr BitField<uint32_t, 8, 8> kKeyAttribute{};
    static constexpr BitField<uint32_t, 16> kKeyConstant{};

    PDSVertexInput& m_sInput;
    const FFShader& m_sShader;
    uint32_t m_auKey[2 * kNumAttribs];
};

void AddRectangleStreams(const GLES1Context& gc, FetchLayout& sLayout)
{
    // The kinds are chosen for their layout: CurrentValue gives all corners one colour, and
    // ClientArray gives packed elements, one Vector4 apart.
    const auto add = [&](StreamKind eKind, uint32_t uAttribute, size_t uOffset) {
        sLayout.Add({.eKind = eKind,
                     .uAttribute = uAttribute,
                     .uTypeWord = AttribFormat::Floats(std::tuple_size_v<Vector4>),
                     .uElementBytes = sizeof(Vector4),
                     .uDevAddr = gc.sDraw.uDrawTextureVertices + uOffset});
    };
    add(StreamKind::CurrentValue, kAttribColour, offsetof(DrawTextureVertices, afColour));
    add(StreamKind::ClientArray, kAttribPosition, offsetof(DrawTextureVertices, aafPositions));

    // Coordinates are packed by slot, while attributes go by unit. With units 0 and 2 enabled,
    // unit 2 reads the second run but still feeds kAttribTexCoord0 + 2.
    size_t uOffset = offsetof(DrawTextureVertices, aaafCoordinates);
    for (const uint32_t uUnit : gc.sDraw.sUnits.Units()) {
        add(StreamKind::ClientArray, kAttribTexCoord0 + uUnit, uOffset);
        uOffset += sizeof(DrawTextureVertices::Corners);
    }
}

// Runs only for a layout that is new to the variant. The entry joins the list last, so a failure
// before that leaves no half-made program to be found.
[[gnu::noinline]] DrawResult CompileProgram(GLES1Context& gc, USCVertexVariant& sVariant,
                                            std::span<const uint32_t> auKey)
{
    PDSVertexInput& sInput = gc.sDraw.sVertexFetch;
    if (!PDSGENVertexShader(gc.sProgram.sPSCContext, sInput))
        return DrawResult::NoPDSProgram;

    VertexPDSProgramCacheEntry sEntry;
    // The entry keeps the output because WriteDataSegment needs it for later draws too, when
    // sInput describes other addresses.
    sEntry.psOutput = std::move(sInput.psOutput);
    sEntry.psCodeBlock = UploadCode(gc, *gc.psSharedState->psPDSVertexCodeHeap, sEntry.psOutput->Code());
    if (!sEntry.psCodeBlock)
        return DrawResult::NoPDSProgram;

    const bool bKept = TryAllocating([&] {
        // Copied, as the span points into the caller's FetchLayout.
        sEntry.auKey.assign(auKey.begin(), auKey.end());
        sVariant.asPDSPrograms.push_back(std::move(sEntry));
    });
    return bKept ? DrawResult::Ok : DrawResult::OutOfMemory;
}

DrawResult WriteDataSegment(GLES1Context& gc, const VertexPDSProgramCacheEntry& sEntry)
{
    const PSCOutput& sProgram = *sEntry.psOutput;
    uint32_t* puData = CBUF_GetBufferSpace(gc.apsBuffers, sProgram.uDataSegmentDwords, CBufKind::PDS_VERT);
    if (!puData)
        return DrawResult::NoGeometrySpace;
    // sVertexFetch has just been filled in for this draw, so a program from the cache gets the new
    // addresses as well.
    PDSGENVertexShaderDataSegment(sProgram, gc.sDraw.sVertexFetch, puData);
    CBUF_UpdateBufferPos(gc.apsBuffers, sProgram.uDataSegmentDwords, CBufKind::PDS_VERT);

    gc.sDraw.sVertexProgram = {sEntry.psCodeBlock->uDevAddr,
                               CBUF_GetBufferDeviceAddress(gc.apsBuffers, puData, CBufKind::PDS_VERT),
                               sProgram.uDataSegmentDwords, sProgram.uTempsUsed};
    gc.uEmitDirtyFlags |= GLES_EMITFLAG_VERTEX_PDS_DATA;
    return DrawResult::Ok;
}

} // namespace

DrawResult WritePDSVertexShaderProgram(GLES1Context& gc)
{
    USCVertexVariant* psVariant = gc.sProgram.psCurrentVertexVariant;
    if (!psVariant) {
        NJ_ERROR("WritePDSVertexShaderProgram: No vertex shader!");
        return DrawResult::Failed;
    }

    DrawState& sDraw = gc.sDraw;
    FetchLayout sLayout(sDraw.sVertexFetch, *gc.sProgram.psCurrentVertexShader);
    if (sDraw.uPrimitiveType == PrimitiveType::DrawTexture) {
        AddRectangleStreams(gc, sLayout);
    } else {
        for (const VertexStream& sStream : sDraw.sStreams.Active())
            sLayout.Add(sStream);
    }
    // These depend on the variant alone. They need no place in the key, since each variant has its
    // own list of programs.
    sDraw.sVertexFetch.uUSCTemps = psVariant->uTempCount;
    sDraw.sVertexFetch.uUSCCodeAddress = Low32(psVariant->uCodeAddress);

    uint32_t& uMaxConstants = sDraw.sKickCommand.uMaxVertexConstants;
    // Only ever raised here, so that it covers each variant seen: 8, 20 and then 12 constants
    // leave 20.
    uMaxConstants = std::max(uMaxConstants, psVariant->psHw->uConstantCount);

    // The comparison includes the length, so a layout of two elements cannot match the start of
    // one with three.
    for (const VertexPDSProgramCacheEntry& sEntry : psVariant->asPDSPrograms) {
        if (std::ranges::equal(sEntry.auKey, sLayout.Key()))
            return WriteDataSegment(gc, sEntry);
    }
    const DrawResult eResult = CompileProgram(gc, *psVariant, sLayout.Key());
    // CompileProgram appends its entry, so after a success the new program is the last one.
    return eResult == DrawResult::Ok ? WriteDataSegment(gc, psVariant->asPDSPrograms.back()) : eResult;
}
