// The stand-in reports a mutex that is locked twice or destroyed while held, and the fixture what has leaked.
#include "tests/gles1/draw/draw_fixture.h"

namespace {

constexpr Box kMark{2, 3, 10, 5};

class Failures : public DrawTest {
protected:
    void SetUp() override
    {
        // Capturing has to be on before anything fails, as the tests look for driver messages with
        // WasLogged().
        sim::CaptureMessages();
        Restart();
    }

    // Called after a provoked failure whose error has not been read yet. glGetError() both
    // confirms that the failure reached the application and clears it, and a complete new frame
    // then shows that no broken state was left behind.
    void ExpectNextFrameIsRight()
    {
        sim::StopFailing();
        EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
        ClearTo(kBlue);
        Fill(kMark, kRed);
        EXPECT_TRUE(Shows(kBlue, {{kMark, kRed}}));
    }
};

TEST_F(Failures, FailedKickFailsTheSwap)
{
    Fill(kGreen);
    sim::FailCall("TYXKickTA");
    EXPECT_FALSE(eglSwapBuffers(m_hDisplay, m_hSurface));
    EXPECT_TRUE(WasLogged("DoKickTA: TYXKickTA() failed"));
    ExpectNextFrameIsRight();
}

TEST_F(Failures, FailedGeometryKickLosesOnlyItsOwnDraws)
{
    ClearTo(kBlue);
    Fill(kGreen);
    sim::FailCall("TYXKickTA");
    glFlush();
    EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
    // The green fill went with the failed kick, but the blue clear must still appear behind the
    // mark. The error was read above, so the shared check is not used here.
    Fill(kMark, kRed);
    EXPECT_TRUE(Shows(kBlue, {{kMark, kRed}}));
}

TEST_F(Failures, BusyKickIsRetriedWhileFencesAreOutstanding)
{
    {
        // Holding the device keeps the first flush outstanding while the second is answered busy
        // three times. The hold ends with this scope, because reading the picture has to wait for
        // the rendering.
        const DeviceHold hold;
        Fill(kBlue);
        glFlush();
        Fill(kMark, kRed);
        sim::FailCall("TYXKickTA", 1, 3, ZOLSRV_ERROR_RESOURCES_BUSY);
        glFlush();
    }
    EXPECT_TRUE(Shows(kBlue, {{kMark, kRed}}));
}

TEST_F(Failures, PoolsAreAskedThreeTimesBeforeTheFrameFails)
{
    for (const char* pszCall : {"KEGLGetPoolBuffers", "KEGLAssignRenderTarget"}) {
        SCOPED_TRACE(pszCall);
        // Two failures leave the third attempt to succeed, so the frame is drawn normally.
        sim::FailCall(pszCall, 1, 2);
        Fill(kGreen);
        EXPECT_TRUE(Shows(kGreen));

        // Three failures use up the attempts. The white fill is lost and the surface still shows
        // the green of the previous frame.
        sim::FailCall(pszCall, 1, 3);
        Fill(kWhite);
        EXPECT_TRUE(WasLogged("Start Frame failed"));
        EXPECT_TRUE(Shows(kGreen));
        ExpectNextFrameIsRight();
    }
}

TEST_F(Failures, ExhaustedPoolsRenderOtherFramebuffersToMakeRoom)
{
    using sim::WindowSystemOptions;
    for (const auto puLimit : {&WindowSystemOptions::uMaxPoolBufferSets, &WindowSystemOptions::uMaxRenderTargets}) {
        // Resetting the options first means that only one of the two limits is in force per pass.
        sim::TheWindowSystem() = {};
        sim::TheWindowSystem().*puLimit = 2;
        Restart();
        std::vector<GLuint> framebuffers;
        // Six framebuffers with pending draws compete for two sets or targets. The red channel
        // holds the index, so a mixed-up or lost render shows when each is read back.
        for (uint8_t i = 0; i < 6; i++) {
            framebuffers.push_back(NewFramebufferOn(NewTexture(8 + i, 8, kBlack)));
            Fill({i, 255, 0, 255});
        }
        for (uint8_t i = 0; i < 6; i++) {
            BindFramebuffer(framebuffers[i]);
            EXPECT_EQ(ReadPixel(4, 4), (Rgba{i, 255, 0, 255}));
        }
    }
}

TEST_F(Failures, FrameThatCannotBeReopenedDropsTheRestOfAMultiDraw)
{
    RestartWithTinyBuffers();
    const std::vector<GLint> firsts(2000, 0);
    const std::vector<GLsizei> counts(firsts.size(), 1);
    const float afPoint[] = {1.5f, 1.5f};
    NewBuffer(GL_ARRAY_BUFFER, afPoint, sizeof(afPoint));
    glVertexPointer(2, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The vertex pointer has already captured the buffer, so unbinding does not affect the draw
    // and lets later pointers refer to client memory again.
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    // The first start opens the frame. The second comes when the tiny buffers run out partway
    // through the 2000 points, and that is the one that fails.
    sim::FailCall("KEGLFlagStartFrame", 2);
    glMultiDrawArraysEXT(GL_POINTS, firsts.data(), counts.data(), GLsizei(firsts.size()));
    EXPECT_TRUE(WasLogged("KEGLFlagStartFrame failed."));
    ExpectNextFrameIsRight();
}

} // namespace
