// Storage that a texture shares with the window system: EGL images and bound surfaces.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "common/texlayout/twiddle.h"
#include "gles1/context/context.h"
#include "tests/gles1/texture/texture_fixture.h"

namespace {

// Helpers for making images from textures or from bare memory, and for attaching new textures and
// renderbuffers to them. The tests compare pictures through each user of the storage and count the
// users with sim::ImageUseCount, where the image handle itself counts as one.
class EGLImages : public TextureTest {
protected:
    // The name is looked up in m_hContext, whichever context is current.
    EGLImageKHR ImageOf(GLuint uName, EGLenum eTarget = EGL_GL_TEXTURE_2D_KHR, EGLint iLevel = 0) const
    {
        const EGLint aiAttributes[] = {EGL_GL_TEXTURE_LEVEL_KHR, iLevel, EGL_NONE};
        return eglCreateImageKHR(m_hDisplay, m_hContext, eTarget, reinterpret_cast<EGLClientBuffer>(uintptr_t{uName}),
                                 aiAttributes);
    }

    // An image without a GL source, at an offset in its memory.
    EGLImageSourceInfo* ForeignImage(const Picture& picture, MemoryLayout eLayout)
    {
        // The stride is 64 texels, or 256 bytes, and the memory holds 64 such rows after the
        // offset, so a picture may be at most 64 texels wide and high. The offset makes a user
        // that ignores it read the wrong texels.
        constexpr uint32_t kOffset = 256, kStride = 64 * sizeof(Rgba);
        const auto uWidth = static_cast<uint32_t>(picture.iWidth), uHeight = static_cast<uint32_t>(picture.iHeight);
        EGLImageSourceInfo* const psImage = sim::CreateImage(Screen(),
                                                             {.uWidth = uWidth,
                                                              .uHeight = uHeight,
                                                              .ePixelFormat = PixelFormat::RGBA8,
                                                              .eLayout = eLayout,
                                                              .uStrideInBytes = kStride,
                                                              .uByteOffset = kOffset},
                                                             kOffset + kStride * 64);
        uint8_t* const pTexels = sim::ImageMemory(*psImage).data() + kOffset;
        if (eLayout == MemoryLayout::Twiddled) {
            QAVTwiddleTexture(PixelFormat::RGBA8, uWidth, uHeight, uWidth, pTexels, picture.texels.data());
        } else {
            // The stride is wider than the picture, so a linear image is filled row by row: a row
            // of 37 texels has 148 bytes and the next one starts at 256.
            for (int y = 0; y < picture.iHeight; ++y)
                std::memcpy(pTexels + y * kStride, &picture.At(0, y), uWidth * sizeof(Rgba));
        }
        // The caller has to end the image with sim::DestroyImage.
        return psImage;
    }

    // The new texture stays bound to eTarget, so a Sample or Upload that follows works on it.
    static GLuint NewImageTexture(EGLImageKHR hImage, GLenum eTarget = GL_TEXTURE_2D)
    {
        const GLuint uName = NewTexture(eTarget);
        glEGLImageTargetTexture2DOES(eTarget, hImage);
        return uName;
    }

    // Leaves it attached to a bound framebuffer.
    static GLuint NewImageRenderbuffer(EGLImageKHR hImage)
    {
        GLuint uName = 0;
        glGenRenderbuffersOES(1, &uName);
        glBindRenderbufferOES(GL_RENDERBUFFER_OES, uName);
        glEGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER_OES, hImage);
        NewFramebuffer(0);
        glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, uName);
        return uName;
    }

    // Lets the ghosts whose jobs are done go.
    void RetireGhosts()
    {
        // The first glFinish completes the jobs that use the ghosts, the clear and swap put one
        // more frame through, and the second glFinish waits for that frame. The window's picture
        // is lost, so read it back before calling this.
        glFinish();
        ClearTo(kBlack);
        Swap();
        glFinish();
    }
};

// The users are numbered 0 for the source texture, 1 for the renderbuffer, 2 for the target
// texture in the other context and 3 for the image handle. They are removed in each of the 24
// possible orders, and those still alive must show the same texels before each removal.
TEST_F(EGLImages, EverySiblingSeesEveryUpdateWhateverTheOrderOfDeletion)
{
    // This must start out sorted, or next_permutation would report the end before it had gone
    // through all the orders.
    std::array aiOrder{0, 1, 2, 3};
    do {
        // Orders that begin with 1 or 3 run with the transfer queue enabled and the others without
        // it, which makes twelve of each.
        StartUncompressed(aiOrder[0] % 2 ? 0xDF : 0);
        Picture picture = Picture::Random(21, 12);
        const GLuint uSource = NewTexture();
        Upload(picture);
        const EGLImageKHR hImage = ImageOf(uSource);
        const GLuint uRenderbuffer = NewImageRenderbuffer(hImage);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);

        const EGLContext hOther = CreateContext();
        const EGLSurface hOtherWindow = CreateWindow();
        MakeCurrent(hOther, hOtherWindow);
        const GLuint uTarget = NewImageTexture(hImage);
        // This writes through the target texture, and the source must show it once its own context
        // is current again.
        UploadPart(1, 1, Picture(3, 3, kRed));
        picture.Paste(1, 1, Picture(3, 3, kRed));

        // The source is still being read when it is updated.
        MakeCurrent(m_hContext, m_hSurface);
        DrawTexture(32, 0, 21, 12);
        // The draw was made before the next update, so reading it back must give the picture as it
        // was then.
        const Picture drawn = picture;
        UploadPart(5, 5, Picture(4, 2, kGreen));
        picture.Paste(5, 5, Picture(4, 2, kGreen));
        EXPECT_PICTURE(ReadPicture(32, 0, 21, 12), drawn);
        ASSERT_EQ(sim::ImageUseCount(hImage), 4u);

        std::array abAlive{true, true, true, true};
        // The living users are checked first, and then iUser is removed at the point where its own
        // context or framebuffer is current.
        for (uint32_t uUses = 4; const int iUser : aiOrder) {
            if (abAlive[0]) {
                EXPECT_PICTURE(Sample(21, 12), picture);
            }
            if (abAlive[1]) {
                glBindFramebufferOES(GL_FRAMEBUFFER_OES, 1);
                EXPECT_PICTURE(ReadPicture(0, 0, 21, 12), picture);
                // GL detaches a deleted renderbuffer from the framebuffer that is bound at the
                // time, so it is deleted while framebuffer 1 is bound. Otherwise the attachment
                // could keep the storage in use.
                if (iUser == 1)
                    glDeleteRenderbuffersOES(1, &uRenderbuffer);
                glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
            }
            if (abAlive[2]) {
                MakeCurrent(hOther, hOtherWindow);
                EXPECT_PICTURE(Sample(21, 12), picture);
                if (iUser == 2)
                    glDeleteTextures(1, &uTarget);
                MakeCurrent(m_hContext, m_hSurface);
            }
            if (iUser == 0)
                glDeleteTextures(1, &uSource);
            if (iUser == 3)
                eglDestroyImageKHR(m_hDisplay, hImage);
            abAlive[iUser] = false;
            // The count must drop at once, with no call to RetireGhosts in between.
            EXPECT_EQ(sim::ImageUseCount(hImage), --uUses);
        }
    } while (std::ranges::next_permutation(aiOrder).found);
}

TEST_F(EGLImages, ImageNamesTheRightFaceAndLevelOfAnOddSizedCubeMap)
{
    const GLuint uCube = NewTexture(GL_TEXTURE_CUBE_MAP_OES);
    // With this filter a quad of 5x5 pixels selects the 5x5 level, which lets the last check look
    // at level 2 of the cube map itself.
    SetMinFilter(GL_NEAREST_MIPMAP_NEAREST, GL_TEXTURE_CUBE_MAP_OES);
    for (uint32_t uFace = 0; uFace < 6; ++uFace) {
        // A base of 20 has five levels, 20, 10, 5, 2 and 1. The seed uFace * 5 + i differs for all
        // 30 pictures, so a wrong face or level cannot pass for the right one.
        for (int i = 0; i < 5; ++i)
            Upload(Picture::Random(20 >> i, 20 >> i, uFace * 5 + i), i, GL_RGB,
                   GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES + uFace);
    }
    const EGLImageKHR hImage = ImageOf(uCube, EGL_GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_KHR, 2);
    NewImageTexture(hImage);
    // Negative Y is face 3, counting from 0, and level 2 is 20 >> 2 = 5 texels wide, hence the
    // seed 3 * 5 + 2.
    Picture expected = Picture::Random(5, 5, 3 * 5 + 2).As(GL_RGB);
    EXPECT_PICTURE(Sample(5, 5), expected);

    // The target's level is labelled GL_RGB but has four bytes to a texel.
    ClearTo(kBlue);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 2, 1, 0, 0, 2, 2);
    expected.Paste(2, 1, Picture(2, 2, kBlue));
    // The copy was written through the image's target, and here it is read through the cube map's
    // own face.
    EXPECT_PICTURE(Sample(5, 5, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_OES), expected);
    eglDestroyImageKHR(m_hDisplay, hImage);
}

TEST_F(EGLImages, SourcesThatCannotBeSharedAreRefusedWithTheirReason)
{
    using enum ImageSourceResult;
    sim::CaptureMessages();
    // Asks the driver directly, because eglCreateImageKHR would return no more than a missing
    // image and a general error.
    const auto Describe = [&](EGLenum eTarget, GLuint uName, uint32_t uLevel = 0) {
        EGLImageSourceInfo sImage;
        return sim::GLESInterface()->pfnGetImageSource(&Context(), eTarget, uName, uLevel, &sImage);
    };
    const GLuint uName = NewTexture();
    // The texture has a name but no level yet.
    EXPECT_EQ(Describe(EGL_GL_TEXTURE_2D_KHR, uName), BadParameter);
    Upload(Picture(4, 4), 0, GL_ALPHA);
    EXPECT_EQ(Describe(EGL_GL_TEXTURE_2D_KHR, uName), BadFormat);
    // From here on the texture is a valid source, so each refusal below has just one cause: a
    // missing level, a target of the wrong kind, or a texture that already belongs to an image.
    Upload(Picture(4, 4));
    EXPECT_EQ(Describe(EGL_GL_TEXTURE_2D_KHR, uName, 1), BadLevel);
    EXPECT_EQ(Describe(EGL_GL_TEXTURE_CUBE_MAP_POSITIVE_Y_KHR, uName), BadParameter);
    EXPECT_EQ(Describe(EGL_GL_TEXTURE_3D_KHR, uName), BadParameter);
    EXPECT_EQ(Describe(EGL_GL_RENDERBUFFER_KHR, uName), BadParameter);

    const EGLImageKHR hImage = ImageOf(uName);
    EXPECT_EQ(Describe(EGL_GL_TEXTURE_2D_KHR, uName), BadAccess);
    eglDestroyImageKHR(m_hDisplay, hImage);
}

TEST_F(EGLImages, SourceThatMovesOnLeavesTheImageItsStorage)
{
    const Picture picture = Picture::Random(16, 16);
    // Both moves make the texture need levels that the image does not have: one defines level 1,
    // the other samples once with a mipmap filter. The second puts the filter back, so that the
    // check after it reads the base level.
    const std::function<void()> aMoves[] = {
        [] { Upload(Picture(8, 8, kRed), 1); },
        [] { SetMinFilter(GL_NEAREST_MIPMAP_NEAREST), Sample(1, 1), SetMinFilter(GL_NEAREST); },
    };
    for (const auto& move : aMoves) {
        for (const bool bBusy : {false, true}) {
            const GLuint uSource = NewTexture();
            Upload(picture);
            const EGLImageKHR hImage = ImageOf(uSource);
            // The draw may still be reading the shared storage when the texture moves away from
            // it.
            if (bBusy)
                DrawTexture(0, 0, 4, 4);
            move();
            EXPECT_PICTURE(Sample(16, 16), picture);

            // The texture has its own storage by now, so this green must not reach the image.
            UploadPart(0, 0, Picture(16, 16, kGreen));
            RetireGhosts();
            // The handle is the one user left. Ghosts are retired first, because a pending draw
            // can hold the storage a little longer.
            EXPECT_EQ(sim::ImageUseCount(hImage), 1u);
            NewImageTexture(hImage);
            EXPECT_PICTURE(Sample(16, 16), picture);
            eglDestroyImageKHR(m_hDisplay, hImage);
        }
    }
}

TEST_F(EGLImages, ForeignImagesAreSampledUpdatedAndLeftWithTheirTexels)
{
    for (const uint32_t uTQEnables : {0xDFu, 0u}) {
        for (const MemoryLayout eLayout : {MemoryLayout::Linear, MemoryLayout::Twiddled}) {
            SCOPED_TRACE(testing::Message() << "layout " << ToUnderlying(eLayout) << ", queue " << uTQEnables);
            StartUncompressed(uTQEnables);
            Picture picture = Picture::Random(37, 21);
            EGLImageSourceInfo* const psImage = ForeignImage(picture, eLayout);
            NewImageTexture(psImage);
            // Here the one bound target is the 2D texture.
            EXPECT_EQ(Context().sTexture.uBoundImageTargetCount, 1u);

            // Without texels to copy this changes nothing, so the expected picture is not touched.
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            UploadPart(30, 2, Picture(5, 9, kRed));
            picture.Paste(30, 2, Picture(5, 9, kRed));
            ClearTo(kBlue);
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 3, 15, 0, 0, 8, 4);
            picture.Paste(3, 15, Picture(8, 4, kBlue));
            EXPECT_PICTURE(Sample(37, 21), picture);

            // The same image now has a 2D texture, an external texture and, further down, a
            // renderbuffer, and all three must show the updates made through the first.
            NewImageTexture(psImage, GL_TEXTURE_EXTERNAL_OES);
            EXPECT_PICTURE(Sample(37, 21, GL_TEXTURE_EXTERNAL_OES), picture);
            NewImageRenderbuffer(psImage);
            EXPECT_PICTURE(ReadPicture(0, 0, 37, 21), picture);

            // From here on the texture has texels of its own.
            glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
            // The count is one again: the 2D texture has left the image and the external texture
            // is still tied to it.
            EXPECT_EQ(Context().sTexture.uBoundImageTargetCount, 1u);
            // The renderbuffer's framebuffer is still bound, so this paints the image and not the
            // window. The external texture must turn green, while the 2D texture keeps its earlier
            // texels.
            ClearTo(kGreen);
            glFinish();
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
            EXPECT_PICTURE(Sample(37, 21), picture);
            EXPECT_PICTURE(Sample(37, 21, GL_TEXTURE_EXTERNAL_OES), Picture(37, 21, kGreen));
            sim::DestroyImage(psImage);
        }
    }
}

TEST_F(EGLImages, TwoPlaneImageDescribesItsPlanesToAnExternalTexture)
{
    EGLImageSourceInfo* const psImage = sim::CreateImage(Screen(),
                                                         {.uWidth = 30,
                                                          .uHeight = 16,
                                                          .ePixelFormat = PixelFormat::NV12,
                                                          .uColourSpace = 3,
                                                          .auRangeCode = {2, 1},
                                                          .uStrideInBytes = 64,
                                                          .uYUVStrideInTexels = 32},
                                                         4096);
    // 32 luma texels in each of 16 rows take 512 bytes, and the chroma plane follows them.
    psImage->auChromaDevAddr[0] = psImage->uDevAddr + 512;
    NewImageTexture(psImage, GL_TEXTURE_EXTERNAL_OES);

    const ExternalTextureState& sState = *Texture(TextureTargetIndex::External).psExternal;
    EXPECT_EQ(sState.auImageWords[0] & 7, 4u);
    // The field holds one less than the 32 texels of the stride, and does not follow the width of
    // 30.
    EXPECT_EQ(sState.auImageWords[1] >> 46 & 0x7FFF, 31u);
    // The image names one chroma address, and the texture's state must repeat it in each of its
    // entries.
    EXPECT_THAT(sState.auChromaDevAddr, testing::Each(psImage->uDevAddr + 512));
    // Range code 2 comes out as narrow and 1 as not narrow, and colour space 3 comes out as 4.
    EXPECT_THAT(sState.abNarrowRange, testing::ElementsAre(true, false));
    EXPECT_EQ(ToUnderlying(sState.eColourSpace), 4);
    sim::DestroyImage(psImage);
}

TEST_F(EGLImages, UnusableImagesRaiseTheirErrorAndLeaveNothingDangling)
{
    sim::CaptureMessages();
    EGLImageSourceInfo* const psGood = ForeignImage(Picture(8, 8, kGreen), MemoryLayout::Linear);
    EGLImageSourceInfo* const psBad = ForeignImage(Picture(8, 8, kBlue), MemoryLayout::Linear);
    NewTexture();
    Upload(Picture(8, 8, kRed));

    // The address of an ordinary integer stands for a handle that EGL did not make.
    int iNoImage = 0;
    glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, &iNoImage);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_VALUE});
    // An image that is too wide is refused before the texture gives up what it had, so it still
    // shows red.
    psBad->uWidth = 8193;
    glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, psBad);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(Sample(1, 1).At(0, 0), kRed);

    psBad->uWidth = 8;
    // The unknown layout is found later, after the old level has gone. The texture then has no
    // image and draws white, not red.
    psBad->eLayout = MemoryLayout{9};
    glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, psBad);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
    EXPECT_TRUE(WasLogged("TextureCreateImageLevel: Unhandled memory layout (9)"));
    EXPECT_EQ(Sample(1, 1).At(0, 0), kWhite);

    // A target whose texels cannot be kept stays tied to its image.
    glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, psGood);
    // Defining level 1 makes the texture leave the image, and for that it must copy the texels out
    // through a CPU mapping. When the mapping fails, the texture must go on showing the image's
    // green.
    sim::FailCall("KEGLAcquireImageCPUMapping");
    Upload(Picture(4, 4, kRed), 1);
    EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
    EXPECT_EQ(Sample(1, 1).At(0, 0), kGreen);

    NewImageRenderbuffer(psGood);
    // A renderbuffer cannot take this format, and the refusal must leave it on the good image.
    psBad->ePixelFormat = PixelFormat::L8;
    glEGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER_OES, psBad);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
    // The three users are the handle, the texture and the renderbuffer. The bad image is back to
    // its handle alone, so none of the refused calls kept a hold on it.
    EXPECT_EQ(sim::ImageUseCount(psGood), 3u);
    EXPECT_EQ(sim::ImageUseCount(psBad), 1u);
    EXPECT_EQ(ReadPixel(1, 1), kGreen);
    sim::DestroyImage(psGood);
    sim::DestroyImage(psBad);
}

// The image's address names the source's FBC table entry, which must stay with the image until its last user lets go.
TEST_F(EGLImages, CompressedImageHoldsItsTableEntryUntilItsLastUserLetsGo)
{
    // The values index abAlive and, in this order, form the sorted start that next_permutation
    // needs.
    enum User { Source, Handle, Target, Renderbuffer };
    std::array aeOrder{Source, Handle, Target, Renderbuffer};
    do {
        // In a busy run a draw is queued just before each texture is deleted, so its storage must
        // outlast the name.
        for (const bool bBusy : {false, true}) {
            SCOPED_TRACE(testing::Message() << "order " << testing::PrintToString(aeOrder) << ", busy " << bBusy);
            Start();
            const EGLContext hOther = CreateContext();
            const EGLSurface hOtherWindow = CreateWindow();
            RetireGhosts();
            // The count is taken once the contexts and windows exist and old ghosts are gone, so
            // what is added later belongs to this run's textures.
            const int32_t iEntries = Screen().iFBCEntryCount;

            const Picture picture = Picture::Random(32, 32);
            const GLuint uSource = NewTexture();
            Upload(picture);
            const EGLImageKHR hImage = ImageOf(uSource);
            // Without a table entry the source would not be compressed, and the rest of the test
            // would prove nothing.
            ASSERT_TRUE(Texture().sFBC.sEntry.IsHeld());
            const GLuint uRenderbuffer = NewImageRenderbuffer(hImage);
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
            MakeCurrent(hOther, hOtherWindow);
            const GLuint uTarget = NewImageTexture(hImage);
            MakeCurrent(m_hContext, m_hSurface);

            // Whoever still uses the image must find its texels, even after a new texture has taken a table entry.
            std::array abAlive{true, true, true, true};
            // The new red texture takes a table entry. Had the image's entry been given back too
            // early, the new texture could receive it, and the image's texels would no longer be
            // read correctly.
            const auto ExpectImageIntact = [&] {
                const GLuint uLater = NewTexture();
                Upload(Picture(32, 32, kRed));
                EXPECT_PICTURE(Sample(32, 32), Picture(32, 32, kRed));
                if (abAlive[Source]) {
                    // The later texture is bound at this point, so the source has to be bound
                    // again before it is sampled.
                    glBindTexture(GL_TEXTURE_2D, uSource);
                    EXPECT_PICTURE(Sample(32, 32), picture);
                }
                if (abAlive[Renderbuffer]) {
                    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 1);
                    EXPECT_PICTURE(ReadPicture(0, 0, 32, 32), picture);
                    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
                }
                if (abAlive[Target]) {
                    MakeCurrent(hOther, hOtherWindow);
                    EXPECT_PICTURE(Sample(32, 32), picture);
                    MakeCurrent(m_hContext, m_hSurface);
                }
                if (abAlive[Handle]) {
                    // While the handle is alive, the image must still accept new users.
                    const GLuint uSibling = NewImageTexture(hImage);
                    EXPECT_PICTURE(Sample(32, 32), picture);
                    glDeleteTextures(1, &uSibling);
                }
                glDeleteTextures(1, &uLater);
                // The later texture and the sibling have to be gone before the next comparison of
                // the entry count.
                RetireGhosts();
            };

            for (const User eUser : aeOrder) {
                switch (eUser) {
                case Source:
                    glBindTexture(GL_TEXTURE_2D, uSource);
                    if (bBusy)
                        DrawTexture(0, 0, 32, 32);
                    glDeleteTextures(1, &uSource);
                    break;
                case Handle: eglDestroyImageKHR(m_hDisplay, hImage); break;
                case Target:
                    MakeCurrent(hOther, hOtherWindow);
                    if (bBusy)
                        DrawTexture(0, 0, 32, 32);
                    glDeleteTextures(1, &uTarget);
                    // The target was drawn in the other context, so its ghosts are retired while
                    // that context is current.
                    RetireGhosts();
                    MakeCurrent(m_hContext, m_hSurface);
                    break;
                case Renderbuffer:
                    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 1);
                    glDeleteRenderbuffersOES(1, &uRenderbuffer);
                    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
                    break;
                }
                abAlive[eUser] = false;
                RetireGhosts();
                // With the last user gone there is no entry left to expect, so the final counts
                // are checked after the loop.
                if (std::ranges::count(abAlive, true) == 0)
                    break;
                // One entry serves all the users together, however many of them remain.
                EXPECT_EQ(Screen().iFBCEntryCount, iEntries + 1);
                ExpectImageIntact();
            }
            EXPECT_EQ(sim::ImageUseCount(hImage), 0u);
            EXPECT_EQ(Screen().iFBCEntryCount, iEntries);
        }
    } while (std::ranges::next_permutation(aeOrder).found);
}

// Adds a 20x10 pbuffer, painted green, that the tests bind to a texture as its image. The fixture
// ends with the window current again, so a test that wants to draw to the pbuffer must make it
// current itself.
class BoundSurfaces : public EGLImages {
protected:
    void SetUp() override
    {
        EGLImages::SetUp();
        m_hPbuffer = CreatePbuffer(20, 10);
        MakeCurrent(m_hContext, m_hPbuffer);
        ClearTo(kGreen);
        // The clear is completed before the surface is used as a texture from the window's side.
        glFinish();
        MakeCurrent(m_hContext, m_hSurface);
    }

    // Binds the pbuffer to the 2D texture that is bound in the current context, so a test needs a
    // texture first.
    bool Bind() const { return eglBindTexImage(m_hDisplay, m_hPbuffer, EGL_BACK_BUFFER); }
    void Release() const { eglReleaseTexImage(m_hDisplay, m_hPbuffer, EGL_BACK_BUFFER); }
    // Counts the holds on the surface. A draw that still has to sample it keeps one even after
    // Release.
    uint32_t BindCount() const { return sim::BindCount(sim::DrawableOf(m_hPbuffer)); }

    EGLSurface m_hPbuffer = EGL_NO_SURFACE;
};

TEST_F(BoundSurfaces, SurfaceIsSampledAndUpdatedInPlaceAndHeldWhileADrawNeedsIt)
{
    NewTexture();
    Upload(Picture(8, 8, kRed));
    // This red square in the window is what the copy further down reads.
    DrawTexture(40, 0, 8, 8);
    ASSERT_TRUE(Bind());
    // The surface is a single level, with no storage below it.
    glGenerateMipmapOES(GL_TEXTURE_2D);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});

    Picture expected(20, 10, kGreen);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    UploadPart(1, 2, Picture(3, 3, kBlue));
    expected.Paste(1, 2, Picture(3, 3, kBlue));
    // The 8x8 square lands at 10, 1 and ends at 18, 9, inside the 20x10 surface.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 10, 1, 40, 0, 8, 8);
    expected.Paste(10, 1, Picture(8, 8, kRed));

    DrawTexture(0, 0, 20, 10);
    // The draw just before this has not been read back, so the surface is still held after its
    // release. The hold goes when the ghosts are retired.
    Release();
    EXPECT_EQ(BindCount(), 1u);
    EXPECT_PICTURE(ReadPicture(0, 0, 20, 10), expected);
    RetireGhosts();
    EXPECT_EQ(BindCount(), 0u);
}

// An update writes the surface in place, after the draws that came before it have sampled it.
TEST_F(BoundSurfaces, UpdateInPlaceComesAfterTheDrawsBeforeIt)
{
    NewTexture();
    ASSERT_TRUE(Bind());
    DrawTexture(0, 0, 20, 10);
    UploadPart(0, 0, Picture(20, 10, kBlue));
    DrawTexture(20, 0, 20, 10);

    // The first draw must show the surface before the update and the second one after it, side by
    // side in the window.
    Picture expected(40, 10, kGreen);
    expected.Paste(20, 0, Picture(20, 10, kBlue));
    EXPECT_PICTURE(ReadPicture(0, 0, 40, 10), expected);
    Release();
}

TEST_F(BoundSurfaces, BindingAndImagesEndEachOther)
{
    const GLuint uName = NewTexture();
    Upload(Picture(8, 8, kRed));
    const EGLImageKHR hImage = ImageOf(uName);

    // The second round shows that a binding can follow an image and an image a binding, time after
    // time.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Bind());
        // Binding the surface has taken the texture off the image, so the handle is the one user
        // left.
        EXPECT_EQ(sim::ImageUseCount(hImage), 1u);
        EXPECT_EQ(Sample(1, 1).At(0, 0), kGreen);

        glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, hImage);
        // Attaching the image ends the binding by itself, without a call to eglReleaseTexImage.
        EXPECT_EQ(BindCount(), 0u);
        EXPECT_EQ(Sample(1, 1).At(0, 0), kRed);
    }

    // EGL must not be left with the address of the deleted texture.
    ASSERT_TRUE(Bind());
    // The texture is deleted while the surface is bound to it, so the release after it finds no
    // texture to work on.
    glDeleteTextures(1, &uName);
    Release();
    EXPECT_EQ(BindCount(), 0u);
    eglDestroyImageKHR(m_hDisplay, hImage);
}

TEST_F(BoundSurfaces, FailedBindingDoesNotLeaveTheOldStorageSampled)
{
    NewTexture();
    Upload(Picture(8, 8, kRed));
    ASSERT_EQ(Sample(1, 1).At(0, 0), kRed);

    // No texture can have a surface of this format.
    EGLDrawable& surface = sim::DrawableOf(CreateWindow({.eFormat = PixelFormat::RGBA8}));
    // The driver fills this in with the texture that holds the surface, so it must still be null
    // after a failed binding.
    TextureObject* psSlot = nullptr;
    sim::CaptureMessages();
    // The driver's function is called directly, so that the failure comes from the driver and not
    // from EGL's own checks.
    EXPECT_FALSE(sim::GLESInterface()->pfnBindTexImage(&Context(), &surface, &psSlot));
    // White means that the texture has no image, whereas red would mean that the old storage was
    // still in use.
    EXPECT_EQ(Sample(1, 1).At(0, 0), kWhite);

    // A new upload must make the texture usable again, without any trace of the failed binding in
    // the slot or the count.
    Upload(Picture(8, 8, kBlue));
    EXPECT_EQ(psSlot, nullptr);
    EXPECT_EQ(sim::BindCount(surface), 0u);
    EXPECT_EQ(Sample(1, 1).At(0, 0), kBlue);
}

// A copy from the read surface into the texture that the surface is bound to reads the pixels as they were at the
// call, whichever way the rectangle moves, and not the ones that it has just written.
TEST_F(BoundSurfaces, CopyWithinTheBoundSurfaceReadsItBeforeWritingIt)
{
    // The pbuffer is now the surface that copies read from as well as the texture's storage.
    MakeCurrent(m_hContext, m_hPbuffer);
    NewTexture();
    ASSERT_TRUE(Bind());
    const Picture original = Picture::Random(20, 10);
    UploadPart(0, 0, original);
    // The moves go in opposite directions. A copy in place that runs forwards spoils its own
    // source in one of them, and a copy that runs backwards does so in the other.
    for (const auto& [iDx, iDy] : {std::pair{1, 1}, std::pair{-1, -1}, std::pair{3, -2}}) {
        SCOPED_TRACE(testing::Message() << "moved by " << iDx << ", " << iDy);
        // The previous move has changed the surface, so each one starts again from the original.
        UploadPart(0, 0, original);
        const int iWidth = 20 - std::abs(iDx), iHeight = 10 - std::abs(iDy);
        // Both rectangles have to stay inside the surface. A move by 3, -2 copies 17x8 pixels from
        // 0, 2 to 3, 0.
        const int x = std::max(-iDx, 0), y = std::max(-iDy, 0);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x + iDx, y + iDy, x, y, iWidth, iHeight);
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        Picture expected = original;
        // The crop comes from the untouched original, just as if the copy had gone through a
        // buffer of its own.
        expected.Paste(x + iDx, y + iDy, original.Crop(x, y, iWidth, iHeight));
        EXPECT_PICTURE(ReadPicture(0, 0, 20, 10), expected);
    }
    Release();
}

// The binding belongs to the texture's share group: it outlives the context that made it, and a thread with no context
// current ends it, after which the texture has no image.
TEST_F(BoundSurfaces, BindingOutlivesItsContextAndEndsWithNoContextCurrent)
{
    // This context shares its textures with the first one, which therefore still knows uName after
    // the context is destroyed.
    const EGLContext hBinder = CreateContext(m_hContext);
    MakeCurrent(hBinder, m_hSurface);
    const GLuint uName = NewTexture();
    Upload(Picture(8, 8, kRed));
    ASSERT_TRUE(Bind());
    // EGL puts off destroying a context that is current, so another one is made current first.
    MakeCurrent(m_hContext, m_hSurface);
    ASSERT_TRUE(eglDestroyContext(m_hDisplay, hBinder));
    glBindTexture(GL_TEXTURE_2D, uName);
    EXPECT_EQ(Sample(1, 1).At(0, 0), kGreen);

    ASSERT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    // EGL is called directly here because the helper drops the result, and the release must
    // succeed without a context.
    EXPECT_TRUE(eglReleaseTexImage(m_hDisplay, m_hPbuffer, EGL_BACK_BUFFER));
    MakeCurrent(m_hContext, m_hSurface);
    // The red level from before the binding does not come back.
    EXPECT_EQ(Sample(1, 1).At(0, 0), kWhite);
    RetireGhosts();
    EXPECT_EQ(BindCount(), 0u);
    // The same texture and surface can be bound again after such a release.
    ASSERT_TRUE(Bind());
    EXPECT_EQ(Sample(1, 1).At(0, 0), kGreen);
}

// With the last context of its group the texture goes, and the binding with it: the surface can be released, bound by
// another group and destroyed, and EGL keeps no context or texture of the group that is gone.
TEST_F(BoundSurfaces, BindingEndsWithTheLastContextOfItsGroup)
{
    // With no context to share with, this one is alone in its group, and its texture goes when it
    // is destroyed.
    const EGLContext hBinder = CreateContext(EGL_NO_CONTEXT);
    MakeCurrent(hBinder, m_hSurface);
    NewTexture();
    Upload(Picture(8, 8, kRed));
    ASSERT_TRUE(Bind());
    MakeCurrent(m_hContext, m_hSurface);
    ASSERT_TRUE(eglDestroyContext(m_hDisplay, hBinder));

    ASSERT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    // The release must still succeed, although the texture that the surface was bound to no longer
    // exists.
    EXPECT_TRUE(eglReleaseTexImage(m_hDisplay, m_hPbuffer, EGL_BACK_BUFFER));
    MakeCurrent(m_hContext, m_hSurface);
    RetireGhosts();
    EXPECT_EQ(BindCount(), 0u);
    // This texture belongs to the other group, which must be able to bind the surface afresh.
    NewTexture();
    ASSERT_TRUE(Bind());
    EXPECT_EQ(Sample(1, 1).At(0, 0), kGreen);
    // The member is cleared in the same step, so it does not go on naming a destroyed surface.
    EXPECT_TRUE(eglDestroySurface(m_hDisplay, std::exchange(m_hPbuffer, EGL_NO_SURFACE)));
}

} // namespace
