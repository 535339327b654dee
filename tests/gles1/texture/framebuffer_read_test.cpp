// glReadPixels and the two copy calls, over pixels that the test puts into the window's memory itself.
#include "tests/gles1/texture/reference_texels.h"
#include "tests/gles1/texture/texture_fixture.h"

namespace {

using enum PixelFormat;
using enum SurfaceOrientation;

constexpr int kWidth = 24, kHeight = 14;

sim::DrawableDesc Window(PixelFormat eFormat, SurfaceOrientation eOrientation = TopDown, uint32_t uFBCMode = 0)
{
    return {.uWidth = kWidth,
            .uHeight = kHeight,
            .eFormat = eFormat,
            .eOrientation = eOrientation,
            .uFBCMode = uFBCMode,
            .uFlags = uFBCMode ? DrawableFlag::Compressed : Flags<DrawableFlag>()};
}

Picture Quantised(Picture picture, PixelFormat eFormat)
{
    for (Rgba& c : picture.texels)
        c = std::bit_cast<Rgba>(
            ConvertReference(eFormat, RGBA8, ConvertReference(RGBA8, eFormat, std::bit_cast<uint32_t>(c))));
    return picture;
}

class FramebufferRead : public TextureTest {
protected:
    // Returns the window as GL should see it.
    Picture PresetWindow()
    {
        const sim::DrawableDesc& sDesc = sim::DescOf(Drawable());
        const sim::PixelBuffer buffer = sim::RenderBufferOf(Drawable());
        const size_t uBytes = ReferenceBytes(sDesc.eFormat);
        const Picture picture = Quantised(Picture::Random(kWidth, kHeight), sDesc.eFormat);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const int iRight = kWidth - 1 - x, iDown = kHeight - 1 - y;
                const std::pair<int, int> aPlaces[] = {{x, iDown}, {y, x}, {iRight, y}, {iDown, iRight}};
                const auto [iColumn, iRow] = aPlaces[ToUnderlying(sDesc.eOrientation)];
                const uint32_t uPixel =
                    ConvertReference(RGBA8, sDesc.eFormat, std::bit_cast<uint32_t>(picture.At(x, y)));
                std::memcpy(&buffer.bytes[iRow * buffer.uStrideInBytes + iColumn * uBytes], &uPixel, uBytes);
            }
        }
        return picture;
    }

    // Draws on a window of its own, whose format loses nothing.
    Picture SampleElsewhere(int iWidth, int iHeight)
    {
        MakeCurrent(m_hContext, CreateWindow());
        const Picture picture = Sample(iWidth, iHeight);
        MakeCurrent(m_hContext, m_hSurface);
        return picture;
    }
};

TEST_F(FramebufferRead, ReadPixelsClipsAnyRectangleInEveryOrientation)
{
    const struct {
        int x, y, iWidth, iHeight;
    } kRects[] = {
        {0, 0, kWidth, kHeight},
        {3, 5, 7, 2},
        {-2, -3, 6, 5},
        {20, 11, 9, 9},
        {-1, -1, 30, 20},
        {-4, 0, 4, 4},
        {0, 14, 4, 4},
        {INT32_MAX - 1, 0, 4, 4},
        {0, INT32_MAX - 1, 4, 4},
        {INT32_MIN, INT32_MIN, 4, 4},
    };
    for (const uint32_t uFBCMode : {0, 1}) {
        for (const SurfaceOrientation eOrientation : {TopDown, Rotated90, Rotated180, Rotated270}) {
            Start(Window(BGRA8, eOrientation, uFBCMode));
            const Picture window = PresetWindow();
            for (const auto& r : kRects) {
                Picture actual(r.iWidth, r.iHeight, kGreen), expected = actual;
                for (int64_t y = std::max(r.y, 0); y < std::min<int64_t>(int64_t{r.y} + r.iHeight, kHeight); ++y) {
                    for (int64_t x = std::max(r.x, 0); x < std::min<int64_t>(int64_t{r.x} + r.iWidth, kWidth); ++x)
                        expected.At(static_cast<int>(x - r.x), static_cast<int>(y - r.y)) =
                            window.texels[y * kWidth + x];
                }
                glReadPixels(r.x, r.y, r.iWidth, r.iHeight, GL_RGBA, GL_UNSIGNED_BYTE, actual.texels.data());
                EXPECT_PICTURE(actual, expected) << "orientation " << ToUnderlying(eOrientation) << ", x " << r.x;
            }
        }
    }
}

TEST_F(FramebufferRead, EachSurfaceIsReadAsBytesAndInItsOwnTypeOnly)
{
    struct Type {
        GLenum eFormat, eType;
        PixelFormat eLayout, eSurface;
    };
    constexpr Type kTypes[] = {
        {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, A4B4G4R4, B4G4R4A4},
        {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, A1B5G5R5, B5G5R5A1},
        {GL_BGRA_EXT, GL_UNSIGNED_BYTE, BGRA8, BGRA8},
        {GL_BGRA_EXT, GL_UNSIGNED_SHORT_4_4_4_4_REV_EXT, B4G4R4A4, B4G4R4A4},
        {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, B5G6R5, B5G6R5},
        {GL_RGB, GL_UNSIGNED_BYTE, RGB8, None},
    };
    for (const PixelFormat eSurface : {RGBA8, RGBX8, BGRA8, BGRX8, B5G6R5, B5G5R5A1, B4G4R4A4, ABGR8, ARGB8, BGR8}) {
        SCOPED_TRACE(ReferenceLayouts().at(eSurface));
        Start(Window(eSurface));
        const Picture window = PresetWindow();
        EXPECT_PICTURE(ReadPicture(0, 0, kWidth, kHeight), window);

        // With this alignment the second row of three pixels starts at byte 8 or 16.
        glPixelStorei(GL_PACK_ALIGNMENT, 8);
        for (const Type& t : kTypes) {
            std::array<uint8_t, 32> auBytes{};
            glReadPixels(1, 2, 3, 2, t.eFormat, t.eType, auBytes.data());
            EXPECT_EQ(glGetError(), t.eSurface == eSurface ? GLenum{GL_NO_ERROR} : GLenum{GL_INVALID_OPERATION});
            if (t.eSurface == eSurface) {
                EXPECT_EQ(LoadReference(t.eLayout, &auBytes[4 * ReferenceBytes(t.eLayout)]),
                          ConvertReference(RGBA8, t.eLayout, std::bit_cast<uint32_t>(window.At(1, 3))));
            }
        }
    }
    // A format of GL that no surface is read in is an operation error; a value that is no format or type an enum one.
    for (const GLenum eFormat : {GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA}) {
        glReadPixels(0, 0, 1, 1, eFormat, GL_UNSIGNED_BYTE, nullptr);
        EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION}) << eFormat;
    }
    glReadPixels(0, 0, 1, 1, 0x1234, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM});
    glReadPixels(0, 0, 1, 1, GL_RGBA, 0x1234, nullptr);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM});
    glReadPixels(0, 0, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_VALUE});
}

TEST_F(FramebufferRead, PreservedWindowIsReadFromItsPreviousBufferAfterASwap)
{
    Start({.uBufferCount = 2, .bPreserved = true, .uFBCMode = 1, .uFlags = DrawableFlag::Compressed});
    ClearTo(kGreen);
    Swap();
    EXPECT_EQ(ReadPixel(5, 5), kGreen);
}

TEST_F(FramebufferRead, CopiesAgreeOnBothPathsInEveryOrientation)
{
    sim::CaptureMessages();
    for (const uint32_t uTQEnables : {0xDFu, 0u}) {
        for (const SurfaceOrientation eOrientation : {TopDown, Rotated90, Rotated180, Rotated270}) {
            SCOPED_TRACE(testing::Message()
                         << "orientation " << ToUnderlying(eOrientation) << ", queue " << uTQEnables);
            StartUncompressed(uTQEnables, Window(BGRA8, eOrientation));
            const Picture window = PresetWindow();
            NewTexture();
            glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 2, 13, 9, 0);
            Picture expected = window.Crop(3, 2, 13, 9);
            EXPECT_PICTURE(SampleElsewhere(13, 9), expected);

            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 1, 2, 17, 9, 5, 3);
            expected.Paste(1, 2, window.Crop(17, 9, 5, 3));
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 6, 0, -2, 11, 6, 8);
            expected.Paste(8, 0, window.Crop(0, 11, 4, 3));
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, INT32_MAX - 1, INT32_MIN, 4, 4);
            EXPECT_PICTURE(SampleElsewhere(13, 9), expected);
        }
    }
}

TEST_F(FramebufferRead, CopiesTakeTheChannelsThatTheSurfaceHas)
{
    sim::CaptureMessages();
    for (const uint32_t uTQEnables : {0xDFu, 0u}) {
        for (const PixelFormat eSurface : {RGBA8, BGRA8, RGBX8, BGRX8, B5G6R5, B5G5R5A1, B4G4R4A4}) {
            StartUncompressed(uTQEnables, Window(eSurface));
            const Picture window = PresetWindow();
            const bool bHasAlpha = ReferenceLayouts().at(eSurface).find('a') != std::string::npos;

            for (const GLenum eFormat : {GL_RGBA, GL_RGB, GL_LUMINANCE_ALPHA, GL_LUMINANCE, GL_ALPHA}) {
                SCOPED_TRACE(testing::Message() << ReferenceLayouts().at(eSurface) << " as " << std::hex << eFormat);
                const bool bAllowed = bHasAlpha || eFormat == GL_RGB || eFormat == GL_LUMINANCE;
                const GLenum eError = bAllowed ? GL_NO_ERROR : GL_INVALID_OPERATION;

                NewTexture();
                glCopyTexImage2D(GL_TEXTURE_2D, 0, eFormat, 1, 1, 6, 5, 0);
                EXPECT_EQ(glGetError(), eError);
                if (bAllowed) {
                    // Four-bit colours pass through a 565 level.
                    const int iTolerance = eSurface == B4G4R4A4 || eSurface == B5G5R5A1 ? 5 : eSurface == B5G6R5;
                    EXPECT_PICTURE(SampleElsewhere(6, 5), window.Crop(1, 1, 6, 5).As(eFormat), iTolerance);
                }

                // A level without texels of its own must keep what is copied into it.
                glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(eFormat), 7, 3, 0, eFormat, GL_UNSIGNED_BYTE,
                             nullptr);
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, 7, 3);
                EXPECT_EQ(glGetError(), eError);
                if (bAllowed) {
                    EXPECT_PICTURE(SampleElsewhere(7, 3), window.Crop(2, 2, 7, 3).As(eFormat));
                }
            }
        }
    }
}

TEST_F(FramebufferRead, CPURefusesCopiesFromASurfaceThatItCannotDecode)
{
    StartUncompressed(0, Window(BGR8));
    PresetWindow();
    const Picture picture = Picture::Random(6, 5, 2);
    NewTexture();
    Upload(picture, 0, GL_RGB);

    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 4, 4, 0);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
    EXPECT_PICTURE(SampleElsewhere(6, 5), picture.As(GL_RGB));
}

TEST_F(FramebufferRead, FramebufferObjectsAreReadUnflippedFromEveryKindOfStorage)
{
    const Picture picture = Picture::Random(37, 21);
    for (const bool bCompressed : {true, false}) {
        if (!bCompressed)
            StartUncompressed(0);
        const GLuint uAttached = NewTexture();
        Upload(picture);
        const GLuint uFramebuffer = NewFramebuffer(uAttached);
        EXPECT_PICTURE(ReadPicture(2, 3, 30, 15), picture.Crop(2, 3, 30, 15));

        NewTexture();
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 5, 1, 20, 18, 0);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        EXPECT_PICTURE(Sample(20, 18), picture.Crop(5, 1, 20, 18).As(GL_RGB));

        // The copy redefines the very level that it reads.
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
        glBindTexture(GL_TEXTURE_2D, uAttached);
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 30, 17, 4, 4, 0);
        EXPECT_PICTURE(ReadPicture(0, 0, 4, 4), picture.Crop(30, 17, 4, 4));
    }
}

TEST_F(FramebufferRead, LevelDefinedFromOffTheSurfaceStillTakesUpdates)
{
    sim::CaptureMessages();
    NewTexture();
    Upload(Picture(4, 4, kRed));
    Sample(1, 1);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, -100, 0, 8, 8, 0);
    UploadPart(0, 0, Picture(8, 8, kGreen));
    EXPECT_PICTURE(Sample(8, 8), Picture(8, 8, kGreen));
}

TEST_F(FramebufferRead, FirstCopyFallsBackToTheCPUWhenStorageCannotBeHadYet)
{
    sim::CaptureMessages();
    ClearTo(kGreen);
    NewTexture();
    sim::FailCall("ZOLSRVAllocExportableDeviceMemMIW", 1, sim::kEveryCall);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 8, 8, 0);
    sim::StopFailing();
    glGetError();
    EXPECT_TRUE(WasLogged("glCopyTexImage2D: SetupTextureRenderTargetControlWords() failed"));

    ClearTo(kRed);
    EXPECT_PICTURE(Sample(8, 8), Picture(8, 8, kGreen));
}

} // namespace
