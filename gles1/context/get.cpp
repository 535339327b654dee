// The glGet* dispatcher: each name is read in its natural form, and converted to the form that the caller asked for.
#include "gles1/context/buffer_object.h"
#include "gles1/context/convert.h"
#include "gles1/context/entry_point.h"
#include "gles1/draw/completeness.h"
#include "gles1/texture/binding.h"
#include "gles1/texture/texture_object.h"
#include "platform/pixel_format.h"

#include <algorithm>

namespace {

using enum GLESQueryType;

// Writes the answer to one query. Each call returns true, for the reader of that group of names to pass on.
class Answer {
public:
    // The buffer belongs to the caller and its size is not known here. It must hold elements of
    // eType and have room for as many values as the queried name yields.
    Answer(GLESQueryType eType, void* pvParams) : m_eType(eType), m_pvParams(pvParams) {}

    GLESQueryType Type() const { return m_eType; }

    // The elements reach ConvertData as a bare pointer, so eFrom has to describe what they really
    // are, unless a reinterpretation is wanted, as in matrixBits below. The container's size
    // decides how much of the caller's buffer is written, so pass exactly as many values as GL
    // defines for the name.
    template <typename Values>
    bool Array(GLESQueryType eFrom, const Values& values) const
    {
        ConvertData(eFrom, std::data(values), m_eType, m_pvParams, static_cast<uint32_t>(std::size(values)));
        return true;
    }

    // Going through bool first folds any nonzero value to 1. A flag of 0x100 cast straight to the
    // 8-bit GLboolean would lose its set bit and read as 0.
    bool Booleans(auto... values) const { return Array(Boolean, std::array{GLboolean(bool(values))...}); }
    // The cast gives the arguments one common type, which std::array needs to deduce its element
    // type, so one query may mix signed, unsigned and size_t values.
    bool Integers(auto... values) const { return Array(Integer, std::array{static_cast<GLint>(values)...}); }
    bool Floats(auto... values) const { return Array(Float, std::array{static_cast<float>(values)...}); }
    // Nothing is cast here, so pass floats. The Colour tag sets normalised values, such as the
    // depth range and the alpha reference, apart from plain floats, because GL maps them onto the
    // full integer range in an integer query: 1.0 becomes the largest GLint and not 1.
    bool Colours(auto... values) const { return Array(Colour, std::array{values...}); }
    bool Token(GLenum eValue) const { return Array(Enum, std::array{eValue}); }
    // A null item is answered with 0, the GL name for no object, so an unset binding can be passed
    // straight in.
    bool NameOf(const NamedItem* psItem) const { return Integers(psItem ? psItem->uName : 0); }

private:
    // The form the caller asked for, which is also the element type behind m_pvParams.
    GLESQueryType m_eType;
    void* m_pvParams;
};

// The zoltc formats come last, so that the hint can cut them off.
constexpr GLenum kCompressedFormats[] = {
    GL_PALETTE4_RGB8_OES,
    GL_PALETTE4_RGBA8_OES,
    GL_PALETTE4_R5_G6_B5_OES,
    GL_PALETTE4_RGBA4_OES,
    GL_PALETTE4_RGB5_A1_OES,
    GL_PALETTE8_RGB8_OES,
    GL_PALETTE8_RGBA8_OES,
    GL_PALETTE8_R5_G6_B5_OES,
    GL_PALETTE8_RGBA4_OES,
    GL_PALETTE8_RGB5_A1_OES,
    GL_ETC1_RGB8_OES,
    GL_COMPRESSED_RGB_ZOLTC_2BPP_QAV,
    GL_COMPRESSED_RGBA_ZOLTC_2BPP_QAV,
    GL_COMPRESSED_RGB_ZOLTC_4BPP_QAV,
    GL_COMPRESSED_RGBA_ZOLTC_4BPP_QAV,
};
// Has to match the number of zoltc entries at the end of kCompressedFormats. The list holds 15
// entries, so without the hint the span covers 15 - 4 = 11 and ends at GL_ETC1_RGB8_OES.
constexpr size_t kNumZOLTCFormats = 4;

// Serves both the count query and the list query, so an application that sizes its buffer by the
// count gets a list of that same length. The span views a constant array and owns nothing.
std::span<const GLenum> CompressedFormats(const GLES1Context& gc)
{
    return {kCompressedFormats, std::size(kCompressedFormats) - (gc.sAppHints.bAllowZOLTC ? 0 : kNumZOLTCFormats)};
}

struct ReadFormat {
    GLenum eFormat;
    GLenum eType;
};

// Picks the format and type pair reported for reading back a surface of this pixel format.
// GetFramebufferState asks twice, once for each half, so both halves must come from the same case
// to form a usable pair.
ReadFormat PreferredReadFormat(PixelFormat eFormat)
{
    switch (eFormat) {
    case PixelFormat::RGBA8:
    case PixelFormat::RGBX8:
    case PixelFormat::BGRX8:
    case PixelFormat::ABGR8:
    case PixelFormat::ARGB8: return {GL_RGBA, GL_UNSIGNED_BYTE};
    case PixelFormat::BGRA8: return {GL_BGRA_EXT, GL_UNSIGNED_BYTE};
    case PixelFormat::RGB8:
    case PixelFormat::BGR8: return {GL_RGB, GL_UNSIGNED_BYTE};
    case PixelFormat::B5G5R5A1: return {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1};
    case PixelFormat::B4G4R4A4: return {GL_BGRA_EXT, GL_UNSIGNED_SHORT_4_4_4_4_REV_EXT};
    // Any pixel format without a case above lands here and is reported as 565, so a new format
    // that should be read differently needs its own case.
    default: return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    }
}

// The names by which the properties of one client array are asked for; 0 where there is none.
struct ArrayQueryNames {
    // eArray finds the slot that holds the state, the next four are matched by GetArrayState, and
    // ePointer is matched by glGetPointerv. Normals and point sizes have a fixed component count,
    // hence their 0 for eSize.
    GLenum eArray, eSize, eType, eStride, eBuffer, ePointer;
};

constexpr ArrayQueryNames kArrayQueries[] = {
    {GL_VERTEX_ARRAY, GL_VERTEX_ARRAY_SIZE, GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_STRIDE,
     GL_VERTEX_ARRAY_BUFFER_BINDING, GL_VERTEX_ARRAY_POINTER},
    {GL_NORMAL_ARRAY, 0, GL_NORMAL_ARRAY_TYPE, GL_NORMAL_ARRAY_STRIDE, GL_NORMAL_ARRAY_BUFFER_BINDING,
     GL_NORMAL_ARRAY_POINTER},
    {GL_COLOR_ARRAY, GL_COLOR_ARRAY_SIZE, GL_COLOR_ARRAY_TYPE, GL_COLOR_ARRAY_STRIDE, GL_COLOR_ARRAY_BUFFER_BINDING,
     GL_COLOR_ARRAY_POINTER},
    {GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY_SIZE, GL_TEXTURE_COORD_ARRAY_TYPE, GL_TEXTURE_COORD_ARRAY_STRIDE,
     GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING, GL_TEXTURE_COORD_ARRAY_POINTER},
    {GL_POINT_SIZE_ARRAY_OES, 0, GL_POINT_SIZE_ARRAY_TYPE_OES, GL_POINT_SIZE_ARRAY_STRIDE_OES,
     GL_POINT_SIZE_ARRAY_BUFFER_BINDING_OES, GL_POINT_SIZE_ARRAY_POINTER_OES},
    {GL_WEIGHT_ARRAY_OES, GL_WEIGHT_ARRAY_SIZE_OES, GL_WEIGHT_ARRAY_TYPE_OES, GL_WEIGHT_ARRAY_STRIDE_OES,
     GL_WEIGHT_ARRAY_BUFFER_BINDING_OES, GL_WEIGHT_ARRAY_POINTER_OES},
    {GL_MATRIX_INDEX_ARRAY_OES, GL_MATRIX_INDEX_ARRAY_SIZE_OES, GL_MATRIX_INDEX_ARRAY_TYPE_OES,
     GL_MATRIX_INDEX_ARRAY_STRIDE_OES, GL_MATRIX_INDEX_ARRAY_BUFFER_BINDING_OES, GL_MATRIX_INDEX_ARRAY_POINTER_OES},
};

// Reads from the vertex array object bound at the time of the call. The optional is dereferenced
// unchecked, so the eArray of each row in kArrayQueries must be a name that ClientArraySlot
// resolves.
const AttribSlot& SlotOf(const GLES1Context& gc, const ArrayQueryNames& sNames)
{
    return gc.sArrays.psBound->asSlots[*ClientArraySlot(gc, sNames.eArray)];
}

// Each of these reads one group of names, and is false for a name outside it.

bool GetCapability(GLES1Context& gc, GLenum ePName, const Answer& answer)
{
    // Only glIsEnabled knows the external target.
    const std::optional<bool> bEnabled = QueryCapability(gc, ePName);
    // The value and the return are separate things: a capability that is switched off is still
    // answered, with GL_FALSE written and true returned. An empty optional passes the name on to
    // the next group with the buffer untouched.
    return bEnabled && ePName != GL_TEXTURE_EXTERNAL_OES && answer.Booleans(*bEnabled);
}

bool GetArrayState(GLES1Context& gc, GLenum ePName, const Answer& answer)
{
    for (const ArrayQueryNames& sNames : kArrayQueries) {
        // The test for 0 keeps a query for name 0 from matching the rows that have no size name.
        // Without it such a query would be answered with the component count of the normal array
        // instead of raising GL_INVALID_ENUM.
        if (sNames.eSize && ePName == sNames.eSize)
            return answer.Integers(AttribFormat::Components.Get(SlotOf(gc, sNames).uFormat));
        // The packed format word stores a small type code, which the table turns back into the GL
        // enum.
        if (ePName == sNames.eType)
            return answer.Token(kAttribTypeEnums[AttribFormat::Type.Get(SlotOf(gc, sNames).uFormat)]);
        if (ePName == sNames.eStride)
            return answer.Integers(SlotOf(gc, sNames).uStride);
        if (ePName == sNames.eBuffer)
            return answer.NameOf(SlotOf(gc, sNames).psBuffer);
    }

    const auto& aafCurrent = gc.sArrays.aafCurrent;
    switch (ePName) {
    // The client active unit and the active unit are separate selectors in GL. This name reports
    // the first, while GL_CURRENT_TEXTURE_COORDS below is indexed by the second.
    case GL_CLIENT_ACTIVE_TEXTURE: return answer.Token(GL_TEXTURE0 + gc.sArrays.uClientActiveTexture);
    case GL_CURRENT_COLOR: return answer.Array(Colour, aafCurrent[kAttribColour]);
    // Cut to the three components that GL defines for a normal, since Array writes as many values
    // as it is handed.
    case GL_CURRENT_NORMAL: return answer.Array(Colour, std::span(aafCurrent[kAttribNormal]).first(3));
    case GL_CURRENT_TEXTURE_COORDS: return answer.Array(Float, aafCurrent[kAttribTexCoord0 + gc.uActiveTexture]);
    default: return false;
    }
}

bool GetBinding(GLES1Context& gc, GLenum ePName, const Answer& answer)
{
    // The target picks the binding point within the active unit. The texture comes back as a
    // reference, so its address is never null and the name is read from the object itself.
    const auto texture = [&](TextureTargetIndex eTarget) { return answer.NameOf(&GetActiveUnitTexture(gc, eTarget)); };
    switch (ePName) {
    case GL_ACTIVE_TEXTURE: return answer.Token(GL_TEXTURE0 + gc.uActiveTexture);
    case GL_TEXTURE_BINDING_2D: return texture(TextureTargetIndex::Texture2D);
    case GL_TEXTURE_BINDING_CUBE_MAP_OES: return texture(TextureTargetIndex::CubeMap);
    case GL_TEXTURE_BINDING_EXTERNAL_OES: return texture(TextureTargetIndex::External);
    case GL_ARRAY_BUFFER_BINDING: return answer.NameOf(gc.sArrays.psArrayBuffer);
    case GL_ELEMENT_ARRAY_BUFFER_BINDING: return answer.NameOf(gc.sArrays.psBound->psElementBuffer);
    case GL_VERTEX_ARRAY_BINDING_OES: return answer.NameOf(gc.sArrays.psBound);
    case GL_FRAMEBUFFER_BINDING_OES: return answer.NameOf(gc.sFramebuffer.psBound);
    case GL_RENDERBUFFER_BINDING_OES: return answer.NameOf(gc.sFramebuffer.psBoundRenderBuffer);
    default: return false;
    }
}

bool GetTransformState(GLES1Context& gc, GLenum ePName, const Answer& answer)
{
    const TransformState& sTransform = gc.sTransform;
    // Texture matrix queries, including the stack depth, refer to the active unit, so the same
    // name can give another answer after glActiveTexture.
    const MatrixStack& sTextureStack = sTransform.asTexture[gc.uActiveTexture];
    const ViewportState& sViewport = gc.sViewport;
    const auto matrix = [&](const MatrixStack& sStack) { return answer.Array(Float, sStack.Top().sMatrix.afElements); };
    // Hands out the float bits as they are: the elements are floats but are tagged Integer, so
    // that source and requested form agree and no numeric conversion is asked for. 1.0f then reads
    // as 0x3F800000. For the other query types it returns false before writing, and the query ends
    // in GL_INVALID_ENUM.
    const auto matrixBits = [&](const MatrixStack& sStack) {
        return answer.Type() == Integer && answer.Array(Integer, sStack.Top().sMatrix.afElements);
    };

    switch (ePName) {
    case GL_MATRIX_MODE: return answer.Token(sTransform.eMatrixMode);
    case GL_MODELVIEW_MATRIX: return matrix(sTransform.sModelView);
    case GL_PROJECTION_MATRIX: return matrix(sTransform.sProjection);
    case GL_TEXTURE_MATRIX: return matrix(sTextureStack);
    case GL_MODELVIEW_MATRIX_FLOAT_AS_INT_BITS_OES: return matrixBits(sTransform.sModelView);
    case GL_PROJECTION_MATRIX_FLOAT_AS_INT_BITS_OES: return matrixBits(sTransform.sProjection);
    case GL_TEXTURE_MATRIX_FLOAT_AS_INT_BITS_OES: return matrixBits(sTextureStack);
    // uTop is the index of the top entry, and GL counts the entries. A stack with just its first
    // matrix has uTop 0 and reports a depth of 1.
    case GL_MODELVIEW_STACK_DEPTH: return answer.Integers(sTransform.sModelView.uTop + 1);
    case GL_PROJECTION_STACK_DEPTH: return answer.Integers(sTransform.sProjection.uTop + 1);
    case GL_TEXTURE_STACK_DEPTH: return answer.Integers(sTextureStack.uTop + 1);
    case GL_CURRENT_PALETTE_MATRIX_OES: return answer.Integers(sTransform.uCurrentPaletteIndex);
    case GL_VIEWPORT: return answer.Integers(sViewport.iX, sViewport.iY, sViewport.uWidth, sViewport.uHeight);
    case GL_DEPTH_RANGE: return answer.Colours(sViewport.fNear, sViewport.fFar);
    case GL_LIGHT_MODEL_AMBIENT: return answer.Array(Colour, gc.sLighting.afModelAmbient);
    case GL_LIGHT_MODEL_TWO_SIDE: return answer.Booleans(gc.sLighting.bTwoSide);
    default: return false;
    }
}

bool GetRasterState(GLES1Context& gc, GLenum ePName, const Answer& answer)
{
    // The hint names are looked up in one place and not repeated in the switch. A null result
    // means that the name is no hint, and the search goes on below.
    if (const GLenum* peHint = FindHint(gc.sHints, ePName))
        return answer.Token(*peHint);

    switch (ePName) {
    case GL_POINT_SIZE: return answer.Floats(gc.sPoint.fRequestedSize);
    case GL_POINT_SIZE_MIN: return answer.Floats(gc.sPoint.fMin);
    case GL_POINT_SIZE_MAX: return answer.Floats(gc.sPoint.fMax);
    case GL_POINT_FADE_THRESHOLD_SIZE: return answer.Floats(gc.sPoint.fFadeThreshold);
    case GL_POINT_DISTANCE_ATTENUATION: return answer.Array(Float, gc.sPoint.afAttenuation);
    case GL_LINE_WIDTH: return answer.Floats(gc.sLine.CurrentWidth());
    case GL_SHADE_MODEL: return answer.Token(gc.sPolygon.eShadeModel);
    case GL_CULL_FACE_MODE: return answer.Token(gc.sPolygon.eCullFace);
    case GL_FRONT_FACE: return answer.Token(gc.sPolygon.eFrontFace);
    case GL_POLYGON_OFFSET_FACTOR: return answer.Floats(gc.sPolygon.fOffsetFactor);
    case GL_POLYGON_OFFSET_UNITS: return answer.Floats(gc.sPolygon.fOffsetUnits);
    case GL_FOG_MODE: return answer.Token(gc.sFog.eMode);
    case GL_FOG_DENSITY: return answer.Floats(gc.sFog.fDensity);
    case GL_FOG_START: return answer.Floats(gc.sFog.fStart);
    case GL_FOG_END: return answer.Floats(gc.sFog.fEnd);
    case GL_FOG_COLOR: return answer.Array(Colour, gc.sFog.afColour);
    case GL_SAMPLE_COVERAGE_VALUE: return answer.Floats(gc.sMultisample.fCoverageValue);
    case GL_SAMPLE_COVERAGE_INVERT: return answer.Booleans(gc.sMultisample.bCoverageInvert);
    case GL_SCISSOR_BOX:
        return answer.Integers(gc.sScissor.iX, gc.sScissor.iY, gc.sScissor.iWidth, gc.sScissor.iHeight);
    case GL_PACK_ALIGNMENT: return answer.Integers(gc.sPixelStore.uPackAlignment);
    case GL_UNPACK_ALIGNMENT: return answer.Integers(gc.sPixelStore.uUnpackAlignment);
    default: return false;
    }
}

bool GetColourState(GLES1Context& gc, GLenum ePName, const Answer& answer)
{
    const ColourState& sColour = gc.sColour;
    // The field holds a BlendFactor code that indexes the enum table. In the default state SrcRGB
    // holds One, code 1, which gives GL_ONE, and DstRGB holds 0, which gives GL_ZERO. The field is
    // 8 bits wide but the table has 11 entries, so the setters must store valid codes.
    const auto factor = [&](auto field) { return answer.Token(kBlendFactorEnums[field.Get(sColour.uBlendFactors)]); };
    // The default word of 0 decodes to Add, and so to GL_FUNC_ADD_OES. Two bits can hold 3, which
    // has no entry in the table, so that code must not be stored.
    const auto equation = [&](auto field) {
        return answer.Token(kBlendEquationEnums[field.Get(sColour.uBlendEquation)]);
    };
    const auto writes = [&](auto field) { return field.Test(sColour.uColourMask); };

    switch (ePName) {
    case GL_ALPHA_TEST_FUNC: return answer.Token(sColour.eAlphaFunc);
    case GL_ALPHA_TEST_REF: return answer.Colours(sColour.fAlphaRef);
    // The older single names report the RGB half of the separate blend state. The alpha half has
    // to be asked for by its own name.
    case GL_BLEND_SRC:
    case GL_BLEND_SRC_RGB_OES: return factor(BlendFactors::SrcRGB);
    case GL_BLEND_DST:
    case GL_BLEND_DST_RGB_OES: return factor(BlendFactors::DstRGB);
    case GL_BLEND_SRC_ALPHA_OES: return factor(BlendFactors::SrcAlpha);
    case GL_BLEND_DST_ALPHA_OES: return factor(BlendFactors::DstAlpha);
    case GL_BLEND_EQUATION_OES: return equation(BlendEquations::RGB);
    case GL_BLEND_EQUATION_ALPHA_OES: return equation(BlendEquations::Alpha);
    case GL_LOGIC_OP_MODE: return answer.Token(sColour.eLogicOp);
    case GL_COLOR_CLEAR_VALUE: return answer.Array(Colour, sColour.afClearColour);
    case GL_COLOR_WRITEMASK:
        return answer.Booleans(writes(ColourMask::Red), writes(ColourMask::Green), writes(ColourMask::Blue),
                               writes(ColourMask::Alpha));
    default: return false;
    }
}

bool GetDepthStencilState(GLES1Context& gc, GLenum ePName, const Answer& answer)
{
    const StencilState& sStencil = gc.sStencil;
    // The operation fields are 3 bits wide and the table has 8 entries, so any value the field can
    // hold has an enum.
    const auto op = [&](auto field) { return answer.Token(kStencilOpEnums[field.Get(sStencil.uStencilControl)]); };

    switch (ePName) {
    // The eight comparison enums are consecutive from GL_NEVER and CompareFunc keeps their order,
    // so adding the code gives the enum: LessEqual is 3, and GL_NEVER + 3 is GL_LEQUAL. Reordering
    // CompareFunc would break this and the stencil query below.
    case GL_DEPTH_FUNC: return answer.Token(GL_NEVER + DepthControl::Function.Get(gc.sDepth.uDepthControl));
    // The state stores a disable bit while GL asks whether writes are enabled, hence the negation.
    case GL_DEPTH_WRITEMASK: return answer.Booleans(!DepthControl::WriteDisable.Test(gc.sDepth.uDepthControl));
    case GL_DEPTH_CLEAR_VALUE: return answer.Colours(gc.sDepth.fClearValue);
    case GL_STENCIL_FUNC: return answer.Token(GL_NEVER + StencilControl::Function.Get(sStencil.uStencilControl));
    case GL_STENCIL_FAIL: return op(StencilControl::StencilFailOp);
    case GL_STENCIL_PASS_DEPTH_FAIL: return op(StencilControl::DepthFailOp);
    case GL_STENCIL_PASS_DEPTH_PASS: return op(StencilControl::DepthPassOp);
    // Starts from the application's own value and limits it to the current stencil depth on each
    // query, without relying on the copies that LimitTo made earlier. With a largest value of 255,
    // a reference of 300 reads as 255 and one of -5 reads as 0.
    case GL_STENCIL_REF: return answer.Integers(sStencil.RefLimitedTo(MaxStencilValue(gc)));
    // The masks start as ~0u, which would read as -1 in a GLint. With 8 stencil bits the answer is
    // 255, and with none it is 0.
    case GL_STENCIL_VALUE_MASK: return answer.Integers(sStencil.uCompareMask & MaxStencilValue(gc));
    case GL_STENCIL_WRITEMASK: return answer.Integers(sStencil.uWriteMask & MaxStencilValue(gc));
    case GL_STENCIL_CLEAR_VALUE: return answer.Integers(sStencil.uClearValue & MaxStencilValue(gc));
    default: return false;
    }
}

bool GetFramebufferState(GLES1Context& gc, GLenum ePName, const Answer& answer)
{
    // The member pointer lets one lambda serve the six bit counts. The completeness call comes
    // first and its result is dropped, so keep it ahead of the read of the configuration.
    const auto bits = [&](uint32_t FramebufferConfig::*puBits) {
        GetFrameBufferCompleteness(gc);
        return answer.Integers(CurrentFramebufferConfig(gc).*puBits);
    };
    const uint32_t uSamples = CurrentFramebufferConfig(gc).uSamples;
    // Sample counts other than 2, 4 and 8 are reported as single-sampled: a count of 1 gives 0 for
    // both GL_SAMPLE_BUFFERS and GL_SAMPLES, so the two answers agree.
    const bool bMultisampled = uSamples == 2 || uSamples == 4 || uSamples == 8;

    switch (ePName) {
    case GL_RED_BITS: return bits(&FramebufferConfig::uRedBits);
    case GL_GREEN_BITS: return bits(&FramebufferConfig::uGreenBits);
    case GL_BLUE_BITS: return bits(&FramebufferConfig::uBlueBits);
    case GL_ALPHA_BITS: return bits(&FramebufferConfig::uAlphaBits);
    case GL_DEPTH_BITS: return bits(&FramebufferConfig::uDepthBits);
    case GL_STENCIL_BITS: return bits(&FramebufferConfig::uStencilBits);
    case GL_SAMPLE_BUFFERS: return answer.Integers(bMultisampled);
    case GL_SAMPLES: return answer.Integers(bMultisampled ? uSamples : 0);
    case GL_IMPLEMENTATION_COLOR_READ_FORMAT_OES:
        // Taken from the read surface's parameters, as this pair is about glReadPixels.
        return answer.Token(PreferredReadFormat(gc.psReadParams->ePixelFormat).eFormat);
    case GL_IMPLEMENTATION_COLOR_READ_TYPE_OES:
        return answer.Token(PreferredReadFormat(gc.psReadParams->ePixelFormat).eType);
    default: return false;
    }
}

bool GetLimit(GLES1Context& gc, GLenum ePName, const Answer& answer)
{
    switch (ePName) {
    case GL_MAX_LIGHTS: return answer.Integers(kMaxLights);
    case GL_MAX_CLIP_PLANES: return answer.Integers(kMaxClipPlanes);
    case GL_MAX_TEXTURE_SIZE:
    case GL_MAX_CUBE_MAP_TEXTURE_SIZE_OES: return answer.Integers(kMaxTextureSize);
    case GL_MAX_RENDERBUFFER_SIZE_OES: return answer.Integers(kMaxRenderbufferSize);
    case GL_MAX_MODELVIEW_STACK_DEPTH: return answer.Integers(kMaxModelViewStackDepth);
    case GL_MAX_PROJECTION_STACK_DEPTH: return answer.Integers(kMaxProjectionStackDepth);
    case GL_MAX_TEXTURE_STACK_DEPTH: return answer.Integers(kMaxTextureStackDepth);
    case GL_MAX_VIEWPORT_DIMS: return answer.Integers(kMaxViewportSize, kMaxViewportSize);
    case GL_SUBPIXEL_BITS: return answer.Integers(kSubpixelBits);
    case GL_SMOOTH_POINT_SIZE_RANGE:
    // Smooth points and lines have one supported size, so both ends of the range are 1. A range
    // takes two values even when they are equal.
    case GL_SMOOTH_LINE_WIDTH_RANGE: return answer.Integers(1, 1);
    case GL_ALIASED_POINT_SIZE_RANGE: return answer.Integers(1, kMaxAliasedPointSize);
    case GL_ALIASED_LINE_WIDTH_RANGE: return answer.Integers(1, kMaxAliasedLineWidth);
    case GL_MAX_TEXTURE_UNITS: return answer.Integers(kMaxTextureUnits);
    case GL_MAX_VERTEX_UNITS_OES: return answer.Integers(kMaxVertexUnits);
    case GL_MAX_PALETTE_MATRICES_OES: return answer.Integers(kMaxPaletteMatrices);
    case GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT: return answer.Floats(kMaxAnisotropy);
    // Same source as the list in the next case. Changing one of the two to another source would
    // let the reported count and the written list drift apart.
    case GL_NUM_COMPRESSED_TEXTURE_FORMATS: return answer.Integers(CompressedFormats(gc).size());
    case GL_COMPRESSED_TEXTURE_FORMATS: return answer.Array(Enum, CompressedFormats(gc));
    default: return false;
    }
}

// Offers the name to each group in turn until one returns true, which means that it has already
// written the answer. This depends on a group returning false without touching the buffer. If none
// takes the name, the error is raised and the caller's data stays as it was.
void Get(GLenum ePName, const Answer& answer)
{
    // The readers need identical signatures to share one array. An earlier group wins if two know
    // the same name, so a new name belongs in one group.
    static constexpr std::array kGroups{GetTransformState,    GetBinding,     GetCapability,
                                        GetColourState,       GetRasterState, GetArrayState,
                                        GetDepthStencilState, GetLimit,       GetFramebufferState};
    WithContext([&](GLES1Context& gc) {
        if (std::ranges::none_of(kGroups, [&](auto pfnGet) { return pfnGet(gc, ePName, answer); }))
            SetError(gc, GL_INVALID_ENUM);
    });
}

} // namespace

NJ_EXPORT void glGetBooleanv(GLenum pname, GLboolean* data)
{
    // The braces build a temporary Answer that lives until Get returns. The tag must name the
    // element type of the pointer beside it, because the pointer's own type is lost on the way to
    // void*. The same holds for the three functions below.
    Get(pname, {Boolean, data});
}

NJ_EXPORT void glGetIntegerv(GLenum pname, GLint* data)
{
    Get(pname, {Integer, data});
}

NJ_EXPORT void glGetFixedv(GLenum pname, GLfixed* params)
{
    Get(pname, {Fixed, params});
}

NJ_EXPORT void glGetFloatv(GLenum pname, GLfloat* data)
{
    Get(pname, {Float, data});
}

// Pointers have no other form to convert to, so this bypasses Answer and the groups.
NJ_EXPORT void glGetPointerv(GLenum pname, void** params)
{
    WithContext([&](GLES1Context& gc) {
        // Searches the rows by their ePointer member, so a name of another property, such as
        // GL_VERTEX_ARRAY_SIZE, is an error here and *params is left unwritten.
        const ArrayQueryNames* psNames = std::ranges::find(kArrayQueries, pname, &ArrayQueryNames::ePointer);
        if (psNames == std::end(kArrayQueries))
            return SetError(gc, GL_INVALID_ENUM);
        *params = const_cast<void*>(SlotOf(gc, *psNames).pvPointer);
    });
}

NJ_EXPORT GLenum glGetError()
{
    // Reads and clears the error in one step, so a second call with nothing in between gives
    // GL_NO_ERROR.
    return WithContext([](GLES1Context& gc) { return std::exchange(gc.eError, GLenum{GL_NO_ERROR}); });
}
