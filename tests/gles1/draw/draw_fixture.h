// What the tests of the draw path share: drawing in pixel coordinates, whole-picture comparison and small objects.
#pragma once

#include "sim/gpu/control.h"
#include "tests/support/gl/gl_fixture.h"

#include <functional>

inline constexpr int kSize = 64; // of the fixture's window
inline constexpr Rgba kYellow{255, 255, 0, 255};

struct Box {
    int x, y, iWidth, iHeight;

    bool Contains(int iX, int iY) const { return iX >= x && iX < x + iWidth && iY >= y && iY < y + iHeight; }
};

using Picture = std::vector<Rgba>;

// One unit is one pixel, and z is the window depth.
void UsePixelCoordinates(int iWidth = kSize, int iHeight = kSize);
void SetColour(Rgba colour);
void Fill(Box box, Rgba colour, float fDepth = 0.5f);
void Fill(Rgba colour, float fDepth = 0.5f);

Picture ReadPicture(int iWidth = kSize, int iHeight = kSize);
testing::AssertionResult SamePicture(const Picture& actual, const Picture& expected, int iWidth = kSize);

// Whether the read surface shows the boxes, later ones on top, over the background.
testing::AssertionResult Shows(Rgba background, std::initializer_list<std::pair<Box, Rgba>> boxes = {},
                               int iWidth = kSize, int iHeight = kSize);

// Each leaves the new object bound.
GLuint NewBuffer(GLenum eTarget, const void* pvData, size_t uBytes);
GLuint NewTexture(int iWidth, int iHeight, const Picture& texels);
GLuint NewTexture(int iWidth, int iHeight, Rgba colour);
GLuint NewRenderbuffer(GLenum eFormat, int iWidth = kSize, int iHeight = kSize);
GLuint NewFramebuffer();
GLuint NewFramebufferOn(GLuint uTexture);

void AttachRenderbuffer(GLenum eAttachment, GLuint uRenderbuffer);
void BindFramebuffer(GLuint uFramebuffer);

// Covers the viewport with the bound 2D texture.
void DrawTextured();

class DrawTest : public GLTest {
protected:
    void SetUp() override { Restart(); }
    void Restart(const sim::DrawableDesc& sWindow = {});

    // Buffers so small that a modest scene wraps them, splits draws and forces kicks and renders in mid-frame.
    void RestartWithTinyBuffers();
};
