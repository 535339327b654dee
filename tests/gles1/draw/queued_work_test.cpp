// Everything that a queued job reads or writes stays alive and unchanged until the job has ended, whatever the
// application does meanwhile: each test queues work, takes its memory away or changes it at once, and looks at what the
// job left and at the stand-in device's faults.
#include "tests/gles1/draw/draw_fixture.h"

#include "common/services/rm_types.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "sim/dri_support/window_system.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using QueuedWork = DrawTest;
using testing::IsEmpty;

constexpr int kCopySize = 16;

// A new texture, bound, whose base level is the bottom left corner of the read surface.
GLuint CopyIntoTexture()
{
    GLuint uName = 0;
    glGenTextures(1, &uName);
    glBindTexture(GL_TEXTURE_2D, uName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, kCopySize, kCopySize, 0);
    return uName;
}

// What the texture shows when it covers the current surface.
Rgba Sampled(GLuint uTexture)
{
    glBindTexture(GL_TEXTURE_2D, uTexture);
    DrawTextured();
    return ReadPixel(kCopySize / 2, kCopySize / 2);
}

TEST_F(QueuedWork, CopyFromAPbufferDestroyedOnceItIsNoLongerCurrentGivesItsPixels)
{
    const EGLSurface hSource = CreatePbuffer(kCopySize, kCopySize);
    MakeCurrent(m_hContext, hSource);
    ClearTo(kGreen);
    glFinish();
    const EGLSurface hNext = CreatePbuffer(kCopySize, kCopySize);
    const GLuint uTexture = CopyIntoTexture();
    MakeCurrent(m_hContext, hNext);
    EXPECT_TRUE(eglDestroySurface(m_hDisplay, hSource));
    EXPECT_EQ(Sampled(uTexture), kGreen);
    EXPECT_THAT(sim::TakeFaults(), IsEmpty());
}

TEST_F(QueuedWork, CopyFromAPbufferRenderedJustBeforeGivesItsPixelsAsTheyWereAtTheCall)
{
    const EGLSurface hSource = CreatePbuffer(kCopySize, kCopySize);
    MakeCurrent(m_hContext, hSource);
    ClearTo(kGreen);
    const EGLSurface hNext = CreatePbuffer(kCopySize, kCopySize);
    const GLuint uTexture = CopyIntoTexture();
    ClearTo(kBlue);
    Fill(kRed);
    MakeCurrent(m_hContext, hNext);
    EXPECT_TRUE(eglDestroySurface(m_hDisplay, hSource));
    EXPECT_EQ(Sampled(uTexture), kGreen);
    EXPECT_THAT(sim::TakeFaults(), IsEmpty());
}

TEST_F(QueuedWork, CopyFromAReadSurfaceThatAnotherThreadDestroysGivesItsPixels)
{
    const EGLSurface hDraw = CreatePbuffer(kCopySize, kCopySize);
    const EGLSurface hRead = CreatePbuffer(kCopySize, kCopySize);
    MakeCurrent(m_hContext, hRead);
    ClearTo(kGreen);
    glFinish();
    ASSERT_TRUE(eglMakeCurrent(m_hDisplay, hDraw, hRead, m_hContext));

    // EGL keeps the surface while it is current, and lets it go when the context moves on.
    std::thread([&] { EXPECT_TRUE(eglDestroySurface(m_hDisplay, hRead)); }).join();
    const EGLSurface hNext = CreatePbuffer(kCopySize, kCopySize);
    const GLuint uTexture = CopyIntoTexture();
    MakeCurrent(m_hContext, hNext);
    EXPECT_EQ(Sampled(uTexture), kGreen);
    EXPECT_THAT(sim::TakeFaults(), IsEmpty());
}

TEST_F(QueuedWork, LastCopyFromTheThreadsOwnDestroyedReadSurfaceGivesItsPixels)
{
    const EGLSurface hDraw = CreatePbuffer(kCopySize, kCopySize);
    const EGLSurface hRead = CreatePbuffer(kCopySize, kCopySize);
    MakeCurrent(m_hContext, hRead);
    ClearTo(kGreen);
    ASSERT_TRUE(eglMakeCurrent(m_hDisplay, hDraw, hRead, m_hContext));

    EXPECT_TRUE(eglDestroySurface(m_hDisplay, hRead));
    const GLuint uTexture = CopyIntoTexture();
    MakeCurrent(m_hContext, m_hSurface);
    EXPECT_EQ(Sampled(uTexture), kGreen);
    EXPECT_THAT(sim::TakeFaults(), IsEmpty());
}

TEST_F(QueuedWork, LastCopyFromTheThreadsOwnDestroyedSurfaceGivesItsPixels)
{
    const EGLSurface hSource = CreatePbuffer(kCopySize, kCopySize);
    MakeCurrent(m_hContext, hSource);
    ClearTo(kGreen);
    EXPECT_TRUE(eglDestroySurface(m_hDisplay, hSource));
    const GLuint uTexture = CopyIntoTexture();
    MakeCurrent(m_hContext, m_hSurface);
    EXPECT_EQ(Sampled(uTexture), kGreen);
    EXPECT_THAT(sim::TakeFaults(), IsEmpty());
}

// Whether the newest transfer job records its use on the resource.
bool UsedByTheNewestTransfer(const RMResource& sResource)
{
    for (const RMUseHeader& sHeader : sResource.headers) {
        if (sHeader.psQueue->eKind != JobKind::TQ)
            continue;
        for (const RMResourceUse& sUse : sHeader.uses) {
            if (sUse.psJob->uSequence == sHeader.psQueue->uJobSequence)
                return true;
        }
    }
    return false;
}

// eglTerminate lets go of every surface that is not current at once, and of the current ones when they are released.
TEST_F(QueuedWork, CopyFromAPbufferThatEglTerminateLetsGoOfGivesItsPixels)
{
    const EGLSurface hSource = CreatePbuffer(kCopySize, kCopySize);
    MakeCurrent(m_hContext, hSource);
    ClearTo(kGreen);
    const GLuint uTexture = CopyIntoTexture();
    MakeCurrent(m_hContext, m_hSurface);
    EXPECT_TRUE(eglTerminate(m_hDisplay));
    EXPECT_EQ(Sampled(uTexture), kGreen);
    EXPECT_THAT(sim::TakeFaults(), IsEmpty());
}

// EGL destroys a window or a pbuffer only once no job uses its surface, so each copy from one must count as such a use
// from the moment it is queued; the device is held meanwhile, so that the copy cannot have run.
TEST_F(QueuedWork, EveryQueuedCopyFromASurfaceKeepsItUntilTheCopyHasRun)
{
    const auto isKept = [](EGLSurface hSurface) {
        return UsedByTheNewestTransfer(sim::SurfaceOf(sim::DrawableOf(hSurface)).sResource);
    };
    const EGLSurface hRead = CreatePbuffer(kCopySize, kCopySize);
    MakeCurrent(m_hContext, hRead);
    ClearTo(kGreen);
    glFinish();
    const GLuint uLevelOnGPU = CopyIntoTexture();
    glFinish();

    const struct {
        const char* pszCase;
        EGLSurface hDraw;
        std::function<void()> copy;
    } asCases[] = {
        {"image", hRead, [] { CopyIntoTexture(); }},
        {"image from a read surface that is not drawn", m_hSurface, [] { CopyIntoTexture(); }},
        {"part of a level on the GPU", hRead,
         [&] {
             glBindTexture(GL_TEXTURE_2D, uLevelOnGPU);
             glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 2, 2, 0, 0, 4, 4);
         }},
    };
    for (const auto& sCase : asCases) {
        SCOPED_TRACE(sCase.pszCase);
        ASSERT_TRUE(eglMakeCurrent(m_hDisplay, sCase.hDraw, hRead, m_hContext));
        {
            const DeviceHold hold;
            sCase.copy();
            EXPECT_TRUE(isKept(hRead));
        }
        glFinish();
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    }
    EXPECT_THAT(sim::TakeFaults(), IsEmpty());
}

// A compressed window is read through one of its context's descriptors of clear values, which the context retires,
// rewrites for other buffers and frees as it ends; a queued copy from the window must count as a use of the one it
// reads through.
TEST_F(QueuedWork, CopyFromACompressedWindowKeepsTheDescriptorThatItReadsThrough)
{
    for (const bool bPreserved : {false, true}) {
        SCOPED_TRACE(bPreserved ? "preserved" : "not preserved");
        Restart({.eOrientation = SurfaceOrientation::Rotated180,
                 .uBufferCount = 2,
                 .bPreserved = bPreserved,
                 .uFBCMode = 1,
                 .uFlags = DrawableFlag::Compressed});
        const EGLContext hCopier = CreateContext(m_hContext);
        MakeCurrent(hCopier, m_hSurface);
        ClearTo(kGreen);
        glFinish();
        const FBCDescriptorList& descriptors = sim::ClientContextOf(hCopier).sFBCDescriptors;
        {
            const DeviceHold hold;
            CopyIntoTexture();
            bool bKept = false;
            for (const FBCDescriptor& sDescriptor : descriptors)
                bKept = bKept || UsedByTheNewestTransfer(sDescriptor.sResource);
            EXPECT_TRUE(bKept);
        }
        glFinish();

        // The context that queued the copy ends at once.
        const GLuint uTexture = CopyIntoTexture();
        MakeCurrent(m_hContext, m_hSurface);
        EXPECT_TRUE(eglDestroyContext(m_hDisplay, hCopier));
        EXPECT_EQ(Sampled(uTexture), kGreen);
        EXPECT_THAT(sim::TakeFaults(), IsEmpty());
    }
}

// The colours of a feedback loop are undefined; a read of memory that has gone is not.
TEST_F(QueuedWork, MipmappedTextureSampledWhileItIsDrawnIntoFaultsNothing)
{
    for (const auto& [iWidth, iHeight] : {std::pair{2, 64}, {64, 503}, {64, 64}}) {
        SCOPED_TRACE(testing::Message() << iWidth << " x " << iHeight);
        Restart();
        MakeCurrent(m_hContext, CreatePbuffer(kSize, kSize));
        GLuint uTexture = 0;
        glGenTextures(1, &uTexture);
        glBindTexture(GL_TEXTURE_2D, uTexture);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        NewFramebufferOn(uTexture);

        const Picture texels(size_t(iWidth * iHeight), {90, 90, 90, 90});
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, iWidth, iHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        ASSERT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
        glEnable(GL_TEXTURE_2D);
        glDrawTexiOES(0, 0, 0, 2, 64);
        glFinish();
        EXPECT_THAT(sim::TakeFaults(), IsEmpty());
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    }
}

// An incomplete texture is as if texturing were off for its unit, also when it is the colour it draws into.
TEST_F(QueuedWork, IncompleteTextureThatIsAlsoTheColourAttachmentDrawsAsIfTexturingWereOff)
{
    constexpr int kWidth = 56, kHeight = 37;
    const GLuint uTexture = NewTexture(kWidth, kHeight, Rgba{90, 90, 90, 90});
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
    NewFramebufferOn(uTexture);
    ASSERT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
    UsePixelCoordinates(kWidth, kHeight);

    glEnable(GL_TEXTURE_2D);
    Fill(kRed);
    glFinish();
    EXPECT_EQ(ReadPixel(kWidth / 2, kHeight / 2), kRed);
    EXPECT_EQ(ReadPixel(kWidth - 1, kHeight - 1), kRed);
    EXPECT_THAT(sim::TakeFaults(), IsEmpty());
}

// What an application can do at once to the memory of a job that it has just queued, without waiting for the job: the
// device is held meanwhile, so that the job cannot have run, and none of these may wait for it. Calls that wait by
// design (deleting a buffer object or a texture that a transfer uses, generating mipmaps from storage, copying from
// the framebuffer) are left out, as they would wait for the held device.
struct Change {
    const char* pszCase;
    std::function<void()> make;
};

constexpr Rgba kOther{90, 90, 90, 90};

void DeleteBoundTexture()
{
    GLint iName = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &iName);
    const auto uName = GLuint(iName);
    glDeleteTextures(1, &uName);
}

void SpecifyBoundTexture(GLint iLevel, int iSize, Rgba colour)
{
    const Picture texels(size_t(iSize * iSize), colour);
    glTexImage2D(GL_TEXTURE_2D, iLevel, GL_RGBA, iSize, iSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
}

// Each changes the bound 2D texture.
const std::vector<Change> kTextureChanges = {
    {"deleted", DeleteBoundTexture},
    {"respecified at another size", [] { SpecifyBoundTexture(0, 8, kOther); }},
    {"respecified at its size", [] { SpecifyBoundTexture(0, kCopySize, kOther); }},
    {"partly rewritten",
     [] {
         const Picture texels(4, kOther);
         glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
     }},
    {"given a new level", [] { SpecifyBoundTexture(1, kCopySize / 2, kOther); }},
};

// A green texture, resident and idle, left bound over a blue surface.
void NewSampledTexture()
{
    ClearTo(kBlue);
    NewTexture(kCopySize, kCopySize, kGreen);
    DrawTextured();
    glFinish();
}

TEST_F(QueuedWork, QueuedDrawSamplesATextureAsItWasWhateverHappensToItMeanwhile)
{
    for (const bool bKicked : {false, true}) {
        for (const Change& sChange : kTextureChanges) {
            Restart();
            NewSampledTexture();
            SCOPED_TRACE(testing::Message() << sChange.pszCase << (bKicked ? ", kicked" : ""));
            {
                const DeviceHold hold;
                DrawTextured();
                if (bKicked)
                    glFlush();
                sChange.make();
            }
            EXPECT_EQ(ReadPixel(kSize / 2, kSize / 2), kGreen);
            EXPECT_THAT(sim::TakeFaults(), IsEmpty());
        }
    }
}

TEST_F(QueuedWork, QueuedUploadAndTheDrawThatSamplesItKeepTheirTextureWhateverHappensToItMeanwhile)
{
    for (const Change& sChange : kTextureChanges) {
        Restart();
        NewSampledTexture();
        SCOPED_TRACE(sChange.pszCase);
        {
            const DeviceHold hold;
            const Picture texels(size_t(kCopySize * kCopySize), kRed);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kCopySize, kCopySize, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            DrawTextured();
            sChange.make();
        }
        EXPECT_EQ(ReadPixel(kSize / 2, kSize / 2), kRed);
        EXPECT_THAT(sim::TakeFaults(), IsEmpty());
    }
}

// A copy into a level that lies on the GPU writes the texture's storage as a job of its own, and the level is changed
// at once: the copy's writes go to storage that the change has let go of, and what the change made is what shows.
// Deleting the texture is left out, as it waits for the transfers that use it.
TEST_F(QueuedWork, QueuedCopyIntoATextureWritesItsStorageWhateverHappensToItMeanwhile)
{
    const std::vector<std::pair<std::string_view, Rgba>> aShown = {{"respecified at another size", kOther},
                                                                   {"respecified at its size", kOther},
                                                                   {"partly rewritten", kRed},
                                                                   {"given a new level", kRed}};
    for (const auto& [svCase, shown] : aShown) {
        SCOPED_TRACE(svCase);
        Restart();
        const EGLSurface hRead = CreatePbuffer(kCopySize, kCopySize);
        MakeCurrent(m_hContext, hRead);
        ClearTo(kGreen);
        const GLuint uTexture = CopyIntoTexture();
        ClearTo(kRed);
        glFinish();
        {
            const DeviceHold hold;
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kCopySize, kCopySize);
            std::ranges::find(kTextureChanges, svCase, &Change::pszCase)->make();
        }
        glFinish();
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        ClearTo(kBlue);
        EXPECT_EQ(Sampled(uTexture), shown);
        EXPECT_THAT(sim::TakeFaults(), IsEmpty());
    }
}

TEST_F(QueuedWork, QueuedDrawFetchesABufferObjectAsItWasWhenItIsOrphanedOrRewritten)
{
    const std::vector<float> afElsewhere(8, 0.0f);
    const std::vector<Change> changes = {
        {"orphaned", [&] { glBufferData(GL_ARRAY_BUFFER, 32, afElsewhere.data(), GL_STATIC_DRAW); }},
        {"rewritten", [&] { glBufferSubData(GL_ARRAY_BUFFER, 0, 32, afElsewhere.data()); }},
    };
    for (const bool bKicked : {false, true}) {
        for (const Change& sChange : changes) {
            SCOPED_TRACE(testing::Message() << sChange.pszCase << (bKicked ? ", kicked" : ""));
            Restart();
            ClearTo(kBlue);
            const float afCorners[] = {0, 0, kSize, 0, 0, kSize, kSize, kSize};
            NewBuffer(GL_ARRAY_BUFFER, afCorners, sizeof(afCorners));
            glVertexPointer(2, GL_FLOAT, 0, nullptr);
            glEnableClientState(GL_VERTEX_ARRAY);
            SetColour(kGreen);
            glFinish();
            {
                const DeviceHold hold;
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
                if (bKicked)
                    glFlush();
                sChange.make();
            }
            EXPECT_EQ(ReadPixel(kSize / 2, kSize / 2), kGreen);
            EXPECT_THAT(sim::TakeFaults(), IsEmpty());
        }
    }
}

TEST_F(QueuedWork, QueuedDrawIntoARenderbufferThatIsDeletedOrRespecifiedFaultsNothing)
{
    GLuint uRenderbuffer = 0;
    const std::vector<Change> changes = {
        {"deleted", [&] { glDeleteRenderbuffersOES(1, &uRenderbuffer); }},
        {"respecified", [] { glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, 8, 8); }},
    };
    for (const bool bKicked : {false, true}) {
        for (const Change& sChange : changes) {
            SCOPED_TRACE(testing::Message() << sChange.pszCase << (bKicked ? ", kicked" : ""));
            Restart();
            NewFramebuffer();
            uRenderbuffer = NewRenderbuffer(GL_RGBA8_OES);
            AttachRenderbuffer(GL_COLOR_ATTACHMENT0_OES, uRenderbuffer);
            ClearTo(kBlue);
            glFinish();
            {
                const DeviceHold hold;
                Fill(kGreen);
                if (bKicked)
                    glFlush();
                sChange.make();
            }
            glFinish();
            EXPECT_THAT(sim::TakeFaults(), IsEmpty());
        }
    }
}

TEST_F(QueuedWork, QueuedCopyFromARenderbufferThatIsDeletedOrRespecifiedGivesItsPixels)
{
    GLuint uRenderbuffer = 0;
    const std::vector<Change> changes = {
        {"deleted", [&] { glDeleteRenderbuffersOES(1, &uRenderbuffer); }},
        {"respecified", [] { glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, 8, 8); }},
    };
    for (const Change& sChange : changes) {
        SCOPED_TRACE(sChange.pszCase);
        Restart();
        const GLuint uFramebuffer = NewFramebuffer();
        uRenderbuffer = NewRenderbuffer(GL_RGBA8_OES);
        AttachRenderbuffer(GL_COLOR_ATTACHMENT0_OES, uRenderbuffer);
        ClearTo(kGreen);
        glFinish();
        GLuint uTexture = 0;
        {
            const DeviceHold hold;
            uTexture = CopyIntoTexture();
            sChange.make();
        }
        glFinish();
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        glDeleteFramebuffersOES(1, &uFramebuffer);
        ClearTo(kBlue);
        EXPECT_EQ(Sampled(uTexture), kGreen);
        EXPECT_THAT(sim::TakeFaults(), IsEmpty());
    }
}

TEST_F(QueuedWork, QueuedDrawSamplesABoundPbufferAsItWasWhenTheBindingEnds)
{
    for (const char* pszCase : {"released", "texture deleted", "texture respecified"}) {
        SCOPED_TRACE(pszCase);
        Restart();
        const EGLSurface hPbuffer = CreatePbuffer(kCopySize, kCopySize);
        MakeCurrent(m_hContext, hPbuffer);
        ClearTo(kGreen);
        glFinish();
        MakeCurrent(m_hContext, m_hSurface);
        ClearTo(kBlue);
        NewTexture(1, 1, kRed);
        ASSERT_TRUE(eglBindTexImage(m_hDisplay, hPbuffer, EGL_BACK_BUFFER));
        glFinish();
        const std::vector<Change> changes = {
            {"released", [&] { EXPECT_TRUE(eglReleaseTexImage(m_hDisplay, hPbuffer, EGL_BACK_BUFFER)); }},
            {"texture deleted", DeleteBoundTexture},
            {"texture respecified", [] { SpecifyBoundTexture(0, 8, kOther); }},
        };
        {
            const DeviceHold hold;
            DrawTextured();
            glFlush();
            std::ranges::find(changes, std::string_view(pszCase), &Change::pszCase)->make();
        }
        EXPECT_EQ(ReadPixel(kCopySize / 2, kCopySize / 2), kGreen);
        EXPECT_THAT(sim::TakeFaults(), IsEmpty());
    }
}

TEST_F(QueuedWork, QueuedDrawSamplesAnImageAsItWasWhateverHappensToItsSiblingsMeanwhile)
{
    GLuint uSource = 0;
    EGLImageKHR hImage = EGL_NO_IMAGE_KHR;
    const std::vector<Change> changes = {
        {"image destroyed", [&] { EXPECT_TRUE(eglDestroyImageKHR(m_hDisplay, hImage)); }},
        {"source deleted", [&] { glDeleteTextures(1, &uSource); }},
        {"source respecified",
         [&] {
             glBindTexture(GL_TEXTURE_2D, uSource);
             SpecifyBoundTexture(0, 8, kOther);
         }},
        {"target deleted", DeleteBoundTexture},
        {"target respecified", [] { SpecifyBoundTexture(0, 8, kOther); }},
    };
    for (const Change& sChange : changes) {
        SCOPED_TRACE(sChange.pszCase);
        Restart();
        ClearTo(kBlue);
        uSource = NewTexture(kCopySize, kCopySize, kGreen);
        hImage = eglCreateImageKHR(m_hDisplay, m_hContext, EGL_GL_TEXTURE_2D_KHR,
                                   reinterpret_cast<EGLClientBuffer>(uintptr_t{uSource}), nullptr);
        ASSERT_NE(hImage, EGL_NO_IMAGE_KHR);
        NewTexture(1, 1, kRed);
        glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, hImage);
        DrawTextured();
        glFinish();
        {
            const DeviceHold hold;
            DrawTextured();
            glFlush();
            sChange.make();
        }
        EXPECT_EQ(ReadPixel(kSize / 2, kSize / 2), kGreen);
        EXPECT_THAT(sim::TakeFaults(), IsEmpty());
    }
}

} // namespace
