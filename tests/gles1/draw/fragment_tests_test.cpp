/*
 * Covers what happens to a fragment between rasterisation and the framebuffer: depth, stencil and
 * alpha tests, culling, scissor, blending, logic operations and clears. Most tests lay down known
 * contents, draw with one state changed and compare the whole picture. Stencil values are not read
 * directly but made visible by colouring the pixels that hold a given value. The clear tests run
 * three times, since a clear at the start of a frame and one after geometry take different routes
 * to the same result.
 */
#include "tests/gles1/draw/draw_fixture.h"

namespace {

using FragmentTests = DrawTest;

constexpr Box kLeft{0, 0, 32, kSize};
constexpr Box kBottom{0, 0, kSize, 20};

// The low three bits of a comparison's GL value say whether it passes for less, equal and greater.
Rgba ColourIfPasses(GLenum eFunc, int iOrder)
{
    // GL_LEQUAL is GL_NEVER + 3, binary 011, so orders 0 (less) and 1 (equal) give white and order
    // 2 (greater) gives black.
    return (eFunc - GL_NEVER) >> iOrder & 1 ? kWhite : kBlack;
}

TEST_F(FragmentTests, DepthAndStencilComparisons)
{
    for (GLenum eFunc = GL_NEVER; eFunc <= GL_ALWAYS; eFunc++) {
        glClearDepthf(0.5f);
        glClearStencil(5);
        ClearTo(kBlack);
        for (int iOrder = 0; iOrder < 3; iOrder++) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(eFunc);
            // Depths 0.25, 0.5 and 0.75 meet the cleared 0.5 as less, equal and greater, one pixel
            // each in the bottom row.
            Fill({iOrder, 0, 1, 1}, kWhite, 0.25f * float(iOrder + 1));
            glDisable(GL_DEPTH_TEST);

            glEnable(GL_STENCIL_TEST);
            // The mask reduces the references 0x14, 0x15 and 0x16 to 4, 5 and 6 against the stored
            // 5. Without the mask all three would be greater.
            glStencilFunc(eFunc, 0x14 + iOrder, 0x0F);
            Fill({iOrder, 1, 1, 1}, kWhite);
            glDisable(GL_STENCIL_TEST);
        }
        const Picture picture = ReadPicture(3, 2);
        for (size_t i = 0; i < picture.size(); i++)
            EXPECT_EQ(picture[i], ColourIfPasses(eFunc, int(i % 3))) << "function " << eFunc << ", pixel " << i;
    }
}

// Makes a stencil value visible as a colour. The depth test is turned off so that stencil alone
// decides, and the keep operations leave the values intact for the next probe. The stencil test
// stays enabled afterwards.
void FillWhereStencilIs(GLint iValue, Rgba colour)
{
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_EQUAL, iValue, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    Fill(colour);
}

TEST_F(FragmentTests, StencilOperationFollowsTheTestThatFailed)
{
    glClearStencil(4);
    glClearDepthf(0.5f);
    ClearTo(kBlack);
    glEnable(GL_STENCIL_TEST);
    glEnable(GL_DEPTH_TEST);
    // From the stored 4, a failed stencil test increments to 5, a failed depth test decrements to
    // 3, and passing both stores the reference 9.
    glStencilOp(GL_INCR, GL_DECR, GL_REPLACE);
    glStencilFunc(GL_NEVER, 9, 0xFF);
    Fill({0, 0, 4, 4}, kWhite);
    glStencilFunc(GL_ALWAYS, 9, 0xFF);
    Fill({4, 0, 4, 4}, kWhite, 0.75f);
    Fill({8, 0, 4, 4}, kWhite, 0.25f);

    FillWhereStencilIs(5, kRed);
    FillWhereStencilIs(3, kGreen);
    FillWhereStencilIs(9, kBlue);
    EXPECT_TRUE(Shows(kBlack, {{{0, 0, 4, 4}, kRed}, {{4, 0, 4, 4}, kGreen}, {{8, 0, 4, 4}, kBlue}}));
}

TEST_F(FragmentTests, FragmentsThatFailTheAlphaTestLeaveStencilAlone)
{
    ClearTo(kBlack);
    glEnable(GL_STENCIL_TEST);
    glStencilOp(GL_INCR, GL_INCR, GL_INCR);
    glEnable(GL_ALPHA_TEST);
    // No alpha is greater than 1, so this white fill must change neither colour nor stencil.
    glAlphaFunc(GL_GREATER, 1);
    Fill(kWhite);
    glAlphaFunc(GL_GREATER, 0.5f);
    // With colour writes off, stencil is the only thing the next two fills could change. The
    // transparent fill fails the alpha test, and the white one raises the left half to 1.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    Fill(kClear);
    Fill(kLeft, kWhite);

    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    FillWhereStencilIs(0, kGreen);
    EXPECT_TRUE(Shows(kGreen, {{kLeft, kBlack}}));
}

TEST_F(FragmentTests, OnlyWritesThatChangeNothingAreSkipped)
{
    ClearTo(kBlue);
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_NOOP);
    Fill(kRed);
    glLogicOp(GL_COPY);
    Fill(kLeft, kRed);
    glDisable(GL_COLOR_LOGIC_OP);

    glEnable(GL_BLEND);
    // Adding zero times the source to the destination changes nothing, so green must not appear.
    glBlendFunc(GL_ZERO, GL_ONE);
    Fill(kGreen);
    // The same factors now compute 0 minus the destination, which clamps to 0. This blend does
    // change pixels and must not be skipped along with the one above.
    glBlendEquationOES(GL_FUNC_SUBTRACT_OES);
    Fill(kBottom, kGreen);
    EXPECT_TRUE(Shows(kBlue, {{kLeft, kRed}, {kBottom, kClear}}));
}

TEST_F(FragmentTests, CullingAndScissorHoldWhicheverWayRowsAreFlipped)
{
    for (const uint32_t bInvertY : {0, 1}) {
        sim::SetHint("DisablePBEFlip", bInvertY);
        Restart();
        ClearTo(kBlack);
        glEnable(GL_CULL_FACE);
        Fill(kBottom, kRed);
        // Fill() draws counter-clockwise, so with clockwise as the front its rectangles become
        // back faces and are culled.
        glFrontFace(GL_CW);
        Fill(kWhite);
        glCullFace(GL_FRONT_AND_BACK);
        Fill(kWhite);
        // Front faces are culled from here on, so the back-facing fills below are drawn.
        glCullFace(GL_FRONT);

        glEnable(GL_SCISSOR_TEST);
        // The window cuts this to 14 columns, 50 to 63. The next two scissors, one of zero width
        // and one wholly left of the window, let nothing through.
        glScissor(50, 30, 100, 7);
        Fill(kGreen);
        glScissor(5, 5, 0, 10);
        Fill(kWhite);
        glScissor(-100, 5, 50, 10);
        Fill(kWhite);
        glDisable(GL_SCISSOR_TEST);
        glViewport(3, 40, 10, 5);
        // The box overshoots the projection on every side, so clipping must confine it to the 10
        // by 5 viewport.
        Fill({-64, -64, 256, 256}, kBlue);
        EXPECT_TRUE(Shows(kBlack, {{kBottom, kRed}, {{50, 30, 14, 7}, kGreen}, {{3, 40, 10, 5}, kBlue}}));
    }
}

TEST_F(FragmentTests, PolygonOffsetMovesTrianglesOnly)
{
    ClearTo(kBlack);
    glEnable(GL_DEPTH_TEST);
    Fill(kRed);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // The offset brings green just in front of red at the same depth, where an equal depth would
    // fail the default less-than test. The positive offset then hides white everywhere, and -8
    // puts blue in front of both.
    glPolygonOffset(0, -4);
    Fill(kLeft, kGreen);
    glPolygonOffset(0, 4);
    Fill(kWhite);
    glPolygonOffset(0, -8);
    Fill(kBottom, kBlue);

    const float afPoint[] = {50.5f, 50.5f, 0.5f};
    glVertexPointer(3, GL_FLOAT, 0, afPoint);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The offset of -8 is still enabled. If it applied to points, a blue pixel would appear at
    // (50, 50); at its plain depth the point equals the red and fails.
    glDrawArrays(GL_POINTS, 0, 1);
    EXPECT_TRUE(Shows(kRed, {{kLeft, kGreen}, {kBottom, kBlue}}));
}

enum class ClearTime { StartOfFrame, StartOfFrameByBackground, AfterGeometry };

class Clears : public DrawTest, public testing::WithParamInterface<ClearTime> {
protected:
    void SetUp() override
    {
        sim::SetHint("UseBGObjForClear", GetParam() == ClearTime::StartOfFrameByBackground);
        Restart();
    }

    // White, depth 1 and stencil 0x55, from an earlier render or from earlier in this frame.
    void PrepareContents()
    {
        // Clears obey the scissor and the write masks, so whatever the previous pass left has to
        // be reset before the known contents are laid down.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_STENCIL_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glStencilMask(0xFF);
        glClearDepthf(1);
        glClearStencil(0x55);
        ClearTo(kWhite);
        // A one-pixel fill puts geometry in the frame ahead of the clear under test. Otherwise
        // glFinish() ends the frame, so that the clear opens a new one.
        GetParam() == ClearTime::AfterGeometry ? Fill({0, 0, 1, 1}, kWhite) : glFinish();
        glClearDepthf(0);
        // Wider than the eight stencil bits on purpose: what gets stored is 0xAA.
        glClearStencil(0x1AA);
    }
};

TEST_P(Clears, ColourHonoursEveryMask)
{
    for (uint32_t uMask = 0; uMask < 16; uMask++) {
        PrepareContents();
        // A set bit enables writing, so that channel is cleared to 0 while the others keep 255.
        // Mask 5 writes red and blue and leaves {0, 255, 0, 255}.
        const auto kept = [&](int iChannel) { return uint8_t(uMask >> iChannel & 1 ? 0 : 255); };
        glColorMask(!kept(0), !kept(1), !kept(2), !kept(3));
        ClearTo(kClear);
        EXPECT_TRUE(Shows({kept(0), kept(1), kept(2), kept(3)})) << "mask " << uMask;
    }
}

TEST_P(Clears, StencilHonoursItsWriteMask)
{
    for (const GLuint uMask : {0xFFu, 0x0Fu, 0u}) {
        PrepareContents();
        glStencilMask(uMask);
        glClear(GL_STENCIL_BUFFER_BIT);
        // Written bits come from 0xAA and protected ones from 0x55, so mask 0x0F gives 0x5A.
        FillWhereStencilIs(GLint((0xAA & uMask) | (0x55 & ~uMask)), kGreen);
        EXPECT_TRUE(Shows(kGreen)) << "mask " << uMask;
    }
}

TEST_P(Clears, DepthHonoursItsWriteMaskAndLeavesTheOtherPlanes)
{
    for (const GLboolean bWrite : {GL_FALSE, GL_TRUE}) {
        PrepareContents();
        glDepthMask(bWrite);
        glClear(GL_DEPTH_BUFFER_BIT);
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        // At depth 0.5 the red passes where depth is still 1 and fails where it was cleared to 0.
        Fill(kLeft, kRed);
        // No pixel holds 0x56, so this fill must leave the picture alone. The probe for 0x55 then
        // has to match everywhere.
        FillWhereStencilIs(0x56, kBlue);
        EXPECT_TRUE(Shows(kWhite, {{kLeft, bWrite ? kWhite : kRed}}));
        FillWhereStencilIs(0x55, kBlue);
        EXPECT_TRUE(Shows(kBlue));
    }
}

TEST_P(Clears, ScissorLimitsAllPlanesAndTheViewportNone)
{
    PrepareContents();
    // A viewport this small would show at once if it limited the clear.
    glViewport(0, 0, 4, 4);
    glEnable(GL_SCISSOR_TEST);
    glScissor(10, 20, 30, 5);
    ClearTo(kBlue);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, kSize, kSize);

    glEnable(GL_DEPTH_TEST);
    // Red stays out of the part of the scissor box that lies in the left half, because depth was
    // cleared to 0 there.
    Fill(kLeft, kRed);
    EXPECT_TRUE(Shows(kWhite, {{kLeft, kRed}, {{10, 20, 30, 5}, kBlue}}));
    FillWhereStencilIs(0x55, kGreen);
    EXPECT_TRUE(Shows(kGreen, {{{10, 20, 30, 5}, kBlue}}));
}

TEST_P(Clears, OnlyAClearAfterGeometryIsDrawn)
{
    PrepareContents();
    sim::TakeDraws();
    ClearTo(kBlue);
    ClearTo(kGreen);
    EXPECT_TRUE(Shows(kGreen));
    // The preparing fill and the two clears make up the three draws. At the start of a frame both
    // clears fold into it and draw nothing.
    EXPECT_EQ(sim::TakeDraws().size(), GetParam() == ClearTime::AfterGeometry ? 3u : 0u);
}

INSTANTIATE_TEST_SUITE_P(FoldedAndDrawn, Clears,
                         testing::Values(ClearTime::StartOfFrame, ClearTime::StartOfFrameByBackground,
                                         ClearTime::AfterGeometry));

// Each clear writes a background object, until the check of the buffers renders the frame.
TEST_F(FragmentTests, FoldedClearSurvivesTheRenderThatItCauses)
{
    sim::SetHint("UseBGObjForClear", 1);
    RestartWithTinyBuffers();
    // Discards kicks recorded so far, so that the loop ends on one caused by its own clears.
    sim::TakeRenderKicks();
    constexpr int kTooMany = 2000;
    int iClears = 0;
    while (sim::TakeRenderKicks().empty() && iClears < kTooMany)
        ClearTo({uint8_t(++iClears), 0, 0, 255});
    EXPECT_LT(iClears, kTooMany);
    // The count is cut to eight bits just as in the loop, so the comparison holds beyond 255
    // clears. The last colour must survive even though its own clear set off the render.
    EXPECT_TRUE(Shows({uint8_t(iClears), 0, 0, 255}));
}

} // namespace
