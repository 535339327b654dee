/*
 * Builds the shaders for clears and tile backgrounds: it writes the instructions, compiles them
 * and checks the result. For a pixel shader, GeneratePixelShader picks the steps by object kind
 * and makes a TargetGenerator for each render target that is cleared or sampled; all of them
 * append to one InstructionArray. Compilation starts only once the whole array has been generated
 * and finished. The vertex shader just passes a position through, and is rejected if it turns out
 * to need constants that the clear does not load. A failure at any of these steps yields an empty
 * program.
 */
#include "gles1/ffgen/special_shader.h"

#include "common/services/log.h"
#include "common/texlayout/pixel_formats.h"
#include "gles1/ffgen/instruction_array.h"
#include "gles1/ffgen/special_outputs.h"

namespace {

using enum CorvexOpcode;
using Buffer = CorvexConstantBuffer;

constexpr const char* kCaller = "CreateSpecialObjectPixelShader";
constexpr size_t kPixelShaderRecords = 162;
constexpr size_t kVertexShaderRecords = 4;
constexpr uint32_t kConstantSpace = 0x80;
constexpr std::array kBuiltins{0.0f, 1.0f};
constexpr std::array kSupportedBuffers{Buffer::Ordinary, Buffer::SamplerData, Buffer::ImageData,
                                       Buffer::Builtin,  Buffer::SurfaceData, Buffer::Backend};

// A sample's dimension is its last source but one.
constexpr uint32_t kDimensionSourceFromEnd = 2;

constexpr Operand kColour = Temp(0);
// Shares its register with kColour. That works because the sample that writes the colour is also
// the last reader of the coordinate.
constexpr Operand kCoordinate = Temp(0);
// Kept apart from kCoordinate, because the rotations write one half of the coordinate before they
// read the other half of the position.
constexpr Operand kFlippedPosition = Temp(1);
constexpr Operand kStateAddresses = Temp(2); // of the image words in x, of the sampler words in y

// Writes the code of one render target.
class TargetGenerator {
public:
    // Keeps references to the array, the description and the options, so a generator must not
    // outlive them. The target's index also selects its output register: with uFirstOutputRegister
    // 1, target 2 writes pixel register 3.
    TargetGenerator(InstructionArray& code, const SpecialObjectDesc& desc, const ShaderGenOptions& options,
                    uint32_t uTarget)
        : m_code(code), m_desc(desc), m_options(options), m_uTarget(uTarget), m_eFormat(desc.aePixelFormat[uTarget]),
          m_codes(PFORegisterFormatCodes(desc.aeRegisterFormat[uTarget], OperandWidth::Normal)),
          m_pixel(Pixel(desc.uFirstOutputRegister + uTarget).As(m_codes.eDest)), m_colour(kColour.As(m_codes.eSource))
    {}

    bool CreateClearPixelShader()
    {
        // Tested before anything is emitted, so the conversions below work on a format known to
        // have a packing.
        if (!SelectPackMode(m_eFormat, m_desc.aeRegisterFormat[m_uTarget])) {
            NJ_ERROR("CreateClearPixelShader: Invalid output format");
            return false;
        }

        // Without per-target colours, all targets read the same first constant.
        const Operand clearColour =
            Constant(SpecialConstant::kClearColour + (m_desc.bPerTargetClearColours ? m_uTarget : 0)).As(m_codes.eDest);
        const uint32_t uMask = m_desc.auChannelMask[m_uTarget];
        if (uMask == CorvexMask::kXYZW)
            return Convert(PackDirection::Pack, m_pixel, clearColour.Swizzled(StorageOrder()));

        // A partial clear has to read the pixel, since packing writes the whole value. With a mask
        // of 7, the unpack fills only w from the tile, the move fills x, y and z with the clear
        // colour, and the pack stores all four.
        if (!Convert(PackDirection::Unpack, m_colour.Masked(~uMask & CorvexMask::kXYZW), m_pixel))
            return false;
        m_code.Emit(Mov, m_colour.Masked(uMask), {clearColour});
        return Convert(PackDirection::Pack, m_pixel, m_colour);
    }

    // uStateBlock counts the sampled targets, not the render targets, so state blocks lie without
    // gaps in the constant's memory. An unsupported format shows only at the final pack; the
    // caller then drops the instructions emitted so far.
    bool CreateTexturedBackGroundPixelShader(uint32_t uStateBlock)
    {
        const Operand coordinate = SampleCoordinate();

        Operand image = Constant(SpecialConstant::kTextureState).x().AsBits();
        // Block 0 starts at the address in the constant itself, so it needs no addition and the
        // constant is used directly.
        if (uStateBlock != 0) {
            m_code.Emit(Add, kStateAddresses.x().AsBits(),
                        {image, Immediate(kTextureStateBlockUnits * uStateBlock).AsBits()});
            image = kStateAddresses.x().AsBits();
        }
        const Operand sampler = kStateAddresses.y().AsBits();
        // The sampler words lie at a fixed distance behind the image words of the same block, so
        // this has to follow the choice of block.
        m_code.Emit(Add, sampler, {image, Immediate(kSamplerWordsUnit).AsBits()});
        SampleTexel(coordinate.Modified(CorvexModifier::kTexelCoordinate), sampler, image);

        // A8 gets the sampled w in all four channels, so the pack finds the alpha in whichever
        // channel it reads.
        const CorvexSwizzle eOrder = m_eFormat == PixelFormat::A8 ? CorvexSwizzle::WWWW : StorageOrder();
        if (!Convert(PackDirection::Pack, m_pixel, m_colour.Swizzled(eOrder))) {
            NJ_ERROR("CreateTexturedBackGroundPixelShader: Invalid output format");
            return false;
        }
        return true;
    }

private:
    bool IsIn(uint32_t uTargetMask) const { return (uTargetMask >> m_uTarget & 1) != 0; }
    // YUV formats swap the first and third channels on their way into the tile.
    CorvexSwizzle StorageOrder() const { return IsYUVFormat(m_eFormat) ? CorvexSwizzle::ZYXW : CorvexSwizzle::XYZW; }

    // Appends nothing when it returns false, since the lookup of the packing comes before the
    // loop.
    bool Convert(PackDirection eDirection, const Operand& dest, const Operand& source)
    {
        const auto instructions = SetupPackInstructions(m_eFormat, m_desc.aeRegisterFormat[m_uTarget], eDirection,
                                                        dest.Dest(), source.Source(), m_options.eRounding);
        if (!instructions)
            return false;
        for (const CorvexInstruction& instruction : *instructions)
            m_code.Append(instruction);
        return true;
    }

    // Flips and rotates the pixel's position as the pixel back end did when it stored the surface.
    void SpecialObjectLayerCoordinate()
    {
        const SurfaceOrientation eOrientation = m_desc.aeOrientation[m_uTarget];
        const Operand extentX = Constant(SpecialConstant::kExtentX);
        const Operand extentY = Constant(SpecialConstant::kExtentY);

        Operand position = FragmentValue(CorvexFragmentValue::Position);
        // A flip and a bottom-up orientation together still mirror y only once. The move brings x
        // along, so the switch can read either the input or the copy in the same way, and a flip
        // takes effect before any rotation.
        if (m_desc.abFlip[m_uTarget] || eOrientation == SurfaceOrientation::BottomUp) {
            m_code.Emit(Mov, kFlippedPosition, {position});
            position = kFlippedPosition;
            m_code.Emit(Sub, position.y(), {extentY.y(), position.y()});
        }

        // For Rotated90, position (10, 20) with an extentY.x of 480 becomes (460, 10); Rotated270
        // swaps the axes too, but mirrors x instead of y. BottomUp needs nothing more than the
        // flip above and falls to the default.
        switch (eOrientation) {
        case SurfaceOrientation::Rotated90:
            m_code.Emit(Mov, kCoordinate.y(), {position.x()});
            m_code.Emit(Sub, kCoordinate.x(), {extentY.x(), position.y()});
            break;
        case SurfaceOrientation::Rotated180:
            m_code.Emit(Sub, kCoordinate.x(), {extentX.x(), position.x()});
            m_code.Emit(Sub, kCoordinate.y(), {extentY.y(), position.y()});
            break;
        case SurfaceOrientation::Rotated270:
            m_code.Emit(Mov, kCoordinate.x(), {position.y()});
            m_code.Emit(Sub, kCoordinate.y(), {extentX.x(), position.x()});
            break;
        default: m_code.Emit(Mov, kCoordinate.xy(), {position});
        }
    }

    Operand SampleCoordinate()
    {
        using enum CorvexSelector;
        SpecialObjectLayerCoordinate();
        // A layered target takes its layer from its own constant and returns here, so the
        // coordinate conversion is not applied to it even if its bit is set in that mask too.
        if (IsIn(m_desc.uComputedCoordinateMask)) {
            m_code.Emit(Mov, kCoordinate.z(), {Constant(SpecialConstant::kFirstLayer + m_uTarget).x()});
            return kCoordinate.Swizzled(MakeSwizzle(X, Y, Z, Zero));
        }
        if (IsIn(m_desc.uCoordinateConversionMask))
            m_code.Emit(Mov, kCoordinate.xy().WithResult(CorvexResult::kConvertCoordinate), {kCoordinate});
        // The move reads and writes the same register; its purpose is the conversion that the
        // result modifier applies.
        return kCoordinate;
    }

    void SampleTexel(const Operand& coordinate, const Operand& sampler, const Operand& image)
    {
        CorvexInstruction sample =
            IsIn(m_desc.uMultisampleMask)
                ? MakeInstruction(SampleMultisampled, m_colour,
                                  {coordinate, sampler, image,
                                   FragmentValue(CorvexFragmentValue::SampleNumber).AsBits(), Immediate(0), kAllOnes})
                : MakeInstruction(Sample, m_colour, {coordinate, sampler, image, kUnused, kUnused, kAllOnes});

        const bool bLayered = IsIn(m_desc.uComputedCoordinateMask);
        // Overwrites a placeholder in the source lists above. With six sources the index is 6 - 2
        // = 4, the fifth. Going by the opcode's own count keeps this right for both kinds of
        // sample.
        sample.asSrc[ZOLCorvexGetInputInstDesc(sample.eOpcode)->uSourceCount - kDimensionSourceFromEnd] =
            SampleDimension(bLayered ? CorvexSampleDimension::Layered : CorvexSampleDimension::Flat).Source();
        m_code.Append(sample);
    }

    InstructionArray& m_code;
    const SpecialObjectDesc& m_desc;
    const ShaderGenOptions& m_options;
    uint32_t m_uTarget;
    PixelFormat m_eFormat;
    RegisterFormatCodes m_codes;
    Operand m_pixel;
    Operand m_colour;
};

bool GeneratePixelShader(InstructionArray& code, const SpecialObjectDesc& desc, const ShaderGenOptions& options)
{
    // Visits the targets in ascending order and stops at the first that fails. An empty mask
    // counts as success.
    const auto forEachTarget = [&](uint32_t uTargetMask, auto generate) {
        for (uint32_t uTarget = 0; uTarget < kMaxSpecialObjectTargets; ++uTarget) {
            if ((uTargetMask >> uTarget & 1) != 0 && !generate(TargetGenerator(code, desc, options, uTarget)))
                return false;
        }
        return true;
    };
    const auto clear = [](TargetGenerator target) { return target.CreateClearPixelShader(); };
    // The counter lives in the lambda, and forEachTarget takes its own copy, so numbering starts
    // at 0 for each pass. With a mask of 5, target 0 gets block 0 and target 2 gets block 1.
    const auto load = [uStateBlock = 0u](TargetGenerator target) mutable {
        return target.CreateTexturedBackGroundPixelShader(uStateBlock++);
    };

    switch (desc.eKind) {
    case SpecialObjectKind::Clear: return forEachTarget(desc.uTargetMask, clear);
    case SpecialObjectKind::TexturedBackground: return forEachTarget(desc.uTargetMask, load);
    case SpecialObjectKind::MixedBackground:
        // Zeroing comes first, so that whatever the later steps write to the same outputs stands.
        InitialiseOutputs(code, desc);
        return WriteConstantOutputs(code, desc) && forEachTarget(desc.uTexturedMask, load);
    }
    NJ_ERROR("%s: Invalid object type", kCaller);
    return false;
}

CompiledProgram NewSpecialProgram(CorvexContext* hCorvex, CorvexProgramType eType, const ShaderGenOptions& options)
{
    CompiledProgram program = NewCompiledProgram(kCaller, hCorvex, eType, options);
    if (program) {
        // These are added to the flags that NewCompiledProgram has set. A program that could not
        // be made is handed back empty, and callers test for that before they touch psParams.
        program.psParams->uFlags |= CorvexCompileFlag::SpecialObject | CorvexCompileFlag::Standard;
        program.psParams->uTargetFlags |= CorvexTargetFlag::ProgramStart;
        program.psParams->uConstantSpace = kConstantSpace;
    }
    return program;
}

// A multisampled read names the current sample, which calls for one run per sample. A mixed
// background looks only at targets that are both textured and multisampled: masks 1 and 2 have no
// bit in common, so it stays per pixel. A textured background also needs more than one sample.
bool RunsPerSample(const SpecialObjectDesc& desc)
{
    return desc.bPerSampleRate ||
           (desc.eKind == SpecialObjectKind::TexturedBackground && desc.uMultisampleMask != 0 &&
            desc.uSampleCount > 1) ||
           (desc.eKind == SpecialObjectKind::MixedBackground && (desc.uTexturedMask & desc.uMultisampleMask) != 0);
}

void SetupPixelParams(const SpecialObjectDesc& desc, const ShaderGenOptions& options, CompileParams& params)
{
    params.uFlags.Assign(CorvexCompileFlag::Multisampled, desc.uSampleCount > 1);
    params.uTargetFlags.Assign(CorvexTargetFlag::RenderTargetSetup, desc.hRenderTargetSetup != nullptr);
    params.uTargetFlags.Assign(CorvexTargetFlag::BackgroundClear, options.bUseBGObjForClear || desc.bBackgroundClear);
    params.eExecutionMode = RunsPerSample(desc) ? CorvexExecutionMode::PerSample : CorvexExecutionMode::PerPixel;
    // A description may leave the count at zero, which is taken as one sample.
    params.uSampleCount = desc.uSampleCount != 0 ? desc.uSampleCount : 1;
    params.uWord780 = 0;
    params.hRenderTargetSetup = desc.hRenderTargetSetup;
}

// The clear object loads nothing for its vertex shader but a fixed buffer of built-in constants.
bool NeedsOnlyStaticConstants(const CorvexHwProgram& hw)
{
    for (uint32_t uBuffer = 0; uBuffer < kCorvexConstantBufferCount; ++uBuffer) {
        // Constants in memory are refused for every buffer, the built-in one included; constants
        // in registers are accepted from the built-in buffer alone.
        const CorvexBufferUse& use = hw.psTables->asBuffers[uBuffer];
        if (use.uMemoryCount != 0) {
            NJ_ERROR("CreateSpecialObjectVertexShader - vertex pass-through shader should not contain any constants in "
                     "memory ");
            return false;
        }
        if (use.uRegisterCount != 0 && Buffer{uBuffer} != Buffer::Builtin) {
            NJ_ERROR("CreateSpecialObjectVertexShader - vertex pass-through shader contain static consts only ");
            return false;
        }
    }
    // A secondary program would have to run before the shader, and the clear has no step for that.
    if (hw.uSecondaryCodeSize != 0) {
        NJ_ERROR("CreateSpecialObjectVertexShader - vertex pass-through shader should not contain constant calculation "
                 "program ");
        return false;
    }
    return true;
}

} // namespace

CompiledProgram CreateSpecialObjectPixelShader(const SpecialObjectDesc& desc, const ShaderGenOptions& options)
{
    InstructionArray code(kPixelShaderRecords);
    if (!code) {
        NJ_ERROR("%s: Malloc for Corvex instructions failed", kCaller);
        return {};
    }
    // One test covers both failures: generation that gives up, and an array that cannot be
    // finished.
    const CorvexInstruction* psFirst = GeneratePixelShader(code, desc, options) ? code.Finish() : nullptr;
    if (!psFirst)
        return {};

    CompiledProgram program = NewSpecialProgram(desc.hCorvex, CorvexProgramType::Pixel, options);
    if (!program)
        return {};
    SetupPixelParams(desc, options, *program.psParams);

    CorvexError eResult = Compile(program, psFirst, kBuiltins);
    // Tries once more, with the same instructions but with constants no longer placed in
    // registers. The array must therefore stay alive past the first compilation. Without
    // bRetryCompile the first error is final.
    if (eResult == CorvexError::TooManyConstants && desc.bRetryCompile) {
        program.psParams->uTargetFlags.Clear(CorvexTargetFlag::RegisterConstants);
        eResult = Compile(program, psFirst, kBuiltins);
    }
    if (!CheckCompileResult(kCaller, eResult))
        return {};

    // Whatever this check finds, the program is still returned.
    CheckConstantBuffers("CalculateConstantBindings", *program.psHw, kSupportedBuffers);
    return program;
}

CompiledProgram CreateSpecialObjectVertexShader(CorvexContext* hCorvex, ShaderGenOptions options)
{
    using enum CorvexSelector;
    InstructionArray code(kVertexShaderRecords);
    if (!code) {
        NJ_ERROR("CreateClearPixelShader: Malloc for Corvex instructions failed");
        return {};
    }
    // The input's w is not read; the swizzle supplies 1 in its place.
    const Operand position = Operand(CorvexRegisterType::VertexInput, 0).Swizzled(MakeSwizzle(X, Y, Z, One));
    code.Append(MakeInstruction(hCorvex, Mov, {CorvexRegisterType::VertexOutput, 0}, {position}));

    // The options were passed by value, so forcing full precision here does not reach the caller's
    // copy.
    options.bFullPrecision = true;
    CompiledProgram program = NewSpecialProgram(hCorvex, CorvexProgramType::Vertex, options);
    if (!program)
        return {};
    program.psParams->eExecutionMode = CorvexExecutionMode::Unspecified;
    program.psParams->uSampleCount = 0;

    // The order matters: psHw is examined only once the compilation is known to have succeeded.
    if (!CheckCompileResult(kCaller, Compile(program, code.Finish(), kBuiltins)) ||
        !NeedsOnlyStaticConstants(*program.psHw))
        return {};
    return program;
}
