// The values of a transform-and-lighting program's constants, taken from the GL state.
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "gles1/context/context.h"
#include "gles1/ffgen/tnl_constant_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using Kind = FFTNLConstantKind;

// Powers of e are rewritten as powers of 2, as exp(-x) equals 2^(-x * log2 e). The square root is
// for squared-exponential fog, where the factor is squared along with density and distance:
// 1.2011224 squared is about 1.4427.
constexpr float kLog2E = std::numbers::log2e_v<float>;
constexpr float kSqrtLog2E = 1.2011224f;
constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180;

// One block of state, by item.
using Items = std::array<Vector4, kItemsPerConstantKind>;

// Matrix n takes the four items from 4n, one row in each: matrix 2 fills items 8 to 11. A block
// therefore has room for 32 matrices.
void StoreRows(Items& items, uint32_t uMatrix, const Matrix4& matrix)
{
    for (uint32_t uRow = 0; uRow < kItemsPerMatrix; ++uRow)
        items[kItemsPerMatrix * uMatrix + uRow] = {matrix.At(uRow, 0), matrix.At(uRow, 1), matrix.At(uRow, 2),
                                                   matrix.At(uRow, 3)};
}

const Matrix4& InverseTranspose(MatrixEntry& entry)
{
    // The inverse transpose is read only after this refresh, which is why the entry can't be
    // const.
    RefreshInverse(entry);
    return entry.sInverseTranspose;
}

// The program was generated for one more than the application has selected so far.
uint32_t PaletteMatricesInUse(const TransformState& transform)
{
    // One of the 2 turns the highest index into a count and the other is the spare matrix: index 3
    // gives 5 matrices, numbered 0 to 4. The cap matters once the highest index nears the limit.
    return std::min(transform.uHighestPaletteIndex + 2, kMaxPaletteMatrices);
}

Vector4 ScaledPoint(const Vector4& v, float fScale)
{
    return {v[0] * fScale, v[1] * fScale, v[2] * fScale, 1};
}

// A vector of length 0 stays as it is.
Vector4 UnitVector(const Vector4& v)
{
    // Only x, y and z count towards the length, and w comes back as 1: (3, 4, 0) has length 5 and
    // becomes (0.6, 0.8, 0, 1).
    const float fLength = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return ScaledPoint(v, fLength != 0 ? 1 / fLength : 1);
}

void StoreLight(Items& items, const LightSource& light)
{
    const Vector4& afPosition = light.afEyePosition;
    const Vector4 afToLight = UnitVector(afPosition);
    const Vector4& afSpot = light.afUnitSpotDirection;

    items[LightItem::Ambient] = light.afAmbient;
    items[LightItem::Diffuse] = light.afDiffuse;
    items[LightItem::Specular] = light.afSpecular;
    // A position is divided by its w, so (2, 4, 6, 2) becomes (1, 2, 3, 1). A directional light
    // has w 0 and keeps its x, y and z, which avoids dividing by zero.
    items[LightItem::Position] = ScaledPoint(afPosition, afPosition[3] != 0 ? 1 / afPosition[3] : 1);
    items[LightItem::UnitPosition] = afToLight;
    // Halfway between the light and a viewer infinitely far along +z, hence the 1 added to z. A
    // light straight along -z makes the sum zero, which UnitVector leaves undivided.
    items[LightItem::HalfVector] = UnitVector({afToLight[0], afToLight[1], afToLight[2] + 1});
    items[LightItem::Spot] = {afSpot[0], afSpot[1], afSpot[2], light.fSpotExponent};
    items[LightItem::Attenuation] = {light.fConstantAttenuation, light.fLinearAttenuation, light.fQuadraticAttenuation,
                                     light.fSpotCutoff};
    // The cutoff is held in degrees but std::cos takes radians. 60 degrees gives 0.5, and 180
    // gives -1, the lowest cosine there is.
    items[LightItem::CosCutoff] = {std::cos(light.fSpotCutoff * kRadiansPerDegree)};
}

Vector4 Product(const Vector4& afLight, const Vector4& afMaterial)
{
    // Alpha is the material's own and isn't scaled by the light.
    return {afLight[0] * afMaterial[0], afLight[1] * afMaterial[1], afLight[2] * afMaterial[2], afMaterial[3]};
}

void StoreLightProducts(Items& items, const LightingState& lighting)
{
    const Material& material = lighting.sMaterial;
    for (uint32_t uLight = 0; uLight < kMaxLights; ++uLight) {
        const LightSource& light = lighting.asLights[uLight];
        // Light 2 starts at item 6. The LightItem numbers double as offsets here, so ambient,
        // diffuse and specular must stay first in that enum.
        Vector4* pafProducts = &items[LightItem::kProductsPerLight * uLight];
        pafProducts[LightItem::Ambient] = Product(light.afAmbient, material.afAmbient);
        pafProducts[LightItem::Diffuse] = Product(light.afDiffuse, material.afDiffuse);
        pafProducts[LightItem::Specular] = Product(light.afSpecular, material.afSpecular);
    }
}

void StoreMaterial(Items& items, const Material& material)
{
    items[MaterialItem::Emission] = material.afEmission;
    items[MaterialItem::Ambient] = material.afAmbient;
    items[MaterialItem::Diffuse] = material.afDiffuse;
    items[MaterialItem::Specular] = material.afSpecular;
    items[MaterialItem::Shininess] = {material.fShininess};
}

Vector4 SceneColour(const LightingState& lighting)
{
    const Material& material = lighting.sMaterial;
    const auto channel = [&](int c) {
        return std::fma(lighting.afModelAmbient[c], material.afAmbient[c], material.afEmission[c]);
    };
    return {channel(0), channel(1), channel(2), material.afAmbient[3]};
}

Vector4 FogCoefficients(const FogState& fog)
{
    // The last two are linear fog, (end - distance) * scale, multiplied out: end 10 and scale
    // 0.125 give -0.125 and 1.25, so the result is 1 at distance 2 and 0 at distance 10.
    return {fog.fDensity * kLog2E, fog.fDensity * kSqrtLog2E, -fog.fRangeScale, fog.fEnd * fog.fRangeScale};
}

void StorePointParameters(Items& items, const PointState& point)
{
    items[PointItem::Size] = {point.fRequestedSize, point.Current().fMin, point.Current().fMax, point.fFadeThreshold};
    items[PointItem::Attenuation] = {point.afAttenuation[0], point.afAttenuation[1], point.afAttenuation[2]};
}

// False for a kind that names no state. Both faces share one material.
bool Evaluate(GLES1Context& gc, Kind eKind, Items& items)
{
    TransformState& transform = gc.sTransform;
    switch (eKind) {
    case Kind::ModelViewProjection: StoreRows(items, 0, transform.sModelView.Top().sCombined); return true;
    case Kind::ModelView: StoreRows(items, 0, transform.sModelView.Top().sMatrix); return true;
    case Kind::NormalMatrix: StoreRows(items, 0, InverseTranspose(transform.sModelView.Top())); return true;
    case Kind::Projection: StoreRows(items, 0, transform.sProjection.Top().sMatrix); return true;
    case Kind::HighestPaletteIndex: items[0] = {static_cast<float>(PaletteMatricesInUse(transform) - 1)}; return true;
    case Kind::PaletteMatrices:
        for (uint32_t i = 0; i < PaletteMatricesInUse(transform); ++i)
            StoreRows(items, i, transform.asPalette[i].sMatrix);
        return true;
    case Kind::PaletteNormalMatrices:
        for (uint32_t i = 0; i < PaletteMatricesInUse(transform); ++i)
            StoreRows(items, i, InverseTranspose(transform.asPalette[i]));
        return true;
    case Kind::TextureMatrices:
        for (uint32_t uUnit = 0; uUnit < kMaxTextureUnits; ++uUnit)
            StoreRows(items, uUnit, transform.asTexture[uUnit].Top().sMatrix);
        return true;
    case Kind::Fog: items[0] = FogCoefficients(gc.sFog); return true;
    case Kind::PointParameters: StorePointParameters(items, gc.sPoint); return true;
    case Kind::PointSize: items[0] = {gc.sPoint.Current().fSize}; return true;
    case Kind::FrontLightProducts:
    case Kind::BackLightProducts: StoreLightProducts(items, gc.sLighting); return true;
    case Kind::FrontMaterial:
    case Kind::BackMaterial: StoreMaterial(items, gc.sLighting.sMaterial); return true;
    case Kind::LightModelAmbient: items[0] = gc.sLighting.afModelAmbient; return true;
    case Kind::FrontSceneColour:
    case Kind::BackSceneColour: items[0] = SceneColour(gc.sLighting); return true;
    case Kind::None: return true;
    default: break;
    }

    // The subtraction is unsigned, so a kind below the start of a range wraps to a huge number and
    // fails the test just as one beyond its end does.
    if (const uint32_t uLight = ToUnderlying(eKind) - ToUnderlying(Kind::Light0); uLight < kMaxLights)
        StoreLight(items, gc.sLighting.asLights[uLight]);
    else if (const uint32_t uPlane = ToUnderlying(eKind) - ToUnderlying(Kind::ClipPlane0); uPlane < kMaxClipPlanes)
        items[0] = transform.aafClipPlanes[uPlane];
    else
        return false;
    return true;
}

bool UpdateFFTNLShaderConstantsSize(FFShader& shader)
{
    if (TryAllocating([&] { shader.auConstants.resize(shader.psVertexProgram->uConstantWords); }))
        return true;
    NJ_FATAL("UpdateFFTNLShaderConstantsSize: Failed to allocate constant data");
    return false;
}

} // namespace

bool SetupBuildFFTNLShaderConstants(GLES1Context& gc)
{
    FFShader& shader = *gc.sProgram.psCurrentVertexShader;
    if (!UpdateFFTNLShaderConstantsSize(shader))
        return false;

    // Taken after the resize, which may move the storage.
    uint32_t* puConstants = shader.auConstants.data();
    for (const FFTNLBinding& binding : shader.psVertexProgram->asBindings) {
        // Evaluate writes only the items that belong to the kind, so a mapping must not name
        // others.
        Items items;
        if (!Evaluate(gc, binding.eKind, items)) {
            // An unknown kind costs only its own constants: their words keep what they held, the
            // remaining bindings are still filled, and the function still returns true.
            NJ_ERROR("SetupBuildFFTNLShaderConstants: Unknown binding (%x)", ToUnderlying(binding.eKind));
            continue;
        }
        // Sources count single floats within the block, so 18 is item 4, component 2. The float's
        // bits are stored unconverted.
        for (const auto [uSource, uDest] : binding.asMappings)
            puConstants[uDest] = std::bit_cast<uint32_t>(items[uSource / kCorvexChannels][uSource % kCorvexChannels]);
    }
    // These are ready-made words that need no GL state. Being written last, they win over a
    // binding with the same destination.
    for (const auto [uValue, uDest] : shader.psVertexProgram->asStaticConstants)
        puConstants[uDest] = uValue;
    return true;
}
