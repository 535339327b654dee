// The stage of the vertex program that passes on, generates and transforms texture coordinates.
#include "common/services/log.h"
#include "gles1/context/limits.h"
#include "gles1/ffgen/tnl_generator.h"

namespace {

bool HasMatrix(const FFTNLKey& key, uint32_t uUnit)
{
    return (key.uTextureMatrixUnits >> uUnit & 1) != 0;
}

// A generated coordinate takes precedence over the unit's array: both the passthrough and the
// matrix code ask this before they read the array.
bool IsGenerated(const FFTNLKey& key, uint32_t uUnit)
{
    return key.sNormalMapCoords.Has(uUnit) || key.sReflectionMapCoords.Has(uUnit);
}

// Unit 3 becomes input kind 6 + 3 = 9. Four components are requested whatever the unit's mask
// says.
Operand CoordInput(FFTNLGenState& state, uint32_t uUnit)
{
    return FFTNLAddInput(state, FFTNLInputKind{ToUnderlying(FFTNLInputKind::TexCoord0) + uUnit}, kCorvexChannels);
}

Operand CoordOutput(uint32_t uUnit)
{
    return {CorvexRegisterType::VertexOutput, FFTNLOutput::TexCoord(uUnit)};
}

// Units below the highest one in use get an output too, of size 0.
void FFTNLCalculateTexCoordDimensions(FFTNLGenState& state)
{
    const FFTNLKey& key = state.key;
    const uint32_t uUnits = key.sArrayCoords.uUnits | key.sNormalMapCoords.uUnits | key.sReflectionMapCoords.uUnits |
                            key.uTextureMatrixUnits;

    // Stops once no unit in use is left at or above uUnit. For units 0b101 it visits 0, 1 and 2,
    // and unit 1, with an empty mask and no matrix, gets size 0.
    for (uint32_t uUnit = 0; uUnit < kMaxTextureUnits && uUnits >> uUnit != 0; ++uUnit) {
        const uint32_t uMask = key.sArrayCoords.auComponentMask[uUnit] | key.sNormalMapCoords.auComponentMask[uUnit] |
                               key.sReflectionMapCoords.auComponentMask[uUnit];
        // The size reaches up to the highest component used, so mask 0b0011 gives 2 and 0b1000
        // gives 4. A texture matrix writes all four components, whatever the mask.
        const uint32_t uDimension = HasMatrix(key, uUnit) ? kCorvexChannels : std::bit_width(uMask);
        if (uDimension > kCorvexChannels)
            NJ_ERROR("FFTNLCalculateTexCoordDimensions: Dimension of tex coordinate is greater than 4");
        FFTNLAddProgramIO(state, FFTNLOutput::TexCoord(uUnit), uDimension, kSmoothVarying);
    }
}

void FFTNLGenTexPassthroughCode(FFTNLGenState& state, uint32_t uMask, const Operand& source, uint32_t uUnit)
{
    // A bad mask is logged and the code is still emitted, with the bits above the fourth cut off.
    if (uMask == 0 || uMask > CorvexMask::kXYZW)
        NJ_ERROR("FFTNLGenTexPassthroughCode: Invalid coordinate mask (%X)", uMask);
    CorvexEmitMov(state.list, CoordOutput(uUnit).Masked(uMask & CorvexMask::kXYZW), source);
}

void GenGeneratedCoords(FFTNLGenState& state, const FFTNLCoordSource& units, const Operand& vector)
{
    for (uint32_t uUnit = 0; uUnit < kMaxTextureUnits; ++uUnit) {
        if (units.Has(uUnit))
            FFTNLGenTexPassthroughCode(state, units.auComponentMask[uUnit], vector, uUnit);
    }
}

// r = u - 2 * n * (n . u), where u points from the eye to the vertex.
Operand GenReflection(FFTNLGenState& state)
{
    CorvexInstructionList& list = state.list;
    // kViewVector points from the vertex to the eye, hence the sign.
    const Operand u = -kViewVector;
    const Operand alongNormal = state.NewTemp();
    const Operand r = state.NewTemp();
    // r.x holds n . u until the Mad overwrites it. With n = (0, 0, 1) and u = (0, 0, -1) the dot
    // product is -1, the part along the normal (0, 0, -1) and the result (0, 0, 1), straight back
    // at the eye.
    CorvexEmitDot(list, 3, r.x(), kEyeNormal, u);
    CorvexEmitMul(list, alongNormal.xyz(), kEyeNormal, r.x());
    CorvexEmitMad(list, r.xyz(), alongNormal, -Builtin::kTwo, u);
    // Gives the coordinate a q of one, for a unit that passes on four components or has a matrix.
    CorvexEmitMov(list, r.w(), Builtin::kOne);
    return r;
}

void GenTextureMatrix(FFTNLGenState& state, uint32_t uUnit)
{
    // Array coordinates are read straight from the input. Generated ones have already been written
    // to the unit's output, and are transformed there in place.
    const bool bFromArray = !IsGenerated(state.key, uUnit) && state.key.sArrayCoords.auComponentMask[uUnit] != 0;
    const Operand coord = bFromArray ? CoordInput(state, uUnit) : CoordOutput(uUnit);
    const Operand matrix = state.StateConstant(FFTNLConstantKind::TextureMatrices, kItemsPerMatrix * uUnit);
    CorvexEmitMatrixTransform(state.list, 4, CoordOutput(uUnit), coord, matrix);
}

} // namespace

// Sizes are registered first, then coordinates are written, and matrices come last because they
// read generated coordinates back from the outputs.
void FFTNLGenTexCoordCode(FFTNLGenState& state)
{
    const FFTNLKey& key = state.key;
    FFTNLCalculateTexCoordDimensions(state);

    for (uint32_t uUnit = 0; uUnit < kMaxTextureUnits; ++uUnit) {
        // Units with a matrix are left out, because GenTextureMatrix reads their input itself;
        // generated units get their value from the calls below.
        if (key.sArrayCoords.Has(uUnit) && !IsGenerated(key, uUnit) && !HasMatrix(key, uUnit))
            FFTNLGenTexPassthroughCode(state, key.sArrayCoords.auComponentMask[uUnit], CoordInput(state, uUnit), uUnit);
    }

    GenGeneratedCoords(state, key.sNormalMapCoords, kEyeNormal);
    if (state.Has(FFTNLFlag::ReflectionMap))
        GenGeneratedCoords(state, key.sReflectionMapCoords, GenReflection(state));

    for (uint32_t uUnit = 0; uUnit < kMaxTextureUnits; ++uUnit) {
        if (HasMatrix(key, uUnit))
            GenTextureMatrix(state, uUnit);
    }
}
