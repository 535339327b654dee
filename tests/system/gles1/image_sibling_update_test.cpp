// Partial updates of a texture whose storage an EGL image shares with other textures and renderbuffers, after a
// context rendered into the image through one of those siblings: the render lands first, as GL orders the two calls.
#include "tests/support/gl/gl_fixture.h"

#include <vector>

namespace {

constexpr GLsizei kSize = 8;
constexpr GLuint kSource = 1;  // the image's source texture
constexpr GLuint kDrawn = 2;   // the sibling that is rendered into
constexpr GLuint kUpdated = 3; // the sibling that is updated
constexpr GLuint kFramebuffer = 1;

enum class Sibling { Source, TargetTexture, TargetRenderbuffer };

struct UpdateCase {
    const char* pszName;
    Sibling eDrawn;
    Sibling eUpdated; // a texture
    bool bFlush;      // the render is kicked before the update

    friend void PrintTo(const UpdateCase& sCase, std::ostream* pStream) { *pStream << sCase.pszName; }
};

constexpr UpdateCase kCases[] = {
    {"TargetThenTarget", Sibling::TargetTexture, Sibling::TargetTexture, false},
    {"TargetThenTargetFlushed", Sibling::TargetTexture, Sibling::TargetTexture, true},
    {"RenderbufferThenTarget", Sibling::TargetRenderbuffer, Sibling::TargetTexture, false},
    {"RenderbufferThenSource", Sibling::TargetRenderbuffer, Sibling::Source, false},
    {"SourceThenTarget", Sibling::Source, Sibling::TargetTexture, false},
    {"TargetThenSourceFlushed", Sibling::TargetTexture, Sibling::Source, true},
};

GLuint NameOf(Sibling eSibling, GLuint uName)
{
    return eSibling == Sibling::Source ? kSource : uName;
}

class ImageSiblingUpdate : public GLTest, public testing::WithParamInterface<UpdateCase> {
protected:
    void SetUp() override
    {
        Start({.uWidth = kSize, .uHeight = kSize});
        SpecifyFlatTexture(kSource, kSize, kBlue);
        m_hImage = eglCreateImageKHR(m_hDisplay, m_hContext, EGL_GL_TEXTURE_2D_KHR,
                                     reinterpret_cast<EGLClientBuffer>(uintptr_t{kSource}), nullptr);
        ASSERT_NE(m_hImage, EGL_NO_IMAGE_KHR) << std::hex << eglGetError();
    }

    void TearDown() override
    {
        if (m_hImage != EGL_NO_IMAGE_KHR) {
            EXPECT_TRUE(eglDestroyImageKHR(m_hDisplay, m_hImage));
        }
        GLTest::TearDown();
    }

    void MakeSibling(Sibling eSibling, GLuint uName) const
    {
        if (eSibling == Sibling::TargetTexture) {
            glBindTexture(GL_TEXTURE_2D, uName);
            glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, m_hImage);
        } else if (eSibling == Sibling::TargetRenderbuffer) {
            glBindRenderbufferOES(GL_RENDERBUFFER_OES, uName);
            glEGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER_OES, m_hImage);
        }
    }

    // Binds a framebuffer object whose colour is the sibling.
    static void BindFramebufferOf(Sibling eSibling, GLuint uName)
    {
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, kFramebuffer);
        if (eSibling == Sibling::TargetRenderbuffer)
            glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, uName);
        else
            glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D,
                                      NameOf(eSibling, uName), 0);
        ASSERT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
    }

    // A red corner texel into the updated sibling.
    static void UpdateCorner(GLuint uName)
    {
        const Rgba red = kRed;
        glBindTexture(GL_TEXTURE_2D, uName);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &red);
        ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    }

    // The image through the drawn sibling: the green render with the red corner on top.
    static void ExpectRenderThenUpdate()
    {
        EXPECT_EQ(ReadPixel(0, 0), kRed);
        EXPECT_EQ(ReadPixel(kSize - 1, kSize - 1), kGreen);
        EXPECT_EQ(ReadPixel(1, 0), kGreen);
    }

    EGLImageKHR m_hImage = EGL_NO_IMAGE_KHR;
};

TEST_P(ImageSiblingUpdate, LandsAfterTheContextsRenderThroughAnotherSibling)
{
    const UpdateCase& sCase = GetParam();
    MakeSibling(sCase.eDrawn, kDrawn);
    MakeSibling(sCase.eUpdated, kUpdated);
    BindFramebufferOf(sCase.eDrawn, kDrawn);
    ClearTo(kGreen);
    if (sCase.bFlush)
        glFlush();
    UpdateCorner(NameOf(sCase.eUpdated, kUpdated));
    ExpectRenderThenUpdate();
}

// The drawing context of the share group finishes before the other updates; both then see the update on top.
TEST_P(ImageSiblingUpdate, LandsAfterAFinishedRenderOfTheShareGroup)
{
    const UpdateCase& sCase = GetParam();
    const EGLContext hUpdater = CreateContext(m_hContext);
    MakeSibling(sCase.eDrawn, kDrawn);
    MakeSibling(sCase.eUpdated, kUpdated);
    BindFramebufferOf(sCase.eDrawn, kDrawn);
    ClearTo(kGreen);
    glFinish();

    MakeCurrent(hUpdater, m_hSurface);
    UpdateCorner(NameOf(sCase.eUpdated, kUpdated));
    BindFramebufferOf(sCase.eDrawn, kDrawn);
    ExpectRenderThenUpdate();
    glFinish();

    MakeCurrent(m_hContext, m_hSurface);
    ExpectRenderThenUpdate();
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageSiblingUpdate, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<UpdateCase>& sCase) { return sCase.param.pszName; });

} // namespace
