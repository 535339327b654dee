// The renderer is the oracle's other half in every pixel test, so its own rules are held to the standard here.
#include "tests/support/gl/gl_fixture.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

constexpr int kSide = 64;

class Rasterisation : public GLTest {
protected:
    using Pixels = std::set<std::pair<int, int>>;

    // One unit is one pixel, with centres at .5. The matrix mode stays on GL_PROJECTION, so a
    // later glLoadIdentity drops this mapping.
    void SetUp() override
    {
        GLTest::SetUp();
        glMatrixMode(GL_PROJECTION);
        glOrthof(0, kSide, 0, kSide, -1, 1);
        ClearTo(kClear);
    }

    // The positions may be a temporary, because glDrawArrays reads client arrays before it
    // returns.
    static void Draw(GLenum eMode, const std::vector<float>& afPosition, GLint iSize = 2)
    {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(iSize, GL_FLOAT, 0, afPosition.data());
        glDrawArrays(eMode, 0, static_cast<GLsizei>(afPosition.size()) / iSize);
    }

    // Reads the touched pixels, and clears them.
    static Pixels TakeDrawn()
    {
        Pixels drawn;
        const std::vector<Rgba> frame = ReadPixels(0, 0, kSide, kSide);
        for (int i = 0; i < kSide * kSide; ++i) {
            if (frame[i] != kClear)
                drawn.insert({i % kSide, i / kSide});
        }
        ClearTo(kClear);
        return drawn;
    }
};

TEST_F(Rasterisation, AClippedFanCoversEveryPixelExactlyOnce)
{
    // Additive blending makes coverage countable: a pixel hit twice would hold 20, and one that
    // was missed would keep the clear colour. The last vertex repeats the first one of the rim to
    // close the fan.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glColor4ub(10, 10, 10, 10);
    // Its edges run through pixel centres, along rows, columns and diagonals, and at odd slopes.
    Draw(GL_TRIANGLE_FAN, {20.5f, 30.5f, 200,  30.5f, 190.5f, 200.5f, 20.5f, 300, -90, 177,
                           -200,  30.5f, -100, -133,  20.5f,  -200,   171,   -99, 200, 30.5f});
    EXPECT_THAT(ReadPixels(0, 0, kSide, kSide), testing::Each(Rgba{10, 10, 10, 10}));
}

TEST_F(Rasterisation, LinesLeaveOutTheirLastPixelAndWidenAcrossTheirShorterAxis)
{
    // The first line passes x = 2.5 at y = 1.83 and x = 3.5 at y = 2.17, hence rows 1 and 2. The
    // pixel at its end, x = 4, is left out, so joined segments do not draw it twice.
    Draw(GL_LINES, {1.5f, 1.5f, 4.5f, 2.5f, 10.5f, 13.5f, 10.5f, 11.5f});
    EXPECT_EQ(TakeDrawn(), (Pixels{{1, 1}, {2, 1}, {3, 2}, {10, 13}, {10, 12}}));

    glLineWidth(3);
    // This vertical line has one pixel of length and grows sideways to x = 4 to 6.
    Draw(GL_LINES, {5.5f, 7.5f, 5.5f, 8.5f});
    EXPECT_EQ(TakeDrawn(), (Pixels{{4, 7}, {5, 7}, {6, 7}}));
}

TEST_F(Rasterisation, PointsAreSquaresThatVanishWithTheirCentre)
{
    glPointSize(2.2f);
    // The size rounds to 2 and the square centres on the corner (5, 8). The second point would
    // reach column 0, but its centre is outside the view volume, so all of it is clipped.
    Draw(GL_POINTS, {5.4f, 7.6f, -0.25f, 20});
    EXPECT_EQ(TakeDrawn(), (Pixels{{4, 7}, {5, 7}, {4, 8}, {5, 8}}));
}

TEST_F(Rasterisation, ColoursAreInterpolatedInPerspective)
{
    // The right edge has three times the left one's w.
    const Rgba asColour[] = {kBlack, kBlack, kRed, kRed};
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, asColour);
    // Positions are now clip coordinates, so w reaches the rasteriser as given; x = 3 with w = 3
    // is still the right edge.
    glLoadIdentity();
    Draw(GL_TRIANGLE_STRIP, {-1, -1, 0, 1, -1, 1, 0, 1, 3, -3, 0, 3, 3, 3, 0, 3}, 4);
    for (const int x : {8, 32, 56}) {
        const double t = (x + 0.5) / kSide;
        // Red over w and 1 over w are each linear on screen, and their quotient is the colour. At
        // x = 32 this gives 65, where plain linear interpolation would give about 129.
        const auto uRed = static_cast<uint8_t>(std::lround(255 * (t / 3) / (1 - t + t / 3)));
        EXPECT_THAT(ReadPixel(x, 20), ColourNear({uRed, 0, 0, 255})) << x;
    }
}

TEST_F(Rasterisation, MipLevelsAreChosenAndBlendedByTheLevelOfDetail)
{
    // Level n of a 16 x 16 texture is all 40 n red.
    for (int iLevel = 0, iSide = 16; iSide > 0; ++iLevel, iSide /= 2) {
        // The levels must go down to 1 x 1, since an incomplete mip chain would turn texturing
        // off. One colour per level keeps wrapping and filtering within a level out of the result.
        const std::vector<Rgba> texels(iSide * iSide, {static_cast<uint8_t>(40 * iLevel), 0, 0, 255});
        glTexImage2D(GL_TEXTURE_2D, iLevel, GL_RGBA, iSide, iSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);

    const struct {
        GLint iFilter;
        float fLod;
        uint8_t uRed;
    } kCases[] = {{GL_LINEAR_MIPMAP_LINEAR, -1, 0},     {GL_LINEAR_MIPMAP_LINEAR, 1.25f, 50},
                  {GL_LINEAR_MIPMAP_LINEAR, 6, 160},    {GL_LINEAR_MIPMAP_NEAREST, 1.4f, 40},
                  {GL_LINEAR_MIPMAP_NEAREST, 1.6f, 80}, {GL_LINEAR, 3, 0}};
    for (const auto& sCase : kCases) {
        // Over 64 pixels s covers 16 s texels, which is 2^fLod per pixel. At 1.25 the blend is
        // 0.75 x 40 + 0.25 x 80 = 50, and at 6 the level stops at the last one, 4, for 160.
        const float s = std::exp2(sCase.fLod) * kSide / 16;
        const float afCoordinate[] = {0, 0, 0, 1, s, 0, s, 1};
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, sCase.iFilter);
        glTexCoordPointer(2, GL_FLOAT, 0, afCoordinate);
        Draw(GL_TRIANGLE_STRIP, {0, 0, 0, kSide, kSide, 0, kSide, kSide});
        EXPECT_THAT(ReadPixel(9, 9), ColourNear({sCase.uRed, 0, 0, 255})) << sCase.fLod;
    }
}

} // namespace
