// The standard's state tables: each value's initial state, a call that changes it, and a call that is refused.
#include "gles1/context/context.h"
#include "tests/gles1/context/queries.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using testing::ElementsAre;
using StateTable = GLTest;
using Values = std::vector<double>;

// How the standard converts a value for the integer and fixed getters.
enum Kind { kNumber, kToken, kColour };

// One line of the state table. The test reads the initial values, runs pfnSet and expects the
// changed values, then runs pfnRefused and expects the changed values again. A row with pfnRefused
// therefore needs pfnSet as well. A row without either describes a fixed value and ends after the
// first read.
struct Row {
    GLenum ePName;
    Kind eKind;
    // The count must match what the getter writes, because ExpectGetter treats the element after
    // the last one as untouchable.
    Values initial;
    // Plain function pointers, so the calls can't capture anything and may use only constants and
    // their own locals.
    void (*pfnSet)() = nullptr;
    Values changed;
    uint32_t uDirty = 0; // uDirtyFlags after the change.
    void (*pfnRefused)() = nullptr;
    GLenum eError = GL_INVALID_ENUM;
};

// Passed where GL expects an enum, to provoke a refusal.
constexpr GLenum kBad = 0x1234;
constexpr GLfixed kOne = 0x10000;
// The last element lies above 1 to tell clamped state from unclamped: the fog colour reads back 1
// there, the light model ambient keeps 2.
constexpr float kQuarters[] = {0.25f, 0.5f, 0.75f, 2};
// The same four values in 16.16 fixed point, so the float and fixed entry points can be expected
// to store the same state: 0.75 is 0xC000.
constexpr GLfixed kFixedQuarters[] = {kOne / 4, kOne / 2, kOne * 3 / 4, kOne * 2};

// Wraps a call in a lambda without captures, which converts to the function pointers in Row.
// Commas are fine as long as they stay inside the call's parentheses, and several statements can
// be joined by semicolons.
#define CALL(call) [] { call; }

// clang-format off
const Row kRows[] = {
    {GL_CURRENT_COLOR, kColour, {1, 1, 1, 1}, CALL(glColor4f(1, 0, -1, 0.5f)), {1, 0, -1, 0.5}},
    {GL_CURRENT_COLOR, kColour, {1, 1, 1, 1}, CALL(glColor4ub(255, 0, 51, 255)), {1, 0, 0.2f, 1}},
    {GL_CURRENT_NORMAL, kColour, {0, 0, 1}, CALL(glNormal3x(kOne, -kOne / 2, 0)), {1, -0.5, 0}},
    {GL_CURRENT_TEXTURE_COORDS, kNumber, {0, 0, 0, 1}, CALL(glMultiTexCoord4f(GL_TEXTURE0, 1, 2, 3, 4)), {1, 2, 3, 4}, 0,
     CALL(glMultiTexCoord4x(GL_TEXTURE4, 0, 0, 0, 0))},
    {GL_CLIENT_ACTIVE_TEXTURE, kToken, {GL_TEXTURE0}, CALL(glClientActiveTexture(GL_TEXTURE3)), {GL_TEXTURE3}, 0,
     CALL(glClientActiveTexture(GL_TEXTURE4))},
    {GL_VERTEX_ARRAY_SIZE, kNumber, {4}, CALL(glVertexPointer(2, GL_BYTE, 0, nullptr)), {2}, 0,
     CALL(glVertexPointer(1, GL_BYTE, 0, nullptr)), GL_INVALID_VALUE},
    {GL_VERTEX_ARRAY_TYPE, kToken, {GL_FLOAT}, CALL(glVertexPointer(2, GL_FIXED, 0, nullptr)), {GL_FIXED}, 0,
     CALL(glVertexPointer(2, GL_UNSIGNED_BYTE, 0, nullptr))},
    {GL_NORMAL_ARRAY_TYPE, kToken, {GL_FLOAT}, CALL(glNormalPointer(GL_SHORT, 0, nullptr)), {GL_SHORT}},
    {GL_COLOR_ARRAY_TYPE, kToken, {GL_FLOAT}, CALL(glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr)), {GL_UNSIGNED_BYTE}, 0,
     CALL(glColorPointer(3, GL_FLOAT, 0, nullptr)), GL_INVALID_VALUE},
    {GL_TEXTURE_COORD_ARRAY_STRIDE, kNumber, {0}, CALL(glTexCoordPointer(4, GL_FLOAT, 20, nullptr)), {20}, 0x200,
     CALL(glTexCoordPointer(4, GL_FLOAT, -1, nullptr)), GL_INVALID_VALUE},
    {GL_POINT_SIZE_ARRAY_TYPE_OES, kToken, {GL_FLOAT}, CALL(glPointSizePointerOES(GL_FIXED, 0, nullptr)), {GL_FIXED}, 0,
     CALL(glPointSizePointerOES(GL_SHORT, 0, nullptr))},
    {GL_WEIGHT_ARRAY_SIZE_OES, kNumber, {0}, CALL(glWeightPointerOES(3, GL_FLOAT, 0, nullptr)), {3}, 0,
     CALL(glWeightPointerOES(5, GL_FLOAT, 0, nullptr)), GL_INVALID_VALUE},
    {GL_MATRIX_INDEX_ARRAY_SIZE_OES, kNumber, {0}, CALL(glMatrixIndexPointerOES(2, GL_UNSIGNED_BYTE, 0, nullptr)), {2}, 0,
     CALL(glMatrixIndexPointerOES(1, GL_BYTE, 0, nullptr))},
    {GL_ARRAY_BUFFER_BINDING, kNumber, {0}, CALL(glBindBuffer(GL_ARRAY_BUFFER, 7)), {7}, 0, CALL(glBindBuffer(GL_TEXTURE_2D, 8))},
    {GL_MATRIX_MODE, kToken, {GL_MODELVIEW}, CALL(glMatrixMode(GL_TEXTURE)), {GL_TEXTURE}, 0, CALL(glMatrixMode(kBad))},
    {GL_CURRENT_PALETTE_MATRIX_OES, kNumber, {0}, CALL(glCurrentPaletteMatrixOES(31)), {31}, 0x108,
     CALL(glCurrentPaletteMatrixOES(32)), GL_INVALID_VALUE},
    {GL_VIEWPORT, kNumber, {0, 0, 64, 64}, CALL(glViewport(-1, 2, 20000, 4)), {-1, 2, 16384, 4}, 0,
     CALL(glViewport(0, 0, -1, 0)), GL_INVALID_VALUE},
    {GL_DEPTH_RANGE, kColour, {0, 1}, CALL(glDepthRangex(2 * kOne, kOne / 4)), {1, 0.25}},
    {GL_FOG_COLOR, kColour, {0, 0, 0, 0}, CALL(glFogxv(GL_FOG_COLOR, kFixedQuarters)), {0.25, 0.5, 0.75, 1}, 0x10,
     CALL(glFogf(GL_FOG_COLOR, 1))},
    {GL_FOG_DENSITY, kNumber, {1}, CALL(glFogx(GL_FOG_DENSITY, kOne * 5 / 2)), {2.5}, 0x8,
     CALL(glFogf(GL_FOG_DENSITY, -1)), GL_INVALID_VALUE},
    {GL_FOG_START, kNumber, {0}, CALL(glFogf(GL_FOG_START, -2.5f)), {-2.5}, 0x8},
    {GL_FOG_END, kNumber, {1}, CALL(glFogfv(GL_FOG_END, kQuarters)), {0.25}, 0x8},
    {GL_FOG_MODE, kToken, {GL_EXP}, CALL(glFogx(GL_FOG_MODE, GL_LINEAR)), {GL_LINEAR}, 0x100, CALL(glFogf(GL_FOG_MODE, -1))},
    {GL_SHADE_MODEL, kToken, {GL_SMOOTH}, CALL(glShadeModel(GL_FLAT)), {GL_FLAT}, 0x300, CALL(glShadeModel(kBad))},
    {GL_LIGHT_MODEL_AMBIENT, kColour, {0.2f, 0.2f, 0.2f, 1}, CALL(glLightModelxv(GL_LIGHT_MODEL_AMBIENT, kFixedQuarters)),
     {0.25, 0.5, 0.75, 2}, 0x8, CALL(glLightModelf(GL_LIGHT_MODEL_AMBIENT, 1))},
    {GL_LIGHT_MODEL_TWO_SIDE, kNumber, {0}, CALL(glLightModelx(GL_LIGHT_MODEL_TWO_SIDE, 1)), {1}, 0x301},
    {GL_POINT_SIZE, kNumber, {1}, CALL(glPointSize(1.25f)), {1.25}, 0x8, CALL(glPointSizex(0)), GL_INVALID_VALUE},
    {GL_POINT_SIZE_MIN, kNumber, {0}, CALL(glPointParameterf(GL_POINT_SIZE_MIN, 0.5f)), {0.5}, 0x8,
     CALL(const float f = -1; glPointParameterfv(kBad, &f)), GL_INVALID_VALUE},
    {GL_POINT_SIZE_MAX, kNumber, {32}, CALL(glPointParameterx(GL_POINT_SIZE_MAX, 9 * kOne)), {9}, 0x8,
     CALL(glPointParameterf(GL_POINT_DISTANCE_ATTENUATION, -1))},
    {GL_POINT_FADE_THRESHOLD_SIZE, kNumber, {1}, CALL(glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, 3)), {3}, 0x8},
    {GL_POINT_DISTANCE_ATTENUATION, kNumber, {1, 0, 0},
     CALL(glPointParameterxv(GL_POINT_DISTANCE_ATTENUATION, kFixedQuarters)), {0.25, 0.5, 0.75}, 0x108},
    {GL_LINE_WIDTH, kNumber, {1}, CALL(glLineWidth(100)), {16}, 0x1, CALL(glLineWidth(0)), GL_INVALID_VALUE},
    {GL_LINE_WIDTH, kNumber, {1}, CALL(glLineWidthx(0x28000)), {2}, 0x1, CALL(glLineWidthx(0x8000)), GL_INVALID_VALUE},
    {GL_CULL_FACE_MODE, kToken, {GL_BACK}, CALL(glCullFace(GL_FRONT_AND_BACK)), {GL_FRONT_AND_BACK}, 0x1, CALL(glCullFace(GL_CW))},
    {GL_FRONT_FACE, kToken, {GL_CCW}, CALL(glFrontFace(GL_CW)), {GL_CW}, 0x1, CALL(glFrontFace(GL_FRONT))},
    {GL_POLYGON_OFFSET_FACTOR, kNumber, {0}, CALL(glPolygonOffsetx(-kOne * 5 / 2, 0)), {-2.5}},
    {GL_POLYGON_OFFSET_UNITS, kNumber, {0}, CALL(glPolygonOffset(0, 40000)), {40000}},
    {GL_SAMPLE_COVERAGE_VALUE, kNumber, {1}, CALL(glSampleCoveragex(kOne / 2, GL_FALSE)), {0.5}, 0x1},
    {GL_SAMPLE_COVERAGE_INVERT, kNumber, {0}, CALL(glSampleCoverage(7, 2)), {1}, 0x1},
    {GL_SCISSOR_BOX, kNumber, {0, 0, 64, 64}, CALL(glScissor(10, -3, 30000, 5)), {10, -3, 30000, 5}, 0x1,
     CALL(glScissor(0, 0, 0, -1)), GL_INVALID_VALUE},
    {GL_ALPHA_TEST_FUNC, kToken, {GL_ALWAYS}, CALL(glAlphaFunc(GL_LESS, 0)), {GL_LESS}, 0x11, CALL(glAlphaFunc(GL_ALWAYS + 1, 0))},
    {GL_ALPHA_TEST_REF, kColour, {0}, CALL(glAlphaFuncx(GL_ALWAYS, 3 * kOne)), {1}, 0x11},
    {GL_STENCIL_FUNC, kToken, {GL_ALWAYS}, CALL(glStencilFunc(GL_EQUAL, 0, 0)), {GL_EQUAL}, 0x1, CALL(glStencilFunc(kBad, 0, 0))},
    {GL_STENCIL_REF, kNumber, {0}, CALL(glStencilFunc(GL_ALWAYS, 300, 0)), {255}, 0x1},
    {GL_STENCIL_VALUE_MASK, kNumber, {255}, CALL(glStencilFunc(GL_ALWAYS, 0, 0x10F)), {15}, 0x1},
    {GL_STENCIL_WRITEMASK, kNumber, {255}, CALL(glStencilMask(0x133)), {0x33}, 0x1},
    {GL_STENCIL_FAIL, kToken, {GL_KEEP}, CALL(glStencilOp(GL_INVERT, GL_KEEP, GL_KEEP)), {GL_INVERT}, 0x1,
     CALL(glStencilOp(GL_ZERO, GL_INCR_WRAP_OES, kBad))},
    {GL_STENCIL_PASS_DEPTH_FAIL, kToken, {GL_KEEP}, CALL(glStencilOp(GL_KEEP, GL_ZERO, GL_KEEP)), {GL_ZERO}, 0x1},
    {GL_STENCIL_PASS_DEPTH_PASS, kToken, {GL_KEEP}, CALL(glStencilOp(GL_KEEP, GL_KEEP, GL_DECR_WRAP_OES)), {GL_DECR_WRAP_OES}, 0x1},
    {GL_STENCIL_CLEAR_VALUE, kNumber, {0}, CALL(glClearStencil(0x142)), {0x42}},
    {GL_DEPTH_FUNC, kToken, {GL_LESS}, CALL(glDepthFunc(GL_GEQUAL)), {GL_GEQUAL}, 0x1, CALL(glDepthFunc(GL_NEVER - 1))},
    {GL_DEPTH_WRITEMASK, kNumber, {1}, CALL(glDepthMask(GL_FALSE)), {0}, 0x1},
    {GL_DEPTH_CLEAR_VALUE, kColour, {1}, CALL(glClearDepthf(-1)), {0}},
    {GL_BLEND_SRC, kToken, {GL_ONE}, CALL(glBlendFunc(GL_DST_COLOR, GL_ZERO)), {GL_DST_COLOR}, 0x21,
     CALL(glBlendFunc(GL_SRC_COLOR, GL_ZERO))},
    {GL_BLEND_DST, kToken, {GL_ZERO}, CALL(glBlendFunc(GL_ONE, GL_SRC_COLOR)), {GL_SRC_COLOR}, 0x21,
     CALL(glBlendFunc(GL_ONE, GL_DST_COLOR))},
    {GL_BLEND_SRC_ALPHA_OES, kToken, {GL_ONE}, CALL(glBlendFuncSeparateOES(GL_ONE, GL_ZERO, GL_SRC_ALPHA_SATURATE, GL_ZERO)),
     {GL_SRC_ALPHA_SATURATE}, 0x21, CALL(glBlendFuncSeparateOES(GL_ONE, GL_SRC_ALPHA_SATURATE, GL_ONE, GL_ZERO))},
    {GL_BLEND_DST_ALPHA_OES, kToken, {GL_ZERO}, CALL(glBlendFuncSeparateOES(GL_ONE, GL_ZERO, GL_ONE, GL_ONE_MINUS_DST_ALPHA)),
     {GL_ONE_MINUS_DST_ALPHA}, 0x21},
    {GL_BLEND_EQUATION_OES, kToken, {GL_FUNC_ADD_OES}, CALL(glBlendEquationOES(GL_FUNC_SUBTRACT_OES)), {GL_FUNC_SUBTRACT_OES},
     0x221, CALL(glBlendEquationOES(kBad))},
    {GL_BLEND_EQUATION_ALPHA_OES, kToken, {GL_FUNC_ADD_OES},
     CALL(glBlendEquationSeparateOES(GL_FUNC_ADD_OES, GL_FUNC_REVERSE_SUBTRACT_OES)), {GL_FUNC_REVERSE_SUBTRACT_OES}, 0x201},
    {GL_LOGIC_OP_MODE, kToken, {GL_COPY}, CALL(glLogicOp(GL_SET)), {GL_SET}, 0x210, CALL(glLogicOp(GL_SET + 1))},
    {GL_COLOR_WRITEMASK, kNumber, {1, 1, 1, 1}, CALL(glColorMask(2, 0, 1, 0)), {1, 0, 1, 0}, 0x201},
    {GL_COLOR_CLEAR_VALUE, kColour, {0, 0, 0, 0}, CALL(glClearColorx(-kOne, kOne / 2, kOne, 2 * kOne)), {0, 0.5, 1, 1}},
    {GL_PACK_ALIGNMENT, kNumber, {4}, CALL(glPixelStorei(GL_PACK_ALIGNMENT, 8)), {8}, 0,
     CALL(glPixelStorei(GL_PACK_ALIGNMENT, 3)), GL_INVALID_VALUE},
    {GL_UNPACK_ALIGNMENT, kNumber, {4}, CALL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1)), {1}, 0, CALL(glPixelStorei(kBad, 2))},
    {GL_FOG_HINT, kToken, {GL_DONT_CARE}, CALL(glHint(GL_FOG_HINT, GL_NICEST)), {GL_NICEST}, 0, CALL(glHint(GL_FOG_HINT, kBad))},
    {GL_MAX_VIEWPORT_DIMS, kNumber, {16384, 16384}},
    {GL_ALIASED_POINT_SIZE_RANGE, kNumber, {1, 32}},
    {GL_MAX_TEXTURE_UNITS, kNumber, {4}},
    {GL_ALPHA_BITS, kNumber, {8}},
    {GL_DEPTH_BITS, kNumber, {24}},
    {GL_SAMPLE_BUFFERS, kNumber, {0}},
    {GL_IMPLEMENTATION_COLOR_READ_FORMAT_OES, kToken, {GL_BGRA_EXT}},
    {GL_IMPLEMENTATION_COLOR_READ_TYPE_OES, kToken, {GL_UNSIGNED_BYTE}},
};
// clang-format on

// Also checks that nothing is written past the last value.
template <typename T>
void ExpectGetter(void (*pfnGet)(GLenum, T*), GLenum ePName, const Values& values, auto convert)
{
    // Both vectors start as 99 and have one spare element. The conversion below leaves the spare
    // one alone, so a getter that writes too many values, or none, makes the vectors differ.
    std::vector<T> actual(values.size() + 1, 99), expected = actual;
    // The cast drops any fraction left by the conversion, so a rule that needs rounding has to
    // round before it returns.
    std::ranges::transform(values, expected.begin(), [&](double dValue) { return static_cast<T>(convert(dValue)); });
    pfnGet(ePName, actual.data());
    EXPECT_EQ(actual, expected);
}

// Reads one state through all four getters, since each converts differently. Values are held as
// double and compared exactly, which is why the table writes 0.2f where the context holds a float.
void ExpectState(GLenum ePName, Kind eKind, const Values& values)
{
    // Keeps a result inside the 32-bit range before the cast, which would otherwise be undefined.
    // A polygon offset of 40000 times 65536 is 2621440000 and must read as 2147483647 through the
    // fixed getter.
    const auto saturate = [](double d) { return std::clamp<double>(d, INT32_MIN, INT32_MAX); };
    ExpectGetter(glGetFloatv, ePName, values, [](double d) { return d; });
    ExpectGetter(glGetBooleanv, ePName, values, [](double d) { return d != 0; });
    // Tokens come back as they are, everything else scaled by 65536: GL_FLOAT stays GL_FLOAT,
    // while a fog density of 2.5 reads as 0x28000.
    ExpectGetter(glGetFixedv, ePName, values, [&](double d) { return eKind == kToken ? d : saturate(d * kOne); });
    // Colours, normals and depths spread -1 to 1 over the whole integer range: 1 gives 2147483647,
    // -1 gives -2147483648, and 0 gives -0.5, which the cast turns into 0. Other values are
    // rounded with halves away from zero, so -2.5 reads as -3.
    ExpectGetter(glGetIntegerv, ePName, values,
                 [&](double d) { return saturate(eKind == kColour ? (UINT32_MAX * d - 1) / 2 : std::round(d)); });
}

// Clears the context's flags first, so the result holds just what this call added; whatever was
// pending is lost. It does not look at the emit flags or at those of the bound array object, so a
// result of 0, as the viewport row expects, doesn't mean that nothing at all was marked.
uint32_t DirtiedBy(GLES1Context& gc, const auto& call)
{
    gc.uDirtyFlags = {};
    call();
    return gc.uDirtyFlags.Raw();
}

TEST_F(StateTable, ValuesStartChangeAndRefuseAsTheStandardSays)
{
    for (const Row& row : kRows) {
        // Names the row by its index in kRows, since several rows share a name and differ in the
        // call.
        SCOPED_TRACE(testing::Message() << "row " << &row - kRows << ", name 0x" << std::hex << row.ePName);
        // A new context for each row, so that the initial values really are initial and no row
        // sees the changes of another.
        const EGLContext hContext = CreateContext();
        MakeCurrent(hContext, m_hSurface);
        // EGL puts off the destruction while the context is current. It stays usable for the rest
        // of this pass and can go once the next row makes its own context current.
        eglDestroyContext(m_hDisplay, hContext);
        GLES1Context& gc = sim::ClientContextOf(hContext);

        ExpectState(row.ePName, row.eKind, row.initial);
        if (row.pfnSet) {
            EXPECT_EQ(DirtiedBy(gc, row.pfnSet), row.uDirty);
            ExpectState(row.ePName, row.eKind, row.changed);
        }
        // Covers the reads above as well as the setter, because GL holds on to an error until it
        // is fetched. It also clears the way for the refused call's own error.
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        if (row.pfnRefused) {
            // A refused call must leave no trace: no dirty flag here, and the changed values still
            // in place below.
            EXPECT_EQ(DirtiedBy(gc, row.pfnRefused), 0u);
            EXPECT_EQ(glGetError(), row.eError);
            ExpectState(row.ePName, row.eKind, row.changed);
        }
    }
}

TEST_F(StateTable, EachCapabilitySwitchesAloneAndDirtiesOnlyOnAChange)
{
    // clang-format off
    const std::pair<GLenum, uint32_t> kCapabilities[] = {
        {GL_BLEND, 0x211}, {GL_ALPHA_TEST, 0x201}, {GL_COLOR_LOGIC_OP, 0x211}, {GL_STENCIL_TEST, 0x1},
        {GL_TEXTURE_2D, 0x339}, {GL_DEPTH_TEST, 0x1}, {GL_POLYGON_OFFSET_FILL, 0x1}, {GL_FOG, 0x318},
        {GL_LINE_SMOOTH, 0x1}, {GL_POINT_SMOOTH, 0x8}, {GL_TEXTURE_CUBE_MAP_OES, 0x339}, {GL_TEXTURE_GEN_STR_OES, 0x100},
        {GL_TEXTURE_EXTERNAL_OES, 0x339}, {GL_SCISSOR_TEST, 0x1}, {GL_SAMPLE_ALPHA_TO_COVERAGE, 0x1},
        {GL_SAMPLE_ALPHA_TO_ONE, 0x1}, {GL_SAMPLE_COVERAGE, 0x1}, {GL_LIGHT0, 0x108}, {GL_LIGHT7, 0x108},
        {GL_LIGHTING, 0x108}, {GL_RESCALE_NORMAL, 0x100}, {GL_COLOR_MATERIAL, 0x108}, {GL_NORMALIZE, 0x100},
        {GL_CULL_FACE, 0x1}, {GL_CLIP_PLANE0, 0x108}, {GL_CLIP_PLANE5, 0x108}, {GL_POINT_SPRITE_OES, 0x328},
        {GL_MATRIX_PALETTE_OES, 0x100}, {GL_DITHER, 0}, {GL_MULTISAMPLE, 0}};
    // clang-format on
    EXPECT_TRUE(glIsEnabled(GL_DITHER) && glIsEnabled(GL_MULTISAMPLE));
    // These two start enabled, unlike the others in the list. Switching them off first lets the
    // loop expect exactly one enabled capability at a time.
    glDisable(GL_DITHER);
    glDisable(GL_MULTISAMPLE);
    // The texture capabilities belong to the active unit, so the loop runs on unit 3 and the check
    // after it can show that unit 0 was not touched.
    glActiveTexture(GL_TEXTURE3);

    for (const auto& capability : kCapabilities) {
        const GLenum eCap = capability.first;
        SCOPED_TRACE(eCap);
        EXPECT_EQ(DirtiedBy(Context(), [&] { glEnable(eCap); }), capability.second);
        // Enabling what is already enabled must not cause any work.
        EXPECT_EQ(DirtiedBy(Context(), [&] { glEnable(eCap); }), 0u);
        // Reads the whole list back, which catches two capabilities sharing one bit.
        for (const auto& other : kCapabilities)
            EXPECT_EQ(glIsEnabled(other.first), other.first == eCap) << other.first;
        // Disabling marks the same state as enabling did, and leaves everything off again for the
        // next capability.
        EXPECT_EQ(DirtiedBy(Context(), [&] { glDisable(eCap); }), capability.second);
    }

    glEnable(GL_TEXTURE_2D);
    // GL_TEXTURE_2D was just enabled on unit 3, so unit 0 must still report 0.
    glActiveTexture(GL_TEXTURE0);
    ExpectState(GL_TEXTURE_2D, kNumber, {0});
    // The client unit is selected apart from the active unit, which is 0 by now. The texture
    // coordinate array of client unit 2 is bit 5 of the mask, and no other array is enabled.
    glClientActiveTexture(GL_TEXTURE2);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    ExpectState(GL_TEXTURE_COORD_ARRAY, kNumber, {1});
    EXPECT_EQ(Context().sArrays.psBound->uEnabledMask, 1u << 5);

    // The first value past the last light. The two calls after it mix up the kinds: an array is no
    // server capability, and fog is no client one.
    EXPECT_GL_ERROR(glEnable(GL_LIGHT7 + 1), GL_INVALID_ENUM);
    EXPECT_GL_ERROR(glEnable(GL_VERTEX_ARRAY), GL_INVALID_ENUM);
    EXPECT_GL_ERROR(glEnableClientState(GL_FOG), GL_INVALID_ENUM);
    // The external target can be enabled and passed to glIsEnabled, as the loop did, but
    // glGetIntegerv does not accept it.
    EXPECT_GL_ERROR(GetInteger(GL_TEXTURE_EXTERNAL_OES), GL_INVALID_ENUM);
    EXPECT_GL_ERROR(GetInteger(0), GL_INVALID_ENUM);
}

TEST_F(StateTable, RedundantCallsDirtyNothing)
{
    // Run twice with the same arguments. The first run has to mark state as dirty, or the silence
    // of the second would prove nothing.
    const auto setState = [] {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glDepthFunc(GL_EQUAL);
        glColorMask(1, 0, 1, 0);
        glViewport(1, 2, 3, 4);
        glScissor(1, 2, 3, 4);
        glDepthRangef(0.25f, 0.5f);
        glPolygonOffset(1, 2);
        glPointSize(3);
        glFogfv(GL_FOG_COLOR, kQuarters);
        // The array serves only as an address here; setting a pointer does not read through it.
        glTexCoordPointer(2, GL_SHORT, 8, kQuarters);
        glEnableClientState(GL_NORMAL_ARRAY);
    };
    GLES1Context& gc = Context();
    // Dirty state is spread over the context's flags, those of the bound array object, the emit
    // flags and the scissor marker. All four must be cleared, or leftovers from creating the
    // context or from the first run would be counted.
    const auto clean = [&] {
        gc.uDirtyFlags = gc.sArrays.psBound->uDirtyFlags = {};
        gc.uEmitDirtyFlags = {};
        gc.bScissorChanged = false;
    };

    clean();
    setState();
    // The viewport, scissor, depth range and similar calls may mark state outside uDirtyFlags,
    // which is why the other two sets are checked here.
    EXPECT_EQ(gc.uEmitDirtyFlags.Raw(), 0x900u);
    EXPECT_EQ(gc.sArrays.psBound->uDirtyFlags.Raw(), 0xE00000u);

    // Only the flags are reset, not the state itself, so the second run repeats values that are
    // already set.
    clean();
    setState();
    EXPECT_FALSE(gc.uDirtyFlags.Any() || gc.uEmitDirtyFlags.Any() || gc.sArrays.psBound->uDirtyFlags.Any());
    EXPECT_FALSE(gc.bScissorChanged);
}

TEST_F(StateTable, PointSizeIsRoundedAndBounded)
{
    // A reference to the live state, so each Current() below sees the calls made before it.
    const PointState& sPoint = Context().sPoint;
    glPointSize(3.4f);
    EXPECT_EQ(sPoint.Current().fSize, 3);
    // Halves go up: 3.4 gave 3, and 3.5 gives 4.
    glPointSize(3.5f);
    EXPECT_EQ(sPoint.Current().fSize, 4);
    // The new maximum applies to the size already set, with no further glPointSize call: 4 is cut
    // to 2.
    glPointParameterf(GL_POINT_SIZE_MAX, 2);
    EXPECT_EQ(sPoint.Current().fSize, 2);
    // Smooth points get a size of 1 here although 2 is allowed. Enabling sprites next brings back
    // 2, so sprites win over smoothing when both are on.
    glEnable(GL_POINT_SMOOTH);
    EXPECT_EQ(sPoint.Current().fSize, 1);
    glEnable(GL_POINT_SPRITE_OES);
    EXPECT_EQ(sPoint.Current().fSize, 2);
}

TEST_F(StateTable, LightsAreKeptInEyeSpaceAndMaterialTracksTheColour)
{
    // The array starts as zeros, so queries with fewer than four values leave zeros at the end.
    // The spot direction below therefore ends in 0.
    const auto light = [](GLenum eLight, GLenum ePName) {
        Vector4 afValues{};
        glGetLightfv(eLight, ePName, afValues.data());
        return afValues;
    };
    const auto material = [](GLenum ePName) {
        // Reads the back face, while the calls below set both faces together, which is the one
        // choice glMaterial accepts here.
        std::array<GLfixed, 4> axValues{};
        glGetMaterialxv(GL_BACK, ePName, axValues.data());
        return axValues;
    };
    // Light 0 starts with a white diffuse colour, the other lights with black.
    EXPECT_THAT(light(GL_LIGHT0, GL_DIFFUSE), ElementsAre(1, 1, 1, 1));
    EXPECT_THAT(light(GL_LIGHT1, GL_DIFFUSE), ElementsAre(0, 0, 0, 1));

    glTranslatef(1, 2, 3);
    glScalef(2, 2, 2);
    // The position goes through the whole modelview: 0.25, 0.5, 0.75 are doubled to 0.5, 1, 1.5,
    // and the translation counts twice because w is 2, which adds 2, 4, 6. The result is 2.5, 5,
    // 7.5.
    glLightfv(GL_LIGHT1, GL_POSITION, kQuarters);
    // A direction is scaled but not moved, giving 0.5, 1, 1.5, and it is not normalised.
    glLightxv(GL_LIGHT1, GL_SPOT_DIRECTION, kFixedQuarters);
    // Resetting the matrix before reading shows that the transformation took place when the light
    // was set.
    glLoadIdentity();
    EXPECT_THAT(light(GL_LIGHT1, GL_POSITION), ElementsAre(2.5, 5, 7.5, 2));
    EXPECT_THAT(light(GL_LIGHT1, GL_SPOT_DIRECTION), ElementsAre(0.5, 1, 1.5, 0));

    EXPECT_GL_ERROR(glLightx(GL_LIGHT0, GL_SPOT_CUTOFF, 90 * kOne), GL_NO_ERROR);
    // Cutoffs go from 0 to 90, with 180 as the one exception, so 179 is refused and the 90 set
    // before must survive until it is read below.
    EXPECT_GL_ERROR(glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 179), GL_INVALID_VALUE);
    EXPECT_GL_ERROR(glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, -1), GL_INVALID_VALUE);
    // A colour needs the vector form, so the scalar call is refused by name and not by value.
    EXPECT_GL_ERROR(glLightf(GL_LIGHT0, GL_AMBIENT, 1), GL_INVALID_ENUM);
    EXPECT_GL_ERROR(glLightfv(GL_LIGHT7 + 1, GL_AMBIENT, kQuarters), GL_INVALID_ENUM);
    EXPECT_GL_ERROR(glMaterialf(GL_FRONT, GL_SHININESS, 10), GL_INVALID_ENUM);
    EXPECT_GL_ERROR(glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 129), GL_INVALID_VALUE);
    EXPECT_EQ(light(GL_LIGHT0, GL_SPOT_CUTOFF)[0], 90);

    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, kQuarters);
    EXPECT_THAT(material(GL_AMBIENT), testing::ElementsAreArray(kFixedQuarters));
    // While this is on, ambient and diffuse follow the current colour. The glMaterialfv call in
    // between must not win, and switching off keeps the last tracked colour: green stays, and the
    // later red has no effect.
    glEnable(GL_COLOR_MATERIAL);
    glColor4f(0, 1, 0, 1);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, kQuarters);
    glDisable(GL_COLOR_MATERIAL);
    glColor4f(1, 0, 0, 1);
    EXPECT_THAT(material(GL_DIFFUSE), ElementsAre(0, kOne, 0, kOne));
}

TEST_F(StateTable, TextureEnvironmentRoundTripsEveryValue)
{
    struct Parameter {
        GLenum ePName;
        // The last entry matters too: it is what the parameter must still hold after the refused
        // value and after all other parameters have been set.
        std::vector<GLint> values; // The initial one first.
        GLint iRefused;
    };
    // Begins with the initial third source and ends with GL_PREVIOUS, so the final check sees a
    // value other than the initial one.
    const std::vector<GLint> sources{GL_CONSTANT, GL_TEXTURE2, GL_PRIMARY_COLOR, GL_TEXTURE0, GL_TEXTURE, GL_PREVIOUS};
    const Parameter kParameters[] = {
        {GL_TEXTURE_ENV_MODE, {GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE, GL_ADD, GL_COMBINE}, GL_SUBTRACT},
        {GL_COMBINE_RGB, {GL_MODULATE, GL_REPLACE, GL_ADD_SIGNED, GL_DOT3_RGB, GL_DOT3_RGBA}, GL_DECAL},
        {GL_COMBINE_ALPHA, {GL_MODULATE, GL_INTERPOLATE, GL_SUBTRACT}, GL_DOT3_RGB},
        {GL_SRC1_RGB, {GL_PREVIOUS, GL_TEXTURE3}, GL_TEXTURE4},
        {GL_SRC2_RGB, sources, GL_ZERO},
        {GL_SRC2_ALPHA, sources, GL_ZERO},
        {GL_OPERAND2_RGB, {GL_SRC_ALPHA, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA}, GL_ONE},
        {GL_OPERAND0_ALPHA, {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, GL_SRC_COLOR},
    };
    // Reads through the fixed getter. Tokens come back unscaled and compare directly with the
    // table, whereas the RGB scale below is a number and reads as 4 * kOne.
    const auto get = [](GLenum ePName) {
        GLfixed xValue = 0;
        glGetTexEnvxv(GL_TEXTURE_ENV, ePName, &xValue);
        return xValue;
    };

    // Works on unit 1 and leaves unit 0 alone, whose source word is compared with its initial
    // value further down.
    glActiveTexture(GL_TEXTURE1);
    for (const auto& [ePName, values, iRefused] : kParameters) {
        SCOPED_TRACE(ePName);
        EXPECT_EQ(get(ePName), values.front());
        for (const GLint iValue : values) {
            // The float entry point has to carry enum values intact; they are small enough for a
            // float to hold exactly.
            glTexEnvf(GL_TEXTURE_ENV, ePName, static_cast<float>(iValue));
            EXPECT_EQ(get(ePName), iValue);
        }
        EXPECT_GL_ERROR(glTexEnvi(GL_TEXTURE_ENV, ePName, iRefused), GL_INVALID_ENUM);
    }
    // A second pass once everything is set finds parameters that overwrite each other, which the
    // checks inside the loop would miss.
    for (const Parameter& parameter : kParameters)
        EXPECT_EQ(get(parameter.ePName), parameter.values.back());
    EXPECT_EQ(Context().asTexEnv[1].uRGBSourceWord, 0x0D7202u);
    EXPECT_EQ(Context().asTexEnv[0].uRGBSourceWord, 0x070102u);

    glTexEnvx(GL_TEXTURE_ENV, GL_RGB_SCALE, 4 * kOne);
    // A scale can be 1, 2 or 4. The value 3 is refused and 4 stays in place, yet this call is
    // expected to mark state as dirty, unlike the refused calls in the state table.
    EXPECT_EQ(DirtiedBy(Context(), [] { glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 3); }), 0x220u);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_VALUE});
    EXPECT_EQ(get(GL_RGB_SCALE), 4 * kOne);

    // Integer colours map the full range onto -1 to 1, and the stored colour keeps the negative
    // values instead of clamping them to 0.
    const GLint aiColour[] = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    glTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, aiColour);
    EXPECT_THAT(Context().asTexEnv[1].afColour, ElementsAre(1, -1, 1, -1));
    EXPECT_GL_ERROR(glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 0), GL_INVALID_ENUM);
    // The fraction must not be cut to 0, which would equal the initial value; 0.5 is expected to
    // mark state as dirty.
    EXPECT_EQ(DirtiedBy(Context(), [] { glTexEnvf(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, 0.5f); }), 0x320u);

    GLint iMode = 0;
    glGetTexGenivOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, &iMode);
    EXPECT_EQ(iMode, GL_REFLECTION_MAP_OES);
    EXPECT_EQ(
        DirtiedBy(Context(), [] { glTexGenfOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, GL_NORMAL_MAP_OES); }),
        0x100u);
    EXPECT_GL_ERROR(glTexGeniOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, GL_LINEAR), GL_INVALID_ENUM);
}

TEST_F(StateTable, TextureParametersDependOnTheTarget)
{
    constexpr GLenum k2D = GL_TEXTURE_2D, kCube = GL_TEXTURE_CUBE_MAP_OES, kExternal = GL_TEXTURE_EXTERNAL_OES;
    // The cases run in order on the same textures, so a refused value is checked against what an
    // earlier case left. The cube map takes GL_CLAMP_TO_EDGE and then refuses GL_REPEAT, so the
    // clamp is read both times.
    const struct {
        GLenum eTarget, ePName;
        GLint iValue;
        GLenum eError;
        // What a read returns after the call, whether it was accepted or not. An accepted value
        // can still differ from the one passed: an anisotropy of 64 is held at 16.
        GLint iAfter;
    } kCases[] = {
        {k2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT_OES, GL_NO_ERROR, GL_MIRRORED_REPEAT_OES},
        {k2D, GL_TEXTURE_WRAP_T, GL_LINEAR, GL_INVALID_ENUM, GL_REPEAT},
        {kCube, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE, GL_NO_ERROR, GL_CLAMP_TO_EDGE},
        {kCube, GL_TEXTURE_WRAP_T, GL_REPEAT, GL_INVALID_ENUM, GL_CLAMP_TO_EDGE},
        {k2D, GL_TEXTURE_MIN_FILTER, GL_REPEAT, GL_INVALID_ENUM, GL_NEAREST_MIPMAP_LINEAR},
        {k2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST, GL_NO_ERROR, GL_LINEAR_MIPMAP_NEAREST},
        {kExternal, GL_TEXTURE_MIN_FILTER, GL_NEAREST, GL_NO_ERROR, GL_NEAREST},
        {kExternal, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR, GL_INVALID_ENUM, GL_NEAREST},
        {k2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST_MIPMAP_NEAREST, GL_INVALID_ENUM, GL_LINEAR},
        {k2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST, GL_NO_ERROR, GL_NEAREST},
        {k2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 0, GL_INVALID_VALUE, 1},
        {k2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 64, GL_NO_ERROR, 16},
        {k2D, GL_GENERATE_MIPMAP, 2, GL_INVALID_ENUM, 0},
        {kCube, GL_GENERATE_MIPMAP, 1, GL_NO_ERROR, 1},
        {kExternal, GL_GENERATE_MIPMAP, 1, GL_INVALID_ENUM, 0},
        {k2D, GL_TEXTURE_CROP_RECT_OES, 5, GL_INVALID_ENUM, 0},
    };
    // Four elements because the crop rectangle query writes four; the other names in the table
    // fill the first one.
    GLint aiValues[4];
    for (const auto& test : kCases) {
        SCOPED_TRACE(&test - kCases);
        glTexParameteri(test.eTarget, test.ePName, test.iValue);
        EXPECT_EQ(glGetError(), test.eError);
        glGetTexParameteriv(test.eTarget, test.ePName, aiValues);
        EXPECT_EQ(aiValues[0], test.iAfter);
    }

    // The temporary array lives until the end of the statement, long enough for the call to read
    // it. The fixed values come back as whole numbers, including the negative width.
    glTexParameterxv(k2D, GL_TEXTURE_CROP_RECT_OES, std::array{kOne, 2 * kOne, -3 * kOne, 4 * kOne}.data());
    glGetTexParameteriv(k2D, GL_TEXTURE_CROP_RECT_OES, aiValues);
    EXPECT_THAT(aiValues, ElementsAre(1, 2, -3, 4));
}

// A refused query raises its error and leaves what the caller passed as it was.
TEST_F(StateTable, RefusedQueriesWriteNothing)
{
    constexpr float kSentinel = -7;
    std::array<float, 16> afOut{};
    std::array<GLint, 16> aiOut{};
    std::array<GLfixed, 16> axOut{};
    std::array<GLboolean, 16> abOut{};
    // Any recognisable address will do, as long as it is not null and a write would change it.
    void* pvOut = &afOut;
    // std::function rather than plain pointers, because these lambdas capture the output arrays.
    const std::pair<const char*, std::function<void()>> queries[] = {
        {"glGetFloatv", [&] { glGetFloatv(kBad, afOut.data()); }},
        {"glGetIntegerv", [&] { glGetIntegerv(kBad, aiOut.data()); }},
        {"glGetFixedv", [&] { glGetFixedv(kBad, axOut.data()); }},
        {"glGetBooleanv", [&] { glGetBooleanv(kBad, abOut.data()); }},
        {"glGetPointerv", [&] { glGetPointerv(kBad, &pvOut); }},
        {"glGetClipPlanef", [&] { glGetClipPlanef(kBad, afOut.data()); }},
        {"glGetLightfv pname", [&] { glGetLightfv(GL_LIGHT0, kBad, afOut.data()); }},
        {"glGetLightfv light", [&] { glGetLightfv(kBad, GL_AMBIENT, afOut.data()); }},
        {"glGetMaterialxv", [&] { glGetMaterialxv(GL_FRONT, kBad, axOut.data()); }},
        {"glGetTexEnviv", [&] { glGetTexEnviv(GL_TEXTURE_ENV, kBad, aiOut.data()); }},
        {"glGetTexEnvfv target", [&] { glGetTexEnvfv(kBad, GL_TEXTURE_ENV_MODE, afOut.data()); }},
        {"glGetTexGenivOES", [&] { glGetTexGenivOES(GL_TEXTURE_GEN_STR_OES, kBad, aiOut.data()); }},
        {"glGetTexParameteriv", [&] { glGetTexParameteriv(GL_TEXTURE_2D, kBad, aiOut.data()); }},
        {"glGetTexParameterxv target", [&] { glGetTexParameterxv(kBad, GL_TEXTURE_MIN_FILTER, axOut.data()); }},
        {"glGetRenderbufferParameterivOES",
         [&] { glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, kBad, aiOut.data()); }},
        {"glGetFramebufferAttachmentParameterivOES",
         [&] {
             glGetFramebufferAttachmentParameterivOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, kBad, aiOut.data());
         }},
    };
    GLuint uBuffers[2];
    glGenBuffers(2, uBuffers);
    glBindBuffer(GL_ARRAY_BUFFER, uBuffers[0]);
    // With a renderbuffer bound and given storage, the bad name is what its query has to refuse,
    // not a missing object.
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, uBuffers[1]);
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA4_OES, 4, 4);
    // The arrays are filled again before each query, so a stray write is blamed on the query that
    // made it.
    for (const auto& [pszQuery, query] : queries) {
        afOut.fill(kSentinel);
        aiOut.fill(GLint{-7});
        axOut.fill(GLfixed{-7});
        abOut.fill(GLboolean{7});
        pvOut = &afOut;
        query();
        // Accepts any error, since the queries fail for different reasons. Fetching it also clears
        // it for the next one.
        EXPECT_NE(glGetError(), GLenum{GL_NO_ERROR}) << pszQuery;
        // All outputs are compared after each query, not just the one it was given.
        EXPECT_TRUE(std::ranges::all_of(afOut, [&](float f) { return f == kSentinel; })) << pszQuery;
        EXPECT_TRUE(std::ranges::all_of(aiOut, [](GLint i) { return i == -7; })) << pszQuery;
        EXPECT_TRUE(std::ranges::all_of(axOut, [](GLfixed x) { return x == -7; })) << pszQuery;
        EXPECT_TRUE(std::ranges::all_of(abOut, [](GLboolean b) { return b == 7; })) << pszQuery;
        EXPECT_EQ(pvOut, &afOut) << pszQuery;
    }
    glDeleteBuffers(2, uBuffers);
}

} // namespace
