// The background object, which the hardware runs at the start of every tile to load its previous contents or to fill
// it with the clear colour.
#include "common/services/arithmetic.h"
#include "common/services/log.h"
#include "common/texlayout/texture_words.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "gles1/draw/buffer_writes.h"
#include "gles1/draw/dce_commands.h"
#include "gles1/ffgen/special_shader.h"
#include "gles1/texture/image_words.h"
#include "platform/corvex/render_target.h"

#include <algorithm>
#include <climits>

namespace {

using Buffer = CorvexConstantBuffer;

// The length of the one upload program that InitAccumCodeBlocks makes ahead of time.
// WriteConstantProgram takes that program only for a run of exactly this length that starts at
// shared register 0.
constexpr uint32_t kDummyProgramWords = 2;
// ConstantRange and WriteConstants both walk this list. They have to walk the same one, because
// each word is written at an offset into the run measured here, and a buffer left out of the
// measuring could place a word outside it.
constexpr std::array kConstantBuffers{Buffer::Ordinary,    Buffer::SamplerData, Buffer::ImageData,
                                      Buffer::SurfaceData, Buffer::Backend,     Buffer::Builtin};

// What the shader reads through its texture-state constant: one address leads to the image words,
// and the sampler words lie at a fixed distance behind them. The order of the members is therefore
// part of the contract with the special shaders.
struct TextureStateBlock {
    hw::ImageWords auImage;
    hw::SamplerWords auSampler;
    std::array<uint64_t, 2> auUnused{};
};
// The shader side counts in address units and the struct in bytes; shifting a unit count left by
// the address shift gives bytes. A member added or moved here without changing the unit constants
// stops the build.
static_assert(offsetof(TextureStateBlock, auSampler) == kSamplerWordsUnit << hw::kTextureStateAddressShift);
static_assert(sizeof(TextureStateBlock) == kTextureStateBlockUnits << hw::kTextureStateAddressShift);

// The nearest texel of the base level, addressed in pixels.
constexpr hw::SamplerWords kSamplerWords{
    hw::Sampler::TexelCoordinates(true) | hw::Sampler::WrapS(hw::WrapMode::ClampToBorder) |
    hw::Sampler::WrapT(hw::WrapMode::ClampToBorder) | hw::Sampler::MaxLod(hw::Sampler::kMaxLodBaseLevel) |
    hw::Sampler::LodBias(hw::Sampler::kZeroLodBias)};

// The render buffer or the previous buffer of a drawable.
struct SourceBuffer {
    SurfaceOrientation eOrientation;
    uint32_t uWidth;
    uint32_t uHeight;
    uint32_t uStrideInBytes;
    uint64_t uDevAddr;
    PixelFormat ePixelFormat;
    uint32_t uFBCMode;
    MemoryLayout eLayout;
};

// Any source but the previous buffer gives the current one, the clear included, since
// DescribeBackground needs its format and orientation even when nothing is sampled. The layout is
// shared: both returns use the same eLayout.
SourceBuffer SelectBuffer(const DrawableParams& p, BackgroundSource eSource)
{
    if (eSource == BackgroundSource::PreviousBuffer)
        return {p.ePrevOrientation, p.uPrevWidth,       p.uPrevHeight,  p.uPrevStrideInBytes,
                p.uPrevDevAddr,     p.ePrevPixelFormat, p.uPrevFBCMode, p.eLayout};
    return {p.eOrientation, p.uWidth, p.uHeight, p.uStrideInBytes, p.uDevAddr, p.ePixelFormat, p.uFBCMode, p.eLayout};
}

void HWPerfSetAccumSurfaceInfo(KickEventInfo& info, const SourceBuffer& buffer)
{
    // A full list costs only this record. Nothing is returned, so the caller goes on to set up the
    // background object all the same.
    if (info.uNumSurfaces >= kMaxHWPerfSurfaces) {
        NJ_ERROR("%s: Cannot write HWPerf Surface Parameters. Max RTS IDs (%u) reached.", __func__, kMaxHWPerfSurfaces);
        return;
    }

    const HWPerfSurfaceDesc surface{.uFormat = ToUnderlying(buffer.ePixelFormat),
                                    .uAddress = buffer.uDevAddr,
                                    .uMemoryLayout = ToUnderlying(buffer.eLayout),
                                    .uWidth = buffer.uWidth,
                                    .uHeight = buffer.uHeight,
                                    .uCompressionMode = buffer.uFBCMode};
    HWPerfSetSurfaceInfo(info.uNumSurfaces, info.asSurfaces, surface, HWPerfAttachment::PreviousBuffer,
                         static_cast<uint8_t>(buffer.eOrientation));
}

// Builds the description by which GetSpecialObjectVariant finds the program. A clear takes its
// output from constants and has no texture target; the other sources sample one target and have no
// constant output.
SpecialObjectDesc DescribeBackground(const GLES1Context& gc, const SourceBuffer& buffer, BackgroundSource eSource)
{
    const bool bClear = eSource == BackgroundSource::ClearColour;
    // A bottom-up buffer is described as top-down with no flip, whatever bPBEFlipY says. The other
    // orientations are passed on as they are, and they alone can take the flip.
    const bool bWindow = buffer.eOrientation != SurfaceOrientation::BottomUp;
    // This follows the format being drawn to, not that of the buffer being read. The two can
    // differ when the previous buffer is the source, which is why the buffer's own format is
    // passed separately.
    const PFORegisterFormat eRegisterFormat =
        ChooseRegisterFormat(gc.psDrawParams->ePixelFormat, gc.sAppHints.bUseU8Accum);
    // With UNorm8 registers a pixel fills one output word, so the mask is X with one constant
    // component. With the other formats it takes two words, XY with two components; mask and count
    // have to change together.
    const bool bOneWord = eRegisterFormat == PFORegisterFormat::UNorm8;
    return {
        .eKind = bClear ? SpecialObjectKind::MixedBackground : SpecialObjectKind::TexturedBackground,
        .auChannelMask = {CorvexMask::kXYZW},
        .uTargetMask = !bClear,
        .uConstantOutputMask = bClear,
        .auOutputWriteMask = {static_cast<uint8_t>(bOneWord ? CorvexMask::kX : CorvexMask::kXY)},
        .auConstantComponents = {static_cast<uint8_t>(bOneWord ? 1 : 2)},
        .uExtraOutputRegister = kNoExtraOutput,
        .aePixelFormat = {buffer.ePixelFormat},
        .aeRegisterFormat = {eRegisterFormat},
        .aeOrientation = {bWindow ? buffer.eOrientation : SurfaceOrientation::TopDown},
        .abFlip = {bWindow && gc.sFramebuffer.bPBEFlipY},
        .hCorvex = gc.sProgram.hCorvex,
        .hRenderTargetSetup = gc.sFramebuffer.psBound->hRenderTargetSetup,
        .bBackgroundClear = bClear,
    };
}

hw::ImageWords DescribeImage(const SourceBuffer& buffer)
{
    TextureStateWords format;
    PackTextureStateWords({.ePixelFormat = buffer.ePixelFormat}, format);
    // The format supplies the starting bits, and type, extent and stride are then ORed in, so the
    // fields added below must still be zero at this point.
    hw::ImageWords auWords = format.auWord;

    if (buffer.eLayout == MemoryLayout::Twiddled) {
        auWords[0] |= hw::ImageWord0::Type(hw::ImageType::Twiddled2D) | hw::ImageExtent(buffer.uWidth, buffer.uHeight);
    } else {
        // The image word wants the stride in pixels, less one. For 7680 bytes at 32 bits per
        // pixel, 7680 * 8 / 32 gives 1920, and 1919 is stored.
        const uint32_t uBitsPerPixel = GetPixelFormatFlags(buffer.ePixelFormat).uBitsPerPixel;
        const uint32_t uStride = uBitsPerPixel != 0 ? buffer.uStrideInBytes * CHAR_BIT / uBitsPerPixel : 0;
        // When the orientation swaps the axes, a strided buffer is described with its sides
        // exchanged: a drawable of 1080 by 1920 becomes an image of 1920 by 1080.
        auWords[0] |= hw::ImageWord0::Type(hw::ImageType::Strided) |
                      (SwapsAxes(buffer.eOrientation) ? hw::ImageExtent(buffer.uHeight, buffer.uWidth)
                                                      : hw::ImageExtent(buffer.uWidth, buffer.uHeight));
        auWords[1] |= hw::ImageWord1::StrideMinus1(uStride - 1);
    }
    SetImageWordsFBCDC(buffer.uFBCMode, auWords);
    SetStateWordAddress(buffer.uDevAddr, auWords[1]);
    return auWords;
}

bool WriteTextureState(GLES1Context& gc, const SourceBuffer& buffer, uint32_t& uAddress)
{
    const auto uBlock =
        AppendToBuffer(gc, CBufKind::TEX_STATE_FRAG, TextureStateBlock{DescribeImage(buffer), kSamplerWords});
    if (!uBlock) {
        NJ_ERROR("SetupBGObject: failed to get buffer space for image state");
        return false;
    }
    // The shader gets the address in units, not bytes. Shifting before the cast keeps address bits
    // above the low 32 that would be lost if the cast came first.
    uAddress = static_cast<uint32_t>(*uBlock >> hw::kTextureStateAddressShift);
    return true;
}

// Both give false when a circular buffer has no room.
bool WriteOrdinaryConstant(GLES1Context& gc, const SourceBuffer& buffer, uint32_t uIndex, uint32_t& uWord)
{
    const DrawableParams& params = *gc.psDrawParams;
    // The index counts single components, so dividing by the channels of a constant gives the
    // constant and the remainder its component.
    switch (uIndex / kCorvexChannels) {
    case SpecialConstant::kExtentX:
        // The right edge rather than the width: an origin of 16 and a width of 640 give the bits
        // of 656.0f. It comes from the draw parameters, even when the previous buffer is being
        // loaded.
        uWord = std::bit_cast<uint32_t>(static_cast<float>(params.uOriginX + params.uWidth));
        break;
    case SpecialConstant::kExtentY:
        uWord = std::bit_cast<uint32_t>(static_cast<float>(params.uOriginY + params.uHeight));
        break;
    case SpecialConstant::kTextureState: return WriteTextureState(gc, buffer, uWord);
    case SpecialConstant::kClearColour:
    case SpecialConstant::kClearColour + 1:
        // The offset into the clear constants is moved on by the first register of the render
        // target. With uRegister 2, component 1 of the first clear constant reads
        // auFastClearColour[3].
        uWord = gc.psRenderSurface->auFastClearColour[uIndex - kCorvexChannels * SpecialConstant::kClearColour +
                                                      gc.sFramebuffer.psBound->hRenderTargetSetup->uRegister];
        break;
    default: NJ_ERROR("SetupBGObject: Unknown constant source index (%d)", uIndex);
    }
    return true;
}

bool WriteConstant(GLES1Context& gc, const SourceBuffer& buffer, Buffer eBuffer,
                   const CorvexConstantPlacement& constant, uint32_t& uWord)
{
    // A builtin's uSource is itself the word to load, while an ordinary constant has to be looked
    // up by its index. False can come only from the texture-state block, the one constant that
    // needs buffer space of its own.
    switch (eBuffer) {
    case Buffer::Ordinary: return WriteOrdinaryConstant(gc, buffer, constant.SourceIndex(), uWord);
    case Buffer::Builtin: uWord = constant.uSource; break;
    case Buffer::Backend:
        NJ_ERROR("SetupBGObject: %s",
                 constant.uKind == kCorvexScratchAddressKind ? "Should not scratch memory" : "Unrecognised usc const");
        break;
    default: NJ_ERROR("SetupBGObject: Unknown constant buffer %d", ToUnderlying(eBuffer));
    }
    return true;
}

// The run of shared registers that the shader reads; empty when it reads none.
PDSBufferDMA ConstantRange(const CorvexConstantTable& table)
{
    // These starting values make the run empty until a constant is found, so a shader without any
    // falls through to the default at the end.
    uint32_t uFirst = ~0u;
    uint32_t uEnd = 0;
    for (const Buffer eBuffer : kConstantBuffers) {
        // Taking only the front and the back relies on the placements being in ascending register
        // order. Constants in registers 2, 3 and 5 give a first of 2 and an end of 6, so four
        // words to register 2, the gap included.
        if (const auto asConstants = table[eBuffer].InRegisters(); !asConstants.empty()) {
            uFirst = std::min<uint32_t>(uFirst, asConstants.front().uHwWord);
            uEnd = std::max<uint32_t>(uEnd, asConstants.back().uHwWord + 1);
        }
    }
    return uFirst < uEnd ? PDSBufferDMA{uEnd - uFirst, uFirst} : PDSBufferDMA{};
}

std::optional<PDSBufferDMA> WriteConstants(GLES1Context& gc, const SourceBuffer& buffer,
                                           const CorvexConstantTable& table)
{
    // A run of no words is a success and is returned as such; nullopt is kept for a lack of room,
    // which the caller turns into NoFragmentSpace.
    PDSBufferDMA upload = ConstantRange(table);
    if (upload.uDwords == 0)
        return upload;

    // The position moves on only after all words are written. The texture-state block that may be
    // appended in between goes to another buffer kind, so it does not take these words.
    uint32_t* puWords = CBUF_GetBufferSpace(gc.apsBuffers, upload.uDwords, CBufKind::CONSTANT_FRAG);
    if (!puWords)
        return std::nullopt;
    for (const Buffer eBuffer : kConstantBuffers) {
        for (const CorvexConstantPlacement& constant : table[eBuffer].InRegisters()) {
            // Registers are absolute and the buffer starts at the first one used: with a run that
            // begins at register 2, register 5 is written to puWords[3].
            if (!WriteConstant(gc, buffer, eBuffer, constant, puWords[constant.uHwWord - upload.uDestDword]))
                return std::nullopt;
        }
    }
    upload.uSourceAddress = CBUF_GetBufferDeviceAddress(gc.apsBuffers, puWords, CBufKind::CONSTANT_FRAG);
    CBUF_UpdateBufferPos(gc.apsBuffers, upload.uDwords, CBufKind::CONSTANT_FRAG);
    return upload;
}

// Gives the device address of what `fill` has written.
template <typename Fill>
std::optional<uint64_t> WritePDSWords(GLES1Context& gc, uint32_t uDwords, Fill fill)
{
    uint32_t* puWords = CBUF_GetBufferSpace(gc.apsBuffers, uDwords, CBufKind::PDS_FRAG);
    if (!puWords) {
        NJ_FATAL("SetupBGObject: Failed to allocate memory for fragment pds data");
        return std::nullopt;
    }
    fill(puWords);
    // Has to come before the next request for space in this buffer, as WriteConstantProgram asks
    // twice in a row, first for code and then for data.
    CBUF_UpdateBufferPos(gc.apsBuffers, uDwords, CBufKind::PDS_FRAG);
    return CBUF_GetBufferDeviceAddress(gc.apsBuffers, puWords, CBufKind::PDS_FRAG);
}

// Makes the small program that copies the constants into shared registers before the shader runs.
// The object is written only once code and data both have their place, so a failure leaves it
// untouched.
DrawResult WriteConstantProgram(GLES1Context& gc, const PDSBufferDMA& constants, hw::BackgroundObject& object)
{
    const SpecialObjectCode& special = gc.sProgram.sSpecial;
    PDSSAInput upload;
    upload.AddBufferDMA(constants);

    // The code depends on the length and the destination of the copy, while the source address
    // goes into the data segment. So the ready-made code can serve draw after draw, with fresh
    // data each time.
    const bool bDummyServes = constants.uDestDword == 0 && constants.uDwords == kDummyProgramWords;
    if (!bDummyServes && !PDSGENShaderSACode(gc.sProgram.sPSCContext, upload))
        return DrawResult::NoPDSProgram;
    // upload.psOutput is filled by the generator, which is skipped when the dummy serves. The same
    // flag must therefore decide both the skipping and this choice.
    const PSCOutput& program = bDummyServes ? *special.psDummyPixelSAOutput : *upload.psOutput;

    const auto copyCode = [&](uint32_t* puCode) { std::ranges::copy(program.Code(), puCode); };
    const auto writeData = [&](uint32_t* puData) { PDSGENShaderSADataSegment(program, upload, puData); };
    const auto uCode =
        bDummyServes ? special.psDummyPixelSACode->uDevAddr : WritePDSWords(gc, program.uCodeWords, copyCode);
    // Without code no data is written, and uData stays empty, so the one check below covers both
    // allocations.
    const auto uData = uCode ? WritePDSWords(gc, program.uDataSegmentDwords, writeData) : std::nullopt;
    if (!uData)
        return DrawResult::NoFragmentSpace;

    // Assigns the whole object, which clears the pixel program field and the sizes. Whatever is
    // set in it has to be set afterwards.
    object = {hw::BackgroundPrograms::ConstantCodeIn16Bytes(*uCode / hw::kPDSUnitBytes),
              AlignDown(*uData, hw::kPDSUnitBytes), 0};
    SetPixelConstantSizes(object.uSizes, constants.uDwords, program.uDataSegmentDwords, program.uTempsUsed);
    return DrawResult::Ok;
}

} // namespace

// Has to succeed before a background is set up, because WriteConstantProgram dereferences both
// dummy pointers without a check as soon as a run has the matching length and place.
bool InitAccumCodeBlocks(GLES1Context& gc)
{
    PDSSAInput upload;
    upload.AddBufferDMA({.uDwords = kDummyProgramWords});
    if (!PDSGENShaderSACode(gc.sProgram.sPSCContext, upload))
        return false;

    SpecialObjectCode& special = gc.sProgram.sSpecial;
    special.psDummyPixelSACode = UploadCode(gc, *gc.psSharedState->psPDSFragmentCodeHeap, upload.psOutput->Code());
    if (!special.psDummyPixelSACode) {
        NJ_FATAL("InitAccumCodeBlocks: Failed to allocate Dummy Pixel Secondary PDS program");
        return false;
    }
    // The output is kept as well as the uploaded code, since each later data segment is laid out
    // from it. It is moved only now that its code has been read for the upload.
    special.psDummyPixelSAOutput = std::move(upload.psOutput);
    return true;
}

// The order follows the dependencies: the variant's constant table decides which words are
// written, and where those words lie decides the program that loads them. On any result but Ok,
// sObject is unchanged.
DrawResult SetupBGObject(GLES1Context& gc, BackgroundSource eSource, hw::BackgroundObject& sObject)
{
    const SourceBuffer buffer = SelectBuffer(*gc.psDrawParams, eSource);
    if (eSource == BackgroundSource::PreviousBuffer)
        HWPerfSetAccumSurfaceInfo(gc.psRenderSurface->sKickEventInfo, buffer);

    const SpecialObjectVariant* psVariant;
    DrawResult eResult =
        GetSpecialObjectVariant(gc, "SetupBGObject", DescribeBackground(gc, buffer, eSource), psVariant);
    if (eResult != DrawResult::Ok)
        return eResult;

    const std::optional<PDSBufferDMA> constants = WriteConstants(gc, buffer, *psVariant->sCompiled.psHw->psTables);
    if (!constants)
        return DrawResult::NoFragmentSpace;

    eResult = WriteConstantProgram(gc, *constants, sObject);
    // The pixel program can be filled in only after WriteConstantProgram, whose assignment to the
    // object would wipe it.
    if (eResult == DrawResult::Ok)
        hw::BackgroundPrograms::PixelProgramIn16Bytes.Set(sObject.uPrograms,
                                                          psVariant->psPDSProgram->uDevAddr / hw::kPDSUnitBytes);
    return eResult;
}
