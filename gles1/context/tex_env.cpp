/*
 * Sets and queries the active unit's texture environment and its texture coordinate generation
 * mode. Tables map GL tokens to small codes, and FindCombineParameter turns a parameter name into
 * a word, a shift, a mask and a table, so setters and queries share one description of the packed
 * layout. Scalar entry points pass through SetScalar, which admits names of one value before it
 * hands the value's address to a vector setter. The vector setters convert their input and end in
 * SetColour or SetValue, which store the state and mark what has to be validated again. Queries
 * collect floats through GetTexEnvCombine and then convert them to the caller's type.
 */
#include "gles1/context/tex_env.h"

#include "gles1/context/convert.h"
#include "gles1/context/entry_point.h"

#include <algorithm>

namespace {

// Each table is indexed by the packed code.
constexpr GLenum kModes[] = {GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE, GL_ADD, GL_COMBINE};
// The order is that of CombineFunc. The two dot products stay last because the alpha combiner's
// table is cut off in front of them.
constexpr GLenum kFunctions[] = {GL_REPLACE,     GL_MODULATE, GL_ADD,      GL_ADD_SIGNED,
                                 GL_INTERPOLATE, GL_SUBTRACT, GL_DOT3_RGB, GL_DOT3_RGBA};
// The index is the scale's base-two logarithm, which is what the combine word stores: 4 is kept as
// code 2.
constexpr GLenum kScales[] = {1, 2, 4};
// The order is that of CombineSource. IsSource recognises this table by its address.
constexpr GLenum kSources[] = {GL_PRIMARY_COLOR, GL_PREVIOUS, GL_TEXTURE, GL_CONSTANT};
// Bit 0 of the index is ReadsAlpha and bit 1 is OneMinus, so GL_ONE_MINUS_SRC_COLOR at index 2
// sets OneMinus alone.
constexpr GLenum kRGBOperands[] = {GL_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA};
// Alpha arguments read alpha anyway, so the index is the OneMinus bit alone.
constexpr GLenum kAlphaOperands[] = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};

// Keeps the first six functions, so a dot product given for alpha finds no code and ends in
// GL_INVALID_ENUM.
constexpr auto kAlphaFunctions = std::span(kFunctions).first(ToUnderlying(CombineFunc::Dot3RGB));

// Where one parameter of the combiner lies in a unit's words, and the values that it takes.
struct CombineParameter {
    // Selects one of the unit's three packed words.
    uint32_t TexEnvUnit::*puWord;
    uint32_t uShift;
    uint32_t uMask; // Before the shift.
    std::span<const GLenum> aeValues;

    // This compares addresses, not contents, so aeValues has to begin at the start of the shared
    // table and not at a copy of it.
    bool IsSource() const { return aeValues.data() == kSources; }
    bool IsScale() const { return aeValues.data() == kScales; }
};

// Empty for a name that is no combiner parameter. Callers use this as the test of the name as
// well.
std::optional<CombineParameter> FindCombineParameter(GLenum ePName)
{
    const auto inCombineWord = [](auto field, std::span<const GLenum> aeValues) {
        return CombineParameter{&TexEnvUnit::uCombineWord, field.kShift, field.kMax, aeValues};
    };
    switch (ePName) {
    case GL_COMBINE_RGB: return inCombineWord(CombineWord::RGBFunction, kFunctions);
    case GL_COMBINE_ALPHA: return inCombineWord(CombineWord::AlphaFunction, kAlphaFunctions);
    case GL_RGB_SCALE: return inCombineWord(CombineWord::RGBScaleLog2, kScales);
    case GL_ALPHA_SCALE: return inCombineWord(CombineWord::AlphaScaleLog2, kScales);
    }

    // These come in runs of one name for each argument; the entries describe the first.
    using namespace CombineArg;
    // Bits 0, 1 and 4 to 7 of an argument's byte. Storing a source thus clears an earlier explicit
    // unit, but leaves the operand in bits 2 and 3 alone.
    constexpr uint32_t kSourceMask = Source.kMask | ExplicitUnit.kMask | Unit.kMask;
    // ReadsAlpha and OneMinus are neighbours, so once shifted down they form a two-bit index into
    // kRGBOperands.
    constexpr uint32_t kOperandMask = (ReadsAlpha.kMask | OneMinus.kMask) >> ReadsAlpha.kShift;
    static constexpr std::pair<GLenum, CombineParameter> kArgumentParameters[] = {
        {GL_SRC0_RGB, {&TexEnvUnit::uRGBSourceWord, 0, kSourceMask, kSources}},
        {GL_SRC0_ALPHA, {&TexEnvUnit::uAlphaSourceWord, 0, kSourceMask, kSources}},
        {GL_OPERAND0_RGB, {&TexEnvUnit::uRGBSourceWord, ReadsAlpha.kShift, kOperandMask, kRGBOperands}},
        {GL_OPERAND0_ALPHA, {&TexEnvUnit::uAlphaSourceWord, OneMinus.kShift, OneMinus.kMax, kAlphaOperands}},
    };
    // The entry is copied, so the shift can be adjusted without touching the table.
    for (auto [eFirst, sParameter] : kArgumentParameters) {
        // The subtraction is unsigned: a name below the run wraps to a huge number and fails the
        // same test as one above it.
        if (ePName - eFirst < kCount) {
            // Moves on by one byte for each argument. GL_OPERAND2_RGB has offset 2, so its shift
            // becomes 2 + 2 * 8 = 18.
            sParameter.uShift += (ePName - eFirst) * kBits;
            return sParameter;
        }
    }
    return std::nullopt;
}

TexEnvUnit& ActiveUnit(GLES1Context& gc)
{
    return gc.asTexEnv[gc.uActiveTexture];
}

// An unknown value records an error and leaves the packed word as it was.
void SetTexEnvCombine(GLES1Context& gc, const CombineParameter& sParameter, GLenum eValue)
{
    std::optional<uint32_t> uCode = EncodeEnum(sParameter.aeValues, eValue);
    // A source may also name a unit's texture directly. GL_TEXTURE1 becomes 2 | 16 | 1 << 5 = 50,
    // while plain GL_TEXTURE is just 2 and means the environment's own unit.
    if (sParameter.IsSource() && eValue - GL_TEXTURE0 < kMaxTextureUnits) {
        uCode = CombineArg::Source(CombineSource::Texture) | CombineArg::ExplicitUnit(true) |
                CombineArg::Unit(eValue - GL_TEXTURE0);
    }
    if (!uCode)
        return SetError(gc, sParameter.IsScale() ? GL_INVALID_VALUE : GL_INVALID_ENUM);

    uint32_t& uWord = ActiveUnit(gc).*sParameter.puWord;
    // Replaces only this parameter's bits. GL_OPERAND1_RGB with GL_ONE_MINUS_SRC_ALPHA has code 3
    // and shift 10, so bits 10 and 11 are set and the other arguments survive.
    uWord = (uWord & ~(sParameter.uMask << sParameter.uShift)) | *uCode << sParameter.uShift;
}

// The inverse of SetTexEnvCombine, working from the same description of the parameter.
GLenum DecodeCombineParameter(const TexEnvUnit& sUnit, const CombineParameter& sParameter)
{
    const uint32_t uCode = sUnit.*sParameter.puWord >> sParameter.uShift & sParameter.uMask;
    // This test has to precede the table lookup: a code with an explicit unit, such as 50, lies
    // far beyond the four sources.
    if (sParameter.IsSource() && CombineArg::ExplicitUnit.Test(uCode))
        return GL_TEXTURE0 + CombineArg::Unit.Get(uCode);
    return sParameter.aeValues[uCode];
}

bool IsColour(GLenum eTarget, GLenum ePName)
{
    return eTarget == GL_TEXTURE_ENV && ePName == GL_TEXTURE_ENV_COLOR;
}

bool IsCoordReplace(GLenum eTarget, GLenum ePName)
{
    return eTarget == GL_POINT_SPRITE_OES && ePName == GL_COORD_REPLACE_OES;
}

// Scales are numbers and not tokens, so fixed-point input has to be shifted for them and queries
// convert them as integers.
bool IsScale(GLenum ePName)
{
    return ePName == GL_RGB_SCALE || ePName == GL_ALPHA_SCALE;
}

// The colour reaches the shader as a constant, so the fragment program is not marked here.
void SetColour(GLES1Context& gc, const Vector4& afColour)
{
    ActiveUnit(gc).afColour = afColour;
    gc.uDirtyFlags |= GLES_DIRTYFLAG_TEXTURE_STATE | GLES_DIRTYFLAG_FRAGMENT_CONSTANTS;
}

// Every call dirties the texture state, also one that records an error.
void SetValue(GLES1Context& gc, GLenum eTarget, GLenum ePName, GLenum eValue)
{
    gc.uDirtyFlags |= GLES_DIRTYFLAG_TEXTURE_STATE;
    if (IsCoordReplace(eTarget, ePName)) {
        return UpdateState(gc, ActiveUnit(gc).bCoordReplace, eValue != 0,
                           GLES_DIRTYFLAG_VERTEX_PROGRAM | GLES_DIRTYFLAG_FRAGMENT_PROGRAM);
    }
    if (eTarget != GL_TEXTURE_ENV)
        return SetError(gc, GL_INVALID_ENUM);

    // The name decides first: a value is looked up among the modes only if the name is no combiner
    // parameter. A valid mode under any other name still ends in the error branch.
    if (const std::optional<CombineParameter> sParameter = FindCombineParameter(ePName))
        SetTexEnvCombine(gc, *sParameter, eValue);
    else if (const std::optional<uint32_t> uMode = EncodeEnum(kModes, eValue); uMode && ePName == GL_TEXTURE_ENV_MODE)
        ActiveUnit(gc).eMode = TexEnvMode(*uMode);
    else
        return SetError(gc, GL_INVALID_ENUM);
    gc.uDirtyFlags |= GLES_DIRTYFLAG_FRAGMENT_PROGRAM;
}

// Lends the single value to a vector setter as an array of one.
template <typename Value>
void SetScalar(void (*pfnSet)(GLES1Context&, GLenum, GLenum, const Value*), GLenum eTarget, GLenum ePName, Value value)
{
    WithContext([&](GLES1Context& gc) {
        // GL_TEXTURE_ENV_COLOR has to be stopped here, since the vector setter would read four
        // values from the address of one. The target is left for SetValue to check.
        if (ePName != GL_TEXTURE_ENV_MODE && ePName != GL_COORD_REPLACE_OES && !FindCombineParameter(ePName))
            return SetError(gc, GL_INVALID_ENUM);
        pfnSet(gc, eTarget, ePName, &value);
    });
}

void GetTexEnv(GLES1Context& gc, GLenum eTarget, GLenum ePName, GLESQueryType eType, void* pvParams)
{
    Vector4 afValues{};
    if (!GetTexEnvCombine(gc, eTarget, ePName, afValues))
        return;

    if (IsColour(eTarget, ePName))
        return ConvertData(GLESQueryType::Colour, afValues.data(), eType, pvParams, 4);
    // Tokens and scales travel as floats. Both are small enough for a float to hold exactly, so
    // the cast back loses nothing.
    const auto uValue = static_cast<GLenum>(afValues[0]);
    ConvertData(IsScale(ePName) ? GLESQueryType::Integer : GLESQueryType::Enum, &uValue, eType, pvParams, 1);
}

bool IsTexGenMode(GLenum eCoord, GLenum ePName)
{
    return eCoord == GL_TEXTURE_GEN_STR_OES && ePName == GL_TEXTURE_GEN_MODE_OES;
}

// The value is read before the names are checked, so the pointer has to be valid even in a call
// that ends in an error. Fixed-point input is taken as the raw token, without a shift.
template <typename Value>
void SetTexGen(GLenum eCoord, GLenum ePName, const Value* pValue)
{
    WithContext([&](GLES1Context& gc) {
        const auto eMode = SaturateTo<GLenum>(*pValue);
        if (!IsTexGenMode(eCoord, ePName) || (eMode != GL_NORMAL_MAP_OES && eMode != GL_REFLECTION_MAP_OES))
            return SetError(gc, GL_INVALID_ENUM);
        UpdateState(gc, ActiveUnit(gc).eTexGenMode, eMode, GLES_DIRTYFLAG_VERTEX_PROGRAM);
    });
}

// A plain cast also for GLfixed, so the token comes back unscaled, just as SetTexGen accepts it.
template <typename Value>
void GetTexGen(GLenum eCoord, GLenum ePName, Value* pValue)
{
    WithContext([&](GLES1Context& gc) {
        if (!IsTexGenMode(eCoord, ePName))
            return SetError(gc, GL_INVALID_ENUM);
        *pValue = static_cast<Value>(ActiveUnit(gc).eTexGenMode);
    });
}

} // namespace

void SetTexEnvfv(GLES1Context& gc, GLenum eTarget, GLenum ePName, const GLfloat* pfParams)
{
    if (IsColour(eTarget, ePName))
        return SetColour(gc, LoadVector4(pfParams));
    // The switch for point sprites is compared as a float, so 0.5 counts as on, whatever the
    // conversion to an integer would make of it.
    SetValue(gc, eTarget, ePName, IsCoordReplace(eTarget, ePName) ? *pfParams != 0.0f : SaturateTo<GLenum>(*pfParams));
}

void SetTexEnviv(GLES1Context& gc, GLenum eTarget, GLenum ePName, const GLint* piParams)
{
    if (!IsColour(eTarget, ePName))
        return SetValue(gc, eTarget, ePName, static_cast<GLenum>(*piParams));

    Vector4 afColour;
    // Maps the whole integer range onto -1 to 1: 2147483647 gives 4294967295 / 4294967295 = 1, and
    // the lowest integer gives -1. Doubling as a double avoids integer overflow.
    std::transform(piParams, piParams + afColour.size(), afColour.begin(),
                   [](GLint iChannel) { return static_cast<float>((2.0 * iChannel + 1.0) / UINT32_MAX); });
    SetColour(gc, afColour);
}

void SetTexEnvxv(GLES1Context& gc, GLenum eTarget, GLenum ePName, const GLfixed* pxParams)
{
    if (IsColour(eTarget, ePName))
        return SetColour(gc, FixedToFloats<4>(pxParams));
    // Only scales arrive as 16.16 numbers: 2.0 is 131072, and shifted by 16 it is 2. A fraction is
    // dropped. Tokens are passed unshifted.
    SetValue(gc, eTarget, ePName, static_cast<GLenum>(IsScale(ePName) ? *pxParams >> kFixedFractionBits : *pxParams));
}

// Other than for the colour, only the first element is written. On an error afValues stays as the
// caller left it.
bool GetTexEnvCombine(GLES1Context& gc, GLenum eTarget, GLenum ePName, Vector4& afValues)
{
    const TexEnvUnit& sUnit = ActiveUnit(gc);
    // Looked up by name alone, so the branch that uses it also has to check the target.
    const std::optional<CombineParameter> sParameter = FindCombineParameter(ePName);
    if (IsColour(eTarget, ePName)) {
        afValues = sUnit.afColour;
    } else if (IsCoordReplace(eTarget, ePName)) {
        afValues[0] = sUnit.bCoordReplace;
    } else if (eTarget == GL_TEXTURE_ENV && ePName == GL_TEXTURE_ENV_MODE) {
        afValues[0] = static_cast<float>(kModes[ToUnderlying(sUnit.eMode)]);
    } else if (eTarget == GL_TEXTURE_ENV && sParameter) {
        afValues[0] = static_cast<float>(DecodeCombineParameter(sUnit, *sParameter));
    } else {
        SetError(gc, GL_INVALID_ENUM);
        return false;
    }
    return true;
}

NJ_EXPORT void glTexEnvf(GLenum target, GLenum pname, GLfloat param)
{
    SetScalar(SetTexEnvfv, target, pname, param);
}

NJ_EXPORT void glTexEnvi(GLenum target, GLenum pname, GLint param)
{
    SetScalar(SetTexEnviv, target, pname, param);
}

NJ_EXPORT void glTexEnvx(GLenum target, GLenum pname, GLfixed param)
{
    SetScalar(SetTexEnvxv, target, pname, param);
}

// The vector forms go without SetScalar's check of the name, because the caller's array holds four
// values when the name is the colour.
NJ_EXPORT void glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params)
{
    WithContext([&](GLES1Context& gc) { SetTexEnvfv(gc, target, pname, params); });
}

NJ_EXPORT void glTexEnviv(GLenum target, GLenum pname, const GLint* params)
{
    WithContext([&](GLES1Context& gc) { SetTexEnviv(gc, target, pname, params); });
}

NJ_EXPORT void glTexEnvxv(GLenum target, GLenum pname, const GLfixed* params)
{
    WithContext([&](GLES1Context& gc) { SetTexEnvxv(gc, target, pname, params); });
}

NJ_EXPORT void glGetTexEnvfv(GLenum target, GLenum pname, GLfloat* params)
{
    WithContext([&](GLES1Context& gc) { GetTexEnv(gc, target, pname, GLESQueryType::Float, params); });
}

NJ_EXPORT void glGetTexEnviv(GLenum target, GLenum pname, GLint* params)
{
    WithContext([&](GLES1Context& gc) { GetTexEnv(gc, target, pname, GLESQueryType::Integer, params); });
}

NJ_EXPORT void glGetTexEnvxv(GLenum target, GLenum pname, GLfixed* params)
{
    WithContext([&](GLES1Context& gc) { GetTexEnv(gc, target, pname, GLESQueryType::Fixed, params); });
}

void glTexGenfOES(GLenum coord, GLenum pname, GLfloat param)
{
    SetTexGen(coord, pname, &param);
}

void glTexGeniOES(GLenum coord, GLenum pname, GLint param)
{
    SetTexGen(coord, pname, &param);
}

void glTexGenxOES(GLenum coord, GLenum pname, GLfixed param)
{
    SetTexGen(coord, pname, &param);
}

void glTexGenfvOES(GLenum coord, GLenum pname, const GLfloat* params)
{
    SetTexGen(coord, pname, params);
}

void glTexGenivOES(GLenum coord, GLenum pname, const GLint* params)
{
    SetTexGen(coord, pname, params);
}

void glTexGenxvOES(GLenum coord, GLenum pname, const GLfixed* params)
{
    SetTexGen(coord, pname, params);
}

void glGetTexGenfvOES(GLenum coord, GLenum pname, GLfloat* params)
{
    GetTexGen(coord, pname, params);
}

void glGetTexGenivOES(GLenum coord, GLenum pname, GLint* params)
{
    GetTexGen(coord, pname, params);
}

void glGetTexGenxvOES(GLenum coord, GLenum pname, GLfixed* params)
{
    GetTexGen(coord, pname, params);
}
