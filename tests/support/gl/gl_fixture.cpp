/*
 * Gives GL tests their drawing and reading helpers, and runs the life of the display, context and
 * window around each test. Start makes these objects and Stop ends them and checks for leaks, so a
 * test can call Start again in its middle to begin anew. Pixels can be checked by two routes:
 * ReadPixels asks GL, while PresentedPixel decodes the presented buffer itself. The drawing
 * helpers act on whichever context is current and change its state.
 */
#include "tests/support/gl/gl_fixture.h"

#include "sim/formats/texel_codec.h"

#include <cmath>

// The unary plus promotes each channel to int; a uint8_t would be printed as a character.
void PrintTo(const Rgba& colour, std::ostream* pStream)
{
    *pStream << '(' << +colour.r << ", " << +colour.g << ", " << +colour.b << ", " << +colour.a << ')';
}

// Each channel is matched by itself, so a failure names the one that is off. With a tolerance of
// 1, an expected 128 accepts 127 to 129.
testing::Matcher<Rgba> ColourNear(Rgba expected, int iTolerance)
{
    const auto near = [&](const char* pszName, uint8_t Rgba::*puChannel) {
        // As an int, the bounds cannot wrap round: 0 gives -1 to 1 and 255 gives 254 to 256.
        const int iValue = expected.*puChannel;
        return testing::Field(pszName, puChannel,
                              testing::MatcherCast<int>(
                                  testing::AllOf(testing::Ge(iValue - iTolerance), testing::Le(iValue + iTolerance))));
    };
    return testing::AllOf(near("r", &Rgba::r), near("g", &Rgba::g), near("b", &Rgba::b), near("a", &Rgba::a));
}

std::vector<Rgba> ReadPixels(int x, int y, int iWidth, int iHeight)
{
    // An Rgba is four bytes, so rows are always a multiple of four long and GL's default pack
    // alignment adds no padding between them.
    std::vector<Rgba> pixels(static_cast<size_t>(iWidth * iHeight));
    glReadPixels(x, y, iWidth, iHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

Rgba ReadPixel(int x, int y)
{
    return ReadPixels(x, y, 1, 1).front();
}

void ClearTo(Rgba colour)
{
    // Dividing by 255 makes an 8-bit channel end up with the same byte again. The clear still
    // obeys the scissor box and the write masks that the test has set.
    glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void SpecifyFlatTexture(GLuint uName, GLsizei iSize, Rgba colour)
{
    const std::vector<Rgba> texels(static_cast<size_t>(iSize * iSize), colour);
    glBindTexture(GL_TEXTURE_2D, uName);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, iSize, iSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // The default minifying filter needs mipmaps, and without them a texture with only a base
    // level would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void DrawRect(float fLeft, float fBottom, float fRight, float fTop, float fZ)
{
    // The strip takes the corners as bottom left, bottom right, top left, top right. The array
    // lives only for this call, which is enough because glDrawArrays reads client memory before it
    // returns. With a buffer bound to GL_ARRAY_BUFFER, the pointer would be taken as an offset
    // into it instead.
    const float afCorners[] = {fLeft, fBottom, fZ, fRight, fBottom, fZ, fLeft, fTop, fZ, fRight, fTop, fZ};
    glVertexPointer(3, GL_FLOAT, 0, afCorners);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The GL error is read first, while a context can still be current. Injected failures and a held
// device must end before Stop, which waits for the device to become idle.
void GLTest::TearDown()
{
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "left pending by the test";
    sim::StopFailing();
    sim::ReleaseDevice();
    Stop();
    sim::TheWindowSystem() = {};
}

void GLTest::Start(const sim::DrawableDesc& sWindow)
{
    // Does nothing on the first start, when there is no display yet.
    Stop();
    m_hDisplay = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    ASSERT_TRUE(eglInitialize(m_hDisplay, nullptr, nullptr));

    // EGL treats these sizes as minimums, not as exact values.
    const EGLint aiWanted[] = {EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLint iCount = 0;
    ASSERT_TRUE(eglChooseConfig(m_hDisplay, aiWanted, &m_hConfig, 1, &iCount));
    m_hContext = CreateContext();
    m_hSurface = CreateWindow(sWindow);
    MakeCurrent(m_hContext, m_hSurface);
}

void GLTest::Stop()
{
    if (m_hDisplay == EGL_NO_DISPLAY)
        return;
    // The handle is cleared as it is passed on, so a second Stop returns at once. A context that
    // is still current outlives eglTerminate until the thread lets go of it, so the leak check has
    // to come after eglReleaseThread and after the device has finished its jobs.
    EXPECT_TRUE(eglTerminate(std::exchange(m_hDisplay, EGL_NO_DISPLAY)));
    EXPECT_TRUE(eglReleaseThread());
    sim::WaitDeviceIdle();
    EXPECT_TRUE(NothingLeaked());
}

EGLContext GLTest::CreateContext(EGLContext hShare)
{
    const EGLContext hContext = eglCreateContext(m_hDisplay, m_hConfig, hShare, nullptr);
    EXPECT_NE(hContext, EGL_NO_CONTEXT);
    return hContext;
}

EGLSurface GLTest::CreateWindow(const sim::DrawableDesc& sWindow)
{
    const EGLSurface hSurface = eglCreateWindowSurface(m_hDisplay, m_hConfig, sim::NativeWindow(sWindow), nullptr);
    EXPECT_NE(hSurface, EGL_NO_SURFACE);
    return hSurface;
}

EGLSurface GLTest::CreatePbuffer(EGLint iWidth, EGLint iHeight)
{
    const EGLint aiAttributes[] = {
        EGL_WIDTH,          iWidth,         EGL_HEIGHT, iHeight, EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGBA,
        EGL_TEXTURE_TARGET, EGL_TEXTURE_2D, EGL_NONE};
    const EGLSurface hSurface = eglCreatePbufferSurface(m_hDisplay, m_hConfig, aiAttributes);
    EXPECT_NE(hSurface, EGL_NO_SURFACE);
    return hSurface;
}

void GLTest::MakeCurrent(EGLContext hContext, EGLSurface hSurface)
{
    EXPECT_TRUE(eglMakeCurrent(m_hDisplay, hSurface, hSurface, hContext)) << std::hex << eglGetError();
}

void GLTest::Swap()
{
    // Swaps the surface that is current for drawing, whereas PresentedPixel looks at m_hSurface. A
    // test that makes another surface current must set m_hSurface as well to see its pixels there.
    EXPECT_TRUE(eglSwapBuffers(m_hDisplay, eglGetCurrentSurface(EGL_DRAW))) << std::hex << eglGetError();
}

Rgba GLTest::PresentedPixel(int x, int y) const
{
    const sim::DrawableDesc& sDesc = sim::DescOf(Drawable());
    const sim::PixelBuffer buffer = sim::PresentedBufferOf(Drawable());
    const int iLastColumn = static_cast<int>(buffer.uWidth) - 1, iLastRow = static_cast<int>(buffer.uHeight) - 1;
    // GL counts rows from the bottom and the buffer from the top. In a 64 x 64 buffer, pixel (1,
    // 2) is at column 1, row 61 without rotation, at column 2, row 1 for 90 degrees, at column 62,
    // row 2 for 180 and at column 61, row 62 for 270. With a quarter turn, the buffer's width is
    // the picture's height.
    const auto [iColumn, iRow] = [&]() -> std::pair<int, int> {
        switch (sDesc.eOrientation) {
        case SurfaceOrientation::Rotated90: return {y, x};
        case SurfaceOrientation::Rotated180: return {iLastColumn - x, y};
        case SurfaceOrientation::Rotated270: return {iLastColumn - y, iLastRow - x};
        default: return {x, iLastRow - y};
        }
    }();

    const sim::TexelCodec codec(sDesc.eFormat);
    const auto [r, g, b, a] =
        codec.Decode(&buffer.bytes[size_t(iRow) * buffer.uStrideInBytes + size_t(iColumn) * codec.Bytes()]).Floats();
    // Rounds to the nearest byte, so 0.5 becomes 128; a plain cast would cut it to 127.
    const auto byte = [](float fValue) { return static_cast<uint8_t>(std::lround(fValue * 255)); };
    return {byte(r), byte(g), byte(b), byte(a)};
}
