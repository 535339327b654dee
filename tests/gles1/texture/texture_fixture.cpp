/*
 * Carries texels to the driver and back so that GLES1 tests can compare them one by one. A Picture
 * goes in through Upload or UploadPart, is drawn by DrawTexture and comes back through
 * ReadPicture, and SamePicture names the first texel that differs. As predicts what a base format
 * keeps of an RGBA original. The helpers act on whatever is bound, so NewTexture or NewFramebuffer
 * comes first and leaves its object bound.
 */
#include "tests/gles1/texture/texture_fixture.h"

#include "gles1/context/context.h"
#include "tests/gles1/texture/reference_texels.h"

namespace {

using Direction = std::array<float, 3>;

// The inverse of the standard's face selection, for s and t from -1 to 1.
Direction CubeDirection(GLenum eFace, float s, float t)
{
    // The rows follow the face enums, which run +X, -X, +Y, -Y, +Z, -Z without a gap, so the
    // distance from the first is the index. For +X, s = 1 and t = 1 give (1, -1, -1).
    const Direction aDirections[] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
    return aDirections[eFace - GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES];
}

} // namespace

Picture Picture::Random(int iWidth, int iHeight, uint32_t uSeed)
{
    Picture picture(iWidth, iHeight);
    std::ranges::copy(RandomBytes(picture.texels.size() * sizeof(Rgba), uSeed),
                      reinterpret_cast<uint8_t*>(picture.texels.data()));
    return picture;
}

Picture Picture::Crop(int x, int y, int iW, int iH) const
{
    Picture part(iW, iH);
    // The two pictures may differ in width, so each row is copied by itself: Crop(1, 2, 2, 2) of a
    // picture 4 wide starts its rows at texels 9 and 13. Nothing is clipped, so the rectangle must
    // lie inside this picture.
    for (int j = 0; j < iH; ++j)
        std::copy_n(&At(x, y + j), iW, &part.At(0, j));
    return part;
}

void Picture::Paste(int x, int y, const Picture& part)
{
    for (int j = 0; j < part.iHeight; ++j)
        std::copy_n(&part.At(0, j), part.iWidth, &At(x, y + j));
}

Picture Picture::As(GLenum eFormat) const
{
    Picture shown = *this;
    // {10, 20, 30, 40} becomes {10, 10, 10, 255} for GL_LUMINANCE and {255, 255, 255, 40} for
    // GL_ALPHA, which leaves the colour to the white fragment.
    for (Rgba& c : shown.texels) {
        if (eFormat == GL_LUMINANCE || eFormat == GL_LUMINANCE_ALPHA)
            c.g = c.b = c.r;
        if (eFormat == GL_LUMINANCE || eFormat == GL_RGB)
            c.a = 255;
        if (eFormat == GL_ALPHA)
            c.r = c.g = c.b = 255;
    }
    return shown;
}

std::vector<uint8_t> Picture::Bytes(GLenum eFormat) const
{
    std::vector<uint8_t> bytes;
    // {10, 20, 30, 40} is packed as 10, 40 for GL_LUMINANCE_ALPHA, as 10, 20, 30 for GL_RGB and as
    // 40 for GL_ALPHA.
    for (const Rgba& c : texels) {
        if (eFormat != GL_ALPHA)
            bytes.push_back(c.r);
        if (eFormat == GL_RGB || eFormat == GL_RGBA)
            bytes.insert(bytes.end(), {c.g, c.b});
        if (eFormat != GL_RGB && eFormat != GL_LUMINANCE)
            bytes.push_back(c.a);
    }
    return bytes;
}

testing::AssertionResult SamePicture(const Picture& actual, const Picture& expected, int iTolerance)
{
    if (actual.iWidth != expected.iWidth || actual.iHeight != expected.iHeight)
        return testing::AssertionFailure() << "the sizes differ";

    for (int i = 0; i < std::ssize(actual.texels); ++i) {
        const Rgba a = actual.texels[i], e = expected.texels[i];
        if (a != e && !ColourNear(e, iTolerance).Matches(a)) {
            return testing::AssertionFailure() << "(" << i % actual.iWidth << ", " << i / actual.iWidth << ") is "
                                               << testing::PrintToString(a) << ", not " << testing::PrintToString(e);
        }
    }
    return testing::AssertionSuccess();
}

GLuint NewTexture(GLenum eTarget)
{
    GLuint uName = 0;
    glGenTextures(1, &uName);
    glBindTexture(eTarget, uName);
    // The default minifying filter of a 2D texture uses mipmaps, which would leave a texture with
    // level 0 alone incomplete.
    SetMinFilter(GL_NEAREST, eTarget);
    glTexParameteri(eTarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return uName;
}

void SetMinFilter(GLenum eFilter, GLenum eTarget)
{
    glTexParameteri(eTarget, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(eFilter));
}

void Upload(const Picture& picture, int iLevel, GLenum eFormat, GLenum eTarget)
{
    // The default alignment of 4 would make GL step 12 bytes for a GL_RGB row 3 wide, where Bytes
    // packs 9.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(eTarget, iLevel, static_cast<GLint>(eFormat), picture.iWidth, picture.iHeight, 0, eFormat,
                 GL_UNSIGNED_BYTE, picture.Bytes(eFormat).data());
}

void UploadPart(int x, int y, const Picture& picture, int iLevel, GLenum eFormat, GLenum eTarget)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(eTarget, iLevel, x, y, picture.iWidth, picture.iHeight, eFormat, GL_UNSIGNED_BYTE,
                    picture.Bytes(eFormat).data());
}

void DrawTexture(int x, int y, int iWidth, int iHeight, GLenum eTarget)
{
    const bool bCube = eTarget != GL_TEXTURE_2D && eTarget != GL_TEXTURE_EXTERNAL_OES;
    const GLenum eEnable = bCube ? GL_TEXTURE_CUBE_MAP_OES : eTarget;
    const float afCorners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    Direction aCoords[4];
    for (int i = 0; i < 4; ++i) {
        const auto [s, t] = afCorners[i];
        // A texture level as large as the rectangle has its texel centres on the pixel centres: at
        // a width of 4 the first pixel samples s = 0.125.
        aCoords[i] = bCube ? CubeDirection(eTarget, s, t) : Direction{(s + 1) / 2, (t + 1) / 2, 0};
    }

    glViewport(x, y, iWidth, iHeight);
    // Dithering is on by default and could alter the values read back. The corners are given as
    // clip coordinates, so the matrices must be identity.
    glDisable(GL_DITHER);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(eEnable);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, afCorners);
    glTexCoordPointer(3, GL_FLOAT, 0, aCoords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(eEnable);
}

Picture ReadPicture(int x, int y, int iWidth, int iHeight)
{
    Picture picture(iWidth, iHeight);
    picture.texels = ReadPixels(x, y, iWidth, iHeight);
    return picture;
}

Picture Sample(int iWidth, int iHeight, GLenum eTarget)
{
    DrawTexture(0, 0, iWidth, iHeight, eTarget);
    return ReadPicture(0, 0, iWidth, iHeight);
}

GLuint NewFramebuffer(GLuint uTexture)
{
    GLuint uName = 0;
    glGenFramebuffersOES(1, &uName);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, uName);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, uTexture, 0);
    return uName;
}

void TextureTest::StartUncompressed(uint32_t uTQEnables, const sim::DrawableDesc& sWindow)
{
    sim::SetHint("DisableFBCDC", 1);
    sim::SetHint("TQEnables", uTQEnables);
    Start(sWindow);
}

TextureObject& TextureTest::Texture(TextureTargetIndex eTarget) const
{
    return Context().sTexture.Bound(Context().uActiveTexture, eTarget);
}
