// EGL images made from objects that other threads change at the same time, and images that a context of another share
// group takes as its storage while the source's group updates the source. Each image that EGL returns lives until it is
// destroyed, and shows a colour that its source was given.
#include "tests/support/gl/gl_fixture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

#ifdef NJ_SLOW_TARGET
constexpr int kRounds = 60;
#else
constexpr int kRounds = 200;
#endif
constexpr GLsizei kSurfaceSize = 8;
constexpr GLsizei kSourceSize = 4;
constexpr GLuint kSource = 1;
constexpr GLuint kTarget = 2;

constexpr std::array<Rgba, 4> kPalette = {
    {{200, 10, 10, 255}, {10, 200, 10, 255}, {10, 10, 200, 255}, {200, 200, 10, 255}}};

Rgba PaletteColour(int i)
{
    return kPalette[static_cast<size_t>(i) % kPalette.size()];
}

bool ShowsOnlyPalette()
{
    const std::vector<Rgba> pixels = ReadPixels(0, 0, kSurfaceSize, kSurfaceSize);
    return std::ranges::all_of(pixels, [](Rgba colour) { return std::ranges::count(kPalette, colour) != 0; });
}

void UpdateTexture(GLuint uName, Rgba colour)
{
    const std::vector<Rgba> texels(static_cast<size_t>(kSourceSize * kSourceSize), colour);
    glBindTexture(GL_TEXTURE_2D, uName);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSourceSize, kSourceSize, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
}

// New storage for the renderbuffer, cleared to the colour through a framebuffer object.
void StoreRenderbuffer(GLuint uName, Rgba colour)
{
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, uName);
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, kSourceSize, kSourceSize);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, uName);
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, uName);
    ClearTo(colour);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
}

// Draws the whole surface with the image as the storage of a texture.
void DrawImage(EGLImageKHR hImage)
{
    glBindTexture(GL_TEXTURE_2D, kTarget);
    glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, hImage);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    constexpr GLfloat afCorners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    constexpr GLfloat afTexCoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, afCorners);
    glTexCoordPointer(2, GL_FLOAT, 0, afTexCoords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// What another context of the share group does to the source, round after round.
enum class Change { DeleteTexture, RespecifyTexture, StoreRenderbuffer };

struct ChangeCase {
    Change eChange;
    const char* pszName;

    friend void PrintTo(const ChangeCase& sCase, std::ostream* pStream) { *pStream << sCase.pszName; }
};

constexpr ChangeCase kChanges[] = {{Change::DeleteTexture, "DeleteTexture"},
                                   {Change::RespecifyTexture, "RespecifyTexture"},
                                   {Change::StoreRenderbuffer, "StoreRenderbuffer"}};

class SourceChangedMeanwhile : public GLTest, public testing::WithParamInterface<ChangeCase> {
protected:
    void SetUp() override { Start({.uWidth = kSurfaceSize, .uHeight = kSurfaceSize}); }

    bool IsRenderbuffer() const { return GetParam().eChange == Change::StoreRenderbuffer; }

    void ChangeSource(int iRound) const
    {
        const Rgba colour = PaletteColour(iRound);
        switch (GetParam().eChange) {
        case Change::DeleteTexture: glDeleteTextures(1, &kSource); [[fallthrough]];
        case Change::RespecifyTexture: return SpecifyFlatTexture(kSource, kSourceSize << (iRound % 2), colour);
        case Change::StoreRenderbuffer: return StoreRenderbuffer(kSource, colour);
        }
    }

    EGLImageKHR ImageOfSource() const
    {
        return eglCreateImageKHR(m_hDisplay, m_hContext,
                                 IsRenderbuffer() ? EGL_GL_RENDERBUFFER_KHR : EGL_GL_TEXTURE_2D_KHR,
                                 reinterpret_cast<EGLClientBuffer>(uintptr_t{kSource}), nullptr);
    }
};

// EGL makes images through this thread's context while another context of its group changes the source. An image
// is either refused, because the name has no usable object or the object is still the source of an earlier image, or
// it lives until it is destroyed; a texture image shows a colour that the source had. Once the changes have stopped,
// an image shows the last one.
TEST_P(SourceChangedMeanwhile, ImagesLiveUntilDestroyedAndShowTheSourcesColour)
{
    ChangeSource(0);
    glFinish();
    const EGLContext hChanger = CreateContext(m_hContext);
    const EGLSurface hChangerSurface = CreatePbuffer(kSurfaceSize, kSurfaceSize);
    std::atomic<bool> bChanged = false, bStop = false;
    std::thread changer([&] {
        ASSERT_TRUE(eglMakeCurrent(m_hDisplay, hChangerSurface, hChangerSurface, hChanger));
        for (int iRound = 1; iRound < kRounds; ++iRound)
            ChangeSource(iRound);
        bChanged.store(true);
        // After the last image, which may still be the source's, so that the settled source is not.
        while (!bStop.load())
            std::this_thread::yield();
        ChangeSource(kRounds);
        glFinish();
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
        EXPECT_TRUE(eglReleaseThread());
    });

    int iMade = 0, iWrongErrors = 0, iUndestroyed = 0, iWrongColours = 0;
    do {
        const EGLImageKHR hImage = ImageOfSource();
        if (hImage == EGL_NO_IMAGE_KHR) {
            const EGLint iError = eglGetError();
            iWrongErrors += iError != EGL_BAD_PARAMETER && iError != EGL_BAD_ACCESS;
            continue;
        }
        ++iMade;
        // A renderbuffer's new storage shows no colour until the changer has cleared it.
        if (!IsRenderbuffer()) {
            DrawImage(hImage);
            iWrongColours += !ShowsOnlyPalette();
        }
        iUndestroyed += eglDestroyImageKHR(m_hDisplay, hImage) != EGL_TRUE;
        // A refusal continues to the condition: a thread that the changer outran tries again on the source as the
        // changer leaves it until the last change, which is usable.
    } while (!bChanged.load() || iMade == 0);
    bStop.store(true);
    changer.join();
    EXPECT_GT(iMade, 0);
    EXPECT_EQ(iWrongErrors, 0);
    EXPECT_EQ(iUndestroyed, 0);
    EXPECT_EQ(iWrongColours, 0);

    const EGLImageKHR hSettled = ImageOfSource();
    ASSERT_NE(hSettled, EGL_NO_IMAGE_KHR);
    DrawImage(hSettled);
    EXPECT_THAT(ReadPixel(kSurfaceSize / 2, kSurfaceSize / 2), ColourNear(PaletteColour(kRounds), 0));
    EXPECT_TRUE(eglDestroyImageKHR(m_hDisplay, hSettled));
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

INSTANTIATE_TEST_SUITE_P(Changes, SourceChangedMeanwhile, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<ChangeCase>& sInfo) { return sInfo.param.pszName; });

// A window, and an image of a flat texture of its context.
class ImageOfTexture : public GLTest {
protected:
    void SetUp() override
    {
        Start({.uWidth = kSurfaceSize, .uHeight = kSurfaceSize});
        SpecifyFlatTexture(kSource, kSourceSize, PaletteColour(0));
        m_hImage = eglCreateImageKHR(m_hDisplay, m_hContext, EGL_GL_TEXTURE_2D_KHR,
                                     reinterpret_cast<EGLClientBuffer>(uintptr_t{kSource}), nullptr);
        ASSERT_NE(m_hImage, EGL_NO_IMAGE_KHR);
    }

    EGLImageKHR m_hImage = EGL_NO_IMAGE_KHR;
};

using ImageAcrossShareGroups = ImageOfTexture;

// A context that shares nothing with the source's takes the image as a texture's storage again and again and draws
// with it, while the source's context updates the source. Every draw shows a colour that the source had, and the
// last update shows once it has finished.
TEST_F(ImageAcrossShareGroups, TargetDrawsShowTheSourcesUpdates)
{
    const EGLImageKHR hImage = m_hImage;
    glFinish();

    const EGLContext hTarget = CreateContext();
    const EGLSurface hTargetSurface = CreatePbuffer(kSurfaceSize, kSurfaceSize);
    constexpr Rgba kLast = kPalette[1];
    std::atomic<bool> bTargetDone = false, bSettled = false;
    std::thread target([&] {
        ASSERT_TRUE(eglMakeCurrent(m_hDisplay, hTargetSurface, hTargetSurface, hTarget));
        int iWrongColours = 0;
        for (int i = 0; i < kRounds; ++i) {
            DrawImage(hImage);
            iWrongColours += !ShowsOnlyPalette();
        }
        EXPECT_EQ(iWrongColours, 0);
        bTargetDone.store(true);
        while (!bSettled.load())
            std::this_thread::yield();
        DrawImage(hImage);
        EXPECT_THAT(ReadPixel(kSurfaceSize / 2, kSurfaceSize / 2), ColourNear(kLast, 0));
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
        EXPECT_TRUE(eglReleaseThread());
    });

    for (int i = 0; !bTargetDone.load(); ++i)
        UpdateTexture(kSource, PaletteColour(i));
    UpdateTexture(kSource, kLast);
    glFinish();
    bSettled.store(true);
    target.join();
    EXPECT_TRUE(eglDestroyImageKHR(m_hDisplay, hImage));
}

using ImageThroughContextCurrentElsewhere = ImageOfTexture;

// EGL makes images, from a thread of its own, through a context that this thread has current, of image targets that
// a third thread deletes meanwhile, so that the image call may be the last to let go of a texture. That destruction
// leaves the bindings of this thread's context to this thread, which binds an image target all the while.
TEST_F(ImageThroughContextCurrentElsewhere, DestroyingTheLastUseLeavesThatContextsBindingsAlone)
{
    const EGLImageKHR hImage = m_hImage;
    glBindTexture(GL_TEXTURE_2D, kTarget);
    glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, hImage);
    glFinish();

    const EGLContext hDeleter = CreateContext(m_hContext);
    const EGLSurface hDeleterSurface = CreatePbuffer(kSurfaceSize, kSurfaceSize);
    constexpr GLuint kFirstVictim = 100;
    std::atomic<GLuint> uOffered = 0, uLookedUp = 0;
    std::atomic<bool> bDone = false;
    std::thread deleter([&] {
        ASSERT_TRUE(eglMakeCurrent(m_hDisplay, hDeleterSurface, hDeleterSurface, hDeleter));
        for (GLuint uName = kFirstVictim; uName < kFirstVictim + kRounds; ++uName) {
            glBindTexture(GL_TEXTURE_2D, uName);
            glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, hImage);
            uOffered.store(uName);
            while (uLookedUp.load() != uName)
                std::this_thread::yield();
            glDeleteTextures(1, &uName);
        }
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
        EXPECT_TRUE(eglReleaseThread());
    });
    std::thread guest([&] {
        for (GLuint uName = kFirstVictim; uName < kFirstVictim + kRounds; ++uName) {
            while (uOffered.load() != uName)
                std::this_thread::yield();
            uLookedUp.store(uName);
            // A target cannot be a source; the name may be gone already.
            EXPECT_EQ(eglCreateImageKHR(m_hDisplay, m_hContext, EGL_GL_TEXTURE_2D_KHR,
                                        reinterpret_cast<EGLClientBuffer>(uintptr_t{uName}), nullptr),
                      EGL_NO_IMAGE_KHR);
        }
        bDone.store(true);
        EXPECT_TRUE(eglReleaseThread());
    });

    for (bool bBound = false; !bDone.load(); bBound = !bBound)
        glBindTexture(GL_TEXTURE_2D, bBound ? kTarget : kSource);
    deleter.join();
    guest.join();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    EXPECT_TRUE(eglDestroyImageKHR(m_hDisplay, hImage));
}

} // namespace
