/*
 * Brings shader constants into the frame and writes the PDS programs that transfer them to the
 * shared registers. Each variant's transfer list and program are built on first use and kept in
 * its psConstantProgram. Every later load copies the constant words into circular buffer space,
 * patches the new device addresses into that kept list, and only then generates the data segment,
 * which is made from those addresses. The vertex and fragment paths share these steps, but the
 * fragment path first places the texture state and puts its addresses among the shader's
 * constants.
 */
#include "gles1/draw/constant_loading.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/winsys/render_surface.h"
#include "gles1/draw/buffer_writes.h"
#include "gles1/draw/dce_commands.h"

namespace {

// Only the first table is consulted. A program without tables gives an empty span, for which
// AddRange adds no transfer and WriteFragmentConstants patches no address.
std::span<const CorvexConstantPlacement> TextureAddressWords(const CorvexHwProgram& sHw)
{
    if (sHw.Tables().empty())
        return {};
    return sHw.Tables()[0][CorvexConstantBuffer::TextureState].InRegisters();
}

// The words of each buffer lie together, in the registers and in the shader's constants alike.
void AddRange(PDSSAInput& sInput, const CorvexHwProgram& sHw, std::span<const CorvexConstantPlacement> asWords)
{
    // The front word stands for the whole range, as the words are contiguous. With a register base
    // of 16, eight words from uHwWord 4 go to registers 20 to 27. The source address stays 0 until
    // CopyTextureStateWords fills it in.
    if (!asWords.empty())
        sInput.AddBufferDMA({Low32(asWords.size()), sHw.uSharedRegisterBase + asWords.front().uHwWord, 0});
}

void AddConstantRanges(PDSSAInput& sInput, const CorvexHwProgram& sHw)
{
    for (const CorvexConstantTable& sTable : sHw.Tables()) {
        for (uint32_t i = 0; i < kCorvexConstantBufferCount; i++) {
            const CorvexConstantBuffer eBuffer{i};
            // The first table's texture state already has its transfer from BuildConstantProgram,
            // so adding it here would load it twice.
            if (eBuffer != CorvexConstantBuffer::TextureState && eBuffer != CorvexConstantBuffer::SamplerData &&
                eBuffer != CorvexConstantBuffer::ImageData)
                AddRange(sInput, sHw, sTable[eBuffer].InRegisters());
        }
    }
}

// Only the source addresses differ from draw to draw, so a variant's program is compiled once. A variant with nothing
// to load keeps an input without a program.
DrawResult BuildConstantProgram(GLES1Context& gc, USCShaderVariant& sVariant, const UCHMemBlock* psSecondaryCode,
                                uint32_t uSecondaryTemps)
{
    std::unique_ptr<PDSSAInput> psInput = TryNew<PDSSAInput>();
    if (!psInput)
        return DrawResult::OutOfMemory;
    AddRange(*psInput, *sVariant.psHw, TextureAddressWords(*sVariant.psHw));
    AddConstantRanges(*psInput, *sVariant.psHw);
    if (psSecondaryCode) {
        psInput->bStartUSC = true;
        psInput->uUSCCodeAddress = psSecondaryCode->uDevAddr;
        psInput->uUSCTemps = uSecondaryTemps;
    }
    // With neither a transfer nor secondary code the generator is skipped. Both loaders test
    // psOutput to recognise this case.
    if ((psInput->uBufferDMACount != 0 || psInput->bStartUSC) && !PDSGENShaderSACode(gc.sProgram.sPSCContext, *psInput))
        return DrawResult::NoPDSProgram;
    // The variant gets the input only after generation has succeeded, so a failure leaves
    // psConstantProgram null and the next load builds it again.
    sVariant.psConstantProgram = std::move(psInput);
    return DrawResult::Ok;
}

// Copies each range into the frame, and points its transfer at the copy.
DrawResult CopyTextureStateWords(GLES1Context& gc, USCShaderVariant& sVariant, std::span<const uint32_t> auConstants)
{
    constexpr CBufKind kKind = CBufKind::CONSTANT_FRAG;
    // Asks for room for all constants, the upper bound, as the ranges in use are only added up
    // during the copy.
    uint32_t* const puSpace = CBUF_GetBufferSpace(gc.apsBuffers, Low32(auConstants.size()), kKind);
    if (!puSpace)
        return DrawResult::NoFragmentSpace;

    PDSSAInput& sInput = *sVariant.psConstantProgram;
    uint32_t uUsed = 0;
    for (PDSBufferDMA& sDMA : std::span(sInput.asBufferDMA).first(sInput.uBufferDMACount)) {
        // Undoes the addition in AddRange: register 20 with a base of 16 is constant 4.
        const uint32_t uFirst = sDMA.uDestDword - sVariant.psHw->uSharedRegisterBase;
        // The first test keeps the read inside the constants. The second keeps the write inside
        // the reserved space, which ranges that overlap could exceed together.
        if (!RangeFits(uFirst, sDMA.uDwords, auConstants.size()) || !RangeFits(uUsed, sDMA.uDwords, auConstants.size()))
            return DrawResult::Failed;
        TracedCopy(gc, MemoryKind::HeapBlock, puSpace + uUsed, &auConstants[uFirst], sDMA.uDwords * kDwordBytes);
        // The list belongs to the variant, so this replaces the address of the previous load, and
        // WriteConstantProgram must run afterwards to pick it up.
        sDMA.uSourceAddress = CBUF_GetBufferDeviceAddress(gc.apsBuffers, puSpace + uUsed, kKind);
        uUsed += sDMA.uDwords;
    }
    // Only the words really copied are taken from the buffer; the rest of the reservation stays
    // available.
    CBUF_UpdateBufferPos(gc.apsBuffers, uUsed, kKind);
    return DrawResult::Ok;
}

// The caller must have made sure that psOutput is set. An empty result means that the buffer had
// no room for the data or for the code.
std::optional<VertexPDSProgram> WriteConstantProgram(GLES1Context& gc, const PDSSAInput& sInput, CBufKind eKind)
{
    const PSCOutput& sProgram = *sInput.psOutput;
    uint32_t* puData = CBUF_GetBufferSpace(gc.apsBuffers, sProgram.uDataSegmentDwords, eKind);
    if (!puData)
        return std::nullopt;
    PDSGENShaderSADataSegment(sInput, puData);
    // The position has to move past the data before the code is appended to the same buffer, or
    // the code would land on top of it.
    CBUF_UpdateBufferPos(gc.apsBuffers, sProgram.uDataSegmentDwords, eKind);

    const std::optional<DeviceAddress> uCode = AppendToBuffer(gc, eKind, sProgram.Code());
    if (!uCode)
        return std::nullopt;
    return VertexPDSProgram{*uCode, CBUF_GetBufferDeviceAddress(gc.apsBuffers, puData, eKind),
                            sProgram.uDataSegmentDwords, sProgram.uTempsUsed};
}

DrawResult WriteFragmentConstants(GLES1Context& gc, RenderSurface& sSurface, USCFragmentVariant& sVariant)
{
    std::vector<uint32_t>& auConstants = gc.sProgram.psCurrentFragmentShader->auConstants;

    TextureAddressList auAddresses{};
    if (!PlaceTextureStateWords(gc, sVariant.uTextureLoadCount, auAddresses))
        return DrawResult::NoFragmentSpace;
    // uHwWord indexes the constants just as it offsets the registers in AddRange, so the patched
    // words are carried along by the ordinary copy below. The addresses change with each load, so
    // they are written before that copy.
    for (const CorvexConstantPlacement& sWord : TextureAddressWords(*sVariant.psHw))
        auConstants[sWord.uHwWord] = auAddresses[sWord.SourceIndex()];
    if (const DrawResult eResult = CopyTextureStateWords(gc, sVariant, auConstants); eResult != DrawResult::Ok)
        return eResult;

    const auto sProgram = WriteConstantProgram(gc, *sVariant.psConstantProgram, CBufKind::PDS_FRAG);
    if (!sProgram)
        return DrawResult::NoFragmentSpace;
    // The surface's words change only once all the space has been found, so a failed load leaves
    // them naming the earlier program.
    sSurface.uPixelSecondaryData = sProgram->uDataAddress;
    hw::PixelPrograms::ConstantCodeIn16Bytes.Set(sSurface.uPDSPixelWord0,
                                                 DivCeil(sProgram->uCodeAddress, hw::kPDSUnitBytes));
    SetPixelConstantSizes(sSurface.uPDSPixelWord1, sVariant.psHw->uSharedRegisterCount, sProgram->uDataDwords,
                          sProgram->uTemps);
    return DrawResult::Ok;
}

} // namespace

DrawResult LoadVertexConstants(GLES1Context& gc)
{
    const FFShader& sShader = *gc.sProgram.psCurrentVertexShader;
    USCVertexVariant& sVariant = *gc.sProgram.psCurrentVertexVariant;
    DrawResult eResult = DrawResult::Ok;
    if (!sVariant.psConstantProgram) {
        eResult = BuildConstantProgram(gc, sVariant, sShader.psSecondaryCodeBlock.get(),
                                       sShader.psVertexProgram->sCompiled.psHw->uSecondaryTempCount);
    }
    // The result is tested first because a failed build leaves psConstantProgram null. A variant
    // with nothing to load succeeds here without touching sVertexSecondary.
    if (eResult != DrawResult::Ok || !sVariant.psConstantProgram->psOutput)
        return eResult;
    if (eResult = CopyTextureStateWords(gc, sVariant, sShader.auConstants); eResult != DrawResult::Ok)
        return eResult;

    const auto sProgram = WriteConstantProgram(gc, *sVariant.psConstantProgram, CBufKind::PDS_VERT);
    if (!sProgram)
        return DrawResult::NoGeometrySpace;
    gc.sDraw.sVertexSecondary = *sProgram;
    return DrawResult::Ok;
}

DrawResult LoadTextureState(GLES1Context& gc)
{
    RenderSurface& sSurface = *gc.psRenderSurface;
    USCFragmentVariant& sVariant = *gc.sProgram.psCurrentFragmentVariant;
    DrawResult eResult = DrawResult::Ok;
    if (!sVariant.psConstantProgram)
        eResult = BuildConstantProgram(gc, sVariant, sVariant.psSecondaryCodeBlock, sVariant.psHw->uSecondaryTempCount);
    if (eResult != DrawResult::Ok)
        return eResult;

    // Both ways out below change the surface's pixel words, so they are marked for emission in
    // either case.
    gc.uEmitDirtyFlags |= GLES_EMITFLAG_PIXEL_CONSTANTS;
    if (sVariant.psHw->uSharedRegisterCount != 0 && sVariant.psConstantProgram->psOutput)
        return WriteFragmentConstants(gc, sSurface, sVariant);
    // The pixel words live in the surface and outlast a draw, so the data size of an earlier
    // constant program has to be cleared.
    hw::PixelSizes::ConstantDataIn16Bytes.Set(sSurface.uPDSPixelWord1, 0);
    return DrawResult::Ok;
}
