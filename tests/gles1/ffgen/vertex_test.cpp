// What the vertex programs compute besides lighting.
#include "tests/gles1/ffgen/shader_fixture.h"

namespace {

// Most tests here turn texture coordinates into colours with a ramp texture and read them back, so
// a coordinate is known to a sixteenth.
class VertexProgram : public ShaderTest {
protected:
    static constexpr int kRampSize = 16;

    static Rgba RampTexel(float s, float t)
    {
        // Repeats like the texture's default wrap mode, then rounds down to a texel: 0.35 gives
        // 5.6, texel 5, level 80, and 1.35 gives the same.
        const auto level = [](float f) {
            return static_cast<uint8_t>(16 * std::floor(kRampSize * (f - std::floor(f))));
        };
        return {level(s), level(t), 0, 255};
    }

    // A texture that shows its coordinates.
    static void UseRamp()
    {
        std::vector<Rgba> texels;
        for (int i = 0; i < kRampSize * kRampSize; ++i)
            texels.push_back(
                {static_cast<uint8_t>(i % kRampSize * 16), static_cast<uint8_t>(i / kRampSize * 16), 0, 255});
        UseTexture(GL_RGBA, kRampSize, texels.data());
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }

    static void Generate(GLenum eMode)
    {
        glTexGeniOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, eMode);
        glEnable(GL_TEXTURE_GEN_STR_OES);
    }

    static void TranslateTexture(float s, float t)
    {
        glMatrixMode(GL_TEXTURE);
        glTranslatef(s, t, 0);
        // Callers go on with modelview calls, so the mode is put back.
        glMatrixMode(GL_MODELVIEW);
    }

    static void DrawPoint(const Vec4& position)
    {
        glVertexPointer(4, GL_FLOAT, 0, position.data());
        glEnableClientState(GL_VERTEX_ARRAY);
        glDrawArrays(GL_POINTS, 0, 1);
    }

    static int CoveredPixels()
    {
        // Needs a ClearTo(kClear) first, and counts what all draws since then have covered.
        return kSize * kSize - static_cast<int>(std::ranges::count(ReadPixels(0, 0, kSize, kSize), kClear));
    }

    // Blends palette matrices for the next draws, which have at most four vertices.
    void UsePalette(int iUnits, std::array<GLubyte, 4> auIndices, const Vec4& weights)
    {
        m_indices.fill(auIndices);
        m_weights.fill(weights);
        // The stride spans all four entries even when iUnits is smaller, since the arrays hold
        // four per vertex.
        glMatrixIndexPointerOES(iUnits, GL_UNSIGNED_BYTE, sizeof(auIndices), m_indices.data());
        glWeightPointerOES(iUnits, GL_FLOAT, sizeof(weights), m_weights.data());
        glEnableClientState(GL_MATRIX_INDEX_ARRAY_OES);
        glEnableClientState(GL_WEIGHT_ARRAY_OES);
        glEnable(GL_MATRIX_PALETTE_OES);
    }

    static void SelectPaletteMatrix(GLuint uIndex)
    {
        // Leaves the palette as the matrix mode, so that the caller's next matrix calls change the
        // chosen entry.
        glMatrixMode(GL_MATRIX_PALETTE_OES);
        glCurrentPaletteMatrixOES(uIndex);
    }

    // Members and not locals, because GL keeps pointers to these arrays and reads them in later
    // draws.
    std::array<std::array<GLubyte, 4>, 4> m_indices;
    std::array<Vec4, 4> m_weights;
};

TEST_F(VertexProgram, ArraysOfEveryTypeAreWidenedAndPadded)
{
    UseRamp();
    // Adds the colour to the ramp. Ramp levels are multiples of 16 and the colour's red and green
    // are 3 and 7, so one pixel shows both. Alpha is multiplied, which leaves 130.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    glMatrixMode(GL_TEXTURE);
    // Moves the coordinates off the texel edges and works only if the padded q is 1. For s, -3 /
    // 16 + 0.01 wraps to 0.8225, which is texel 13; for t, 5 / 16 + 0.02 is texel 5.
    glTranslatef(0.01f, 0.02f, 0);
    glScalef(1 / 16.0f, 1 / 16.0f, 1);
    glMatrixMode(GL_MODELVIEW);
    glScalef(1 / 8.0f, 1 / 8.0f, 1);
    // Aims at pixel centres: x = -3 becomes -2.5 / 8, which is 2.5 pixels left of the middle, in
    // column 8 - 3.
    glTranslatef(0.5f, 0.5f, 0);

    // The last two values equal the padding for z and w, so sizes 2, 3 and 4 must all draw the
    // same pixel.
    const GLbyte bytes[] = {-3, 5, 0, 1};
    const GLshort shorts[] = {-3, 5, 0, 1};
    const GLfixed fixeds[] = {-3 * 0x10000, 5 * 0x10000, 0, 0x10000};
    const GLfloat floats[] = {-3, 5, 0, 1};
    const std::pair<GLenum, const void*> arrays[] = {
        {GL_BYTE, bytes}, {GL_SHORT, shorts}, {GL_FIXED, fixeds}, {GL_FLOAT, floats}};
    const GLubyte colour[] = {3, 7, 200, 130};
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colour);
    for (const GLenum eArray : {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY})
        glEnableClientState(eArray);

    for (const auto& [eType, pvData] : arrays) {
        for (int iSize = 2; iSize <= 4; ++iSize) {
            ClearTo(kClear);
            glVertexPointer(iSize, eType, 0, pvData);
            glTexCoordPointer(iSize, eType, 0, pvData);
            glDrawArrays(GL_POINTS, 0, 1);
            EXPECT_THAT(ReadPixel(8 - 3, 8 + 5), ColourNear({13 * 16 + 3, 5 * 16 + 7, 200, 130}))
                << iSize << " of " << std::hex << eType;
        }
    }
}

TEST_F(VertexProgram, CoordinatesAreDividedByQ)
{
    UseRamp();
    glMultiTexCoord4f(GL_TEXTURE0, 0.7f, 1.3f, 0, 2);
    EXPECT_EQ(DrawnColour(), RampTexel(0.35f, 0.65f));

    // s' = t, t' = s + q / 4, q' = s + q
    const float afProjective[] = {0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0.25f, 0, 1};
    // With s = 0.7, t = 1.3 and q = 2 this gives 1.3, 1.2 and 2.7, so the division has to use the
    // q that comes out of the matrix.
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(afProjective);
    EXPECT_EQ(DrawnColour(), RampTexel(1.3f / 2.7f, 1.2f / 2.7f));
}

TEST_F(VertexProgram, NormalMapHasQOfOneAndTheFrontNormalWhateverLightingDoes)
{
    UseRamp();
    Generate(GL_NORMAL_MAP_OES);
    TranslateTexture(0.2f, 0.1f);
    glNormal3f(1, 2, 2);
    for (const GLenum eCapability : {GL_LIGHTING, GL_LIGHT0, GL_NORMALIZE})
        glEnable(eCapability);
    // The normal (1, 2, 2) has length 3. The texture matrix's translation is added in full only
    // because q is 1.
    const Rgba expected = RampTexel(1 / 3.0f + 0.2f, 2 / 3.0f + 0.1f);
    EXPECT_EQ(DrawnColour(), expected);

    glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 1);
    ClearTo(kClear);
    EXPECT_EQ(DrawnColour(), expected);

    // Palette matrix 0 is still the identity here, so blending must not change the result.
    UsePalette(1, {0}, {1});
    ClearTo(kClear);
    EXPECT_EQ(DrawnColour(), expected);
}

TEST_F(VertexProgram, ReflectionMapMirrorsTheViewRay)
{
    UseRamp();
    Generate(GL_REFLECTION_MAP_OES);
    glMatrixMode(GL_PROJECTION);
    glOrthof(-8, 8, -8, 8, 0, 10);
    glNormal3f(0, 0.6f, 0.8f);
    DrawPoint({1.5f, 0.5f, -2, 1});

    // The eye is at the origin, so the view ray u is the position over its length. The reflection
    // is u - 2n(n.u); the normal has no x, so s stays 1.5 / fLength.
    const float fLength = std::sqrt(1.5f * 1.5f + 0.5f * 0.5f + 4);
    const float fNDotU = (0.6f * 0.5f - 0.8f * 2) / fLength;
    EXPECT_EQ(ReadPixel(9, 8), RampTexel(1.5f / fLength, 0.5f / fLength - 2 * 0.6f * fNDotU));
}

TEST_F(VertexProgram, PaletteBlendsPositionsAndNormals)
{
    UseRamp();
    Generate(GL_NORMAL_MAP_OES);
    glMatrixMode(GL_PROJECTION);
    glOrthof(0, kSize, 0, kSize, -1, 1);
    SelectPaletteMatrix(2);
    glTranslatef(8, 0, 0);
    // The rotation is applied to the vertex first: (2, 0) turns to (0, 2) and then moves to (2,
    // 14).
    SelectPaletteMatrix(31);
    glTranslatef(2, 12, 0);
    glRotatef(90, 0, 0, 1);
    glNormal3f(0.9f, 0, 0);

    // (2, 0) goes to (10, 0), (2, 14) and (2, 0); the normal to +x, +y and +x.
    UsePalette(3, {2, 31, 0}, {0.3125f, 0.25f, 0.4375f});
    ClearTo(kClear);
    DrawPoint({2, 0, 0, 1});
    // x is 0.3125 * 10 + 0.6875 * 2 = 4.5 and y is 0.25 * 14 = 3.5. The normal's length of 0.9
    // remains, as GL_NORMALIZE is off.
    EXPECT_EQ(ReadPixel(4, 3), RampTexel(0.75f * 0.9f, 0.25f * 0.9f));

    // An index beyond the palette takes its last matrix.
    UsePalette(1, {200}, {1});
    DrawPoint({2.5f, 0.5f, 0, 1});
    EXPECT_NE(ReadPixel(1, 14), kClear);
    // There was no clear in between, so this counts the point from before and the new one, and no
    // others.
    EXPECT_EQ(CoveredPixels(), 2);
}

TEST_F(VertexProgram, PaletteWithoutItsArraysDrawsNothing)
{
    ClearTo(kClear);
    glEnable(GL_MATRIX_PALETTE_OES);
    EXPECT_EQ(DrawnColour(), kClear);
}

TEST_F(VertexProgram, FogFollowsItsThreeModes)
{
    constexpr Vec4 kFog{0, 1, 0.5f, 0};
    constexpr Vec4 kFragment{1, 0, 0.25f, 0.75f};
    glMatrixMode(GL_PROJECTION);
    glOrthof(-1, 1, -1, 1, 0, 10);
    glEnable(GL_FOG);
    glFogfv(GL_FOG_COLOR, kFog.data());
    glFogf(GL_FOG_DENSITY, 0.3f);
    glFogf(GL_FOG_START, 2);
    glFogf(GL_FOG_END, 7);
    SetColour(kFragment);

    for (const float z : {1.0f, 3.0f, 9.0f}) {
        // The linear factor is (end - z) / (end - start): 1.2, 0.8 and -0.4 for the three
        // distances, so both clamps are reached. In GL_EXP2, 0.09 is the density squared.
        const std::pair<GLenum, float> modes[] = {
            {GL_LINEAR, (7 - z) / 5}, {GL_EXP, std::exp(-0.3f * z)}, {GL_EXP2, std::exp(-0.09f * z * z)}};
        for (const auto& mode : modes) {
            glFogx(GL_FOG_MODE, mode.first);
            DrawRect(-1, -1, 1, 1, -z);
            const Vec4 expected = EachChannel(
                [&](int c) { return c == 3 ? kFragment[c] : std::lerp(kFog[c], kFragment[c], Saturate(mode.second)); });
            EXPECT_THAT(Centre(), ColourNear(ToRgba(expected))) << z << " in mode " << std::hex << mode.first;
        }
    }
}

TEST_F(VertexProgram, PointSizeIsAttenuatedClampedAndRounded)
{
    glMatrixMode(GL_PROJECTION);
    glOrthof(-1, 1, -1, 1, 0, 10);
    glPointParameterf(GL_POINT_SIZE_MIN, 2);
    glPointParameterf(GL_POINT_SIZE_MAX, 10);
    // The size is divided by sqrt(a + b * d + c * d * d), then clamped to 2 and 10. At d = 4, 18
    // with {1, 1, 0.25} is 18 / sqrt(9) = 6, and 4 with {0.01} would be 40 and ends at 10.
    const struct {
        float fSize;
        bool bFromArray;
        Vec4 attenuation; // at a distance of 4
        int iExpected;
    } cases[] = {
        {4, false, {1}, 4},        {5.6f, true, {1}, 6},         {30, true, {1}, 10},     {0.5f, true, {1}, 2},
        {12, false, {0, 0, 1}, 3}, {18, true, {1, 1, 0.25f}, 6}, {4, false, {0.01f}, 10},
    };
    for (const auto& [fSize, bFromArray, attenuation, iExpected] : cases) {
        // With the array on, the current size is 1, so using it by mistake would show.
        glPointSize(bFromArray ? 1 : fSize);
        glPointSizePointerOES(GL_FLOAT, 0, &fSize);
        (bFromArray ? glEnableClientState : glDisableClientState)(GL_POINT_SIZE_ARRAY_OES);
        glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation.data());
        ClearTo(kClear);
        // A point of odd size centred on a pixel corner would have its edges on pixel centres; the
        // small offset decides which pixels it covers.
        DrawPoint({0.01f, 0.01f, -4, 1});
        EXPECT_EQ(CoveredPixels(), iExpected * iExpected) << fSize;
    }
}

TEST_F(VertexProgram, SpriteCoordinatesReplaceOnlyTheUnitsThatAskForThem)
{
    glActiveTexture(GL_TEXTURE2);
    UseRamp();
    glMultiTexCoord4f(GL_TEXTURE2, 0.9f, 0.9f, 0, 1);
    glEnable(GL_POINT_SPRITE_OES);
    glPointSize(kSize);
    DrawPoint({0, 0, 0, 1});
    EXPECT_EQ(ReadPixel(2, 3), RampTexel(0.9f, 0.9f));

    glTexEnvi(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, GL_TRUE);
    DrawPoint({0, 0, 0, 1});
    // Sprite coordinates start at the top while pixel rows count from the bottom, hence 1 - t. The
    // halves are pixel centres.
    EXPECT_EQ(ReadPixel(2, 3), RampTexel(2.5f / kSize, 1 - 3.5f / kSize));
}

TEST_F(VertexProgram, ClipPlanesCutInEyeSpace)
{
    const Vec4 keepsRight{1, 0, 0, 0};
    const Vec4 keepsBottom{0, -1, 0, -0.5f};
    glClipPlanef(GL_CLIP_PLANE1, keepsRight.data());
    glClipPlanef(GL_CLIP_PLANE5, keepsBottom.data());
    glEnable(GL_CLIP_PLANE1);
    glEnable(GL_CLIP_PLANE5);
    // Comes after the planes were set, so they stay where they are in eye space while the
    // rectangle turns. Kept are x >= 0, which is 8 columns, and y <= -0.5, which is 4 rows.
    glRotatef(90, 0, 0, 1);

    ClearTo(kClear);
    DrawRect();
    EXPECT_EQ(CoveredPixels(), 8 * 4);
    EXPECT_EQ(ReadPixel(8, 3), kWhite);
}

} // namespace
