// Pairs of threads that the lock order must keep apart: each one takes the locks that the other's GPU work needs, or
// waits for that work. A hang is reported by a watchdog.
#include "tests/support/gl/gl_fixture.h"
#include "tests/system/gles1/threads.h"

#include <atomic>
#include <barrier>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

#ifdef NJ_SLOW_TARGET
constexpr int kRounds = 20;
#else
constexpr int kRounds = 100;
#endif
constexpr GLsizei kSize = 8;
constexpr GLsizei kUpdate = 4;

GLuint FramebufferOfTexture(GLuint uTexture)
{
    GLuint uFramebuffer = 0;
    glGenFramebuffersOES(1, &uFramebuffer);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, uTexture, 0);
    EXPECT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
    return uFramebuffer;
}

void DrawTexturedRect(GLuint uTexture)
{
    constexpr GLfloat afCorners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    constexpr GLfloat afTexCoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glBindTexture(GL_TEXTURE_2D, uTexture);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, afCorners);
    glTexCoordPointer(2, GL_FLOAT, 0, afTexCoords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
}

class LockOrder : public GLTest {
protected:
    void SetUp() override { Start({.uWidth = kSize, .uHeight = kSize}); }

    EGLImageKHR ImageOfTexture(GLuint uTexture) const
    {
        const EGLImageKHR hImage = eglCreateImageKHR(m_hDisplay, eglGetCurrentContext(), EGL_GL_TEXTURE_2D_KHR,
                                                     reinterpret_cast<EGLClientBuffer>(uintptr_t{uTexture}), nullptr);
        EXPECT_NE(hImage, EGL_NO_IMAGE_KHR);
        return hImage;
    }
};

// How the second context changes the texture that the first has rendered into and flushed.
enum class Update { ImageSubImage, CopyFromFramebuffer, ImageCopyFromPbuffer };

struct UpdateCase {
    Update eUpdate;
    const char* pszName;

    friend void PrintTo(const UpdateCase& sCase, std::ostream* pStream) { *pStream << sCase.pszName; }
};

constexpr UpdateCase kUpdates[] = {
    {Update::ImageSubImage, "ImageSubImage"},
    {Update::CopyFromFramebuffer, "CopyFromFramebuffer"},
    {Update::ImageCopyFromPbuffer, "ImageCopyFromPbuffer"},
};

class FlushedRenderIntoTexture : public LockOrder, public testing::WithParamInterface<UpdateCase> {
protected:
    // Writes green into the bottom left corner of the texture, by the way under test.
    static void UpdateCorner(GLuint uTexture, GLuint uGreenFramebuffer)
    {
        glBindTexture(GL_TEXTURE_2D, uTexture);
        if (GetParam().eUpdate == Update::ImageSubImage) {
            const std::vector<Rgba> texels(kUpdate * kUpdate, kGreen);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kUpdate, kUpdate, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            return;
        }
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uGreenFramebuffer);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kUpdate, kUpdate);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    }
};

// The render's flush is all that orders it before the update, and the render's context makes no further call until
// the update is done: the flush alone must bring it to an end. Then both go on at once, and neither may stop for good.
TEST_P(FlushedRenderIntoTexture, EndsAndComesBeforeTheUpdateOfAnotherContext)
{
    constexpr GLuint uTexture = 1;
    SpecifyFlatTexture(uTexture, kSize, kBlue);
    glFinish();
    const EGLContext hRenderer = CreateContext(m_hContext);
    const EGLContext hUpdater = CreateContext(m_hContext);
    const EGLSurface hRendererSurface = CreatePbuffer(kSize, kSize);
    const EGLSurface hUpdaterSurface = CreatePbuffer(kSize, kSize);
    std::latch flushed(2), updated(2);
    std::atomic<bool> bStop = false;

    const Watchdog watchdog(std::string("an update by ") + GetParam().pszName + " after a flushed render");
    std::thread renderer = OnThread(m_hDisplay, hRenderer, hRendererSurface, [&] {
        FramebufferOfTexture(uTexture);
        ClearTo(kRed);
        glFlush();
        flushed.arrive_and_wait();
        updated.arrive_and_wait();
        for (int i = 0; !bStop.load(); ++i) {
            ClearTo(i % 2 ? kRed : kBlue);
            glFlush();
        }
    });
    std::thread updater = OnThread(m_hDisplay, hUpdater, hUpdaterSurface, [&] {
        // The green source: the updater's pbuffer, or a framebuffer of its own.
        GLuint uGreenFramebuffer = 0;
        if (GetParam().eUpdate == Update::CopyFromFramebuffer) {
            GLuint uRenderbuffer = 0;
            glGenRenderbuffersOES(1, &uRenderbuffer);
            glBindRenderbufferOES(GL_RENDERBUFFER_OES, uRenderbuffer);
            glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, kSize, kSize);
            glGenFramebuffersOES(1, &uGreenFramebuffer);
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, uGreenFramebuffer);
            glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                                         uRenderbuffer);
        }
        ClearTo(kGreen);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        glFinish();

        flushed.arrive_and_wait();
        const EGLImageKHR hImage =
            GetParam().eUpdate == Update::CopyFromFramebuffer ? EGL_NO_IMAGE_KHR : ImageOfTexture(uTexture);
        UpdateCorner(uTexture, uGreenFramebuffer);
        const GLuint uReadFramebuffer = FramebufferOfTexture(uTexture);
        EXPECT_EQ(ReadPixel(0, 0), kGreen);
        EXPECT_EQ(ReadPixel(kSize - 1, kSize - 1), kRed) << "the flushed render came after the update";
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        updated.arrive_and_wait();

        for (int iRound = 0; iRound < kRounds; ++iRound)
            UpdateCorner(uTexture, uGreenFramebuffer);
        glFinish();
        bStop = true;
        glDeleteFramebuffersOES(1, &uReadFramebuffer);
        if (hImage != EGL_NO_IMAGE_KHR) {
            EXPECT_TRUE(eglDestroyImageKHR(m_hDisplay, hImage));
        }
    });
    updater.join();
    renderer.join();
}

INSTANTIATE_TEST_SUITE_P(Updates, FlushedRenderIntoTexture, testing::ValuesIn(kUpdates),
                         [](const testing::TestParamInfo<UpdateCase>& sCase) { return sCase.param.pszName; });

// Contexts that draw, flush and read back on their own surfaces, while a third thread makes contexts, draws with them
// and destroys them: destroying a context forgets its buffers in every job while the others kick theirs.
TEST_F(LockOrder, KicksOfSomeContextsGoOnWhileOthersAreDestroyed)
{
    constexpr int kDrawers = 2;
    std::vector<EGLContext> contexts;
    std::vector<EGLSurface> surfaces;
    for (int i = 0; i < kDrawers; ++i) {
        contexts.push_back(CreateContext());
        surfaces.push_back(CreatePbuffer(kSize, kSize));
    }
    const EGLSurface hChurnSurface = CreatePbuffer(kSize, kSize);
    std::atomic<bool> bStop = false;

    const Watchdog watchdog("drawing while contexts are destroyed");
    std::vector<std::thread> drawers;
    for (int i = 0; i < kDrawers; ++i) {
        drawers.push_back(OnThread(m_hDisplay, contexts[size_t(i)], surfaces[size_t(i)], [&, i] {
            for (int iRound = 0; !bStop.load(); ++iRound) {
                const Rgba colour = (iRound + i) % 2 ? kRed : kGreen;
                ClearTo(colour);
                glColor4ub(colour.b, colour.r, colour.g, 255);
                DrawRect(-1, -1, 0, 0);
                glFlush();
                EXPECT_EQ(ReadPixel(kSize - 1, kSize - 1), colour);
            }
        }));
    }
    std::thread churn([&] {
        for (int iRound = 0; iRound < kRounds; ++iRound) {
            const EGLContext hContext = eglCreateContext(m_hDisplay, m_hConfig, EGL_NO_CONTEXT, nullptr);
            ASSERT_NE(hContext, EGL_NO_CONTEXT);
            ASSERT_TRUE(eglMakeCurrent(m_hDisplay, hChurnSurface, hChurnSurface, hContext));
            ClearTo(kBlue);
            DrawRect(-1, -1, 0, 0);
            glFlush();
            EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
            EXPECT_TRUE(eglDestroyContext(m_hDisplay, hContext));
        }
        EXPECT_TRUE(eglReleaseThread());
        bStop = true;
    });
    churn.join();
    for (std::thread& drawer : drawers)
        drawer.join();
}

// Each context renders into its own texture, samples the other's, and copies its window into the other's, which then
// loses its storage to a ghost while the other context's kicks look at it.
TEST_F(LockOrder, ContextsRenderingIntoEachOthersTexturesAndCopyingIntoThemEnd)
{
    constexpr GLuint auTextures[] = {1, 2};
    for (const GLuint uTexture : auTextures)
        SpecifyFlatTexture(uTexture, kSize, kBlue);
    glFinish();
    const EGLContext ahContexts[] = {CreateContext(m_hContext), CreateContext(m_hContext)};
    const EGLSurface ahSurfaces[] = {CreatePbuffer(kSize, kSize), CreatePbuffer(kSize, kSize)};

    const Watchdog watchdog("rendering into and copying into each other's textures");
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 2; ++i) {
        threads.push_back(OnThread(m_hDisplay, ahContexts[i], ahSurfaces[i], [&, i] {
            const GLuint uOwn = auTextures[i], uOther = auTextures[1 - i];
            const GLuint uFramebuffer = FramebufferOfTexture(uOwn);
            for (int iRound = 0; iRound < kRounds; ++iRound) {
                glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
                ClearTo(iRound % 2 ? kRed : kGreen);
                DrawTexturedRect(uOther);
                glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
                ClearTo(kBlue);
                DrawTexturedRect(uOwn);
                glBindTexture(GL_TEXTURE_2D, uOther);
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kUpdate, kUpdate);
                glFlush();
            }
            glDeleteFramebuffersOES(1, &uFramebuffer);
            glFinish();
        }));
    }
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

// Two contexts draw into one framebuffer object of their share group while a third gives its texture new storage,
// attaches it again, copies into it and out of it, reads it, and deletes and makes the object anew. A draw may find the
// object incomplete, the others' work never. At the end, what each drawer drew last is in the object's texture.
TEST_F(LockOrder, ContextsDrawIntoAFramebufferObjectThatAThirdRemakes)
{
    constexpr GLuint uFramebuffer = 7, uTexture = 1, uCopy = 2;
    constexpr GLsizei kLarger = 2 * kSize;
    constexpr int kDrawers = 2;
    constexpr Rgba akColours[kDrawers] = {kRed, kGreen};
    constexpr int kMostDrawerRounds = 50 * kRounds;
    const auto attach = [&](GLsizei iSize) {
        SpecifyFlatTexture(uTexture, kSize, kBlue);
        if (iSize != kSize)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, iSize, iSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
        glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, uTexture, 0);
    };
    attach(kSize);
    EXPECT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    glFinish();

    std::vector<EGLContext> contexts;
    std::vector<EGLSurface> surfaces;
    for (int i = 0; i <= kDrawers; ++i) {
        contexts.push_back(CreateContext(m_hContext));
        surfaces.push_back(CreatePbuffer(kSize, kSize));
    }
    std::atomic<bool> bStop = false;
    std::latch started(kDrawers + 1);
    std::latch firstDrawn(1);

    const Watchdog watchdog("drawing into a framebuffer object that another context remakes");
    std::vector<std::thread> threads;
    for (int i = 0; i < kDrawers; ++i) {
        threads.push_back(OnThread(m_hDisplay, contexts[size_t(i)], surfaces[size_t(i)], [&, i] {
            const auto drawHalf = [&](Rgba colour) {
                glColor4ub(colour.r, colour.g, colour.b, colour.a);
                DrawRect(i == 0 ? -1.0f : 0.0f, -1, i == 0 ? 0.0f : 1.0f, 1);
            };
            started.arrive_and_wait();
            for (int iRound = 0; !bStop.load() && iRound < kMostDrawerRounds; ++iRound) {
                glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
                drawHalf(iRound % 2 ? akColours[i] : kWhite);
                if (iRound % 3 == 0)
                    glFlush();
                if (iRound % 7 == 0)
                    ReadPixel(0, 0);
                if (iRound % 11 == 0)
                    glFinish();
                // The third context may have taken the storage or the object away meanwhile, or moved the storage
                // more often than a draw looks at it again before it gives up for want of memory.
                const GLenum eError = glGetError();
                ASSERT_TRUE(eError == GL_NO_ERROR || eError == GL_INVALID_FRAMEBUFFER_OPERATION_OES ||
                            eError == GL_OUT_OF_MEMORY)
                    << std::hex << eError << " in round " << std::dec << iRound;
            }
            // The third context is done and the object keeps its last texture. The drawers draw in turn, as a frame
            // stores the whole of it.
            while (!bStop.load())
                std::this_thread::yield();
            if (i == 1)
                firstDrawn.wait();
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
            EXPECT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
            drawHalf(akColours[i]);
            glFinish();
            if (i == 0)
                firstDrawn.count_down();
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        }));
    }
    threads.push_back(OnThread(m_hDisplay, contexts[kDrawers], surfaces[kDrawers], [&] {
        // Also when an assertion ends the thread.
        const std::unique_ptr<std::atomic<bool>, void (*)(std::atomic<bool>*)> stop(
            &bStop, [](std::atomic<bool>* p) { *p = true; });
        SpecifyFlatTexture(uCopy, kSize, kBlue);
        started.arrive_and_wait();
        for (int iRound = 0; iRound < kRounds; ++iRound) {
            const GLsizei iSize = iRound % 2 ? kLarger : kSize;
            attach(iSize);
            ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "in round " << iRound;
            ASSERT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
            ClearTo(kBlue);
            glBindTexture(GL_TEXTURE_2D, uCopy);
            glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, kUpdate, kUpdate, 0);
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
            ClearTo(kGreen);
            glBindTexture(GL_TEXTURE_2D, uTexture);
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kUpdate, kUpdate);
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
            ReadPixel(iSize - 1, iSize - 1);
            if (iRound % 4 == 3) {
                glDeleteFramebuffersOES(1, &uFramebuffer);
                glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
            }
            ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "in round " << iRound;
        }
        attach(kSize);
        ASSERT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        glFinish();
    }));
    for (std::thread& thread : threads)
        thread.join();

    glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
    EXPECT_EQ(ReadPixel(0, 0), akColours[0]);
    EXPECT_EQ(ReadPixel(kSize - 1, kSize - 1), akColours[1]);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
}

namespace {

// Each context leaves a frame open on one framebuffer object's surface, binds the other's and flushes or finishes
// there, where the other context has left its frame: each flush holds the surface that the other's flush renders next.
TEST_F(LockOrder, ContextsFlushingTheirFramesOnEachOthersCurrentSurfacesEnd)
{
    constexpr GLuint auTextures[] = {1, 2};
    constexpr Rgba akColours[] = {kRed, kGreen};
    std::vector<GLuint> framebuffers;
    for (const GLuint uTexture : auTextures) {
        SpecifyFlatTexture(uTexture, kSize, kBlue);
        framebuffers.push_back(FramebufferOfTexture(uTexture));
    }
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    glFinish();
    const EGLContext ahContexts[] = {CreateContext(m_hContext), CreateContext(m_hContext)};
    const EGLSurface ahSurfaces[] = {CreatePbuffer(kSize, kSize), CreatePbuffer(kSize, kSize)};

    // Both flushes of a round begin together, when each context has a frame on the surface that the other holds.
    std::barrier bothBound(2);
    const Watchdog watchdog("flushing frames on each other's current surfaces");
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 2; ++i) {
        threads.push_back(OnThread(m_hDisplay, ahContexts[i], ahSurfaces[i], [&, i] {
            const Rgba colour = akColours[i];
            glColor4ub(colour.r, colour.g, colour.b, colour.a);
            for (int iRound = 0; iRound < kRounds; ++iRound) {
                glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffers[i]);
                DrawRect();
                glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffers[1 - i]);
                bothBound.arrive_and_wait();
                if (iRound % 2)
                    glFinish();
                else
                    glFlush();
                DrawRect();
                glFlush();
            }
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
            glFinish();
        }));
    }
    for (std::thread& thread : threads)
        thread.join();

    // Each object holds one of the two colours, whichever frame came last.
    for (const GLuint uFramebuffer : framebuffers) {
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
        const Rgba pixel = ReadPixel(kSize / 2, kSize / 2);
        EXPECT_TRUE(pixel == akColours[0] || pixel == akColours[1]);
    }
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
}

// One context leaves a frame open on a framebuffer object's surface and binds its window; another deletes the object.
// The surface lives on for the frame, which the first context then renders, and it goes on drawing and reading.
TEST_F(LockOrder, FrameOnTheSurfaceOfADeletedFramebufferObjectIsRendered)
{
    constexpr GLuint uTexture = 1, uSample = 2;
    SpecifyFlatTexture(uTexture, kSize, kBlue);
    SpecifyFlatTexture(uSample, kSize, kBlue);
    GLuint uFramebuffer = FramebufferOfTexture(uTexture);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    glFinish();
    const EGLContext hDrawer = CreateContext(m_hContext);
    const EGLSurface hPbuffer = CreatePbuffer(kSize, kSize);
    std::latch drawn(1);
    std::latch deleted(1);

    const Watchdog watchdog("rendering a frame on the surface of a deleted framebuffer object");
    std::thread drawer = OnThread(m_hDisplay, hDrawer, hPbuffer, [&] {
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
        glColor4ub(kRed.r, kRed.g, kRed.b, kRed.a);
        DrawRect();
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        drawn.count_down();
        deleted.wait();
        glFlush();
        glFinish();
        ClearTo(kGreen);
        DrawTexturedRect(uTexture);
        EXPECT_EQ(ReadPixel(0, 0), kRed);
    });
    drawn.wait();
    glDeleteFramebuffersOES(1, &uFramebuffer);
    deleted.count_down();
    drawer.join();
    EXPECT_TRUE(eglDestroyContext(m_hDisplay, hDrawer));

    glBindTexture(GL_TEXTURE_2D, uSample);
    ClearTo(kGreen);
    DrawTexturedRect(uTexture);
    EXPECT_EQ(ReadPixel(0, 0), kRed);
}

// How the main context takes storage away from a renderbuffer that another context's open frame draws into.
enum class StorageLoss { Respecified, ReplacedAndDeleted };

struct StorageLossCase {
    StorageLoss eLoss;
    const char* pszName;
};

constexpr StorageLossCase kStorageLosses[] = {
    {StorageLoss::Respecified, "Respecified"},
    {StorageLoss::ReplacedAndDeleted, "ReplacedAndDeleted"},
};

class RenderbufferUnderOpenFrame : public LockOrder, public testing::WithParamInterface<StorageLossCase> {};

// The drawer makes no call between its draw and the change, so only its own later flush can end that frame: the
// change may not wait for it. The frame then goes on into storage that the renderbuffer no longer has, and the drawer's
// next frame uses what the framebuffer holds now.
TEST_P(RenderbufferUnderOpenFrame, ChangeReturnsAndTheFrameFlushesLater)
{
    const StorageLoss eLoss = GetParam().eLoss;
    constexpr GLuint uFramebuffer = 3, uOld = 4, uNew = 5;
    for (const GLuint uRenderbuffer : {uOld, uNew}) {
        glBindRenderbufferOES(GL_RENDERBUFFER_OES, uRenderbuffer);
        glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, kSize, kSize);
    }
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, 0);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, uOld);
    ASSERT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    glFinish();
    const EGLContext hDrawer = CreateContext(m_hContext);
    const EGLSurface hDrawerSurface = CreatePbuffer(kSize, kSize);
    std::latch drawn(2), changed(2);

    const Watchdog watchdog(std::string("a renderbuffer ") + GetParam().pszName + " under another context's frame");
    std::thread drawer = OnThread(m_hDisplay, hDrawer, hDrawerSurface, [&] {
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
        ClearTo(kBlue);
        glColor4ub(kRed.r, kRed.g, kRed.b, kRed.a);
        DrawRect(-1, -1, 1, 1);
        drawn.arrive_and_wait();
        changed.arrive_and_wait();
        glFinish();
        ClearTo(kGreen);
        EXPECT_EQ(ReadPixel(0, 0), kGreen);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    });

    drawn.arrive_and_wait();
    if (eLoss == StorageLoss::Respecified) {
        glBindRenderbufferOES(GL_RENDERBUFFER_OES, uOld);
        glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, kSize / 2, kSize / 2);
        glBindRenderbufferOES(GL_RENDERBUFFER_OES, 0);
    } else {
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
        glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, uNew);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        glDeleteRenderbuffersOES(1, &uOld);
    }
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    changed.arrive_and_wait();
    drawer.join();
    glDeleteFramebuffersOES(1, &uFramebuffer);
    glFinish();
}

INSTANTIATE_TEST_SUITE_P(Losses, RenderbufferUnderOpenFrame, testing::ValuesIn(kStorageLosses),
                         [](const testing::TestParamInfo<StorageLossCase>& sCase) { return sCase.param.pszName; });

} // namespace
