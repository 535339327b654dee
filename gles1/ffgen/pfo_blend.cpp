// Blending in the pixel-output program: one pixel-blend instruction where the hardware can, else arithmetic.
#include "common/texlayout/pixel_formats.h"
#include "gles1/ffgen/pfo_generator.h"

namespace {

using enum CorvexOpcode;
using Factor = BlendFactor;
using DataClass = PixelFormatDataClass;

// The table is indexed by the factor's value, so its rows must keep the order of BlendFactor. The
// flag asks for one minus the term: One is {Zero, true}, which is 1 - 0.
CorvexBlendFactor ConvertBlendFactorToUSC(Factor eFactor)
{
    using enum CorvexBlendTerm;
    constexpr std::array<CorvexBlendFactor, kBlendFactorEnums.size()> kFactors{{
        {Zero, false},
        {Zero, true},
        {SourceColour, false},
        {SourceColour, true},
        {SourceAlpha, false},
        {SourceAlpha, true},
        {DestAlpha, false},
        {DestAlpha, true},
        {DestColour, false},
        {DestColour, true},
        {SourceAlphaSaturate, false},
    }};
    return kFactors[ToUnderlying(eFactor)];
}

bool IsPlainEquation(CorvexBlendEquation eEquation)
{
    // Relies on Max being the last equation that counts as plain.
    return eEquation <= CorvexBlendEquation::Max;
}

// The back end may have found that the colour's alpha is a constant.
void FoldKnownSourceAlpha(PFOBlend& blend, Flags<CorvexHwFlag> uBlendFlags)
{
    if (uBlendFlags.None(CorvexHwFlag::AlphaIsOne | CorvexHwFlag::AlphaIsZero))
        return;
    const bool bOne = uBlendFlags.Any(CorvexHwFlag::AlphaIsOne);
    // With an alpha of one, the common pair SrcAlpha and OneMinusSrcAlpha becomes One and Zero,
    // and the framebuffer no longer contributes.
    blend.ReplaceFactor(Factor::SrcAlpha, bOne ? Factor::One : Factor::Zero);
    blend.ReplaceFactor(Factor::OneMinusSrcAlpha, bOne ? Factor::Zero : Factor::One);
}

// Every refusal comes before the instruction is appended, so after false the caller can start
// afresh with BlendInShader.
bool TryHardwareBlend(PFOGenState& state, PFOTarget target, const Operand& colour)
{
    const DataClass eClass = QAVPixFmtsGetDataType(target.ePixelFormat);
    if (GetPixelFormatFlags(target.ePixelFormat).uFlags.Any(PixelFormatFlag::Integer) ||
        !IsPlainEquation(target.sColour.eEquation) || eClass == DataClass::LuminanceAlpha || eClass == DataClass::YUV)
        return false;

    // These formats store no alpha, so destination alpha counts as one. AssumeOpaqueDest does not
    // replace SrcAlphaSaturate, so a colour blend with it is left to the shader path.
    if (eClass == DataClass::Red || eClass == DataClass::RG || eClass == DataClass::RGB) {
        if (target.sColour.eSource == Factor::SrcAlphaSaturate || target.sColour.eDest == Factor::SrcAlphaSaturate)
            return false;
        target.sColour.AssumeOpaqueDest();
    }

    const std::optional<PackMode> ePackMode = SelectPackMode(target.ePixelFormat, target.eRegisterFormat);
    if (!ePackMode)
        return false;

    // The factors need the colour's alpha even where the target stores none.
    const auto [uChannels, eStored] = PFOOutputLayout(state, target);
    const CorvexSwizzle eSwizzle =
        MakeSwizzle(SelectorOf(eStored, 0), SelectorOf(eStored, 1), SelectorOf(eStored, 2), CorvexSelector::W);
    const Operand pixel = PFOOutputRegister(state, target);
    // For an alpha-only target the framebuffer source is x, read in every channel.
    CorvexInstruction instruction =
        MakeInstruction(PixelBlend, pixel.Masked(uChannels & target.uColourMask).WithResult(PFOClampBeforePack(target)),
                        {colour.Swizzled(eSwizzle), Immediate(0).Swizzled(eSwizzle),
                         eClass == DataClass::Alpha ? pixel.x() : pixel, kUnused, Immediate(*ePackMode)});

    const CorvexPixelBlend blend{
        .eColourEquation = target.sColour.eEquation,
        .eAlphaEquation =
            IsPlainEquation(target.sAlpha.eEquation) ? target.sAlpha.eEquation : CorvexBlendEquation::None,
        .sSourceColour = ConvertBlendFactorToUSC(target.sColour.eSource),
        .sSourceAlpha = ConvertBlendFactorToUSC(target.sAlpha.eSource),
        .sDestColour = ConvertBlendFactorToUSC(target.sColour.eDest),
        .sDestAlpha = ConvertBlendFactorToUSC(target.sAlpha.eDest),
        .eRounding = state.options.eRounding,
    };
    // Has to happen before the append, since the parameters are part of the instruction.
    ZOLCorvexEncodePixelBlendParams(&instruction.asSrc[kCorvexBlendParamsSource], &blend);
    PFOAppendInstruction(state, instruction);
    return true;
}

// Blending of some channels by arithmetic: result = colour * source factor (+ or -) framebuffer * destination factor.
class ShaderBlend {
public:
    // Keeps references to the state and the blend, so both must outlive it.
    ShaderBlend(PFOGenState& state, const Operand& colour, const PFOBlend& blend, uint16_t uMask)
        : m_state(state), m_blend(blend), m_uMask(uMask), m_colour(Channels(colour)),
          m_framebuffer(Channels(state.Register(PFOTemp::Framebuffer)))
    {}

    // Has to run before PFOBlendCombine, which reads these registers for factors other than zero
    // and one.
    void ComputeFactors()
    {
        PFOFactor(m_blend.eSource, Register(PFOTemp::SourceFactor));
        PFOFactor(m_blend.eDest, Register(PFOTemp::DestFactor));
    }

    void PFOBlendCombine()
    {
        const Operand result = Register(PFOTemp::Result);
        // A subtraction becomes an addition by negating one side: ReverseSubtract yields
        // framebuffer - colour, and Subtract the opposite, each side scaled by its factor.
        const Term source{m_blend.eEquation == CorvexBlendEquation::ReverseSubtract ? -m_colour : m_colour,
                          m_blend.eSource, Register(PFOTemp::SourceFactor)};
        const Term dest{m_blend.eEquation == CorvexBlendEquation::Subtract ? -m_framebuffer : m_framebuffer,
                        m_blend.eDest, Register(PFOTemp::DestFactor)};

        // A factor of zero or one on either side lets one instruction do, as Mad can add the other
        // side unscaled: SrcAlpha with One gives colour * factor + framebuffer. Two zero factors
        // end in a Mov of zero.
        if (source.eFactor == Factor::Zero) {
            Evaluate(result, dest);
        } else if (dest.eFactor == Factor::Zero) {
            Evaluate(result, source);
        } else if (dest.eFactor == Factor::One) {
            AddTo(result, source, dest.value);
        } else if (source.eFactor == Factor::One) {
            AddTo(result, dest, source.value);
        } else {
            // Neither factor is trivial, so the framebuffer product goes to Scratch first and a
            // Mad then adds the colour product.
            Evaluate(Register(PFOTemp::Scratch), dest);
            AddTo(result, source, Register(PFOTemp::Scratch));
        }
    }

private:
    struct Term {
        Operand value;
        Factor eFactor;
        Operand factor; // written only when it is neither zero nor one
    };

    Operand Channels(const Operand& operand) const
    {
        // For alpha alone, w() makes a source read w in every channel. Masked leaves the swizzle
        // as it is.
        return m_uMask == CorvexMask::kW ? operand.w() : operand.Masked(m_uMask);
    }
    Operand Register(PFOTemp eTemp) const { return Channels(m_state.Register(eTemp)); }

    void PFOFactor(Factor eFactor, const Operand& factor)
    {
        const auto move = [&](const Operand& value) { m_state.Emit(Mov, factor, {value}); };
        switch (eFactor) {
        case Factor::Zero:
        // No register is written, which is why Evaluate and AddTo test for these two before they
        // use term.factor.
        case Factor::One: return;
        case Factor::SrcColour: return move(m_colour);
        case Factor::OneMinusSrcColour: return move(m_colour.OneMinus());
        case Factor::SrcAlpha: return move(m_colour.w());
        case Factor::OneMinusSrcAlpha: return move(m_colour.w().OneMinus());
        case Factor::DstAlpha: return move(m_framebuffer.w());
        case Factor::OneMinusDstAlpha: return move(m_framebuffer.w().OneMinus());
        case Factor::DstColour: return move(m_framebuffer);
        case Factor::OneMinusDstColour: return move(m_framebuffer.OneMinus());
        case Factor::SrcAlphaSaturate:
            // GL defines this factor as one for alpha, and as min(As, 1 - Ad) for colour: alphas
            // of 0.75 and 0.5 give 0.5.
            if (m_uMask == CorvexMask::kW)
                return move(PFOBuiltin::kOne);
            return m_state.Emit(Min, factor, {m_colour.w(), m_framebuffer.w().OneMinus()});
        }
    }

    void Evaluate(const Operand& result, const Term& term)
    {
        if (term.eFactor == Factor::Zero)
            m_state.Emit(Mov, result, {PFOBuiltin::kZero});
        else if (term.eFactor == Factor::One)
            m_state.Emit(Mov, result, {term.value});
        else
            m_state.Emit(Mul, result, {term.value, term.factor});
    }

    void AddTo(const Operand& result, const Term& term, const Operand& addend)
    {
        if (term.eFactor == Factor::One)
            m_state.Emit(Add, result, {term.value, addend});
        else
            m_state.Emit(Mad, result, {term.value, term.factor, addend});
    }

    PFOGenState& m_state;
    const PFOBlend& m_blend;
    // Declared before the two operands, because their initialisers call Channels, which reads the
    // mask.
    uint16_t m_uMask;
    Operand m_colour;
    Operand m_framebuffer;
};

bool ReadsFramebuffer(const PFOBlend& blend)
{
    // The factors from DstAlpha on all involve the framebuffer, so the comparison relies on their
    // order in the enum.
    return blend.eDest != Factor::Zero || blend.eSource >= Factor::DstAlpha || !IsPlainEquation(blend.eEquation);
}

void BlendInShader(PFOGenState& state, const PFOTarget& target, const Operand& colour)
{
    // A partial colour mask needs the old pixel even without blending, and the unpacking must
    // precede the factors that read it.
    if (ReadsFramebuffer(target.sColour) || ReadsFramebuffer(target.sAlpha) || target.uColourMask != CorvexMask::kXYZW)
        PFOUnpackFB(state, target);

    const uint16_t uChannels = PFOOutputLayout(state, target).uChannels;
    const bool bHasAlpha = uChannels == CorvexMask::kXYZW;
    ShaderBlend colourBlend(state, colour, target.sColour, uChannels & CorvexMask::kXYZ);
    ShaderBlend alphaBlend(state, colour, target.sAlpha, CorvexMask::kW);

    colourBlend.ComputeFactors();
    if (bHasAlpha)
        alphaBlend.ComputeFactors();

    // Equal settings allow one combine over all channels. The factors are still computed
    // separately, as SrcAlphaSaturate differs between colour and alpha; both parts share the
    // registers, with alpha in w.
    if (!bHasAlpha || target.sColour == target.sAlpha) {
        ShaderBlend(state, colour, target.sColour, uChannels).PFOBlendCombine();
    } else {
        colourBlend.PFOBlendCombine();
        alphaBlend.PFOBlendCombine();
    }
    PFOColourMask(state, target);
}

} // namespace

void PFOBlend::ReplaceFactor(BlendFactor eOld, BlendFactor eNew)
{
    if (eSource == eOld)
        eSource = eNew;
    if (eDest == eOld)
        eDest = eNew;
}

void PFOBlend::AssumeOpaqueDest()
{
    // SrcAlphaSaturate also depends on destination alpha but is not replaced here;
    // TryHardwareBlend checks for it separately.
    ReplaceFactor(Factor::DstAlpha, Factor::One);
    ReplaceFactor(Factor::OneMinusDstAlpha, Factor::Zero);
}

void PFOBlendTarget(PFOGenState& state, uint32_t uTarget)
{
    // A copy, since folding rewrites the factors and the key is to stay as it is.
    PFOTarget target = state.key.asTargets[uTarget];
    FoldKnownSourceAlpha(target.sColour, state.uBlendFlags);
    FoldKnownSourceAlpha(target.sAlpha, state.uBlendFlags);

    const Operand colour = IncomingColour(target);
    if (uTarget == 0 && state.key.bAlphaToOne) {
        // The colour is copied so that the incoming register keeps its alpha. w is set after the
        // full Mov, which would otherwise overwrite it. This path does not try the hardware blend.
        const Operand opaque = state.Register(PFOTemp::OpaqueColour);
        state.Emit(Mov, opaque, {colour});
        state.Emit(Mov, opaque.w(), {PFOBuiltin::kOne});
        BlendInShader(state, target, opaque);
    } else if (!TryHardwareBlend(state, target, colour)) {
        BlendInShader(state, target, colour);
    }
}
