// Drawables of every size, from the EGL and from any window system: what the hardware cannot address is refused with
// an error, never drawn wrong or read outside its memory.
#include "tests/gles1/context/queries.h"

#include <climits>

namespace {

using DrawableSize = GLTest;

// The render words hold the last column in 14 bits and the last row in 16.
constexpr uint32_t kMaxRenderWidth = 16384;
// Sixteen bits count up to row 65535, which makes 65536 rows, just as 14 bits reach column 16383.
constexpr uint32_t kMaxRenderHeight = 65536;

struct Extent {
    EGLint iWidth;
    EGLint iHeight;
};

// Each size is tried in one direction with 1 in the other: 0 gives 0 x 1 and 1 x 0.
std::vector<Extent> InWidthAndHeight(std::initializer_list<EGLint> sizes)
{
    std::vector<Extent> extents;
    for (const EGLint iSize : sizes) {
        extents.push_back({iSize, 1});
        extents.push_back({1, iSize});
    }
    return extents;
}

// GoogleTest finds this by the type of its argument, so traces read "0 x 1" and not as raw bytes.
void PrintTo(const Extent& extent, std::ostream* pStream)
{
    *pStream << extent.iWidth << " x " << extent.iHeight;
}

// Clears the current drawable and reads back its far corners.
void ExpectClearedTo(Rgba colour, uint32_t uWidth, uint32_t uHeight)
{
    ClearTo(colour);
    EXPECT_EQ(ReadPixel(0, 0), colour);
    EXPECT_EQ(ReadPixel(int(uWidth) - 1, int(uHeight) - 1), colour);
}

TEST_F(DrawableSize, PbufferBeyondTheAdvertisedMaximaIsRefused)
{
    EGLint iMaxWidth = 0, iMaxHeight = 0, iMaxPixels = 0;
    ASSERT_TRUE(eglGetConfigAttrib(m_hDisplay, m_hConfig, EGL_MAX_PBUFFER_WIDTH, &iMaxWidth));
    ASSERT_TRUE(eglGetConfigAttrib(m_hDisplay, m_hConfig, EGL_MAX_PBUFFER_HEIGHT, &iMaxHeight));
    ASSERT_TRUE(eglGetConfigAttrib(m_hDisplay, m_hConfig, EGL_MAX_PBUFFER_PIXELS, &iMaxPixels));
    sim::CaptureMessages();
    // One more than the larger of the two maxima is too much in either direction, whichever of
    // them is larger.
    const std::vector<Extent> extents =
        InWidthAndHeight({0, 1, std::max(iMaxWidth, iMaxHeight), std::max(iMaxWidth, iMaxHeight) + 1, 32768, 65537,
                          0x7FFFFFE1, INT_MAX});

    for (const EGLint eTextureFormat : {EGL_NO_TEXTURE, EGL_TEXTURE_RGBA}) {
        for (const Extent& extent : extents) {
            SCOPED_TRACE(testing::PrintToString(extent) + (eTextureFormat == EGL_NO_TEXTURE ? "" : " texture"));
            const EGLint iTarget = eTextureFormat == EGL_NO_TEXTURE ? EGL_NO_TEXTURE : EGL_TEXTURE_2D;
            const EGLint aiAttributes[] = {
                EGL_WIDTH,      extent.iWidth,      EGL_HEIGHT, extent.iHeight, EGL_TEXTURE_FORMAT,
                eTextureFormat, EGL_TEXTURE_TARGET, iTarget,    EGL_NONE};
            const EGLSurface hSurface = eglCreatePbufferSurface(m_hDisplay, m_hConfig, aiAttributes);
            // The expected answer comes from the maxima that the config reports, so no size is
            // fixed here as good or bad.
            if (extent.iWidth > iMaxWidth || extent.iHeight > iMaxHeight ||
                int64_t{extent.iWidth} * extent.iHeight > iMaxPixels) {
                EXPECT_EQ(hSurface, EGL_NO_SURFACE);
                // A texture cannot have that size; any other pbuffer lacks the resources.
                EXPECT_EQ(eglGetError(), eTextureFormat == EGL_NO_TEXTURE ? EGL_BAD_ALLOC : EGL_BAD_MATCH);
                continue;
            }
            ASSERT_NE(hSurface, EGL_NO_SURFACE);

            // One without pixels is current, but only framebuffer objects can be drawn into.
            EXPECT_TRUE(eglMakeCurrent(m_hDisplay, hSurface, hSurface, m_hContext));
            if (extent.iWidth == 0 || extent.iHeight == 0)
                EXPECT_GL_ERROR(ClearTo(kGreen), GL_INVALID_FRAMEBUFFER_OPERATION_OES);
            else
                ExpectClearedTo(kGreen, uint32_t(extent.iWidth), uint32_t(extent.iHeight));
            // The surface is still current. EGL only marks it for destruction and lets go of it
            // when another takes its place.
            EXPECT_TRUE(eglDestroySurface(m_hDisplay, hSurface));
        }
    }

    // The largest pbuffer that there is, in place of a failure.
    const EGLint aiLargest[] = {EGL_WIDTH, iMaxWidth + 1, EGL_HEIGHT, 1, EGL_LARGEST_PBUFFER, EGL_TRUE, EGL_NONE};
    // The width is one above the maximum, and with this attribute it is cut to the maximum instead
    // of refused.
    const EGLSurface hLargest = eglCreatePbufferSurface(m_hDisplay, m_hConfig, aiLargest);
    EGLint iWidth = 0, iHeight = 0;
    EXPECT_TRUE(eglQuerySurface(m_hDisplay, hLargest, EGL_WIDTH, &iWidth));
    EXPECT_TRUE(eglQuerySurface(m_hDisplay, hLargest, EGL_HEIGHT, &iHeight));
    EXPECT_EQ(iWidth, iMaxWidth);
    EXPECT_EQ(iHeight, 1);
}

// The stand-in's windows are as large as a test asks, so they show what the GL library does with any window system's.
TEST_F(DrawableSize, WindowThatTheHardwareCannotAddressIsNeverCurrent)
{
    // NotCurrent means that the surface is created but eglMakeCurrent refuses it; NotCreated means
    // that the creation itself fails.
    enum class Outcome { Drawn, NotCurrent, NotCreated };
    struct Row {
        sim::DrawableDesc sWindow;
        Outcome eOutcome;
    };
    const auto window = [](uint32_t uWidth, uint32_t uHeight, uint32_t uOriginX = 0, uint32_t uOriginY = 0) {
        return sim::DrawableDesc{.uWidth = uWidth, .uHeight = uHeight, .uOriginX = uOriginX, .uOriginY = uOriginY};
    };
    // The origin counts towards the limits. 1000 columns from 15385 end at 16385, one too far, and
    // a single row at 65536 lies just past the last. UINT32_MAX columns from 1 would wrap to 0 in
    // 32 bits and must not pass as small.
    const Row rows[] = {
        {window(1, 1), Outcome::Drawn},
        {window(kMaxRenderWidth, 1), Outcome::Drawn},
        {window(1, kMaxRenderHeight), Outcome::Drawn},
        {window(kMaxRenderWidth + 1, 1), Outcome::NotCurrent},
        {window(1, kMaxRenderHeight + 1), Outcome::NotCurrent},
        {window(32768, 1), Outcome::NotCurrent},
        {window(65537, 1), Outcome::NotCurrent},
        {window(1000, 1, kMaxRenderWidth - 999), Outcome::NotCurrent},
        {window(1, 1, 0, kMaxRenderHeight), Outcome::NotCurrent},
        {window(UINT32_MAX, 1, 1), Outcome::NotCreated},
        // Neither the colour buffer's stride nor its size fits in memory, or in the 32 bits of the records.
        {window(0x7FFFFFE1, 1), Outcome::NotCreated},
        {window(INT_MAX, 1), Outcome::NotCreated},
        {window(1, 0x7FFFFFE1), Outcome::NotCreated},
        {window(1, INT_MAX), Outcome::NotCreated},
    };

    // Has to come before the loop, which looks for a logged message after each refusal.
    sim::CaptureMessages();
    for (const auto& [sWindow, eOutcome] : rows) {
        SCOPED_TRACE(std::to_string(sWindow.uWidth) + " x " + std::to_string(sWindow.uHeight) + " at " +
                     std::to_string(sWindow.uOriginX) + ", " + std::to_string(sWindow.uOriginY));
        const EGLSurface hSurface = eglCreateWindowSurface(m_hDisplay, m_hConfig, sim::NativeWindow(sWindow), nullptr);
        if (eOutcome == Outcome::NotCreated) {
            EXPECT_EQ(hSurface, EGL_NO_SURFACE);
            EXPECT_EQ(eglGetError(), EGL_BAD_ALLOC);
            continue;
        }
        ASSERT_NE(hSurface, EGL_NO_SURFACE);

        const bool bCurrent = eglMakeCurrent(m_hDisplay, hSurface, hSurface, m_hContext);
        EXPECT_EQ(bCurrent, eOutcome == Outcome::Drawn);
        if (bCurrent) {
            ExpectClearedTo(kGreen, sWindow.uWidth, sWindow.uHeight);
        } else {
            // Asked before any other EGL call, since the next one would replace the error.
            EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
            EXPECT_TRUE(WasLogged("GLES1MakeCurrentGC: Drawable too large for the hardware"));
            // A refusal leaves no context current, not even the one from the row before.
            EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
        }
        EXPECT_TRUE(eglDestroySurface(m_hDisplay, hSurface));
    }
    // The last refused row left nothing current, so the fixture's own context and surface are put
    // back.
    MakeCurrent(m_hContext, m_hSurface);
}

TEST_F(DrawableSize, WindowThatGrowsPastTheHardwareIsNotDrawnOrReadUntilItShrinks)
{
    sim::CaptureMessages();
    ClearTo(kRed);
    Swap();
    // Changes the window behind the library's back to 32768 columns. The swap after it is where
    // the library meets the new size.
    sim::DescOf(Drawable()).uWidth = 2 * kMaxRenderWidth;
    Swap();

    EXPECT_GL_ERROR(ClearTo(kGreen), GL_INVALID_FRAMEBUFFER_OPERATION_OES);
    EXPECT_TRUE(WasLogged("PrepareToDraw: Drawable too large for the hardware"));
    // Starts with a known colour, so that the check below shows that the refused read has written
    // nothing.
    Rgba pixel = kClear;
    // Reading is refused on a path of its own, with a different error and message from drawing.
    EXPECT_GL_ERROR(glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel), GL_INVALID_OPERATION);
    EXPECT_TRUE(WasLogged("GetReadDrawableParams: Drawable too large for the hardware"));
    EXPECT_EQ(pixel, kClear);
    Swap();

    // A size within the limits is enough to recover: the same surface and context draw again after
    // the next swap.
    sim::DescOf(Drawable()).uWidth = 20;
    Swap();
    ExpectClearedTo(kGreen, 20, 64);
    Swap();
    // This is the far corner of the 20 x 64 window, read from what was presented and not from the
    // back buffer.
    EXPECT_EQ(PresentedPixel(19, 63), kGreen);
}

} // namespace
