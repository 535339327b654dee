/*
 * Implements the drawing, comparison and object helpers that the draw tests are built from.
 * Expected pictures are composed in memory and compared with pixels read back from the bound
 * framebuffer. The helpers work on the current GL state and leave much of it changed, such as the
 * colour and the bindings, so the order of calls matters. Restart() has to come before any
 * drawing, as it sets up the projection that makes box coordinates equal pixels.
 */
#include "tests/gles1/draw/draw_fixture.h"

void UsePixelCoordinates(int iWidth, int iHeight)
{
    glViewport(0, 0, iWidth, iHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With near 0 and far -1, z maps to 2z - 1 in normalised coordinates and the default depth
    // range maps that back to z: 0.25 becomes -0.5 and then 0.25 again.
    glOrthof(0, float(iWidth), 0, float(iHeight), 0, -1);
    glMatrixMode(GL_MODELVIEW);
}

void SetColour(Rgba colour)
{
    glColor4ub(colour.r, colour.g, colour.b, colour.a);
}

void Fill(Box box, Rgba colour, float fDepth)
{
    SetColour(colour);
    // DrawRect takes opposite corners, so the box {2, 3, 10, 5} runs from (2, 3) to (12, 8), with
    // the far edges excluded.
    DrawRect(float(box.x), float(box.y), float(box.x + box.iWidth), float(box.y + box.iHeight), fDepth);
}

void Fill(Rgba colour, float fDepth)
{
    Fill({0, 0, kSize, kSize}, colour, fDepth);
}

Picture ReadPicture(int iWidth, int iHeight)
{
    return ReadPixels(0, 0, iWidth, iHeight);
}

testing::AssertionResult SamePicture(const Picture& actual, const Picture& expected, int iWidth)
{
    // Stops at the first difference. Both pictures must have the same size, and iWidth turns the
    // index into a position: 130 in a picture 64 wide is pixel (2, 2).
    const auto [itActual, itExpected] = std::ranges::mismatch(actual, expected);
    if (itActual == actual.end())
        return testing::AssertionSuccess();
    const auto iIndex = itActual - actual.begin();
    return testing::AssertionFailure() << "pixel (" << iIndex % iWidth << ", " << iIndex / iWidth << ") is "
                                       << testing::PrintToString(*itActual) << ", not "
                                       << testing::PrintToString(*itExpected);
}

testing::AssertionResult Shows(Rgba background, std::initializer_list<std::pair<Box, Rgba>> boxes, int iWidth,
                               int iHeight)
{
    Picture expected(size_t(iWidth * iHeight), background);
    // Boxes are painted in list order, each overwriting the ones before. Parts outside the picture
    // have no effect, as Contains() is asked about pixels inside it.
    for (const auto& [box, colour] : boxes) {
        for (int i = 0; i < iWidth * iHeight; i++) {
            if (box.Contains(i % iWidth, i / iWidth))
                expected[size_t(i)] = colour;
        }
    }
    return SamePicture(ReadPicture(iWidth, iHeight), expected, iWidth);
}

GLuint NewBuffer(GLenum eTarget, const void* pvData, size_t uBytes)
{
    GLuint uName = 0;
    glGenBuffers(1, &uName);
    glBindBuffer(eTarget, uName);
    glBufferData(eTarget, GLsizeiptr(uBytes), pvData, GL_STATIC_DRAW);
    return uName;
}

GLuint NewTexture(int iWidth, int iHeight, const Picture& texels)
{
    GLuint uName = 0;
    glGenTextures(1, &uName);
    glBindTexture(GL_TEXTURE_2D, uName);
    // The default minification filter needs mipmaps, and with level 0 alone the texture would be
    // incomplete and texturing would be off.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Reads iWidth * iHeight texels through a bare pointer, so the vector must hold at least that
    // many.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, iWidth, iHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return uName;
}

GLuint NewTexture(int iWidth, int iHeight, Rgba colour)
{
    return NewTexture(iWidth, iHeight, Picture(size_t(iWidth * iHeight), colour));
}

GLuint NewRenderbuffer(GLenum eFormat, int iWidth, int iHeight)
{
    GLuint uName = 0;
    glGenRenderbuffersOES(1, &uName);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, uName);
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, eFormat, iWidth, iHeight);
    return uName;
}

GLuint NewFramebuffer()
{
    GLuint uName = 0;
    glGenFramebuffersOES(1, &uName);
    // The new framebuffer has no attachments yet and cannot be drawn to until the caller adds one.
    BindFramebuffer(uName);
    return uName;
}

GLuint NewFramebufferOn(GLuint uTexture)
{
    const GLuint uName = NewFramebuffer();
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, uTexture, 0);
    return uName;
}

void AttachRenderbuffer(GLenum eAttachment, GLuint uRenderbuffer)
{
    // Acts on whichever framebuffer is bound, so bind or create that first.
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, eAttachment, GL_RENDERBUFFER_OES, uRenderbuffer);
}

void BindFramebuffer(GLuint uFramebuffer)
{
    // Name 0 goes back to the window surface.
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
}

void DrawTextured()
{
    // GL keeps the pointer after the call, hence the static storage. No array buffer may be bound,
    // or the address would be taken as an offset into it.
    static constexpr GLbyte kCorners[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glTexCoordPointer(2, GL_BYTE, 0, kCorners);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_TEXTURE_2D);
    // Under the default modulate environment, white leaves the texels unchanged.
    Fill(kWhite);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void DrawTest::Restart(const sim::DrawableDesc& sWindow)
{
    Start(sWindow);
    // Comes after Start(), as a fresh context begins with an identity projection.
    UsePixelCoordinates(int(sWindow.uWidth), int(sWindow.uHeight));
}

void DrawTest::RestartWithTinyBuffers()
{
    // The sizes are set before Restart() so that the new start picks them up.
    for (const char* pszHint : {"DefaultVertexBufferSize", "MaxVertexBufferSize", "DefaultIndexBufferSize",
                                "DefaultVDMBufferSize", "DefaultPPPBufferSize"})
        sim::SetHint(pszHint, 1024);
    sim::SetHint("DefaultPDSVertBufferSize", 4096);
    sim::TheWindowSystem().uPoolBufferSize = 4096;
    Restart();
}
