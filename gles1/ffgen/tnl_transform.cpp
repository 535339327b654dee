// The stages of the vertex program that work on the position: transforms, point size, clip distances and fog.
#include "gles1/context/limits.h"
#include "gles1/ffgen/tnl_generator.h"

namespace {

using enum CorvexCompareCode;
using Kind = FFTNLConstantKind;

// Operands marked Indexed() are addressed relative to this register, so it must be loaded before a
// palette matrix is read.
constexpr Operand kIndexRegister = Operand(CorvexRegisterType::Index, 0).x();

Operand NormalInput(FFTNLGenState& state)
{
    return FFTNLAddInput(state, FFTNLInputKind::Normal, 3);
}

// Goes from object to clip space in one step, so it leaves no eye position behind. Keys that need
// one ask for it with EyePosition.
void GenPlainTransform(FFTNLGenState& state, const Operand& clipPosition, const Operand& position)
{
    CorvexEmitMatrixTransform(state.list, 4, clipPosition, position, state.StateConstant(Kind::ModelViewProjection));
    if (state.Has(FFTNLFlag::Normals))
        CorvexEmitMatrixTransform(state.list, 3, kEyeNormal, NormalInput(state),
                                  state.StateConstant(Kind::NormalMatrix));
}

// The index is clamped, because the constants end with the last matrix that was ever selected.
void GenSelectPaletteMatrix(FFTNLGenState& state, const Operand& index)
{
    const Operand highest = state.StateConstant(Kind::HighestPaletteIndex).x();
    CorvexEmitMov(state.list, kPaletteIndex, index);
    // The move after this runs just where the highest index is below the requested one. With a
    // highest index of 9, a request for 12 becomes 9 and a request for 4 stays.
    CorvexEmitCompare(state.list, highest, Less, kPaletteIndex);
    CorvexEmitMov(state.list, kPaletteIndex, highest, CorvexPredicate::IfTrue);
    CorvexEmitMov(state.list, kIndexRegister, kPaletteIndex);
}

// eye position = sum of weight[u] * palette[index[u]] * position, and the normal likewise.
void GenPaletteTransform(FFTNLGenState& state, const Operand& clipPosition, const Operand& position)
{
    CorvexInstructionList& list = state.list;
    // There is one index component for each blended matrix, while the weights are requested at
    // full width whatever the number of units.
    const Operand indices = FFTNLAddInput(state, FFTNLInputKind::MatrixIndices, state.key.uVertexUnits);
    const Operand weights = FFTNLAddInput(state, FFTNLInputKind::Weights, kMaxVertexUnits);

    // Until the application gives the index array a size, the sums have no terms.
    if (state.key.uVertexUnits == 0) {
        CorvexEmitMov(list, kEyePosition, Builtin::kZero);
        CorvexEmitMov(list, kEyeNormal, Builtin::kZero);
    }
    for (uint32_t uUnit = 0; uUnit < state.key.uVertexUnits; ++uUnit) {
        // The first unit writes the sum and later ones add to it, so the registers need no
        // clearing. Weights of 0.25 and 0.75 give 0.25 * a, then 0.75 * b + 0.25 * a.
        const auto accumulate = [&](const Operand& sum, const Operand& term) {
            if (uUnit == 0)
                CorvexEmitMul(list, sum, term, weights.Channel(uUnit));
            else
                CorvexEmitMad(list, sum, term, weights.Channel(uUnit), sum);
        };

        // Must come before both transforms of this unit, as the position and the normal matrix are
        // addressed through the same index.
        GenSelectPaletteMatrix(state, indices.Channel(uUnit));
        CorvexEmitMatrixTransform(list, 4, kPalettePosition, position,
                                  state.StateConstant(Kind::PaletteMatrices).Indexed());
        accumulate(kEyePosition, kPalettePosition);
        if (state.Has(FFTNLFlag::Normals)) {
            const Operand normalMatrix = state.StateConstant(Kind::PaletteNormalMatrices).Indexed();
            CorvexEmitMatrixTransform(list, 3, kPaletteNormal, NormalInput(state), normalMatrix);
            accumulate(kEyeNormal.xyz(), kPaletteNormal);
        }
    }
    // The palette matrices lead to eye space, so the projection alone is left to apply.
    CorvexEmitMatrixTransform(list, 4, clipPosition, kEyePosition, state.StateConstant(Kind::Projection));
}

// This also serves GL_RESCALE_NORMAL, as the standard allows.
void GenNormalise(CorvexInstructionList& list)
{
    // Only w of the scratch register is used, and only xyz of the normal is written, which keeps
    // the normal's w. A normal of length 2 has a square of 4 and a scale of 0.5.
    const Operand scale = kScratchTemp.w();
    CorvexEmitDot(list, 3, scale, kEyeNormal, kEyeNormal);
    CorvexEmitRsq(list, scale, scale);
    CorvexEmitMul(list, kEyeNormal.xyz(), kEyeNormal, scale);
}

// 1 / sqrt(a + b * d + c * d^2)
Operand GenPointAttenuation(FFTNLGenState& state)
{
    CorvexInstructionList& list = state.list;
    // Holds (1, d, d^2), with d formed as d^2 * (1 / d). Both distances come from
    // FFTNLGenViewVectorCode, which must have run. With a = b = 0, c = 0.25 and d = 4 the sum is 4
    // and the result 0.5.
    const Operand powers = state.NewTemp();
    CorvexEmitMov(list, powers.x(), Builtin::kOne);
    CorvexEmitMul(list, powers.y(), kEyeDistanceSquared, kInverseEyeDistance);
    CorvexEmitMov(list, powers.z(), kEyeDistanceSquared);

    // Shares a register with the first power, which is overwritten once the dot product has been
    // taken.
    const Operand attenuation = powers.x();
    CorvexEmitDot(list, 3, attenuation, powers, state.StateConstant(Kind::PointParameters, PointItem::Attenuation));
    CorvexEmitRsq(list, attenuation, attenuation);
    return attenuation;
}

// Clamps `value` in place. The second test sits inside the Else of the first, so two EndIfs are
// needed.
void GenClamp(CorvexInstructionList& list, const Operand& value, const Operand& minimum, const Operand& maximum)
{
    CorvexEmitIf(list, value, Less, minimum);
    CorvexEmitMov(list, value, minimum);
    CorvexEmitElse(list);
    CorvexEmitIf(list, value, Greater, maximum);
    CorvexEmitMov(list, value, maximum);
    CorvexEmitEndIf(list);
    CorvexEmitEndIf(list);
}

} // namespace

void FFTNLGenTransformCode(FFTNLGenState& state)
{
    CorvexInstructionList& list = state.list;
    const Operand position = FFTNLAddInput(state, FFTNLInputKind::Position, 4);
    const Operand clipPosition = FFTNLAddProgramIO(state, FFTNLOutput::kPosition, 4, CorvexVarying::Position);

    // Transform is preferred if both flags are set. With neither, the position goes out as it came
    // in, so it must already be in clip space, and the normal is passed on untransformed too.
    if (state.key.uFlags.Any(FFTNLFlag::Transform | FFTNLFlag::MatrixPalette)) {
        if (state.Has(FFTNLFlag::Transform))
            GenPlainTransform(state, clipPosition, position);
        else
            GenPaletteTransform(state, clipPosition, position);
        // Normal-map coordinates take their q from here.
        if (state.Has(FFTNLFlag::Normals))
            CorvexEmitMov(list, kEyeNormal.w(), Builtin::kOne);
    } else {
        CorvexEmitMov(list, clipPosition, position);
        if (state.Has(FFTNLFlag::Normals))
            CorvexEmitMov(list, kEyeNormal, NormalInput(state));
    }

    // Comes after whichever path wrote the normal, and before lighting and coordinate generation
    // read it.
    if (state.Has(FFTNLFlag::Normalise))
        GenNormalise(list);
    // The palette path has already left the blended position in kEyePosition, and applying the
    // model-view matrix here would overwrite it.
    if (state.Has(FFTNLFlag::EyePosition) && !state.Has(FFTNLFlag::MatrixPalette))
        CorvexEmitMatrixTransform(list, 4, kEyePosition, position, state.StateConstant(Kind::ModelView));
}

// Needs kEyePosition from the transform stage. The position is negated so that the unit vector
// points from the vertex to the eye: (0, 0, -5) gives a square of 25, an inverse of 0.2 and a view
// vector of (0, 0, 1).
void FFTNLGenViewVectorCode(FFTNLGenState& state)
{
    CorvexEmitDot(state.list, 3, kEyeDistanceSquared, kEyePosition, kEyePosition);
    CorvexEmitRsq(state.list, kInverseEyeDistance, kEyeDistanceSquared);
    CorvexEmitMul(state.list, kViewVector.xyz(), kInverseEyeDistance, -kEyePosition);
}

void FFTNLGenPointSizeCode(FFTNLGenState& state)
{
    CorvexInstructionList& list = state.list;
    const Operand output = FFTNLAddProgramIO(state, FFTNLOutput::kPointSize, 1, CorvexVarying::PointSize).x();
    // A size that is the same for the whole draw is copied from its constant, with no clamping or
    // rounding in the program.
    if (state.key.uFlags.None(FFTNLFlag::PointAttenuation | FFTNLFlag::PointSizeArray)) {
        CorvexEmitMov(list, output, state.StateConstant(Kind::PointSize).x());
        return;
    }

    // x is the size, y the minimum and z the maximum. The size is used only when no array supplies
    // one, but the limits apply either way.
    const Operand sizes = state.StateConstant(Kind::PointParameters, PointItem::Size);
    const Operand requested =
        state.Has(FFTNLFlag::PointSizeArray) ? FFTNLAddInput(state, FFTNLInputKind::PointSize, 1).x() : sizes.x();
    const Operand size = state.NewTemp().x();
    if (state.Has(FFTNLFlag::PointAttenuation))
        CorvexEmitMul(list, size, GenPointAttenuation(state), requested);
    else
        CorvexEmitMov(list, size, requested);

    GenClamp(list, size, sizes.y(), sizes.z());
    // Adding a half before taking the integer part rounds to the nearest whole size: 3.4 becomes
    // 3.9 and then 3, while 3.6 becomes 4.1 and then 4. This follows the clamp, so the limits
    // apply to the unrounded size.
    CorvexEmitAdd(list, size, size, Builtin::kHalf);
    CorvexEmit(list, CorvexOpcode::IntegerPart, output, {size});
}

void FFTNLGenClipDistanceCode(FFTNLGenState& state)
{
    for (uint32_t uPlane = 0; uPlane < kMaxClipPlanes; ++uPlane) {
        if ((state.key.uClipPlanes >> uPlane & 1) == 0)
            continue;
        // Each enabled plane has a one-component output of its own, and its number is not packed:
        // with mask 0b100, plane 2 writes semantic 62 from constant kind 29, and 60 and 61 are not
        // registered here.
        const Operand distance =
            FFTNLAddProgramIO(state, FFTNLOutput::kClipDistance0 + uPlane, 1, CorvexVarying::ClipDistance).x();
        // Four components, so that the plane's constant term counts. This needs the eye position,
        // not the clip position.
        CorvexEmitDot(state.list, 4, distance, state.StateConstant(NthKind(Kind::ClipPlane0, uPlane)), kEyePosition);
    }
}

// The distance is |z|, as the standard allows. The constant's densities already hold the change to base 2.
void FFTNLGenFogCode(FFTNLGenState& state)
{
    CorvexInstructionList& list = state.list;
    const Operand factor = FFTNLAddProgramIO(state, FFTNLOutput::kFog, 1, kSmoothVarying).x();
    const Operand fog = state.StateConstant(Kind::Fog);

    const Operand distance = state.NewTemp().x();
    // Without the Fog flag the distance is zero. The exponential modes then give a factor of 1,
    // and the linear mode gives fog.w.
    if (state.Has(FFTNLFlag::Fog))
        CorvexEmit(list, CorvexOpcode::Abs, distance, {kEyePosition.z()});
    else
        CorvexEmitMov(list, distance, Builtin::kZero);

    if (state.key.uFlags.None(FFTNLFlag::FogExp | FFTNLFlag::FogExp2)) {
        // Linear fog is one multiply and add, with the slope in z and the offset in w. The result
        // is not clamped here.
        CorvexEmitMad(list, factor, distance, fog.z(), fog.w());
        return;
    }

    const Operand exponent = state.NewTemp().x();
    if (state.Has(FFTNLFlag::FogExp)) {
        CorvexEmitMul(list, exponent, distance, fog.x());
    } else {
        // The product is squared together with the base change in its density, so this mode reads
        // a density of its own, y, where the plain exponential reads x.
        CorvexEmitMul(list, exponent, distance, fog.y());
        CorvexEmitMul(list, exponent, exponent, exponent);
    }
    // The exponent is negated so that the factor falls with distance: an exponent of 0 gives 1 and
    // an exponent of 3 gives 0.125.
    CorvexEmitExp2(list, factor, -exponent);
}
