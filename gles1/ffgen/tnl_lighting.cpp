// The stage of the vertex program that computes the colours:
//
//   colour = scene + sum over the lights of attenuation * spot * (ambient + (n . l) * diffuse + (n . h)^s * specular)
#include "gles1/context/limits.h"
#include "gles1/ffgen/tnl_generator.h"

namespace {

using enum CorvexCompareCode;
using Kind = FFTNLConstantKind;

// What differs between the front and the back pass. GenSideColour takes one of these, and
// LightGenerator keeps a reference to it, so an instance has to outlive the generator; the two
// constants below do.
struct Side {
    uint32_t uOutput;
    Kind eProducts;
    Kind eMaterial;
    Kind eSceneColour;
};

constexpr Side kFront{FFTNLOutput::kFrontColour, Kind::FrontLightProducts, Kind::FrontMaterial, Kind::FrontSceneColour};
constexpr Side kBack{FFTNLOutput::kBackColour, Kind::BackLightProducts, Kind::BackMaterial, Kind::BackSceneColour};

Operand VertexColour(FFTNLGenState& state)
{
    return FFTNLAddInput(state, FFTNLInputKind::Colour, 4);
}

// A term follows the vertex colour when ColourMaterial is set together with the term's own flag.
// Callers then read the vertex colour where they would have read a material constant.
bool Tracks(const FFTNLGenState& state, FFTNLFlag eTerm)
{
    return state.Has(FFTNLFlag::ColourMaterial | eTerm);
}

// Writes the code that adds one light to the colour of one side.
class LightGenerator {
public:
    // `sum` is what the light is added to: the colour itself, or the scene colour for a first light.
    LightGenerator(FFTNLGenState& state, const Side& side, uint32_t uLight, const Operand& colour, const Operand& sum)
        : m_state(state), m_list(state.list), m_side(side), m_uLight(uLight), m_colour(colour), m_sum(sum),
          m_bSpecular(IsIn(state.key.uSpecularLights))
    {}

    // The masks are tried in this order and the first match decides, so a light has to be in one
    // mask. The last branch tests nothing: it relies on GenSideColour creating a generator just
    // for lights that EnabledLights reports.
    void Generate()
    {
        if (IsIn(m_state.key.uDirectionalLights))
            FFTNLGenDirectionalLight();
        else if (IsIn(m_state.key.uPositionalLights))
            FFTNLGenPointLight();
        else if (IsIn(m_state.key.uDirectionalSpotLights))
            FFTNLGenDirectionalSpotLight();
        else
            FFTNLGenSpotLight();
    }

private:
    // The by-products of normalising are kept because GenAttenuation needs the distance and its
    // square, and can form both from these without another square root.
    struct ToLight {
        Operand direction; // of unit length
        Operand distanceSquared;
        Operand inverseDistance;
    };

    // With a directional light the half vector is the same for every vertex and is read from the
    // light's state. With a positional light it changes with the vertex, so the program has to
    // compute it.
    enum class HalfVector { Constant, PerVertex };

    bool IsIn(uint32_t uLights) const { return (uLights >> m_uLight & 1) != 0; }
    Operand Light(uint32_t uItem) { return m_state.StateConstant(NthKind(Kind::Light0, m_uLight), uItem); }

    // UnitPosition is used as it stands, with no normalising in the program. Having no scale makes
    // GenTerms skip the multiplications and use one as the ambient factor.
    void FFTNLGenDirectionalLight() { GenTerms(Light(LightItem::UnitPosition), HalfVector::Constant, std::nullopt); }

    void FFTNLGenPointLight()
    {
        const ToLight toLight = GenVectorFromVertex();
        GenTerms(toLight.direction, HalfVector::PerVertex, GenAttenuation(toLight));
    }

    // GenIfInsideCone opens a block that is closed at the end here, so the attenuation and all the
    // terms run just for vertices inside the cone. A vertex outside gets nothing from this light,
    // not even its ambient term.
    void FFTNLGenSpotLight()
    {
        const ToLight toLight = GenVectorFromVertex();
        const Operand spot = GenIfInsideCone(toLight.direction);
        const Operand attenuation = GenAttenuation(toLight);
        const Operand scale = m_state.NewTemp().x();
        CorvexEmitMul(m_list, scale, attenuation, spot);
        GenTerms(toLight.direction, HalfVector::PerVertex, scale);
        CorvexEmitEndIf(m_list);
    }

    void FFTNLGenDirectionalSpotLight()
    {
        const ToLight toLight = GenNormalise(m_state.NewTemp(), Light(LightItem::Position));
        // The If is emitted while the arguments are evaluated, so it comes before the code of the
        // terms. A directional light has no attenuation, which leaves the spot factor as the whole
        // scale.
        GenTerms(toLight.direction, HalfVector::Constant, GenIfInsideCone(toLight.direction));
        CorvexEmitEndIf(m_list);
    }

    // `direction` and `vector` may be the same register, because the squared length and its
    // inverse root are taken before the direction is written. For (0, 3, 4) the square is 25, the
    // inverse 0.2 and the direction (0, 0.6, 0.8).
    ToLight GenNormalise(const Operand& direction, const Operand& vector)
    {
        const ToLight result{direction, m_state.NewTemp().x(), m_state.NewTemp().x()};
        CorvexEmitDot(m_list, 3, result.distanceSquared, vector, vector);
        CorvexEmitRsq(m_list, result.inverseDistance, result.distanceSquared);
        CorvexEmitMul(m_list, direction.xyz(), result.inverseDistance, vector);
        return result;
    }

    ToLight GenVectorFromVertex()
    {
        const Operand vector = m_state.NewTemp();
        // Light position and vertex are both taken in eye space, so the transform stage must have
        // written kEyePosition by now.
        CorvexEmitSub(m_list, vector.xyz(), Light(LightItem::Position), kEyePosition);
        return GenNormalise(vector, vector);
    }

    // 1 / (k0 + k1 * d + k2 * d^2)
    Operand GenAttenuation(const ToLight& toLight)
    {
        // Holds (1, d, d^2), so that one dot product with the light's three factors gives the
        // whole denominator. The distance is d^2 * (1 / d): with 25 and 0.2 that is 5.
        const Operand powers = m_state.NewTemp();
        CorvexEmitMov(m_list, powers.x(), Builtin::kOne);
        CorvexEmitMul(m_list, powers.y(), toLight.distanceSquared, toLight.inverseDistance);
        CorvexEmitMov(m_list, powers.z(), toLight.distanceSquared);

        const Operand attenuation = m_state.NewTemp().x();
        CorvexEmitDot(m_list, 3, attenuation, powers, Light(LightItem::Attenuation));
        CorvexEmitRcp(m_list, attenuation, attenuation);
        return attenuation;
    }

    // Uses x^y = 2^(y * log2 x) and overwrites `value`. For 0.5 cubed the steps give -1, -3 and
    // 0.125. A negative base has no logarithm, so callers test the value first.
    void GenRaise(const Operand& value, const Operand& exponent)
    {
        CorvexEmitLog2(m_list, value, value);
        CorvexEmitMul(m_list, value, value, exponent);
        CorvexEmitExp2(m_list, value, value);
    }

    // Opens a block for the vertices inside the cone, and returns (-l . spot direction)^exponent.
    Operand GenIfInsideCone(const Operand& toLight)
    {
        const Operand spot = m_state.NewTemp().x();
        // The light vector is negated to run from the light to the vertex, as the spot direction
        // does. A larger cosine means a smaller angle, so the inside of the cone is GreaterEqual:
        // a vertex on the axis gives 1 and passes a cutoff cosine of 0.5. The block stays open,
        // and the caller must emit the EndIf after the last term.
        CorvexEmitDot(m_list, 3, spot, -toLight, Light(LightItem::Spot));
        CorvexEmitIf(m_list, spot, GreaterEqual, Light(LightItem::CosCutoff).x());
        GenRaise(spot, Light(LightItem::Spot).w());
        return spot;
    }

    // max(n . h, 0)^shininess, where h lies half way between the light and a viewer at infinity on the z axis.
    Operand GenSpecularFactor(const Operand& toLight, HalfVector eHalfVector)
    {
        const Operand h = m_state.NewTemp();
        if (eHalfVector == HalfVector::Constant) {
            CorvexEmitMov(m_list, h.xyz(), Light(LightItem::HalfVector));
        } else {
            // The viewer's direction is (0, 0, 1), so x and y are plain copies and one is added to
            // z. A light direction of (0.6, 0, 0.8) gives (0.6, 0, 1.8) before it is normalised.
            CorvexEmitAdd(m_list, h.xy(), toLight, Builtin::kZero);
            CorvexEmitAdd(m_list, h.z(), toLight, Builtin::kOne);
            GenNormalise(h, h);
        }

        // The factor shares a register with h.x, so the half vector is lost once the dot product
        // is written.
        const Operand factor = h.x();
        CorvexEmitDot(m_list, 3, factor, h, kEyeNormal);
        // The test keeps negative values away from the logarithm in GenRaise; they take the Else
        // path and become zero.
        CorvexEmitIf(m_list, factor, GreaterEqual, Builtin::kZero);
        GenRaise(factor, m_state.StateConstant(m_side.eMaterial, MaterialItem::Shininess).x());
        CorvexEmitElse(m_list);
        CorvexEmitMov(m_list, factor, Builtin::kZero);
        CorvexEmitEndIf(m_list);
        return factor;
    }

    // `scale` is attenuation * spot, where the light has either.
    void GenTerms(const Operand& toLight, HalfVector eHalfVector, const std::optional<Operand>& scale)
    {
        // Scales the factor in place and returns it, so a factor may go through here once: a
        // second call would apply the attenuation twice.
        const auto scaled = [&](const Operand& factor) {
            if (scale)
                CorvexEmitMul(m_list, factor, factor, *scale);
            return factor;
        };
        const Operand ambientFactor = scale.value_or(Builtin::kOne);

        const Operand nDotL = m_state.NewTemp().x();
        CorvexEmitDot(m_list, 3, nDotL, toLight, kEyeNormal);
        if (!m_bSpecular) {
            // Without a highlight no branch is needed: clamping at zero makes the diffuse term
            // vanish for a vertex that faces away, while the ambient term still counts.
            CorvexEmitMaxZero(m_list, nDotL, nDotL);
            FFTNLAddAmbient(ambientFactor);
            FFTNLAddDiffuse(scaled(nDotL));
            return;
        }

        // A vertex that faces away from the light has no highlight either.
        CorvexEmitIf(m_list, nDotL, LessEqual, Builtin::kZero);
        // Both paths start with the ambient term, since that is the one that reads m_sum and
        // writes the colour. Were it missing from either, a first light would lose the scene
        // colour there.
        FFTNLAddAmbient(ambientFactor);
        CorvexEmitElse(m_list);
        const Operand specularFactor = GenSpecularFactor(toLight, eHalfVector);
        FFTNLAddAmbient(ambientFactor);
        FFTNLAddDiffuse(scaled(nDotL));
        FFTNLAddSpecular(scaled(specularFactor));
        CorvexEmitEndIf(m_list);
    }

    // The light's colour times the material's; a constant unless the material follows the vertex colour.
    Operand Product(uint32_t uItem, FFTNLFlag eTrackedTerm)
    {
        // The products of the lights lie one after another in a single block, kProductsPerLight
        // items for each, so light 2 starts at item 2 * kProductsPerLight. The same item number
        // picks the term from the light's own state below, so the two layouts have to agree on it.
        if (!Tracks(m_state, eTrackedTerm))
            return m_state.StateConstant(m_side.eProducts, LightItem::kProductsPerLight * m_uLight + uItem);

        const Operand product = m_state.NewTemp();
        CorvexEmitMul(m_list, product.xyz(), VertexColour(m_state), Light(uItem));
        return product;
    }

    // Must be the first term of a light. It replaces the colour with m_sum plus the ambient part,
    // whereas the diffuse and specular terms add to the colour already there.
    void FFTNLAddAmbient(const Operand& factor)
    {
        CorvexEmitMad(m_list, m_colour.xyz(), factor, Product(LightItem::Ambient, FFTNLFlag::TrackAmbient), m_sum);
    }

    void FFTNLAddDiffuse(const Operand& factor)
    {
        CorvexEmitMad(m_list, m_colour.xyz(), factor, Product(LightItem::Diffuse, FFTNLFlag::TrackDiffuse), m_colour);
    }

    void FFTNLAddSpecular(const Operand& factor)
    {
        CorvexEmitMad(m_list, m_colour.xyz(), factor, Product(LightItem::Specular, FFTNLFlag::TrackSpecular), m_colour);
    }

    FFTNLGenState& m_state;
    CorvexInstructionList& m_list;
    const Side& m_side;
    uint32_t m_uLight;
    Operand m_colour;
    // Either the same register as m_colour or the scene colour's constant. It is read but never
    // written.
    Operand m_sum;
    bool m_bSpecular;
};

uint32_t SpotLights(const FFTNLKey& key)
{
    return key.uPositionalSpotLights | key.uDirectionalSpotLights;
}

uint32_t EnabledLights(const FFTNLKey& key)
{
    return SpotLights(key) | key.uPositionalLights | key.uDirectionalLights;
}

// scene = emission + material ambient * light-model ambient. Returns the register that holds it.
Operand GenSceneColour(FFTNLGenState& state, const Side& side, const Operand& colour)
{
    const auto material = [&](uint32_t uItem) { return state.StateConstant(side.eMaterial, uItem); };

    // The scene constant already has the material folded in, so it is of no use once the vertex
    // colour supplies one of the terms. The sum is then computed for each vertex.
    if (Tracks(state, FFTNLFlag::TrackEmission) || Tracks(state, FFTNLFlag::TrackAmbient)) {
        const Operand modelAmbient = state.StateConstant(Kind::LightModelAmbient);
        if (Tracks(state, FFTNLFlag::TrackEmission))
            CorvexEmitMad(state.list, colour.xyz(), modelAmbient, material(MaterialItem::Ambient), VertexColour(state));
        else
            CorvexEmitMad(state.list, colour.xyz(), VertexColour(state), modelAmbient,
                          material(MaterialItem::Emission));
        return colour;
    }

    // The first light can read the constant in its place, unless it is a spot light: that may write nothing.
    const Operand scene = state.StateConstant(side.eSceneColour);
    const uint32_t uLights = EnabledLights(state.key);
    // The lowest set bit is the light that GenSideColour generates first. With lights 0b0110 that
    // is light 1: if light 2 is the spot light the constant will do, but if light 1 is, the colour
    // must be written beforehand. With no lights nothing later would write the colour, so it is
    // copied then too; the test for zero also keeps the shift below 32.
    if (uLights != 0 && (SpotLights(state.key) >> std::countr_zero(uLights) & 1) == 0)
        return scene;
    CorvexEmitMov(state.list, colour.xyz(), scene);
    return colour;
}

// Writes one side's colour: the scene colour first, then alpha, then the lights in ascending
// order, and the clamp last. Sums are built up in the output register itself.
void GenSideColour(FFTNLGenState& state, const Side& side)
{
    const Operand colour = FFTNLAddProgramIO(state, side.uOutput, 4, kSmoothVarying);
    Operand sum = GenSceneColour(state, side, colour);

    const Operand diffuse = Tracks(state, FFTNLFlag::TrackDiffuse)
                                ? VertexColour(state)
                                : state.StateConstant(side.eMaterial, MaterialItem::Diffuse);
    // Alpha comes from the diffuse material or the vertex colour alone. The lights write just xyz,
    // so it survives them.
    CorvexEmitMov(state.list, colour.w(), diffuse.w());

    for (uint32_t uLight = 0; uLight < kMaxLights; ++uLight) {
        if ((EnabledLights(state.key) >> uLight & 1) != 0) {
            LightGenerator(state, side, uLight, colour, sum).Generate();
            // From the second light on, the sum so far is in the colour register; going on with
            // the scene constant would throw away the earlier lights.
            sum = colour;
        }
    }
    // Clamping waits until the end, because clamping between lights would change the sum when a
    // later contribution is negative.
    CorvexEmitMov(state.list, colour.Saturated(), colour);
}

// Changes xyz and leaves w alone, since normal-map coordinates take their q from it. Two calls
// restore the normal. A key without Normals has no normal to turn.
void GenNegateNormal(FFTNLGenState& state)
{
    if (state.Has(FFTNLFlag::Normals))
        CorvexEmitSub(state.list, kEyeNormal.xyz(), Builtin::kZero, kEyeNormal);
}

} // namespace

void FFTNLGenLighting(FFTNLGenState& state)
{
    // Called for its effect on the program's inputs, with the operand dropped: the colour is
    // requested even if no Track flag makes a later step read it.
    if (state.Has(FFTNLFlag::ColourMaterial))
        VertexColour(state);

    GenSideColour(state, kFront);
    // The back side is lit with the same code and the opposite normal, so the front has to be
    // finished before the normal is turned.
    if (state.Has(FFTNLFlag::TwoSided)) {
        GenNegateNormal(state);
        GenSideColour(state, kBack);
        // Coordinate generation reads the normal later.
        GenNegateNormal(state);
    }
}

void FFTNLGenUnlitColourCode(FFTNLGenState& state)
{
    const Operand colour = FFTNLAddProgramIO(state, FFTNLOutput::kFrontColour, 4, CorvexVarying::Iterated);
    CorvexEmitMov(state.list, colour.Saturated(), VertexColour(state));
}
