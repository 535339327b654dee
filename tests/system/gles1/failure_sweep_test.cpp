// One scene, from the display's birth to its end, with each platform call and each host allocation failing in turn.
#include "tests/support/gl/gl_fixture.h"
#include "tests/support/host_failure.h"

#include <array>
#include <optional>

namespace {

// The side of the window and of texture 1. As they match, the viewport that the context gets from
// its window also covers the framebuffer object, and no glViewport is needed.
constexpr int kSize = 8;
using Picture = std::array<Rgba, kSize * kSize>;

void DrawTexturedQuad()
{
    // Four corners of x, y, s, t each: 16 bytes a vertex, with the texture coordinates 8 bytes in.
    constexpr GLfloat kVertices[] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
    constexpr GLubyte kIndices[] = {0, 1, 2, 3};
    glBindBuffer(GL_ARRAY_BUFFER, 1);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
    // A failed glBufferData leaves no storage for the offsets below to point into, so the draw is
    // skipped. Its error stays pending for DrawScene to find.
    GLint iSize = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &iSize);
    if (iSize == 0)
        return;
    glVertexPointer(2, GL_FLOAT, 4 * sizeof(GLfloat), nullptr);
    glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(GLfloat), reinterpret_cast<void*>(2 * sizeof(GLfloat)));
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_BYTE, kIndices);
}

// Null texels give storage with undefined contents, enough for a render target. The default
// minifying filter wants mipmaps, so with this single level the texture would be incomplete.
void SpecifyTexture(GLuint uName, GLsizei iSize, const Rgba* psTexels)
{
    glBindTexture(GL_TEXTURE_2D, uName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, iSize, iSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, psTexels);
}

// Renders a texture into another, and blends that, lit, over a cleared window.
bool DrawScene(Picture& picture)
{
    constexpr Rgba kTexels[] = {kRed, kGreen, kBlue, kWhite};
    SpecifyTexture(1, kSize, nullptr);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 1);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, 1, 0);
    // This also binds texture 2, so that the first quad samples it and not the texture being
    // rendered to.
    SpecifyTexture(2, 2, kTexels);
    glEnable(GL_TEXTURE_2D);
    DrawTexturedQuad();

    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    ClearTo({64, 0, 0, 255});
    glBindTexture(GL_TEXTURE_2D, 1);
    for (const GLenum eCapability : {GL_LIGHTING, GL_LIGHT0, GL_BLEND})
        glEnable(eCapability);
    glBlendFunc(GL_ONE, GL_ONE);
    DrawTexturedQuad();

    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    // GL keeps an error until it is read, so this one check covers every call of the scene.
    return glGetError() == GL_NO_ERROR;
}

// The window system takes a share of the texture that was rendered to, which the end of the display gives back.
bool ShareRenderedTexture(EGLDisplay hDisplay, EGLContext hContext)
{
    return eglCreateImageKHR(hDisplay, hContext, EGL_GL_TEXTURE_2D_KHR, reinterpret_cast<EGLClientBuffer>(uintptr_t{1}),
                             nullptr) != EGL_NO_IMAGE_KHR;
}

// Nothing when EGL or GL reported an error. It allocates nothing itself.
std::optional<Picture> RunProgram()
{
    constexpr EGLint kWanted[] = {EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_NONE};
    constexpr EGLint kExtent[] = {EGL_WIDTH, kSize, EGL_HEIGHT, kSize, EGL_NONE};
    const EGLDisplay hDisplay = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLConfig hConfig = nullptr;
    EGLint iCount = 0;
    if (!eglInitialize(hDisplay, nullptr, nullptr) || !eglChooseConfig(hDisplay, kWanted, &hConfig, 1, &iCount))
        return std::nullopt;

    Picture picture{};
    const EGLContext hContext = eglCreateContext(hDisplay, hConfig, EGL_NO_CONTEXT, nullptr);
    const EGLSurface hSurface = eglCreatePbufferSurface(hDisplay, hConfig, kExtent);
    // Each step runs only if those before it succeeded, but the clean-up below follows in either
    // case.
    const bool bDrawn = hContext && hSurface && eglMakeCurrent(hDisplay, hSurface, hSurface, hContext) &&
                        DrawScene(picture) && ShareRenderedTexture(hDisplay, hContext);
    eglTerminate(hDisplay);
    // The context is still current after eglTerminate, which puts off its destruction; releasing
    // the thread lets it go before leaks are counted.
    eglReleaseThread();
    return bDrawn ? std::optional(picture) : std::nullopt;
}

class FailureSweep : public PlatformTest {
protected:
    void SetUp() override
    {
        sim::CaptureMessages();
        m_expected = RunProgram();
        ASSERT_TRUE(m_expected);
        // The top right texel is white. Default lighting gives 0.2 * 0.2 + 0.8 = 0.84, or 214, and
        // adding the clear colour's red of 64 saturates that channel at 255.
        ASSERT_THAT(m_expected->back(), ColourNear({255, 214, 214, 255}));
    }

    void Check(const std::optional<Picture>& picture, const std::string& failure)
    {
        SCOPED_TRACE(failure + " failed; logged " + testing::PrintToString(sim::TakeMessages()));
        sim::WaitDeviceIdle();
        // A run may report the failure or recover from it, but a recovered run must give the exact
        // picture.
        EXPECT_TRUE(!picture || picture == m_expected) << "a wrong picture without an error";
        EXPECT_THAT(sim::TakeFaults(), testing::IsEmpty());
        // This run's counts become the next one's baseline, so a leak is not reported again by
        // later runs.
        EXPECT_TRUE(NothingLeaked(std::exchange(m_counts, sim::GetLiveCounts())));
    }

    std::optional<Picture> m_expected;
    sim::LiveCounts m_counts{};
};

TEST_F(FailureSweep, EachPlatformCall)
{
    // If a run makes 50 calls, the 51st round has nothing to fail, gets an empty name and ends the
    // sweep.
    for (uint32_t uNth = 1;; ++uNth) {
        sim::FailCall("*", uNth);
        const std::optional<Picture> picture = RunProgram();
        const std::string function = sim::StopFailing();
        if (function.empty())
            break;
        Check(picture, function + ", call " + std::to_string(uNth));
    }
}

TEST_F(FailureSweep, EachHostAllocation)
{
    for (uint32_t uNth = 1;; ++uNth) {
        HostAllocationFailure failure(uNth);
        const std::optional<Picture> picture = RunProgram();
        if (!failure.Happened())
            break;
        Check(picture, "allocation " + std::to_string(uNth));
    }
}

} // namespace
