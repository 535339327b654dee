// Shows a texture's texels by drawing them one to a pixel.
#pragma once

#include "gles1/texture/texture_object.h"
#include "tests/support/gl/gl_fixture.h"

struct Picture {
    int iWidth = 0;
    int iHeight = 0;
    std::vector<Rgba> texels; // the row of the lowest t, or y, first

    Picture() = default;
    Picture(int iW, int iH, Rgba colour = kClear) : iWidth(iW), iHeight(iH), texels(iW * iH, colour) {}

    static Picture Random(int iWidth, int iHeight, uint32_t uSeed = 1);

    Rgba& At(int x, int y) { return texels[y * iWidth + x]; }
    const Rgba& At(int x, int y) const { return texels[y * iWidth + x]; }
    Picture Crop(int x, int y, int iW, int iH) const;
    void Paste(int x, int y, const Picture& part);

    // As a texture of that base format shows it under GL_REPLACE with a white colour.
    Picture As(GLenum eFormat) const;
    // Tightly packed unsigned bytes of that format.
    std::vector<uint8_t> Bytes(GLenum eFormat) const;
};

testing::AssertionResult SamePicture(const Picture& actual, const Picture& expected, int iTolerance = 0);
#define EXPECT_PICTURE(...) EXPECT_TRUE(SamePicture(__VA_ARGS__))

// A bound texture with nearest filters.
GLuint NewTexture(GLenum eTarget = GL_TEXTURE_2D);
void SetMinFilter(GLenum eFilter, GLenum eTarget = GL_TEXTURE_2D);
void Upload(const Picture& picture, int iLevel = 0, GLenum eFormat = GL_RGBA, GLenum eTarget = GL_TEXTURE_2D);
void UploadPart(int x, int y, const Picture& picture, int iLevel = 0, GLenum eFormat = GL_RGBA,
                GLenum eTarget = GL_TEXTURE_2D);

// Draws the whole of the bound texture, or of one cube face, into that rectangle. The size selects the mip level.
void DrawTexture(int x, int y, int iWidth, int iHeight, GLenum eTarget = GL_TEXTURE_2D);
Picture ReadPicture(int x, int y, int iWidth, int iHeight);
Picture Sample(int iWidth, int iHeight, GLenum eTarget = GL_TEXTURE_2D);

// A bound framebuffer object over level 0 of a 2D texture.
GLuint NewFramebuffer(GLuint uTexture);

class TextureTest : public GLTest {
protected:
    // Begins afresh without compression and with the given transfer-queue switches.
    void StartUncompressed(uint32_t uTQEnables, const sim::DrawableDesc& sWindow = {});

    TextureObject& Texture(TextureTargetIndex eTarget = TextureTargetIndex::Texture2D) const;
};
