// EGL calls that reach a texture or a pbuffer which a context on another thread renders into, while it does. That
// thread's open frame stays its own: what the image or the bound texture shows is what was flushed before the call.
#include "tests/support/gl/gl_fixture.h"
#include "tests/system/gles1/threads.h"

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace {

#ifdef NJ_SLOW_TARGET
constexpr int kRounds = 20;
#else
constexpr int kRounds = 100;
#endif
constexpr GLsizei kSize = 8;
constexpr GLuint kImageTarget = 1000;

// A new texture or renderbuffer, as the colour of the bound framebuffer.
GLuint AttachNewColour(bool bRenderbuffer)
{
    GLuint uName = 0;
    if (bRenderbuffer) {
        glGenRenderbuffersOES(1, &uName);
        glBindRenderbufferOES(GL_RENDERBUFFER_OES, uName);
        glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, kSize, kSize);
        glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, uName);
    } else {
        glGenTextures(1, &uName);
        SpecifyFlatTexture(uName, kSize, kBlue);
        glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, uName, 0);
    }
    EXPECT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
    return uName;
}

void DrawTextured(GLuint uTexture)
{
    glBindTexture(GL_TEXTURE_2D, uTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    constexpr GLfloat afTexCoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glTexCoordPointer(2, GL_FLOAT, 0, afTexCoords);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glColor4ub(255, 255, 255, 255);
    DrawRect();
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
}

// Draws in changing colours, so that each draw has geometry to kick.
void DrawRound(int i)
{
    ClearTo(i % 2 ? kRed : kBlue);
    glColor4ub(0, 255, 0, 255);
    DrawRect(-1, -1, 0, 0);
}

// Which context the image is made through, from the thread that has the main context current.
enum class ImageVia { Renderer, OwnSharingContext };

struct ImageCase {
    const char* pszName;
    bool bShare; // the renderer shares with the main context
    ImageVia eVia;
    bool bFinish;               // the renderer finishes, rather than flushes, before the image is made
    bool bRenderbuffer = false; // the renderer draws into renderbuffers, rather than textures

    friend void PrintTo(const ImageCase& sCase, std::ostream* pStream) { *pStream << sCase.pszName; }
};

// A flush renders a framebuffer object's frame only when others can see its storage: with other contexts in the group.
constexpr ImageCase kImageCases[] = {
    {"RendererAlone", false, ImageVia::Renderer, true},
    {"RendererSharing", true, ImageVia::Renderer, false},
    {"OwnSharingContext", true, ImageVia::OwnSharingContext, false},
    {"RenderbufferSharing", true, ImageVia::Renderer, false, true},
};

class ForeignFrames : public GLTest {
protected:
    void SetUp() override { Start({.uWidth = kSize, .uHeight = kSize}); }

    // What the main context shows of the image, through a texture of its own.
    Rgba ShownThroughTexture(EGLImageKHR hImage)
    {
        glBindTexture(GL_TEXTURE_2D, kImageTarget);
        glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, hImage);
        DrawTextured(kImageTarget);
        return ReadPixel(kSize - 1, kSize - 1);
    }
};

class ImageOfRenderedColour : public ForeignFrames, public testing::WithParamInterface<ImageCase> {
protected:
    EGLImageKHR ImageOfRendered(EGLContext hRenderer, GLuint uName) const
    {
        return eglCreateImageKHR(m_hDisplay, GetParam().eVia == ImageVia::Renderer ? hRenderer : m_hContext,
                                 GetParam().bRenderbuffer ? EGL_GL_RENDERBUFFER_KHR : EGL_GL_TEXTURE_2D_KHR,
                                 reinterpret_cast<EGLClientBuffer>(uintptr_t{uName}), nullptr);
    }
};

// Each round the renderer draws into a new colour, and goes on drawing while an image of it is made.
TEST_P(ImageOfRenderedColour, LeavesTheRenderersOpenFrameAlone)
{
    const EGLContext hRenderer = CreateContext(GetParam().bShare ? m_hContext : EGL_NO_CONTEXT);
    const EGLSurface hSurface = CreatePbuffer(kSize, kSize);
    std::atomic<int> iDrawing = 0, iImaged = 0;
    std::atomic<GLuint> uColour = 0;

    const Watchdog watchdog("making images of what another thread renders into");
    std::thread renderer = OnThread(m_hDisplay, hRenderer, hSurface, [&] {
        GLuint uFramebuffer = 0;
        glGenFramebuffersOES(1, &uFramebuffer);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
        for (int iRound = 1; iRound <= kRounds; ++iRound) {
            uColour.store(AttachNewColour(GetParam().bRenderbuffer));
            DrawRound(0);
            iDrawing.store(iRound);
            iDrawing.notify_one();
            for (int i = 1; iImaged.load() < iRound; ++i) {
                DrawRound(i);
                if (i % 4 == 0)
                    glFlush();
            }
        }
        glDeleteFramebuffersOES(1, &uFramebuffer);
        glFinish();
    });
    for (int iRound = 1; iRound <= kRounds; ++iRound) {
        iDrawing.wait(iRound - 1);
        const EGLImageKHR hImage = ImageOfRendered(hRenderer, uColour.load());
        EXPECT_NE(hImage, EGL_NO_IMAGE_KHR) << std::hex << eglGetError();
        if (hImage != EGL_NO_IMAGE_KHR) {
            EXPECT_TRUE(eglDestroyImageKHR(m_hDisplay, hImage));
        }
        iImaged.store(iRound);
    }
    renderer.join();
}

// The renderer makes no call after its flush until the image has been looked at.
TEST_P(ImageOfRenderedColour, ShowsWhatWasFlushedBeforeIt)
{
    const EGLContext hRenderer = CreateContext(GetParam().bShare ? m_hContext : EGL_NO_CONTEXT);
    const EGLSurface hSurface = CreatePbuffer(kSize, kSize);
    std::latch flushed(2), shown(2);
    GLuint uColour = 0;

    const Watchdog watchdog("showing an image of what another thread rendered into");
    std::thread renderer = OnThread(m_hDisplay, hRenderer, hSurface, [&] {
        GLuint uFramebuffer = 0;
        glGenFramebuffersOES(1, &uFramebuffer);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
        uColour = AttachNewColour(GetParam().bRenderbuffer);
        ClearTo(kGreen);
        glColor4ub(255, 0, 0, 255);
        DrawRect(0, 0, 1, 1);
        (GetParam().bFinish ? glFinish : glFlush)();
        flushed.arrive_and_wait();
        shown.arrive_and_wait();
        glDeleteFramebuffersOES(1, &uFramebuffer);
    });
    flushed.arrive_and_wait();
    const EGLImageKHR hImage = ImageOfRendered(hRenderer, uColour);
    ASSERT_NE(hImage, EGL_NO_IMAGE_KHR) << std::hex << eglGetError();
    EXPECT_EQ(ShownThroughTexture(hImage), kRed);
    EXPECT_EQ(ReadPixel(0, 0), kGreen);
    shown.arrive_and_wait();
    renderer.join();
    EXPECT_TRUE(eglDestroyImageKHR(m_hDisplay, hImage));
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageOfRenderedColour, testing::ValuesIn(kImageCases),
                         [](const testing::TestParamInfo<ImageCase>& sCase) { return sCase.param.pszName; });

// The drawer kicks and closes its frames by draws, flushes and read-backs while the pbuffer is bound and released.
// The pbuffer's pixels are undefined while it is bound, but neither thread may stop for good.
TEST_F(ForeignFrames, BindingAPbufferThatAnotherThreadDrawsIntoLeavesItsFrameAlone)
{
    const EGLContext hDrawer = CreateContext();
    const EGLSurface hPbuffer = CreatePbuffer(kSize, kSize);
    std::atomic<bool> bStop = false;
    std::latch started(2);

    const Watchdog watchdog("binding a pbuffer that another thread draws into");
    std::thread drawer = OnThread(m_hDisplay, hDrawer, hPbuffer, [&] {
        started.arrive_and_wait();
        for (int i = 0; !bStop.load(); ++i) {
            DrawRound(i);
            if (i % 3 == 0)
                glFlush();
            // What it reads is undefined while the pbuffer is bound.
            if (i % 5 == 0)
                ReadPixel(0, 0);
        }
    });
    started.arrive_and_wait();
    constexpr GLuint uTexture = 1;
    glBindTexture(GL_TEXTURE_2D, uTexture);
    for (int iRound = 0; iRound < kRounds; ++iRound) {
        ASSERT_TRUE(eglBindTexImage(m_hDisplay, hPbuffer, EGL_BACK_BUFFER)) << std::hex << eglGetError();
        DrawTextured(uTexture);
        ASSERT_TRUE(eglReleaseTexImage(m_hDisplay, hPbuffer, EGL_BACK_BUFFER)) << std::hex << eglGetError();
    }
    glFinish();
    bStop = true;
    drawer.join();
}

// The drawer keeps the pbuffer current and makes no call after its finish until the texture has been looked at.
TEST_F(ForeignFrames, BoundPbufferShowsWhatWasFinishedBeforeTheBinding)
{
    const EGLContext hDrawer = CreateContext();
    const EGLSurface hPbuffer = CreatePbuffer(kSize, kSize);
    std::latch finished(2), shown(2);

    const Watchdog watchdog("showing a pbuffer that another thread rendered into");
    std::thread drawer = OnThread(m_hDisplay, hDrawer, hPbuffer, [&] {
        ClearTo(kGreen);
        glColor4ub(255, 0, 0, 255);
        DrawRect(0, 0, 1, 1);
        glFinish();
        finished.arrive_and_wait();
        shown.arrive_and_wait();
    });
    finished.arrive_and_wait();
    constexpr GLuint uTexture = 1;
    glBindTexture(GL_TEXTURE_2D, uTexture);
    ASSERT_TRUE(eglBindTexImage(m_hDisplay, hPbuffer, EGL_BACK_BUFFER)) << std::hex << eglGetError();
    DrawTextured(uTexture);
    EXPECT_EQ(ReadPixel(kSize - 1, kSize - 1), kRed);
    EXPECT_EQ(ReadPixel(kSize - 1, 0), kGreen);
    EXPECT_EQ(ReadPixel(0, kSize - 1), kGreen);
    EXPECT_TRUE(eglReleaseTexImage(m_hDisplay, hPbuffer, EGL_BACK_BUFFER));
    shown.arrive_and_wait();
    drawer.join();
}

} // namespace
