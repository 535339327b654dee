/*
 * Turns an FFBKey into a compiled pixel program that does the work of the fixed-function texture
 * units, fog and alpha test. SetupTextureBlend guards against failed allocations and calls
 * BuildProgram, which has BlendGenerator emit the instructions, completes the compile parameters,
 * compiles, and then records where the compiler placed inputs and constants. The generator and the
 * later steps share the FFTBProgram: the varyings that the generator marks and the constants that
 * it lists are what the compiler and DescribeCompiledProgram go on to use. The compile parameters
 * must therefore exist before generation, and the placements can be read only after compilation.
 */
#include "gles1/ffgen/blend_program.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "gles1/ffgen/instruction_array.h"

#include <algorithm>

namespace {

using enum CorvexOpcode;

// Covers what does not depend on the units: six instructions to select the colour by face, one to
// pass the primary colour through, two for fog, and one each for the alpha test and the output,
// eleven at most.
constexpr size_t kFixedRecords = 20;
constexpr size_t kRecordsPerUnit = 8;
constexpr uint32_t kConstantSpace = 0x80;
// Entry 0 of asConstants is constant 1 in the program. FFTBAllocConstant adds this number and
// DescribeCompiledProgram takes it off again, so both must use it.
constexpr uint32_t kFirstConstantNumber = 1;
constexpr uint32_t kStateWordsPerSlot = 2;        // the addresses of the sampler words and of the image words
// Interpolate, 0x43, gives 3 arguments. The field can hold up to 15, more than the four that an
// FFBArguments has, hence the check in CombineUnit.
constexpr BitField<uint8_t, 0, 4> kArgumentCount; // of an FFBFunction

constexpr Operand kColour = Temp(0);
constexpr Operand kSelectedColour = Temp(1);
constexpr Operand kCoordinate = Temp(4);
// Shares Temp(4) with kCoordinate. That works because all sampling is finished before the first
// unit is combined, so no coordinate is still needed by then.
constexpr std::array kExpandedArguments{Temp(4), Temp(5)};
// Eight slots take Temp(8) to Temp(15), so the temporaries below and the fog factor stay clear of
// them.
constexpr Operand kFirstSample = Temp(8); // one for each slot
constexpr Operand kFogFactor = Temp(128).x();

constexpr Operand Iterated(CorvexIterated eInput)
{
    return {CorvexRegisterType::Iterated, ToUnderlying(eInput)};
}

// Spreads a running word number over constants and their components: slot 2 uses words 4 and 5,
// which are components 0 and 1 of constant 1. The words are addresses, so they are read as bits
// and not as floats.
Operand TextureStateWord(uint32_t uWord)
{
    const auto eSelector = static_cast<CorvexSelector>(uWord % kCorvexChannels);
    return Constant(uWord / kCorvexChannels, CorvexConstantBuffer::TextureState)
        .Swizzled(MakeSwizzle(eSelector, CorvexSelector::X, CorvexSelector::X, CorvexSelector::X))
        .AsBits();
}

uint32_t ArgumentCount(FFBFunction eFunction)
{
    return kArgumentCount.Get(ToUnderlying(eFunction));
}

enum class Channels { Colour, Alpha };

using Arguments = std::array<Operand, std::tuple_size_v<FFBArguments>>;

// Writes the program. Coordinate inputs and environment colours go by texture unit, samples and texture state by slot.
class BlendGenerator {
public:
    // Keeps references to all three arguments and a view of the key's first uUnitCount units, so
    // they must outlive the generator, and the count must not exceed the key's eight slots.
    BlendGenerator(const FFBKey& key, InstructionArray& code, FFTBProgram& program)
        : m_key(key), m_units(key.asUnits.data(), key.uUnitCount), m_code(code), m_program(program)
    {}

    bool Generate()
    {
        if (Has(FFBFlag::TwoSided))
            SelectColourByFace();
        // Sampling comes first for all slots, as an argument may name the texture of a later slot.
        // Invalid units are sampled too, for the same reason.
        for (uint32_t uSlot = 0; uSlot < m_units.size(); ++uSlot)
            SampleTexture(uSlot);
        for (uint32_t uSlot = 0; uSlot < m_units.size(); ++uSlot) {
            if (m_units[uSlot].bValid && !CombineUnit(uSlot))
                return false;
        }
        // Without a valid unit nothing has written kColour yet, so the primary colour goes through
        // unchanged but for saturation.
        if (!m_bCombined)
            m_code.Emit(Mov, kColour.WithResult(Saturation()), {PrimaryColour()});

        // Fog changes only the colour channels, so the alpha test that follows still sees the
        // combiners' alpha.
        if (Has(FFBFlag::Fog))
            ApplyFog();
        if (Has(FFBFlag::AlphaTest)) {
            const Operand test = FFTBAllocConstant(FFTBConstantKey::AlphaTest);
            m_code.Emit(AlphaTest, kUnused, {kColour.w(), test.x(), test.y()});
        }
        m_code.Emit(Mov, {CorvexRegisterType::ColourOut, 0}, {kColour});
        return true;
    }

private:
    bool Has(Flags<FFBFlag> uFlags) const { return m_key.uFlags.All(uFlags); }
    uint16_t Saturation() const { return Has(FFBFlag::Saturate) ? CorvexResult::kSaturate : 0; }

    // Finds the constant by key or appends it, so a colour used by several units gets one number.
    // The position in the list is the number: a third entry becomes constant 3, and entries must
    // not be reordered afterwards.
    Operand FFTBAllocConstant(FFTBConstantKey eKey)
    {
        std::vector<FFTBConstant>& asConstants = m_program.asConstants;
        auto constant = std::ranges::find(asConstants, eKey, &FFTBConstant::eKey);
        if (constant == asConstants.end())
            constant = asConstants.insert(constant, {eKey});
        // The iterator is usable here after a growth of the vector too, since insert returned a
        // new one.
        return Constant(kFirstConstantNumber + static_cast<uint32_t>(constant - asConstants.begin()));
    }

    // Marks the input as read in the compile parameters and hands back its register, so an input
    // that no instruction asks for is not marked here. For points the given interpolation is
    // overridden.
    Operand FFTBSetInputInterpolation(CorvexIterated eInput, CorvexVarying eUnlessPoints)
    {
        m_program.sCompiled.psParams->auVaryings[ToUnderlying(eInput)] =
            CorvexVarying::Iterated | (Has(FFBFlag::Points) ? CorvexVarying::Point : eUnlessPoints);
        return Iterated(eInput);
    }

    Operand ColourInput(CorvexIterated eInput)
    {
        return FFTBSetInputInterpolation(eInput,
                                         Has(FFBFlag::FlatShading) ? CorvexVarying::Flat : CorvexVarying::Smooth);
    }

    // Both flags are needed for the selected colour, and TwoSided is the one that makes Generate
    // fill that register before any use.
    Operand PrimaryColour()
    {
        return Has(FFBFlag::TwoSided | FFBFlag::SelectedPrimaryColour) ? kSelectedColour
                                                                       : ColourInput(CorvexIterated::Colour);
    }

    void SelectColourByFace()
    {
        // A front-facing value above zero takes the front colour; the other branch takes the back
        // colour. Both inputs are marked as read, since the face is known only when the program
        // runs.
        m_code.Emit(
            Compare, kPredicate,
            {FragmentValue(CorvexFragmentValue::FrontFacing), CompareCode(CorvexCompareCode::Greater), Builtin::kZero});
        m_code.Emit(If, kUnused, {kPredicate});
        m_code.Emit(Mov, kSelectedColour.Saturated(), {ColourInput(CorvexIterated::Colour)});
        m_code.Emit(Else);
        m_code.Emit(Mov, kSelectedColour.Saturated(), {ColourInput(CorvexIterated::BackColour)});
        m_code.Emit(EndIf);
    }

    Operand Coordinate(const FFBKeyUnit& unit)
    {
        const Operand input = FFTBSetInputInterpolation(CorvexIterated{unit.uUnit}, CorvexVarying::Smooth);
        Operand coordinate = unit.bPointCoord ? Operand(CorvexRegisterType::PointCoord, unit.uUnit) : input;

        // The sampler does not divide by q. A cube map's direction needs no division.
        if (unit.uSampleKind.Any(FFBSampleKind::Projective) && unit.uSampleKind.None(FFBSampleKind::Cube) &&
            !unit.bPointCoord) {
            // The reciprocal sits in w while the product writes only x and y, so one register is
            // enough. An input of (2, 4) with q = 2 gives 0.5 in w and then (1, 2).
            m_code.Emit(Rcp, kCoordinate.w(), {coordinate.w()});
            m_code.Emit(Mul, kCoordinate.xy(), {coordinate, kCoordinate.w()});
            coordinate = kCoordinate;
        }
        // Runs after the division, so a projective coordinate is divided before its layer is put
        // in z. The layer is an immediate taken from the key, so another layer needs another
        // program.
        if (unit.bLayered) {
            m_code.Emit(Mov, kCoordinate.xy(), {coordinate});
            m_code.Emit(Mov, kCoordinate.z(), {Immediate(unit.fLayerCoordinate)});
            coordinate = kCoordinate;
        }
        return coordinate;
    }

    void SampleTexture(uint32_t uSlot)
    {
        const FFBKeyUnit& unit = m_units[uSlot];
        const CorvexSampleDimension eDimension = unit.uSampleKind.Any(FFBSampleKind::Cube) ? CorvexSampleDimension::Cube
                                                 : unit.bLayered ? CorvexSampleDimension::Layered
                                                                 : CorvexSampleDimension::Flat;
        // Slot 3 reads state words 6 and 7. The numbering goes by slot, not by texture unit, and
        // SetupParams declares a range of the same size.
        const uint32_t uStateWord = kStateWordsPerSlot * uSlot;
        m_code.Emit(Sample, kFirstSample.Offset(uSlot),
                    {Coordinate(unit), TextureStateWord(uStateWord), TextureStateWord(uStateWord + 1), kUnused,
                     SampleDimension(eDimension).AsBits(), kAllOnes});
    }

    // Cases that break out of the switch end at the primary colour. That includes Previous in the
    // first unit combined, which has no earlier result to read.
    Operand ArgumentRegister(uint32_t uSlot, uint8_t uArgument)
    {
        using namespace TextureBlendSourceByte;
        switch (Source.Get<FFBSource>(uArgument)) {
        case FFBSource::PrimaryColour: break;
        case FFBSource::Previous:
            if (m_bCombined)
                return kColour;
            break;
        case FFBSource::Texture:
            if (NamesUnit.Test(uArgument)) {
                // Arguments name a texture unit, while samples are kept by slot. With units 0 and
                // 2 in the key, a reference to unit 2 finds slot 1 and so Temp(9). The named unit
                // has to be in the key, if only as an invalid one, or the search ends past the
                // last slot.
                const auto named = std::ranges::find(m_units, Unit.Get<uint32_t>(uArgument), &FFBKeyUnit::uUnit);
                return kFirstSample.Offset(static_cast<uint32_t>(named - m_units.begin()));
            }
            return kFirstSample.Offset(uSlot);
        case FFBSource::Constant:
            // Goes by texture unit, unlike the samples: the unit in slot 1 may be unit 2 and then
            // uses the third environment colour.
            return FFTBAllocConstant(FFTBConstantKey{ToUnderlying(FFTBConstantKey::EnvColour0) + m_units[uSlot].uUnit});
        }
        return PrimaryColour();
    }

    Arguments ReadArguments(uint32_t uSlot, FFBFunction eFunction, const FFBArguments& auArguments)
    {
        Arguments arguments{kUnused, kUnused, kUnused, kUnused};
        // Only the arguments that the function takes are looked up. Looking up the rest would add
        // constants and mark inputs that the program never reads.
        for (uint32_t i = 0; i < ArgumentCount(eFunction); ++i) {
            arguments[i] = ArgumentRegister(uSlot, auArguments[i]);
            // The component is chosen before the complement, so an argument with both bits set
            // reads one minus alpha.
            if (TextureBlendSourceByte::ReadsAlpha.Test(auArguments[i]))
                arguments[i] = arguments[i].w();
            if (TextureBlendSourceByte::OneMinus.Test(auArguments[i]))
                arguments[i] = arguments[i].OneMinus();
        }
        return arguments;
    }

    bool CombineUnit(uint32_t uSlot)
    {
        const FFBKeyUnit& unit = m_units[uSlot];
        // ReadArguments indexes four-element arrays by this count, so both functions are checked
        // before either is read. It is the one way in which Generate fails.
        if (std::max(ArgumentCount(unit.sColour.eFunction), ArgumentCount(unit.sAlpha.eFunction)) >
            std::tuple_size_v<Arguments>) {
            NJ_ERROR("SetupTextureBlend: number of color or alpha sources greater than 4");
            return false;
        }

        // Colour goes first but writes only xyz, so the alpha combiner can still read the previous
        // alpha from kColour.w. Dot3RGBA writes all four channels and therefore replaces the alpha
        // combiner altogether.
        Combine(Channels::Colour, unit.sColour, ReadArguments(uSlot, unit.sColour.eFunction, unit.auColourArguments));
        if (unit.sColour.eFunction != FFBFunction::Dot3RGBA)
            Combine(Channels::Alpha, unit.sAlpha, ReadArguments(uSlot, unit.sAlpha.eFunction, unit.auAlphaArguments));
        // Set only after both combiners: were it set between them, the first unit's alpha would
        // take kColour for Previous instead of the primary colour.
        m_bCombined = true;
        return true;
    }

    Operand Result(Channels eChannels, const FFBCombiner& combiner) const
    {
        const uint16_t uScale = combiner.eScale == FFBScale::Two    ? CorvexResult::kScale2
                                : combiner.eScale == FFBScale::Four ? CorvexResult::kScale4
                                                                    : 0;
        // What is replaced without a scale is in range already.
        const bool bInRange = combiner.eFunction == FFBFunction::Replace && uScale == 0;
        // The mask keeps each combiner to its own channels of kColour, apart from Dot3RGBA, whose
        // single value goes to alpha as well.
        const uint16_t uMask = eChannels == Channels::Alpha                  ? CorvexMask::kW
                               : combiner.eFunction == FFBFunction::Dot3RGBA ? CorvexMask::kXYZW
                                                                             : CorvexMask::kXYZ;
        return kColour.Masked(uMask).WithResult(bInRange ? 0 : uScale | Saturation());
    }

    // The cases that can be expressed return from the switch. What reaches the end, None or a dot
    // product in the alpha combiner, is logged and becomes a Nop, and generation carries on.
    void Combine(Channels eChannels, const FFBCombiner& combiner, const Arguments& arguments)
    {
        const Operand result = Result(eChannels, combiner);
        const auto& [a, b, c, d] = arguments;
        switch (combiner.eFunction) {
        case FFBFunction::Replace: return m_code.Emit(Mov, result, {a});
        case FFBFunction::Modulate: return m_code.Emit(Mul, result, {a, b});
        case FFBFunction::Add: return m_code.Emit(Add, result, {a, b});
        case FFBFunction::AddSigned: return AddSigned(result, a, b);
        case FFBFunction::Interpolate: return m_code.Emit(Lerp, result, {a, b, c});
        case FFBFunction::Subtract: return m_code.Emit(Sub, result, {a, b});
        case FFBFunction::Dot3RGB:
        case FFBFunction::Dot3RGBA:
            if (eChannels == Channels::Colour)
                return SignedDot(result, a, b);
            break;
        case FFBFunction::None: break;
        }
        NJ_ERROR("SetupTextureBlend: Invalid %s op, defaulting to NOP",
                 eChannels == Channels::Colour ? "colour" : "alpha");
        m_code.Emit(Nop, result, {a, b, c, d});
    }

    // a + b - 0.5. A source takes only one modifier, so the bias goes wherever there is none yet.
    void AddSigned(const Operand& result, const Operand& a, const Operand& b)
    {
        if (!a.IsModified()) {
            m_code.Emit(Add, result, {a.Modified(CorvexModifier::kBias), b});
        } else if (!b.IsModified()) {
            m_code.Emit(Add, result, {a, b.Modified(CorvexModifier::kBias)});
        } else {
            // The first sum must be neither scaled nor clamped. For 0.7 + 0.6 it holds 1.3, and
            // taking off a half gives 0.8; clamped to 1 first, it would give 0.5. Overwriting
            // kColour is allowed here, as a and b have been read by then.
            m_code.Emit(Add, result.WithResult(0), {a, b});
            m_code.Emit(Add, result, {kColour, -Builtin::kHalf});
        }
    }

    // (2a - 1) . (2b - 1)
    void SignedDot(const Operand& result, const Operand& a, const Operand& b)
    {
        // The expand modifier does the mapping within the dot product, but only if neither
        // argument already carries a modifier such as the complement.
        if (!a.IsModified() && !b.IsModified()) {
            m_code.Emit(Dot3, result, {a.Modified(CorvexModifier::kExpand), b.Modified(CorvexModifier::kExpand)});
            return;
        }
        // One modified argument sends both through temporaries. A complemented 0.25 is read as
        // 0.75 and expands to 2 * 0.75 - 1 = 0.5.
        const auto& [expandedA, expandedB] = kExpandedArguments;
        m_code.Emit(Mad, expandedA.xyz(), {a, Builtin::kTwo, -Builtin::kOne});
        m_code.Emit(Mad, expandedB.xyz(), {b, Builtin::kTwo, -Builtin::kOne});
        m_code.Emit(Dot3, result, {expandedA, expandedB});
    }

    void ApplyFog()
    {
        // Interpolation can carry the factor outside 0 to 1, so it is clamped before it weighs the
        // two colours.
        m_code.Emit(Mov, kFogFactor.Saturated(),
                    {FFTBSetInputInterpolation(CorvexIterated::Fog, CorvexVarying::Smooth).x()});
        m_code.Emit(Lerp, kColour.xyz(), {kColour, FFTBAllocConstant(FFTBConstantKey::FogColour), kFogFactor});
    }

    const FFBKey& m_key;
    std::span<const FFBKeyUnit> m_units;
    InstructionArray& m_code;
    FFTBProgram& m_program;
    bool m_bCombined = false; // kColour holds the result of an earlier unit
};

// Runs after the generator, which has already marked its varyings in the same parameters, so flags
// are added and only two further inputs are set.
void SetupParams(const FFBKey& key, CompileParams& params)
{
    params.uFlags |=
        CorvexCompileFlag::FullPrecision | CorvexCompileFlag::Standard | CorvexCompileFlag::FirstLinkedPart;
    params.uTargetFlags |= CorvexTargetFlag::ProgramStart;
    params.uConstantSpace = kConstantSpace;
    params.auVaryings[ToUnderlying(CorvexIterated::PerPoint)] = CorvexVarying::Iterated | CorvexVarying::Point;
    params.auVaryings[ToUnderlying(CorvexIterated::PerPrimitive)] = CorvexVarying::Iterated | CorvexVarying::Flat;
    // A program without units reads no texture state, so it declares no range for it.
    if (key.uUnitCount == 0)
        return;

    params.uFlags |= CorvexCompileFlag::ConstantRanges;
    // Three units give a range of six words from word 0, matching the words that SampleTexture
    // asks for.
    params.asRanges[0] = {0, kStateWordsPerSlot * key.uUnitCount};
    params.bRangeIsTextureState = true;
    params.uTextureRangeCount = 1;
    // Both pointers lead back into params itself, so the parameters must stay where they are until
    // compilation is over.
    params.psTextureRanges = params.asRanges.data();
    params.pbTextureRangeIsState = &params.bRangeIsTextureState;
}

FFTBInputCode IteratedInputCode(CorvexIterated eInput)
{
    switch (eInput) {
    case CorvexIterated::Colour: return FFTBInputCode::Colour;
    case CorvexIterated::BackColour: return FFTBInputCode::BackColour;
    case CorvexIterated::SecondColour: return FFTBInputCode::SecondColour;
    case CorvexIterated::SecondBackColour: return FFTBInputCode::SecondBackColour;
    case CorvexIterated::Fog: return FFTBInputCode::Fog;
    case CorvexIterated::Auxiliary: return FFTBInputCode::Auxiliary;
    case CorvexIterated::PerPoint: return FFTBInputCode::PerPoint;
    case CorvexIterated::PerPrimitive: return FFTBInputCode::PerPrimitive;
    default:
        // Texture coordinates are numbered like their units, so the code is TexCoord0 plus the
        // input. An input beyond TexCoord7 that has no case above is given the code of TexCoord0.
        return FFTBInputCode{ToUnderlying(FFTBInputCode::TexCoord0) +
                             (eInput <= CorvexIterated::TexCoord7 ? ToUnderlying(eInput) : 0)};
    }
}

FFTBInput DescribeInput(const CorvexInputLoad& load)
{
    // The index counts components across inputs, four to each: 9 is component 1 of input 2. Depth
    // is a single value, so its count is fixed at one.
    const uint32_t uFirstComponent = load.uComponentIndex % kCorvexChannels;
    if (load.eKind == CorvexInputKind::Depth)
        return {FFTBInputCode::Depth, uFirstComponent, 1, load.uRegister};

    const FFTBInputCode eCode = load.eKind == CorvexInputKind::PointCoord
                                    ? FFTBInputCode::PointCoord
                                    : IteratedInputCode(CorvexIterated{load.uComponentIndex / kCorvexChannels});
    return {eCode, uFirstComponent, load.uComponentCount, load.uRegister};
}

void DescribeCompiledProgram(FFTBProgram& program)
{
    const CorvexHwProgram& hw = *program.sCompiled.psHw;
    for (const CorvexInputLoad& load : hw.InputLoads())
        program.asInputs.push_back(DescribeInput(load));

    for (const CorvexConstantPlacement& placement : (*hw.psTables)[CorvexConstantBuffer::Ordinary].InRegisters()) {
        // Source index 9 is component 1 of constant 2, which is entry 1 of the list. An index
        // within constant 0 wraps round to the largest value, and the size check below drops it.
        const uint32_t uConstant = placement.SourceIndex() / kCorvexChannels - kFirstConstantNumber;
        // A constant gets a list of placements, because its components are placed one by one and
        // may land in registers that are not adjacent.
        if (uConstant < program.asConstants.size())
            program.asConstants[uConstant].asPlacements.push_back(
                {placement.SourceIndex() % kCorvexChannels, placement.uHwWord});
    }
    for (const CorvexConstantPlacement& placement : (*hw.psTables)[CorvexConstantBuffer::Builtin].InRegisters())
        program.asLiterals.push_back({placement.uSource, placement.uHwWord});
}

bool BuildProgram(CorvexContext* hCorvex, const FFBKey& key, const ShaderGenOptions& options, FFTBProgram& program)
{
    CompiledProgram& compiled = program.sCompiled;
    compiled = {NewCompileParams(CorvexProgramType::Pixel, options), NewHwProgram(hCorvex)};
    InstructionArray code(kFixedRecords + kRecordsPerUnit * key.uUnitCount);
    // The order of the tests matters: the generator writes varyings through psParams and emits
    // into code, so both are checked before it runs.
    if (!compiled.psParams || !compiled.psHw || !code || !BlendGenerator(key, code, program).Generate())
        return false;

    SetupParams(key, *compiled.psParams);
    const CorvexInstruction* psFirst = code.Finish();
    if (!psFirst || Compile(compiled, psFirst, Builtin::kValues) != CorvexError::None)
        return false;

    // Counts the invalid units too, as they are sampled for others to read.
    program.uTextureLoadCount = key.uUnitCount;
    // Reads the input loads and constant tables that Compile has filled in, so it cannot come any
    // earlier.
    DescribeCompiledProgram(program);
    return true;
}

} // namespace

std::unique_ptr<FFTBProgram> SetupTextureBlend(CorvexContext* hCorvex, const FFBKey& key,
                                               const ShaderGenOptions& options)
{
    auto psProgram = TryNew<FFTBProgram>();
    bool bBuilt = false;
    // The two results are separate: TryAllocating tells whether memory held out, bBuilt whether
    // the program could be generated and compiled. In either failure the half-built program is
    // released and the caller gets null.
    if (!psProgram || !TryAllocating([&] { bBuilt = BuildProgram(hCorvex, key, options, *psProgram); }) || !bBuilt)
        return nullptr;
    return psProgram;
}
