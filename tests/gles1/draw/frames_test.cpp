/*
 * Follows a window's frames from drawing to the simulated hardware, checking the picture that
 * results and the command words, draw records and client events that the simulator keeps. Restart
 * sets up a window of a given size, format or buffering, and the draws then run until a flush, a
 * finish or a swap submits them. The record-taking calls hand over what has gathered so far, so
 * several tests call them once beforehand to drop the records of the set-up. Picture checks often
 * force a render in mid-frame, which makes the next draw depend on colour, depth or stencil being
 * loaded back.
 */
#include "common/winsys/render_surface.h"
#include "platform/hw/geometry_state.h"
#include "platform/hw/isp_state.h"
#include "tests/gles1/draw/draw_fixture.h"

#include <cstring>

namespace {

using Frames = DrawTest;

constexpr Box kMark{2, 3, 10, 5};

TEST_F(Frames, EveryOrientationPresentsAndReloadsTheSamePicture)
{
    using enum SurfaceOrientation;
    for (const SurfaceOrientation eOrientation : {TopDown, Rotated90, Rotated180, Rotated270}) {
        SCOPED_TRACE(int(eOrientation));
        // The sides differ, so a quarter turn cannot pass unnoticed. Two buffers with preserved
        // contents mean that the picture has to be carried over at the swap.
        Restart({.uWidth = 48, .uHeight = 20, .eOrientation = eOrientation, .uBufferCount = 2, .bPreserved = true});
        ClearTo(kBlue);
        Fill(kMark, kRed);
        Swap();
        Fill({30, 10, 4, 4}, kGreen);
        // Makes the next fill continue from a loaded picture for a second time, now within a frame
        // and not across a swap.
        glFinish();
        Fill({40, 0, 8, 2}, kWhite);
        EXPECT_TRUE(Shows(kBlue, {{kMark, kRed}, {{30, 10, 4, 4}, kGreen}, {{40, 0, 8, 2}, kWhite}}, 48, 20));
        Swap();
        EXPECT_EQ(PresentedPixel(2, 3), kRed);
        EXPECT_EQ(PresentedPixel(47, 0), kWhite);
        // Row 16 is where row 3 lands when 20 rows are flipped, 19 - 3 = 16, so a picture
        // presented upside down would show the red mark here.
        EXPECT_EQ(PresentedPixel(2, 16), kBlue);
    }
}

TEST_F(Frames, NarrowAndCompressedWindowsKeepTheirContents)
{
    for (const uint32_t bU8Accum : {0, 1}) {
        sim::SetHint("UseU8Accum", bU8Accum);
        for (const sim::DrawableDesc& sWindow : {sim::DrawableDesc{.eFormat = PixelFormat::B5G6R5}, {.uFBCMode = 1}}) {
            Restart(sWindow);
            ClearTo(kYellow);
            // Stores the yellow in the window's format, so the pixels around the mark have to
            // survive a store and a load.
            glFinish();
            Fill(kMark, kBlue);
            EXPECT_TRUE(Shows(kYellow, {{kMark, kBlue}})) << "mode " << sWindow.uFBCMode;
        }
    }
}

TEST_F(Frames, MaskedClearKeepsTheOtherChannelsOfThePresentedFrame)
{
    Restart({.uBufferCount = 2, .bPreserved = true});
    ClearTo(kBlue);
    Swap();
    // Only red is written, so clearing blue to white gives (255, 0, 255). The clear cannot replace
    // the whole picture and needs the presented frame loaded under it.
    glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
    ClearTo(kWhite);
    EXPECT_TRUE(Shows({255, 0, 255, 255}));
}

TEST_F(Frames, ResizeTakesEffectAfterTheSwapEvenWhenItFailsAtFirst)
{
    sim::CaptureMessages();
    ClearTo(kRed);
    // Changed while the red frame is open, which still belongs to the old size.
    sim::DescOf(Drawable()).uWidth = 100;
    sim::DescOf(Drawable()).uHeight = 70;
    Swap();

    // Fails the resize once. The first clear reports the error, and the next one has to try again
    // and succeed.
    sim::FailCall("KEGLResizeRenderSurface");
    ClearTo(kGreen);
    EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});

    ClearTo(kBlue);
    glEnable(GL_DEPTH_TEST);
    // Still uses the coordinates of the old size, so the white covers 64 by 64 pixels of the new
    // 100 by 70.
    Fill(kWhite, 0.75f);
    UsePixelCoordinates(100, 70);
    Fill({60, 60, 40, 10}, kRed, 0.5f);
    glFinish();
    // Lies entirely within the red box, and 0.6 is behind its 0.5, so no green may show. The box
    // lies beyond x 63, so the depth buffer too must have the new size and survive the finish.
    Fill({80, 60, 20, 10}, kGreen, 0.6f);
    EXPECT_TRUE(Shows(kBlue, {{{0, 0, 64, 64}, kWhite}, {{60, 60, 40, 10}, kRed}}, 100, 70));
}

// A window takes its new size at a swap; a context that is made current on it after that swap, before any draw, must
// still give its surface the buffers of that size.
TEST_F(Frames, WindowResizedAtASwapIsDrawnAtItsNewSizeByTheContextMadeCurrentNext)
{
    for (const bool bOtherContext : {false, true}) {
        SCOPED_TRACE(bOtherContext ? "another context" : "the same context");
        Restart({.uWidth = 16, .uHeight = 16});
        ClearTo(kRed);
        glFinish();
        sim::DescOf(Drawable()).uWidth = 40;
        sim::DescOf(Drawable()).uHeight = 70;
        Swap();
        // Releases the context between the swap and the first draw, so the new size has to be
        // picked up by whoever comes next.
        ASSERT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
        MakeCurrent(bOtherContext ? CreateContext(m_hContext) : m_hContext, m_hSurface);

        // Set by hand because a context takes its viewport and scissor from the window only when
        // it is first made current, and the old context did that at 16 by 16.
        glViewport(0, 0, 40, 70);
        glScissor(0, 0, 40, 70);
        ClearTo(kBlue);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        UsePixelCoordinates(40, 70);
        Fill({20, 30, 20, 40}, kGreen, 0.25f);
        // Drawn behind the green, 0.5 against 0.25, so the overlap stays green only if depth works
        // up to the far corner of the new size.
        Fill({10, 0, 30, 70}, kWhite, 0.5f);
        EXPECT_TRUE(Shows(kBlue, {{{10, 0, 30, 70}, kWhite}, {{20, 30, 20, 40}, kGreen}}, 40, 70));
        EXPECT_THAT(sim::TakeFaults(), testing::IsEmpty());
    }
}

TEST_F(Frames, FlushKicksGeometryAndFinishRenders)
{
    // Writes R for a kick that renders and G for one that does not. Taking the records empties
    // them, so each call returns the kicks since the last one.
    const auto kicks = [] {
        std::string log;
        for (const sim::RenderKickRecord& sKick : sim::TakeRenderKicks())
            log += sKick.sCommand.uFlags.Any(KickFlag::Render) ? 'R' : 'G';
        return log;
    };
    // With both hints 0 the flush kicks geometry and the finish renders, hence GR. Flush value 2
    // makes the flush render too. Finish value 2 leaves out the render for an ordinary window, but
    // not for a client visible one.
    const struct {
        uint32_t uFlush, uFinish;
        DrawableType eType;
        const char* pszKicks;
    } asCases[] = {{0, 0, DrawableType::Ordinary, "GR"},
                   {2, 0, DrawableType::Ordinary, "RR"},
                   {0, 2, DrawableType::Ordinary, "G"},
                   {0, 2, DrawableType::ClientVisible, "GR"}};
    for (const auto& sCase : asCases) {
        sim::SetHint("FlushBehaviour", sCase.uFlush);
        sim::SetHint("FinishBehaviour", sCase.uFinish);
        Restart({.eType = sCase.eType});
        kicks();
        Fill(kRed);
        glFlush();
        // Nothing was drawn since the first flush, so this one must not add a kick.
        glFlush();
        Fill(kGreen);
        glFinish();
        EXPECT_EQ(kicks(), sCase.pszKicks);
    }
}

TEST_F(Frames, KickCarriesTheFramesWords)
{
    using namespace hw::ZLSControl;
    sim::TakeRenderKicks();
    glClearDepthf(0.5f);
    // The stencil has eight bits, so 0x107 is cut to 0x07, the low byte of the clear words
    // expected below.
    glClearStencil(0x107);
    ClearTo(kRed);
    glFinish();
    Fill(kGreen);
    Swap();
    Fill(kGreen);
    Swap();

    const std::vector<sim::RenderKickRecord> kicks = sim::TakeRenderKicks();
    // One kick comes from the finish in mid-frame and one from each swap.
    ASSERT_EQ(kicks.size(), 3u);
    EXPECT_EQ(kicks[0].sCommand.uFlags.Raw(), 0x623u);
    EXPECT_EQ(kicks[1].sCommand.uFlags.Raw(), 0xE23u);
    EXPECT_EQ(kicks[0].sCommand.uSetupWord1, 0xFu);
    EXPECT_EQ(kicks[0].sCommand.uPBESampleCount, 2u);
    // The bits of 0.5 as a 32-bit float.
    EXPECT_EQ(kicks[0].sPixelRegisters.uDepthClear, 0x3F000000u);
    EXPECT_EQ(kicks[0].sPixelRegisters.uStencilClear, 0x007u);
    EXPECT_EQ(kicks[1].sPixelRegisters.uStencilClear, 0x207u);
    EXPECT_EQ(kicks[0].sPixelRegisters.uTileControl, 16u);
    EXPECT_EQ(kicks[0].sTARegisters.uIndexControl, 3u);

    // Depth and stencil are stored only across a render in mid-frame, and frames are counted by swaps.
    const uint32_t auAccess[] = {kStores, kLoads, 0};
    // The first two kicks belong to the same frame, as no swap lies between them.
    const uint32_t auFrames[] = {0, 0, 1};
    for (size_t i = 0; i < kicks.size(); i++) {
        EXPECT_EQ(kicks[i].sPixelRegisters.uZLSControl & (kLoads | kStores), auAccess[i]) << i;
        EXPECT_EQ(kicks[i].sTARegisters.uFrameNum, auFrames[i]) << i;
    }
}

TEST_F(Frames, DrawsCarryTheStateWordsThatOnlyHardwareReads)
{
    sim::TakeDraws();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 32, 33, 32);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    Fill(kRed);
    // An empty scissor lets no pixel through, yet the line and the clear after it are still
    // recorded, which makes three draws.
    glScissor(0, 0, 0, 0);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_LESS, 0.5f);
    glLineWidth(3);
    glEnableClientState(GL_VERTEX_ARRAY);
    const float afLine[] = {0, 0, 9, 9};
    glVertexPointer(2, GL_FLOAT, 0, afLine);
    glDrawArrays(GL_LINES, 0, 2);
    glClear(GL_DEPTH_BUFFER_BIT);
    glFinish();

    const std::vector<sim::DrawRecord> draws = sim::TakeDraws();
    ASSERT_EQ(draws.size(), 3u);
    const sim::GeometryState &sBlended = draws[0].sState, &sLine = draws[1].sState, &sClear = draws[2].sState;
    EXPECT_THAT(sBlended.auRegionClip, testing::ElementsAre(0x80000001, 0x00010001));
    EXPECT_EQ(sBlended.uISPFlags, 0x550000u);
    EXPECT_EQ(sBlended.uISPPass, 0x022E0F00u);
    EXPECT_EQ(sBlended.uFace, 0x7A0u);
    EXPECT_EQ(sBlended.uWClamp, 0x3727C5ACu);
    EXPECT_THAT(sBlended.auVertexOutputs, testing::ElementsAre(0x08010000, 4, 0));
    EXPECT_THAT(sBlended.auStreamOut, testing::ElementsAre(0, 0x2000, 0));

    EXPECT_THAT(sLine.auRegionClip, testing::ElementsAre(0x80000000, 0));
    EXPECT_EQ(sLine.uISPPass, 0x142E2F00u);
    EXPECT_EQ(sLine.uFace, 0x720u);

    EXPECT_EQ(sClear.uISPPass, 0x010E0000u);
    EXPECT_EQ(sClear.uFace, 0x40u);
    EXPECT_THAT(sClear.auVertexOutputs, testing::ElementsAre(0x04010000, 0, 0));
}

TEST_F(Frames, FirstKickFollowsMultisampleAndNeverSubmitsAReleasedTarget)
{
    sim::CaptureMessages();
    Restart({.uSamples = 4});
    sim::TakeRenderKicks();
    ClearTo(kBlue);
    Fill(kMark, kRed);
    // Switched off after the geometry is recorded but before anything is kicked, so the first kick
    // meets a changed setting.
    glDisable(GL_MULTISAMPLE);

    // As long as no render target can be assigned, flush and finish must not submit anything. The
    // geometry has to be kept, because the picture is expected in full once the failure ends.
    sim::FailCall("KEGLAssignRenderTarget", 1, sim::kEveryCall);
    glFlush();
    glFinish();
    EXPECT_TRUE(sim::TakeRenderKicks().empty());

    sim::StopFailing();
    EXPECT_TRUE(Shows(kBlue, {{kMark, kRed}}));
}

TEST_F(Frames, ThrottleDeeperThanTheHistoryWaitsForItsOldestFrame)
{
    // Far more than the ten frames drawn, so the wait has to be limited to the frames that are
    // remembered.
    sim::SurfaceOf(Drawable()).uThrottleDepth = 1000;
    for (uint8_t uFrame = 0; uFrame < 10; uFrame++) {
        // The red value carries the frame number, so the last check shows that frame 9 is the one
        // presented.
        ClearTo({uFrame, 0, 0, 255});
        Swap();
    }
    EXPECT_EQ(PresentedPixel(0, 0), (Rgba{9, 0, 0, 255}));
}

TEST_F(Frames, KickEventsDescribeTheFrame)
{
    constexpr uint32_t kKickEvents = 0x30;
    sim::SetClientEventFilter(EventClass::GLES, kKickEvents);
    ClearTo(kRed);
    glFinish();
    // Switched off before the events are taken, so later work adds none.
    sim::SetClientEventFilter(EventClass::GLES, 0);

    const std::vector<sim::ClientEvent> events = sim::TakeClientEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].uId, 68u);
    EXPECT_EQ(events[1].uId, 69u);
    KickEventInfo sInfo;
    // Has to hold before the copy, which reads exactly that many bytes.
    ASSERT_EQ(events[0].data.size(), sizeof(sInfo));
    std::memcpy(&sInfo, events[0].data.data(), sizeof(sInfo));
    EXPECT_EQ(sInfo.uFlags, 0x9u);
    EXPECT_EQ(sInfo.uZLSAccess, 0xAu);
    ASSERT_EQ(sInfo.uNumSurfaces, 1u);
    // Each half is 0x40, the 64 by 64 pixels of the window.
    EXPECT_EQ(sInfo.asSurfaces[0].uSize, 0x00400040u);
}

} // namespace
