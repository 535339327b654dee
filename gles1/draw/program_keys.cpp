/*
 * Condenses the state of a draw into two keys: one describes transforming, lighting and texture
 * coordinates, the other texture blending and the fragment's tests. Both are built by reading the
 * context without changing it, and they share the tests for two-sided lighting, sprite coordinates
 * and coordinate size, so their answers match for the same draw. The primitive type, enabled
 * arrays and enabled units in the draw state must be settled first. Much state that cannot affect
 * the result is left out, which keeps the keys from differing needlessly.
 */
#include "gles1/draw/program_keys.h"

#include "gles1/context/context.h"

#include <algorithm>

namespace {

bool IsTwoSided(const GLES1Context& gc)
{
    // Points and lines have no back face, so the state counts only for triangles.
    return gc.uTnLEnables.Any(TnLEnable::Lighting) && gc.sLighting.bTwoSide && IsTriangles(gc.sDraw.uPrimitiveType);
}

bool HasSpriteCoords(const GLES1Context& gc, uint32_t uUnit)
{
    // Such a unit takes its coordinates from the position within the sprite, so DescribeGeometry
    // asks for none from the vertices.
    return gc.sDraw.uPrimitiveType == PrimitiveType::Sprites && gc.asTexEnv[uUnit].bCoordReplace;
}

bool HasTextureMatrix(const GLES1Context& gc, uint32_t uUnit)
{
    return gc.sTransform.asTexture[uUnit].Top().sMatrix.eType != MATRIX_IDENTITY;
}

// The components of the unit's coordinates that can differ from their defaults.
uint8_t CoordinateMask(const GLES1Context& gc, uint32_t uUnit)
{
    const uint32_t uAttribute = kAttribTexCoord0 + uUnit;
    // A matrix can change all four components, and without an array the current coordinate
    // applies, which may hold any four values.
    if (HasTextureMatrix(gc, uUnit) || !(gc.sDraw.uEnabledArrays & AttribBit(uAttribute)))
        return CorvexMask::kXYZW;
    // GL fills in z as 0 and w as 1, so an array with two components needs only x and y.
    switch (AttribFormat::Components.Get(gc.sArrays.psBound->asSlots[uAttribute].uFormat)) {
    case 4: return CorvexMask::kXYZW;
    case 3: return CorvexMask::kXYZ;
    default: return CorvexMask::kXY;
    }
}

Flags<FFTNLFlag> FogModeFlag(GLenum eMode)
{
    switch (eMode) {
    case GL_LINEAR: return FFTNLFlag::FogLinear;
    case GL_EXP: return FFTNLFlag::FogExp;
    case GL_EXP2: return FFTNLFlag::FogExp2;
    // An unknown mode adds no mode flag, though the callers still set their own fog flag.
    default: return {};
    }
}

void AddPoints(const GLES1Context& gc, FFTNLKey& sKey)
{
    const bool bSprites = gc.sDraw.uPrimitiveType == PrimitiveType::Sprites;
    sKey.ePointMode = bSprites ? FFTNLPointMode::Sprites : FFTNLPointMode::Points;
    if (gc.sDraw.uEnabledArrays & AttribBit(kAttribPointSize))
        sKey.uFlags |= FFTNLFlag::PointSizeArray;
    // The factors 1, 0, 0 divide the size by the square root of 1 at any distance, so they need no
    // code. Others depend on the distance to the eye, hence the eye vector.
    if (gc.sPoint.afAttenuation != Vector3{1.0f, 0.0f, 0.0f})
        sKey.uFlags |= FFTNLFlag::PointAttenuation | FFTNLFlag::EyeVector;
}

bool IsBlack(const Vector4& afColour)
{
    // Alpha is ignored, as it adds no light.
    return afColour[0] == 0.0f && afColour[1] == 0.0f && afColour[2] == 0.0f;
}

void AddLighting(const GLES1Context& gc, FFTNLKey& sKey)
{
    sKey.uFlags |= FFTNLFlag::Lighting;
    sKey.uFlags.Assign(FFTNLFlag::TwoSided, IsTwoSided(gc));

    for (uint32_t i = 0; i < kMaxLights; i++) {
        if (gc.uTnLEnables.None(NthEnable(TnLEnable::Light0, i)))
            continue;
        const LightSource& sLight = gc.sLighting.asLights[i];
        const bool bSpot = sLight.fSpotCutoff < kNoSpotCutoff;
        // A w of zero marks a light at infinity. Each enabled light lands in exactly one of four
        // masks: light 2 with w of 1 and a cutoff of 45 sets bit 2, value 4, in
        // uPositionalSpotLights.
        if (sLight.afEyePosition[3] != 0.0f)
            (bSpot ? sKey.uPositionalSpotLights : sKey.uPositionalLights) |= 1u << i;
        else
            (bSpot ? sKey.uDirectionalSpotLights : sKey.uDirectionalLights) |= 1u << i;
        // The specular term is the product of light and material, so it vanishes when either is
        // black.
        if (!IsBlack(sLight.afSpecular) && !IsBlack(gc.sLighting.sMaterial.afSpecular))
            sKey.uSpecularLights |= 1u << i;
        // Set inside the loop, so lighting with no light enabled does not ask for normals by
        // itself.
        sKey.uFlags |= FFTNLFlag::Normals;
    }
}

void AddTextureCoordinates(const GLES1Context& gc, uint32_t uUnit, FFTNLKey& sKey)
{
    const uint8_t uMask = CoordinateMask(gc, uUnit);
    sKey.uFlags |= FFTNLFlag::TexCoords;
    if (HasTextureMatrix(gc, uUnit))
        sKey.uTextureMatrixUnits |= 1u << uUnit;

    if (gc.uEnables.None(NthEnable(Enable::TextureGen0, uUnit))) {
        sKey.sArrayCoords.Add(uUnit, uMask);
    } else if (gc.asTexEnv[uUnit].eTexGenMode == GL_NORMAL_MAP_OES) {
        sKey.uFlags |= FFTNLFlag::Normals;
        // Generation yields three components, so the mask is widened to at least those: XY becomes
        // XYZ, while XYZW stays as it is.
        sKey.sNormalMapCoords.Add(uUnit, uMask | CorvexMask::kXYZ);
    } else {
        // A reflection needs the direction to the eye as well as the normal. The eye vector in
        // turn makes DescribeGeometry ask for the eye position.
        sKey.uFlags |= FFTNLFlag::Normals | FFTNLFlag::ReflectionMap | FFTNLFlag::EyeVector;
        sKey.sReflectionMapCoords.Add(uUnit, uMask | CorvexMask::kXYZ);
    }
}

void DescribeGeometry(const GLES1Context& gc, FFTNLKey& sKey)
{
    const Flags<TnLEnable> uEnables = gc.uTnLEnables;
    // The matrix palette takes the place of the ordinary transform, so exactly one of these flags
    // is set.
    sKey.uFlags |= uEnables.Any(TnLEnable::MatrixPalette) ? FFTNLFlag::MatrixPalette : FFTNLFlag::Transform;
    sKey.uClipPlanes = EnabledClipPlaneMask(uEnables);
    sKey.uFlags.Assign(FFTNLFlag::ClipPlanes, sKey.uClipPlanes != 0);

    if (IsPoints(gc.sDraw.uPrimitiveType))
        AddPoints(gc, sKey);
    // In OpenGL ES 1 the vertex colour drives ambient and diffuse together; there is no way to
    // choose just one.
    if (uEnables.Any(TnLEnable::ColourMaterial))
        sKey.uFlags |= FFTNLFlag::ColourMaterial | FFTNLFlag::TrackAmbient | FFTNLFlag::TrackDiffuse;
    if (uEnables.Any(TnLEnable::Lighting))
        AddLighting(gc, sKey);
    for (const uint32_t uUnit : gc.sDraw.sUnits.Units()) {
        if (!HasSpriteCoords(gc, uUnit))
            AddTextureCoordinates(gc, uUnit, sKey);
    }
    if (gc.uEnables.Any(Enable::Fog))
        sKey.uFlags |= FFTNLFlag::Fog | FogModeFlag(gc.sFog.eMode);

    // Has to follow lighting and texture coordinates, because either may have asked for normals.
    // Without normals, the enables change nothing in the key.
    if (sKey.uFlags.Any(FFTNLFlag::Normals) && uEnables.Any(TnLEnable::Normalise | TnLEnable::RescaleNormal))
        sKey.uFlags |= FFTNLFlag::Normalise;
    // Comes last because it depends on flags set above. Directional lights alone do not need the
    // position, since their direction is the same at every vertex.
    if (sKey.uPositionalLights || sKey.uPositionalSpotLights ||
        sKey.uFlags.Any(FFTNLFlag::Fog | FFTNLFlag::ClipPlanes | FFTNLFlag::EyeVector))
        sKey.uFlags |= FFTNLFlag::EyePosition;
}

void DescribeTextureRectangle(const GLES1Context& gc, FFTNLKey& sKey)
{
    // The rectangle goes through no transform, lighting or texture matrix here: each unit takes
    // plain x and y, and fog has a flag of its own.
    sKey.uFlags |= FFTNLFlag::TexCoords;
    for (const uint32_t uUnit : gc.sDraw.sUnits.Units())
        sKey.sArrayCoords.Add(uUnit, CorvexMask::kXY);
    if (gc.uEnables.Any(Enable::Fog))
        sKey.uFlags |= FFTNLFlag::DrawTextureFog | FogModeFlag(gc.sFog.eMode);
}

// One half of a texture environment, as GL_COMBINE would express it.
struct Combiner {
    CombineFunc eFunction;
    uint32_t uSources;
};

constexpr uint32_t kPrevious = CombineArg::Source(CombineSource::Previous);
constexpr uint32_t kTexture = CombineArg::Source(CombineSource::Texture);
constexpr uint32_t kTextureAlpha = kTexture | CombineArg::ReadsAlpha(true);
constexpr uint32_t kConstant = CombineArg::Source(CombineSource::Constant);

// Replace reads only its first argument, here the previous result; the other two just fill the
// word. Modulate and Add reuse the same sources and read the first two.
constexpr Combiner kKeep{CombineFunc::Replace, CombineArg::Pack(kPrevious, kTexture, kConstant)};
constexpr Combiner kReplace{CombineFunc::Replace, CombineArg::Pack(kTexture, kPrevious, kConstant)};
constexpr Combiner kModulate{CombineFunc::Modulate, kKeep.uSources};
constexpr Combiner kAdd{CombineFunc::Add, kKeep.uSources};
// Interpolate gives first × third + second × (1 − third). With a constant of 1.0, a previous value
// of 0.2 and a texture value of 0.25, that is 0.25 + 0.15 = 0.4.
constexpr Combiner kBlend{CombineFunc::Interpolate, CombineArg::Pack(kConstant, kPrevious, kTexture)};
// Here the texture's alpha is the weight: 1 shows the texture alone, 0 the previous colour alone.
constexpr Combiner kDecal{CombineFunc::Interpolate, CombineArg::Pack(kTexture, kPrevious, kTextureAlpha)};

// By TexEnvMode, from Modulate to Add.
using ModeCombiners = std::array<Combiner, ToUnderlying(TexEnvMode::Combine)>;

struct Environment {
    ModeCombiners asColour;
    ModeCombiners asAlpha;
};

constexpr Environment EnvironmentFor(PixelFormatDataClass eClass)
{
    // Each row runs Modulate, Decal, Blend, Replace, Add and must keep to the order of TexEnvMode,
    // which indexes it. kAbsent serves a half that the texture has no data for, and passes the
    // previous value on in all modes.
    constexpr ModeCombiners kAbsent{kKeep, kKeep, kKeep, kKeep, kKeep};
    constexpr ModeCombiners kLuminance{kModulate, kKeep, kBlend, kReplace, kAdd};
    // Blend and Add act on colour only, so in those modes the alphas are multiplied.
    constexpr ModeCombiners kAlpha{kModulate, kKeep, kModulate, kReplace, kModulate};

    switch (eClass) {
    case PixelFormatDataClass::RGB:
    // With no alpha in the texture, Decal has nothing to weigh by and becomes a plain Replace.
    case PixelFormatDataClass::YUV: return {{kModulate, kReplace, kBlend, kReplace, kAdd}, kAbsent};
    case PixelFormatDataClass::RGBA: return {{kModulate, kDecal, kBlend, kReplace, kAdd}, kAlpha};
    case PixelFormatDataClass::Alpha: return {kAbsent, kAlpha};
    case PixelFormatDataClass::Luminance: return {kLuminance, kAbsent};
    case PixelFormatDataClass::LuminanceAlpha: return {kLuminance, kAlpha};
    // Any other class leaves the colour as it was and multiplies alpha, whatever the mode.
    default: return {kAbsent, {kModulate, kModulate, kModulate, kModulate, kModulate}};
    }
}

enum class CombinerHalf { Colour, Alpha };

// False when an argument names a unit that is not enabled.
bool TranslateCombiner(const GLES1Context& gc, const Combiner& sCombiner, CombinerHalf eHalf, FFBKeyUnit& sUnit)
{
    using namespace TextureBlendSourceByte;
    // By CombineFunc.
    constexpr FFBFunction kFunctions[] = {FFBFunction::Replace,   FFBFunction::Modulate,    FFBFunction::Add,
                                          FFBFunction::AddSigned, FFBFunction::Interpolate, FFBFunction::Subtract,
                                          FFBFunction::Dot3RGB,   FFBFunction::Dot3RGBA};
    // The low four bits of an FFBFunction value give the number of arguments that it reads, so a
    // new function has to carry its count there.
    constexpr BitField<uint8_t, 0, 4> ArgumentCount;

    const bool bColour = eHalf == CombinerHalf::Colour;
    const FFBFunction eFunction = kFunctions[ToUnderlying(sCombiner.eFunction)];
    (bColour ? sUnit.sColour : sUnit.sAlpha).eFunction = eFunction;

    for (uint32_t i = 0; i < CombineArg::kCount; i++) {
        const uint32_t uArg = CombineArg::Get(sCombiner.uSources, i);
        uint8_t& uByte = (bColour ? sUnit.auColourArguments : sUnit.auAlphaArguments)[i];
        // The alpha half reads alpha in any case, so the flag is dropped there and equal blends
        // give equal bytes.
        uByte = Source(CombineArg::Source.Get(uArg)) | ReadsAlpha(bColour && CombineArg::ReadsAlpha.Test(uArg)) |
                OneMinus(CombineArg::OneMinus.Test(uArg));
        // Arguments that the function does not read still get a byte, but the units they name are
        // not checked. A Replace whose second argument names a disabled unit therefore remains
        // valid.
        if (i >= ArgumentCount.Get(ToUnderlying(eFunction)) || !CombineArg::ExplicitUnit.Test(uArg))
            continue;
        // With units 0 and 2 enabled the mask is binary 101; shifted by 1 it is 10, whose low bit
        // is 0, so naming unit 1 fails. The entry is left partly filled, and BuildFFBKey marks it
        // as not valid.
        if (!(gc.sDraw.sUnits.uEnabledUnitMask >> CombineArg::Unit.Get(uArg) & 1))
            return false;
        uByte |= NamesUnit(true) | Unit(CombineArg::Unit.Get(uArg));
        sUnit.bCrossbar = true;
    }
    return true;
}

bool DescribeEnvironment(const GLES1Context& gc, uint32_t uUnit, FFBKeyUnit& sUnit)
{
    const TexEnvUnit& sEnv = gc.asTexEnv[uUnit];
    Combiner sColour{CombineWord::RGBFunction.Get<CombineFunc>(sEnv.uCombineWord), sEnv.uRGBSourceWord};
    Combiner sAlpha{CombineWord::AlphaFunction.Get<CombineFunc>(sEnv.uCombineWord), sEnv.uAlphaSourceWord};

    // Scales belong to Combine mode only. In the other modes they keep their defaults, so leftover
    // scale state does not reach the key.
    if (sEnv.eMode == TexEnvMode::Combine) {
        sUnit.sColour.eScale = CombineWord::RGBScaleLog2.Get<FFBScale>(sEnv.uCombineWord);
        sUnit.sAlpha.eScale = CombineWord::AlphaScaleLog2.Get<FFBScale>(sEnv.uCombineWord);
    } else {
        // The fixed modes depend on which channels the texture has, so the bound texture's data
        // class picks the table and the mode picks the entry. The combine words read above are
        // then discarded.
        const Environment sFixed = EnvironmentFor(gc.sDraw.sUnits.asUnitKind[uUnit].eDataClass);
        sColour = sFixed.asColour[ToUnderlying(sEnv.eMode)];
        sAlpha = sFixed.asAlpha[ToUnderlying(sEnv.eMode)];
    }
    // When the colour half fails, the alpha half is not translated at all.
    return TranslateCombiner(gc, sColour, CombinerHalf::Colour, sUnit) &&
           TranslateCombiner(gc, sAlpha, CombinerHalf::Alpha, sUnit);
}

void DescribeSampling(const GLES1Context& gc, uint32_t uUnit, FFBKeyUnit& sUnit)
{
    const SampledTextureKind& sKind = gc.sDraw.sUnits.asUnitKind[uUnit];
    sUnit.uUnit = uUnit;
    sUnit.bPointCoord = HasSpriteCoords(gc, uUnit);
    sUnit.uSampleKind = sKind.bCubeMap ? FFBSampleKind::Cube : FFBSampleKind::Flat;
    // Layers take precedence over a cube map. The coordinate points at the middle of the layer, so
    // that filtering does not reach a neighbour: layer 2 of 4 gives 2.5 / 4 = 0.625.
    if (sKind.uLayerCount != 0) {
        sUnit.uSampleKind = FFBSampleKind::Layered;
        sUnit.bLayered = true;
        sUnit.fLayerCoordinate = (static_cast<float>(sKind.uLayerIndex) + 0.5f) / static_cast<float>(sKind.uLayerCount);
    }
    // Division by the last component is needed only when that component can differ from 1, which
    // is when the mask has all four. A drawn rectangle supplies x and y only.
    if (gc.sDraw.uPrimitiveType != PrimitiveType::DrawTexture && CoordinateMask(gc, uUnit) == CorvexMask::kXYZW)
        sUnit.uSampleKind |= FFBSampleKind::Projective;
}

} // namespace

FFTNLKey BuildFFTNLKey(const GLES1Context& gc)
{
    FFTNLKey sKey;
    // The number of matrix indices in each vertex is the number of matrices blended for it, so it
    // is read from the format of the index array.
    sKey.uVertexUnits = AttribFormat::Components.Get(gc.sArrays.psBound->asSlots[kAttribMatrixIndex].uFormat);
    sKey.uPaletteMatrices = std::min(gc.sTransform.uHighestPaletteIndex + 2, kMaxPaletteMatrices);
    sKey.uFlags.Assign(FFTNLFlag::FlatShading, gc.sPolygon.eShadeModel == GL_FLAT);

    if (gc.sDraw.uPrimitiveType == PrimitiveType::DrawTexture)
        DescribeTextureRectangle(gc, sKey);
    else
        DescribeGeometry(gc, sKey);
    return sKey;
}

FFBKey BuildFFBKey(const GLES1Context& gc)
{
    FFBKey sKey;
    sKey.uFlags.Assign(FFBFlag::FlatShading, gc.sPolygon.eShadeModel == GL_FLAT);
    // The flag is left off both when every fragment passes and when none does, so this key alone
    // does not tell those two cases apart.
    sKey.uFlags.Assign(FFBFlag::AlphaTest, ClassifyAlphaTest(gc) == AlphaTestEffect::RejectsSome);
    sKey.uFlags.Assign(FFBFlag::Points, IsPoints(gc.sDraw.uPrimitiveType));
    sKey.uFlags.Assign(FFBFlag::Fog, gc.uEnables.Any(Enable::Fog));
    sKey.uFlags.Assign(FFBFlag::TwoSided, IsTwoSided(gc));

    for (const uint32_t uUnit : gc.sDraw.sUnits.Units()) {
        // Enabled units are packed together: units 0 and 2 fill entries 0 and 1, and uUnit keeps
        // the real number.
        FFBKeyUnit& sUnit = sKey.asUnits[sKey.uUnitCount++];
        DescribeSampling(gc, uUnit, sUnit);
        // A unit that fails keeps its entry and is still counted, so the positions of the units
        // after it do not shift.
        sUnit.bValid = DescribeEnvironment(gc, uUnit, sUnit);
    }
    sKey.uCoordinateCount = sKey.uUnitCount;
    return sKey;
}

AlphaTestEffect ClassifyAlphaTest(const GLES1Context& gc)
{
    const GLenum eFunc = gc.sColour.eAlphaFunc;
    const float fRef = gc.sColour.fAlphaRef;
    // Alpha and the reference both lie between 0 and 1, so at these limits the comparison cannot
    // fail and the test can be skipped.
    if (gc.uEnables.None(Enable::AlphaTest) || eFunc == GL_ALWAYS || (eFunc == GL_GEQUAL && fRef == 0.0f) ||
        (eFunc == GL_LEQUAL && fRef == 1.0f))
        return AlphaTestEffect::PassesAll;
    // By the same limits, nothing is greater than 1 or less than 0.
    if (eFunc == GL_NEVER || (eFunc == GL_GREATER && fRef == 1.0f) || (eFunc == GL_LESS && fRef == 0.0f))
        return AlphaTestEffect::RejectsAll;
    // What remains depends on each fragment's alpha, for example GL_GREATER with 0.5, or GL_EQUAL
    // with any reference.
    return AlphaTestEffect::RejectsSome;
}
