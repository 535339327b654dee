// The parameters of a texture object, kept in the form in which validation merges them into the sampler words.
#include "gles1/context/convert.h"
#include "gles1/context/entry_point.h"
#include "gles1/texture/binding.h"
#include "gles1/texture/egl_image.h"
#include "gles1/texture/texture_object.h"
#include "platform/hw/texture_state.h"

#include <algorithm>

namespace {

// By hw::WrapMode.
constexpr GLenum kWrapModes[] = {GL_REPEAT, GL_MIRRORED_REPEAT_OES, GL_CLAMP_TO_EDGE};

// One row ties a GL filter to the sampler bits that carry it out, and is searched in both
// directions: by token when storing, by bits when querying.
struct MinFilter {
    GLenum eFilter;
    uint64_t uControl;
};

// Filters without mipmapping are expressed by limiting the level of detail to the base level,
// since the sampler bits have no separate switch for it in this table.
constexpr uint64_t kBaseLevel = hw::Sampler::MaxLod(hw::Sampler::kMaxLodBaseLevel);
constexpr uint64_t kWholeChain = hw::Sampler::MaxLod(hw::Sampler::kMaxLodWholeChain);
constexpr uint64_t kLinearTexels = hw::Sampler::MinLinear(true);
constexpr uint64_t kLinearLevels = hw::Sampler::MipLinear(true);

// Each combination of bits has to stay unique, or ReadParameter would report the first of two
// filters that share it.
constexpr MinFilter kMinFilters[] = {
    {GL_NEAREST, kBaseLevel},
    {GL_LINEAR, kBaseLevel | kLinearTexels},
    {GL_NEAREST_MIPMAP_NEAREST, kWholeChain},
    {GL_LINEAR_MIPMAP_NEAREST, kWholeChain | kLinearTexels},
    {GL_NEAREST_MIPMAP_LINEAR, kWholeChain | kLinearLevels},
    {GL_LINEAR_MIPMAP_LINEAR, kWholeChain | kLinearTexels | kLinearLevels},
};

// Tells how many values the caller's pointer can be trusted to hold, which matters for the crop
// rectangle alone.
enum class ParameterForm { Scalar, Vector };

// The values of one call, in the type of its entry point.
struct ParameterValues {
    // Borrowed. For the scalar entry points it is the address of their own parameter, so it must
    // not be kept beyond the call.
    const void* pvValues;
    GLESQueryType eType;
    ParameterForm eForm;

    // Converts as many elements as T has four-byte units: one for GLenum or float, four for an
    // array of four GLint. The source has to hold that many values too.
    template <typename T>
    T As(GLESQueryType eAs) const
    {
        T value{};
        ConvertData(eType, pvValues, eAs, &value, sizeof(T) / sizeof(GLint));
        return value;
    }
};

// Null, after recording the error, for a token that is no texture target.
TextureObject* FindBoundTexture(GLES1Context& gc, GLenum eTarget)
{
    switch (eTarget) {
    case GL_TEXTURE_2D: return &GetActiveUnitTexture(gc, TextureTargetIndex::Texture2D);
    case GL_TEXTURE_CUBE_MAP_OES: return &GetActiveUnitTexture(gc, TextureTargetIndex::CubeMap);
    case GL_TEXTURE_EXTERNAL_OES: return &GetActiveUnitTexture(gc, TextureTargetIndex::External);
    default: SetError(gc, GL_INVALID_ENUM); return nullptr;
    }
}

// With a hint of 1 or less the anisotropy parameter is treated as unknown, both when it is set and
// when it is queried.
bool HasAnisotropy(const GLES1Context& gc)
{
    return gc.sAppHints.uMaxAnisoLevel > 1;
}

// Holds the restrictions that depend on the target; a refusal becomes GL_INVALID_ENUM. Names it
// does not know may pass here, because StoreParameter refuses them itself.
bool TargetAccepts(TextureTargetIndex eTarget, GLenum ePName, GLenum eValue)
{
    const bool bExternal = eTarget == TextureTargetIndex::External;
    switch (ePName) {
    case GL_TEXTURE_WRAP_S:
    // Cube maps and external textures take no wrap mode but clamping to the edge.
    case GL_TEXTURE_WRAP_T: return eTarget == TextureTargetIndex::Texture2D || eValue == GL_CLAMP_TO_EDGE;
    // External textures are limited to the two filters that do not use mipmaps.
    case GL_TEXTURE_MIN_FILTER: return !bExternal || eValue == GL_NEAREST || eValue == GL_LINEAR;
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_CROP_RECT_OES: return true;
    // Keeps anisotropy and mipmap generation, among others, away from external textures.
    default: return !bExternal;
    }
}

// These answer the GL error.

template <typename Field>
GLenum StoreWrapMode(TextureSampler& sSampler, Field field, GLenum eValue)
{
    // The table's index is the hardware code, so it goes into the sampler word without further
    // translation.
    const std::optional<uint32_t> uMode = EncodeEnum(kWrapModes, eValue);
    if (!uMode)
        return GL_INVALID_ENUM;
    // Writes just the given field, so the S and T modes share word 0 without disturbing each
    // other.
    field.Set(sSampler.auWords[0], *uMode);
    return GL_NO_ERROR;
}

// Takes the texture and not just its sampler, because the choice of filter also affects whether
// the levels present are sufficient.
GLenum StoreMinFilter(TextureObject& sTexture, GLenum eValue)
{
    const MinFilter* psFilter = std::ranges::find(kMinFilters, eValue, &MinFilter::eFilter);
    if (psFilter == std::end(kMinFilters))
        return GL_INVALID_ENUM;
    sTexture.sSampler.eMinFilter = eValue;
    sTexture.sSampler.uMinControl = psFilter->uControl;
    // Going from GL_LINEAR to a mipmapped filter brings the whole chain into play, so an earlier
    // verdict on the levels no longer holds.
    sTexture.eConsistency = TextureConsistency::Unknown;
    return GL_NO_ERROR;
}

GLenum StoreMagFilter(TextureSampler& sSampler, GLenum eValue)
{
    if (eValue != GL_NEAREST && eValue != GL_LINEAR)
        return GL_INVALID_ENUM;
    // Kept apart from the minification bits, so either filter can change without masking out the
    // other.
    sSampler.uMagControl = hw::Sampler::MagLinear(eValue == GL_LINEAR);
    return GL_NO_ERROR;
}

GLenum StoreAnisotropy(TextureSampler& sSampler, float fValue)
{
    if (fValue < 1.0f)
        return GL_INVALID_VALUE;
    // Values above the limit are cut down to it without an error; only those below 1 are refused.
    sSampler.fMaxAnisotropy = std::min<float>(fValue, kMaxAnisotropy);
    return GL_NO_ERROR;
}

// Only records the switch; no levels are produced here. Turning it off leaves an attached image in
// place.
GLenum StoreGenerateMipmap(GLES1Context& gc, TextureObject& sTexture, GLenum eValue)
{
    if (eValue != GL_FALSE && eValue != GL_TRUE)
        return GL_INVALID_ENUM;

    // An image has no room for the further levels.
    if (eValue == GL_TRUE && sTexture.psImageTarget)
        ReleaseImageFromTexture(gc, sTexture, OldContents::Keep);
    sTexture.bGenerateMipmap = eValue == GL_TRUE;
    return GL_NO_ERROR;
}

GLenum StoreParameter(GLES1Context& gc, TextureObject& sTexture, GLenum ePName, const ParameterValues& sValues)
{
    // The first value is read as a token whatever the name is. TargetAccepts looks at it only for
    // wrap modes and the minification filter, so it does no harm for the others.
    const auto eValue = sValues.As<GLenum>(GLESQueryType::Enum);
    if (!TargetAccepts(sTexture.eTarget, ePName, eValue))
        return GL_INVALID_ENUM;

    TextureSampler& sSampler = sTexture.sSampler;
    switch (ePName) {
    case GL_TEXTURE_WRAP_S: return StoreWrapMode(sSampler, hw::Sampler::WrapS, eValue);
    case GL_TEXTURE_WRAP_T: return StoreWrapMode(sSampler, hw::Sampler::WrapT, eValue);
    case GL_TEXTURE_MIN_FILTER: return StoreMinFilter(sTexture, eValue);
    case GL_TEXTURE_MAG_FILTER: return StoreMagFilter(sSampler, eValue);
    case GL_TEXTURE_MAX_ANISOTROPY_EXT:
        // Read again as a float, since a level such as 2.5 would not survive as a token.
        return HasAnisotropy(gc) ? StoreAnisotropy(sSampler, sValues.As<float>(GLESQueryType::Float)) : GL_INVALID_ENUM;
    case GL_GENERATE_MIPMAP: return StoreGenerateMipmap(gc, sTexture, eValue);
    case GL_TEXTURE_CROP_RECT_OES:
        // This has to come before the conversion below, which reads four values where a scalar
        // call supplies one.
        if (sValues.eForm != ParameterForm::Vector)
            return GL_INVALID_ENUM;
        sTexture.aiCropRect = sValues.As<std::array<GLint, 4>>(GLESQueryType::Integer);
        return GL_NO_ERROR;
    default: return GL_INVALID_ENUM;
    }
}

// The common path of the six setters. A call that fails marks nothing dirty and publishes nothing.
void SetTexParameter(GLenum eTarget, GLenum ePName, const ParameterValues& sValues)
{
    WithContext([&](GLES1Context& gc) {
        TextureObject* psTexture = FindBoundTexture(gc, eTarget);
        if (!psTexture)
            return;
        // Texture objects belong to the shared state, so the lock spans both the store and its
        // publication.
        const SharedObjectsLock lock(gc);
        // GL_NO_ERROR is zero, so the branch is taken for real errors only.
        if (const GLenum eError = StoreParameter(gc, *psTexture, ePName, sValues))
            return SetError(gc, eError);
        gc.uDirtyFlags |= GLES_DIRTYFLAG_TEXTURE_STATE;
        // The dirty flag above reaches this context alone; the change is also announced through
        // the shared state.
        PublishTextureChange(*gc.psSharedState);
    });
}

void ReadParameter(GLES1Context& gc, const TextureObject& sTexture, GLenum ePName, GLESQueryType eType, void* pvParams)
{
    using enum GLESQueryType;
    // Takes the value by copy, which gives ConvertData an address even for constants and computed
    // results. eFrom has to describe the type actually passed.
    const auto give = [&](GLESQueryType eFrom, auto value) { ConvertData(eFrom, &value, eType, pvParams, 1); };

    const TextureSampler& sSampler = sTexture.sSampler;
    switch (ePName) {
    case GL_TEXTURE_WRAP_S: return give(Enum, kWrapModes[hw::Sampler::WrapS.Get(sSampler.auWords[0])]);
    case GL_TEXTURE_WRAP_T: return give(Enum, kWrapModes[hw::Sampler::WrapT.Get(sSampler.auWords[0])]);
    case GL_TEXTURE_MIN_FILTER:
        // The search result is used without comparing it with the end, so uMinControl must always
        // equal one row of the table. StoreMinFilter keeps to that by copying the row's bits.
        return give(Enum, std::ranges::find(kMinFilters, sSampler.uMinControl, &MinFilter::uControl)->eFilter);
    case GL_TEXTURE_MAG_FILTER: return give(Enum, GLenum(sSampler.uMagControl ? GL_LINEAR : GL_NEAREST));
    case GL_TEXTURE_MAX_ANISOTROPY_EXT:
        return HasAnisotropy(gc) ? give(Float, sSampler.fMaxAnisotropy) : SetError(gc, GL_INVALID_ENUM);
    case GL_GENERATE_MIPMAP: return give(Boolean, GLboolean(sTexture.bGenerateMipmap));
    // The one parameter that writes four values, so the caller's array has to have room for them.
    case GL_TEXTURE_CROP_RECT_OES: return ConvertData(Integer, sTexture.aiCropRect.data(), eType, pvParams, 4);
    case GL_REQUIRED_TEXTURE_IMAGE_UNITS_OES: return give(Integer, GLint(1));
    default: return SetError(gc, GL_INVALID_ENUM);
    }
}

// The lock is held until the values are converted, so a crop rectangle cannot be read half changed
// by a setter that holds the same lock.
void GetTexParameter(GLenum eTarget, GLenum ePName, GLESQueryType eType, void* pvParams)
{
    WithContext([&](GLES1Context& gc) {
        const SharedObjectsLock lock(gc);
        if (const TextureObject* psTexture = FindBoundTexture(gc, eTarget))
            ReadParameter(gc, *psTexture, ePName, eType, pvParams);
    });
}

} // namespace

// The scalar forms differ only in the type tag, which must match the parameter because the pointer
// is untyped from here on.
NJ_EXPORT void glTexParameterf(GLenum target, GLenum pname, GLfloat param)
{
    SetTexParameter(target, pname, {&param, GLESQueryType::Float, ParameterForm::Scalar});
}

NJ_EXPORT void glTexParameteri(GLenum target, GLenum pname, GLint param)
{
    SetTexParameter(target, pname, {&param, GLESQueryType::Integer, ParameterForm::Scalar});
}

NJ_EXPORT void glTexParameterx(GLenum target, GLenum pname, GLfixed param)
{
    SetTexParameter(target, pname, {&param, GLESQueryType::Fixed, ParameterForm::Scalar});
}

// Marked as a vector, which is what admits GL_TEXTURE_CROP_RECT_OES.
NJ_EXPORT void glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params)
{
    SetTexParameter(target, pname, {params, GLESQueryType::Float, ParameterForm::Vector});
}

NJ_EXPORT void glTexParameteriv(GLenum target, GLenum pname, const GLint* params)
{
    SetTexParameter(target, pname, {params, GLESQueryType::Integer, ParameterForm::Vector});
}

NJ_EXPORT void glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params)
{
    SetTexParameter(target, pname, {params, GLESQueryType::Fixed, ParameterForm::Vector});
}

NJ_EXPORT void glGetTexParameterfv(GLenum target, GLenum pname, GLfloat* params)
{
    GetTexParameter(target, pname, GLESQueryType::Float, params);
}

NJ_EXPORT void glGetTexParameteriv(GLenum target, GLenum pname, GLint* params)
{
    GetTexParameter(target, pname, GLESQueryType::Integer, params);
}

NJ_EXPORT void glGetTexParameterxv(GLenum target, GLenum pname, GLfixed* params)
{
    GetTexParameter(target, pname, GLESQueryType::Fixed, params);
}

NJ_EXPORT GLboolean glIsTexture(GLuint texture)
{
    return WithContext([&](GLES1Context& gc) { return IsNamedItem(SharedNames(gc, NameType::Texture), texture); });
}
