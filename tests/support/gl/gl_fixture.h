// The fixture of tests that go through EGL and the GL library. Extension functions can be called by their names: the
// fixture forwards them through eglGetProcAddress.
#pragma once

#include "gles1/context/gl_api.h"
#include "sim/egl/native.h"
#include "tests/support/platform_fixture.h"

#define EGL_EGLEXT_PROTOTYPES 1
#include <EGL/eglext.h>

#include <gmock/gmock.h>

#include <vector>

struct Rgba {
    uint8_t r, g, b, a;

    bool operator==(const Rgba&) const = default;
};
void PrintTo(const Rgba& colour, std::ostream* pStream);

inline constexpr Rgba kClear{0, 0, 0, 0};
inline constexpr Rgba kBlack{0, 0, 0, 255};
inline constexpr Rgba kWhite{255, 255, 255, 255};
inline constexpr Rgba kRed{255, 0, 0, 255};
inline constexpr Rgba kGreen{0, 255, 0, 255};
inline constexpr Rgba kBlue{0, 0, 255, 255};

// EXPECT_THAT(ReadPixel(1, 1), ColourNear({128, 0, 0, 255}))
testing::Matcher<Rgba> ColourNear(Rgba expected, int iTolerance = 1);

// Through glReadPixels, so in GL's coordinates and with the bottom row first.
Rgba ReadPixel(int x, int y);
std::vector<Rgba> ReadPixels(int x, int y, int iWidth, int iHeight);

void ClearTo(Rgba colour);

// Binds the texture and gives its base level iSize x iSize texels of one colour, sampled without filtering.
void SpecifyFlatTexture(GLuint uName, GLsizei iSize, Rgba colour);

// Draws a rectangle in object coordinates from a client vertex array, which it leaves disabled.
void DrawRect(float fLeft = -1, float fBottom = -1, float fRight = 1, float fTop = 1, float fZ = 0);

// Starts with a context current on a 64 x 64 window with 8-bit channels, depth and stencil. Fails the test when a GL
// error is left pending, or when anything of the platform is still alive after the display has been terminated.
class GLTest : public PlatformTest {
protected:
    void SetUp() override { Start(); }
    void TearDown() override;

    // Begins afresh with a new display, context and window, which see the hints and options set since.
    void Start(const sim::DrawableDesc& sWindow = {});

    // Destroys everything, and checks that nothing is left.
    void Stop();

    // What these make is destroyed by Stop, if the test has not done so.
    EGLContext CreateContext(EGLContext hShare = EGL_NO_CONTEXT);
    EGLSurface CreateWindow(const sim::DrawableDesc& sWindow = {});
    EGLSurface CreatePbuffer(EGLint iWidth, EGLint iHeight); // It can be bound as a texture.

    void MakeCurrent(EGLContext hContext, EGLSurface hSurface);
    void Swap();

    // A pixel of the linear buffer that the last swap presented, in GL's coordinates, without the GL library's help.
    Rgba PresentedPixel(int x, int y) const;

    EGLScreenRecord& Screen() const { return sim::ScreenOf(m_hDisplay); }
    EGLDrawable& Drawable() const { return sim::DrawableOf(m_hSurface); }
    GLES1Context& Context() const { return sim::ClientContextOf(m_hContext); }

    EGLDisplay m_hDisplay = EGL_NO_DISPLAY;
    EGLConfig m_hConfig = nullptr;
    EGLContext m_hContext = EGL_NO_CONTEXT;
    EGLSurface m_hSurface = EGL_NO_SURFACE;
};
