// The rectangle that glClear draws when a clear cannot be folded into the start of the frame.
#include "common/services/arithmetic.h"
#include "common/services/device_memory.h"
#include "common/services/log.h"
#include "gles1/context/context.h"
#include "gles1/context/device_memory.h"
#include "gles1/draw/buffer_writes.h"
#include "gles1/draw/dce_commands.h"
#include "gles1/draw/schedule.h"
#include "gles1/ffgen/special_shader.h"

#include <algorithm>
#include <utility>

namespace {

using Buffer = CorvexConstantBuffer;

// Used both as the block's alignment and as the step its size is rounded up to, so five constants
// (20 bytes) still take 128 bytes.
constexpr uint32_t kStaticConstAlignment = 128;
// The vertex kick and CalculateVertexCAMSize both take this count, which keeps the batch size in
// line with what the shader outputs.
constexpr uint32_t kClearVertexOutputs = 4; // the position

// One triangle covers the surface by reaching twice as far, as long as that stays in the rasteriser's range.
constexpr float kMaxHalfExtent = 12286.5f;

// The GPU reads this layout as it stands: 12 bytes of three floats without padding. VertexFetch
// takes stride, element size and component size from it, so a new field changes the generated
// fetch program as well.
struct ClearVertex {
    float fX;
    float fY;
    float fDepth;
};

// Called once with address 0 to generate the fetch program, then with the real address for each
// clear to fill that program's data segment. Both uses have to describe the same layout, which is
// why they share this function. The vertex code must already be uploaded, since its address is
// read here.
PDSVertexInput VertexFetch(const SpecialObjectCode& special, uint64_t uVertexAddress)
{
    PDSVertexInput input;
    input.asStream[0] = {.uBaseAddress = uVertexAddress, .uStride = sizeof(ClearVertex)};
    input.asElement[0] = {.uSize = sizeof(ClearVertex), .uComponentSize = sizeof(float)};
    input.uElementCount = 1;
    input.uUSCCodeAddress = Low32(special.psClearVertexCode->uDevAddr);
    return input;
}

// Puts the vertex shader's built-in constants into memory of their own, and adds their upload.
bool UploadStaticConstants(GLES1Context& gc, const CorvexHwProgram& hw, PDSSAInput& upload)
{
    // The span below is taken from the first and last entries, so it relies on the placements
    // being in ascending register order. Registers 4 to 7 give uFirst 4 and uCount 4.
    const auto asConstants = (*hw.psTables)[Buffer::Builtin].InRegisters();
    // A shader without built-in constants is a success: no block is allocated and no DMA is added
    // to the upload.
    if (asConstants.empty())
        return true;

    SpecialObjectCode& special = gc.sProgram.sSpecial;
    const uint32_t uFirst = asConstants.front().uHwWord;
    const uint32_t uCount = asConstants.back().uHwWord - uFirst + 1;
    if (GLES1AllocDeviceMem(gc, gc.psScreen->hGeneralHeap, MemAlloc::GpuInputOutput,
                            AlignUp(uCount * kDwordBytes, kStaticConstAlignment), kStaticConstAlignment,
                            "Static const buffer for passthrough vs", special.psClearStaticConsts,
                            MemoryKind::HeapBlock) != ZOLSRV_OK) {
        NJ_ERROR(
            "SetupClearVertexUSC: Failed to allocate device memory for clear primitive vertex shader constant data");
        return false;
    }

    const CPUMapping mapping(special.psClearStaticConsts->hMemDesc);
    // The block already belongs to the special object state at this point, so InitClearCodeBlocks
    // releases it through FreeSpecialUSCCodeBlocks after this failure.
    if (!mapping) {
        NJ_ERROR("SetupClearVertexUSC: Failed to acquire CPU mapping");
        return false;
    }
    // For built-in constants uSource is the value itself, not an index. The block begins at
    // register uFirst, so with uFirst 4 the constant for register 6 lands in word 2.
    for (const CorvexConstantPlacement& constant : asConstants)
        mapping.Get<uint32_t>()[constant.uHwWord - uFirst] = constant.uSource;

    special.uClearStaticConstCount = uCount;
    // The DMA puts the words back at register uFirst, undoing the offset used when the block was
    // filled.
    upload.AddBufferDMA({uCount, uFirst, special.psClearStaticConsts->uDevVAddr});
    return true;
}

// Compiles the vertex shader, uploads its code and queues its constants in constantUpload, which
// BuildVertexConstantProgram later turns into a program. The compiled shader is local, so whatever
// is needed from its tables has to be taken before this returns.
bool SetupClearVertexUSC(GLES1Context& gc, PDSSAInput& constantUpload)
{
    const CompiledProgram shader = CreateSpecialObjectVertexShader(gc.sProgram.hCorvex, gc.sProgram.sOptions);
    if (!shader)
        return false;

    // This is a reference, so the assignment below stores the block in the context, where it stays
    // after the compiled shader is gone.
    CodeBlock& psCode = gc.sProgram.sSpecial.psClearVertexCode;
    if (!(psCode = UploadCode(gc, *gc.psSharedState->psUSCVertexCodeHeap, shader.psHw->Code()))) {
        NJ_ERROR("SetupClearVertexUSC: Couldn't allocate USC PPP State Update code");
        return false;
    }
    return UploadStaticConstants(gc, *shader.psHw, constantUpload);
}

// Generates the fetch program once, because only its data segment depends on where the vertices
// are. The address is therefore 0 here, and WriteVertexFetchData supplies the real one for each
// clear.
bool BuildVertexFetchProgram(GLES1Context& gc)
{
    SpecialObjectCode& special = gc.sProgram.sSpecial;
    PDSVertexInput fetch = VertexFetch(special, 0);
    if (!PDSGENVertexShader(gc.sProgram.sPSCContext, fetch))
        return false;
    special.psClearPDSVertexCode = UploadCode(gc, *gc.psSharedState->psPDSVertexCodeHeap, fetch.psOutput->Code());
    // The generator's output is kept because the later data segments are built from it. The move
    // has to follow the upload, which still reads the code through fetch.
    special.psClearPDSVertexOutput = std::move(fetch.psOutput);
    return special.psClearPDSVertexCode != nullptr;
}

// Lays out an image as data segment first, then code: PDSGENShaderSADataSegment returns the
// position at which the code continues. The destination needs room for ImageDwords() words.
void WriteImage(const PDSSAInput& upload, uint32_t* puImage)
{
    std::ranges::copy(upload.psOutput->Code(), PDSGENShaderSADataSegment(upload, puImage));
}

// The static constants stay at one address, so data segment and code can share a single block that
// every clear reuses. SetupClearVertexUSC has to fill the upload first.
bool BuildVertexConstantProgram(GLES1Context& gc, PDSSAInput& upload)
{
    SpecialObjectCode& special = gc.sProgram.sSpecial;
    if (!PDSGENShaderSACode(gc.sProgram.sPSCContext, upload))
        return false;
    special.psClearPDSSACode =
        AllocateCodeBlock(gc, *gc.psSharedState->psPDSVertexCodeHeap, upload.psOutput->ImageDwords() * kDwordBytes);
    if (!special.psClearPDSSACode)
        return false;
    WriteImage(upload, WordsOf(special.psClearPDSSACode));
    // Kept in bytes because it is also the offset of the code within the block. WriteVertexKicks
    // uses it that way and divides it back into dwords for the segment size.
    special.uClearPDSSADataSize = upload.psOutput->uDataSegmentDwords * kDwordBytes;
    return true;
}

// Gathers the current state that selects a clear shader variant. Target mask 1 means target 0
// alone, which matches the single entry given for the channel mask, the pixel format and the
// register format.
SpecialObjectDesc DescribeClear(const GLES1Context& gc)
{
    const PixelFormat eFormat = gc.psDrawParams->ePixelFormat;
    return {
        .eKind = SpecialObjectKind::Clear,
        .auChannelMask = {gc.sColour.uColourMask},
        .uTargetMask = 1,
        .aePixelFormat = {eFormat},
        .aeRegisterFormat = {ChooseRegisterFormat(eFormat, gc.sAppHints.bUseU8Accum)},
        .hCorvex = gc.sProgram.hCorvex,
        .hRenderTargetSetup = gc.sFramebuffer.psBound->hRenderTargetSetup,
        .bBackgroundClear = gc.sAppHints.bUseBGObjForClear,
    };
}

// The only ordinary constant that the shader reads is the clear colour.
bool WriteClearConstants(GLES1Context& gc, const CorvexHwProgram& hw, PDSSAInput& upload)
{
    // The space mirrors the whole shared register file from register 0, so uHwWord indexes it
    // directly, unlike the vertex constants, which are offset by their first register.
    uint32_t* puConstants = CBUF_GetBufferSpace(gc.apsBuffers, hw.uSharedRegisterCount, CBufKind::CONSTANT_FRAG);
    if (!puConstants)
        return false;

    // The remainder keeps the index within the channels of one colour, whichever constant the
    // shader names. The buffer holds raw words, so the float's bits are copied without conversion.
    for (const CorvexConstantPlacement& constant : (*hw.psTables)[Buffer::Ordinary].InRegisters())
        puConstants[constant.uHwWord] =
            std::bit_cast<uint32_t>(gc.sColour.afClearColour[constant.SourceIndex() % kCorvexChannels]);
    for (const CorvexConstantPlacement& constant : (*hw.psTables)[Buffer::Builtin].InRegisters())
        puConstants[constant.uHwWord] = constant.uSource;

    upload.AddBufferDMA(
        {hw.uSharedRegisterCount, 0, CBUF_GetBufferDeviceAddress(gc.apsBuffers, puConstants, CBufKind::CONSTANT_FRAG)});
    // Advances by the same count that was reserved, so the next user of this buffer starts after
    // these constants.
    CBUF_UpdateBufferPos(gc.apsBuffers, hw.uSharedRegisterCount, CBufKind::CONSTANT_FRAG);
    return true;
}

// Writes the constants, generates the program that loads them into shared registers, places its
// image in the fragment PDS buffer and points the pixel state at both programs. The constants come
// first because their device address goes into the generated program.
DrawResult LoadClearShaderConstants(GLES1Context& gc, const SpecialObjectVariant& variant, hw::PixelState& pixelState,
                                    uint64_t& uConstantData)
{
    const CorvexHwProgram& hw = *variant.sCompiled.psHw;
    PDSSAInput upload;
    if (!WriteClearConstants(gc, hw, upload)) {
        NJ_FATAL("LoadClearShaderConstants: Failed to get buffer space for constants");
        return DrawResult::OutOfMemory;
    }
    // When the variant has secondary code, the same PDS program also starts it, with the number of
    // temporaries it needs. Otherwise the program does nothing but load the constants.
    if (variant.psSecondaryCodeBlock) {
        upload.bStartUSC = true;
        upload.uUSCCodeAddress = variant.psSecondaryCodeBlock->uDevAddr;
        upload.uUSCTemps = hw.uSecondaryTempCount;
    }
    if (!PDSGENShaderSACode(gc.sProgram.sPSCContext, upload))
        return DrawResult::NoPDSProgram;

    const PSCOutput& program = *upload.psOutput;
    uint32_t* puImage = CBUF_GetBufferSpace(gc.apsBuffers, program.ImageDwords(), CBufKind::PDS_FRAG);
    if (!puImage) {
        NJ_FATAL("LoadClearShaderConstants: Failed to get buffer space for uniform code");
        return DrawResult::OutOfMemory;
    }
    WriteImage(upload, puImage);
    uConstantData = CBUF_GetBufferDeviceAddress(gc.apsBuffers, puImage, CBufKind::PDS_FRAG);
    CBUF_UpdateBufferPos(gc.apsBuffers, program.ImageDwords(), CBufKind::PDS_FRAG);

    hw::PixelPrograms::PixelProgramIn16Bytes.Set(pixelState.uPrograms,
                                                 variant.psPDSProgram->uDevAddr / hw::kPDSUnitBytes);
    hw::PixelSizes::CoefficientDataIn16Bytes.Set(pixelState.uSizes, 0);
    // Without shared registers there is nothing to load, so the data size is set to 0 and the
    // constant code address is left alone.
    if (hw.uSharedRegisterCount == 0) {
        hw::PixelSizes::ConstantDataIn16Bytes.Set(pixelState.uSizes, 0);
    } else {
        // The code follows the data segment inside the image. With the image at 0x1000 and 8 data
        // dwords it starts at 0x1020, which is 0x102 in 16-byte units.
        const uint64_t uCode = uConstantData + program.uDataSegmentDwords * kDwordBytes;
        hw::PixelPrograms::ConstantCodeIn16Bytes.Set(pixelState.uPrograms, DivCeil(uCode, hw::kPDSUnitBytes));
        SetPixelConstantSizes(pixelState.uSizes, hw.uSharedRegisterCount, program.uDataSegmentDwords,
                              program.uTempsUsed);
    }
    return DrawResult::Ok;
}

// With a count of 3 the fourth vertex is zero and WriteVertices does not copy it.
struct ClearVertices {
    std::array<ClearVertex, 4> asVertices; // of a triangle strip
    uint32_t uCount;
};

// For a 1920 by 1080 surface at the origin the triangle is (0,0), (3840,0), (0,2160). Its long
// edge passes exactly through (1920,1080), so the far corner is still covered. A non-zero origin
// moves that edge further out, never inwards.
ClearVertices CoverSurface(const DrawableParams& params, float fDepth)
{
    const auto x0 = static_cast<float>(params.uOriginX);
    const auto y0 = static_cast<float>(params.uOriginY);
    const auto x1 = static_cast<float>(params.uOriginX + params.uWidth);
    const auto y1 = static_cast<float>(params.uOriginY + params.uHeight);
    // The test is on the far edges, origin included, because those are what gets doubled: the
    // limit keeps coordinates below 24573. A surface 16384 wide fails it and gets a strip of its
    // four corners instead.
    if (x1 < kMaxHalfExtent && y1 < kMaxHalfExtent)
        return {{{{x0, y0, fDepth}, {2 * x1, y0, fDepth}, {x0, 2 * y1, fDepth}}}, 3};
    return {{{{x0, y0, fDepth}, {x1, y0, fDepth}, {x0, y1, fDepth}, {x1, y1, fDepth}}}, 4};
}

// Both give the device address, or nothing when the buffer has no room.
std::optional<uint64_t> WriteVertices(GLES1Context& gc, const ClearVertices& vertices)
{
    // Three vertices take 36 bytes or 9 dwords, four take 48 bytes or 12.
    const uint32_t uBytes = vertices.uCount * sizeof(ClearVertex);
    uint32_t* puSpace = CBUF_GetBufferSpace(gc.apsBuffers, uBytes / kDwordBytes, CBufKind::VERTEX_DATA);
    if (!puSpace)
        return std::nullopt;

    TracedCopy(gc, MemoryKind::VertexData, puSpace, vertices.asVertices.data(), uBytes);
    CBUF_UpdateBufferPos(gc.apsBuffers, uBytes / kDwordBytes, CBufKind::VERTEX_DATA);
    return CBUF_GetBufferDeviceAddress(gc.apsBuffers, puSpace, CBufKind::VERTEX_DATA);
}

// Writes a fresh data segment for the fetch program, now with the real vertex address. The code
// uploaded by BuildVertexFetchProgram is used again unchanged.
std::optional<uint64_t> WriteVertexFetchData(GLES1Context& gc, uint64_t uVertexAddress)
{
    const SpecialObjectCode& special = gc.sProgram.sSpecial;
    const PSCOutput& program = *special.psClearPDSVertexOutput;
    uint32_t* puData = CBUF_GetBufferSpace(gc.apsBuffers, program.uDataSegmentDwords, CBufKind::PDS_VERT);
    if (!puData)
        return std::nullopt;

    PDSGENVertexShaderDataSegment(program, VertexFetch(special, uVertexAddress), puData);
    CBUF_UpdateBufferPos(gc.apsBuffers, program.uDataSegmentDwords, CBufKind::PDS_VERT);
    return CBUF_GetBufferDeviceAddress(gc.apsBuffers, puData, CBufKind::PDS_VERT);
}

// Pairs each program's code with its data. The fetch program combines lasting code with the data
// segment of this clear, while the constant program has both in one block, data first.
bool WriteVertexKicks(GLES1Context& gc, uint64_t uFetchData, uint32_t uBatchSize)
{
    const SpecialObjectCode& special = gc.sProgram.sSpecial;
    const PSCOutput& fetchProgram = *special.psClearPDSVertexOutput;
    const VertexPDSProgram fetch{special.psClearPDSVertexCode->uDevAddr, uFetchData, fetchProgram.uDataSegmentDwords,
                                 fetchProgram.uTempsUsed};

    const uint64_t uConstantData = special.psClearPDSSACode->uDevAddr;
    const VertexPDSProgram constants{uConstantData + special.uClearPDSSADataSize, uConstantData,
                                     special.uClearPDSSADataSize / kDwordBytes};

    // Both kicks go out in one append, so a full buffer is reported once for the pair.
    const std::array asKicks{VertexProgramKick(fetch, kClearVertexOutputs, {uBatchSize, 0}, kClearVertexOutputs),
                             VertexConstantsKick(constants, special.uClearStaticConstCount)};
    return AppendToBuffer(gc, CBufKind::DCE_CTRL, asKicks).has_value();
}

} // namespace

// The order matters: the fetch program embeds the address of the vertex code, and the constant
// program is built from the DMA that SetupClearVertexUSC adds. A failure at any stage releases
// whatever the earlier stages stored.
bool InitClearCodeBlocks(GLES1Context& gc)
{
    PDSSAInput constantUpload;
    if (!SetupClearVertexUSC(gc, constantUpload))
        NJ_ERROR("SetupClearVertexUSC: Failed to generate corvex output for clear primitive vertex shader");
    else if (!BuildVertexFetchProgram(gc) || !BuildVertexConstantProgram(gc, constantUpload))
        NJ_FATAL("InitClearCodeBlocks: Couldn't allocate PDS vertex code for Clear Object");
    else
        return true;

    FreeSpecialUSCCodeBlocks(gc);
    return false;
}

void FreeSpecialUSCCodeBlocks(GLES1Context& gc)
{
    SpecialObjectCode& special = gc.sProgram.sSpecial;
    special.psClearVertexCode.reset();
    special.psClearPDSVertexCode.reset();
    special.psClearPDSSACode.reset();
    special.psClearPDSVertexOutput.reset();
    // The pointer is cleared as it is handed over, so a repeated call, or one after a partly
    // failed setup, skips blocks that do not exist.
    if (special.psClearStaticConsts)
        GLES1FreeDeviceMem(gc, std::exchange(special.psClearStaticConsts, nullptr), MemoryKind::HeapBlock);
}

DrawResult SetupFragmentShaderForClear(GLES1Context& gc, hw::PixelState& sPixelState, uint64_t& uConstantData)
{
    const SpecialObjectVariant* psVariant;
    const DrawResult eResult = GetSpecialObjectVariant(gc, "SetupFragmentShaderForClear", DescribeClear(gc), psVariant);
    // The variant pointer is uninitialised until the lookup succeeds, so it is dereferenced only
    // on Ok. Any other result is passed on unchanged.
    return eResult == DrawResult::Ok ? LoadClearShaderConstants(gc, *psVariant, sPixelState, uConstantData) : eResult;
}

// Each step feeds the next: vertices give an address, the address goes into the fetch data, the
// kicks refer to that data, and the draw comes last. The first failure ends the sequence.
DrawResult SetupVerticesAndShaderForClear(GLES1Context& gc, float fDepth)
{
    const ClearVertices vertices = CoverSurface(*gc.psDrawParams, fDepth);
    const std::optional<uint64_t> uVertexAddress = WriteVertices(gc, vertices);
    const std::optional<uint64_t> uFetchData =
        uVertexAddress ? WriteVertexFetchData(gc, *uVertexAddress) : std::nullopt;
    // A failed vertex write leaves this empty too, so one test covers both buffers.
    if (!uFetchData)
        return DrawResult::NoGeometrySpace;

    const std::optional<VertexCAMSize> camSize = CalculateVertexCAMSize(kClearVertexOutputs);
    if (!camSize) {
        NJ_ERROR("Error calculating Vertex CAM Size");
        return DrawResult::Failed;
    }
    if (!WriteVertexKicks(gc, *uFetchData, camSize->uBatchSize))
        return DrawResult::NoGeometrySpace;
    // A strip of three vertices is a single triangle, so both shapes from CoverSurface use the
    // same topology.
    if (!WriteDCEDraw(gc, hw::Topology::TriangleStrip, hw::DrawArguments{.uVertexCount = vertices.uCount})) {
        NJ_ERROR("SetupVerticesAndShaderForClear: Failed to get ARG buffer space");
        return DrawResult::NoGeometrySpace;
    }

    CheckStateSpace(gc);
    CheckVertexIndexSpace(gc);
    return DrawResult::Ok;
}
