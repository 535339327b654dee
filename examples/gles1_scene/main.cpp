// An ordinary off-screen OpenGL ES 1.1 program: a lit torus and glass spheres on a foggy, textured floor, in front of a
// screen that shows a picture rendered into a texture. It writes the result to the PNG file that its argument names.
#include "examples/gles1_scene/mesh.h"
#include "examples/gles1_scene/png.h"

#include <EGL/egl.h>
#include <GLES/glext.h>

#include <cstdio>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;
constexpr int kScreenTextureSize = 256;

using Colour = std::array<float, 4>;
// The sky colour also serves as the fog colour, so distant floor and rings fade into the
// background without a visible edge.
constexpr Colour kSky{0.62f, 0.74f, 0.88f, 1};
constexpr Colour kWhite{1, 1, 1, 1};
constexpr Colour kMatt{0, 0, 0, 1};

class OffscreenContext {
public:
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext() = default;

    // The context is released first because EGL puts off destroying a surface or context that is
    // still current. eglTerminate then disposes of both, which is why MakeCurrent keeps no handles
    // to them. This also runs after MakeCurrent has failed.
    ~OffscreenContext()
    {
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglTerminate(m_display);
    }

    bool MakeCurrent() const
    {
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_DEPTH_SIZE, 16,
                                           EGL_NONE};
        const EGLint surfaceAttributes[] = {EGL_WIDTH, kWidth, EGL_HEIGHT, kHeight, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint configCount = 0;
        if (!eglInitialize(m_display, nullptr, nullptr) ||
            !eglChooseConfig(m_display, configAttributes, &config, 1, &configCount) || configCount == 0)
            return false;

        const EGLSurface surface = eglCreatePbufferSurface(m_display, config, surfaceAttributes);
        // With no attribute list, EGL creates a context for client version 1, the fixed-function
        // API that the rest of the program uses.
        const EGLContext context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, nullptr);
        return surface && context && eglMakeCurrent(m_display, surface, surface, context);
    }

private:
    EGLDisplay m_display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
};

// The cast checks nothing, so the function type and the name must belong to the same entry point.
template <typename Function>
Function Extension(const char* name)
{
    return reinterpret_cast<Function>(eglGetProcAddress(name));
}

// The new texture stays bound, and callers rely on that for the calls that follow. The default
// minifying filter needs mipmaps, so a texture with a single level must ask for a plain filter
// such as GL_LINEAR to be usable.
GLuint NewTexture(GLint minFilter)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    return texture;
}

// Makes one 2 by 2 block of the pattern, which the floor repeats. Texel (0, 0) is light, (40, 0)
// is dark and (40, 40) is light again, because both comparisons then give the same answer.
GLuint MakeCheckerTexture()
{
    constexpr int kSize = 64;
    using Texel = std::array<uint8_t, 4>;
    std::vector<Texel> texels;
    for (int y = 0; y < kSize; y++) {
        for (int x = 0; x < kSize; x++)
            texels.push_back((x < kSize / 2) == (y < kSize / 2) ? Texel{235, 228, 210, 255} : Texel{70, 88, 104, 255});
    }
    const GLuint texture = NewTexture(GL_LINEAR_MIPMAP_LINEAR);
    // This must come before glTexImage2D, since it is the upload of level 0 that triggers the
    // generation of the other levels.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texture;
}

// Starts a picture in the bound framebuffer and leaves the model-view matrix at identity, so the
// caller can add its camera next. Fog, blending and the colour mask are not reset here. At 640 by
// 400 the aspect is 1.6, and the near plane spans 0.64 to each side and 0.4 up and down.
void BeginView(int width, int height, const Colour& background)
{
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    glViewport(0, 0, width, height);
    glClearColor(background[0], background[1], background[2], background[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustumf(-0.4f * aspect, 0.4f * aspect, -0.4f, 0.4f, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // The zero in w makes the light directional. GL transforms the position by the current
    // model-view matrix, which is identity here, so the direction is fixed relative to the viewer
    // whatever camera follows.
    const float towardsSun[] = {-0.5f, 0.8f, 0.7f, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, towardsSun);
    // GL_NORMALIZE is needed because Draw scales its meshes, which would otherwise change the
    // length of the normals and so the brightness.
    for (const GLenum capability : {GL_LIGHTING, GL_LIGHT0, GL_NORMALIZE, GL_DEPTH_TEST, GL_CULL_FACE})
        glEnable(capability);
}

struct Placement {
    std::array<float, 3> position;
    float scale = 1;
    float tilt = 0; // degrees about x
    float turn = 0; // degrees about y
};

void Draw(const Mesh& mesh, const Placement& placement, const Colour& colour, const Colour& highlight)
{
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, highlight.data());
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 40);

    // GL applies the last matrix call to the vertices first: a mesh is scaled, tilted, turned and
    // then moved. The push and pop keep the caller's camera intact for the next object.
    glPushMatrix();
    glTranslatef(placement.position[0], placement.position[1], placement.position[2]);
    glRotatef(placement.turn, 0, 1, 0);
    glRotatef(placement.tilt, 1, 0, 0);
    glScalef(placement.scale, placement.scale, placement.scale);
    mesh.Draw();
    glPopMatrix();
}

// Returns the texture, or 0 when it cannot be rendered into.
GLuint RenderLinkedRings(const Mesh& torus)
{
    const GLuint texture = NewTexture(GL_LINEAR);
    // The null pointer only reserves storage; the drawing below fills it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kScreenTextureSize, kScreenTextureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);

    GLuint depth = 0;
    Extension<PFNGLGENRENDERBUFFERSOESPROC>("glGenRenderbuffersOES")(1, &depth);
    Extension<PFNGLBINDRENDERBUFFEROESPROC>("glBindRenderbufferOES")(GL_RENDERBUFFER_OES, depth);
    Extension<PFNGLRENDERBUFFERSTORAGEOESPROC>("glRenderbufferStorageOES")(
        GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, kScreenTextureSize, kScreenTextureSize);

    const auto bindFramebuffer = Extension<PFNGLBINDFRAMEBUFFEROESPROC>("glBindFramebufferOES");
    GLuint framebuffer = 0;
    Extension<PFNGLGENFRAMEBUFFERSOESPROC>("glGenFramebuffersOES")(1, &framebuffer);
    bindFramebuffer(GL_FRAMEBUFFER_OES, framebuffer);
    Extension<PFNGLFRAMEBUFFERTEXTURE2DOESPROC>("glFramebufferTexture2DOES")(
        GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, texture, 0);
    Extension<PFNGLFRAMEBUFFERRENDERBUFFEROESPROC>("glFramebufferRenderbufferOES")(
        GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, depth);
    if (Extension<PFNGLCHECKFRAMEBUFFERSTATUSOESPROC>("glCheckFramebufferStatusOES")(GL_FRAMEBUFFER_OES) !=
        GL_FRAMEBUFFER_COMPLETE_OES)
        return 0;

    BeginView(kScreenTextureSize, kScreenTextureSize, {0.08f, 0.07f, 0.2f, 1});
    // The rings have radius 1 and centres 1 apart, and their tilts differ by 85 degrees, so each
    // passes through the hole of the other.
    Draw(torus, {.position = {-0.5f, 0.2f, -6}, .tilt = -25}, {1, 0.78f, 0.2f, 1}, kWhite);
    Draw(torus, {.position = {0.5f, 0.2f, -6}, .tilt = 60}, {0.3f, 0.9f, 0.8f, 1}, kWhite);
    // Later drawing must go to the pbuffer again, and the texture must not be sampled while it is
    // still the render target.
    bindFramebuffer(GL_FRAMEBUFFER_OES, 0);
    return texture;
}

// The fog is computed at the vertices, so the floor needs many.
void DrawFloor()
{
    constexpr float kTiles = 24;
    glBindTexture(GL_TEXTURE_2D, MakeCheckerTexture());
    glMatrixMode(GL_TEXTURE);
    // Texture coordinates from 0 to 1 become 0 to 24, and the default repeat wrapping turns that
    // into 24 copies each way. The matrix must return to identity afterwards, or the screen's
    // picture would be tiled as well.
    glScalef(kTiles, kTiles, 1);
    glMatrixMode(GL_MODELVIEW);

    // The square faces +z, so a tilt of -90 makes it face up. Scaled by 32 and moved back by 20,
    // it covers z from -52 to 12. The temporary mesh lives until the draw call has been issued.
    Draw(Mesh(Square, 32, 32), {.position = {0, 0, -20}, .scale = 32, .tilt = -90}, kWhite, kMatt);

    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

void DrawScene(const Mesh& torus, GLuint screenTexture)
{
    BeginView(kWidth, kHeight, kSky);
    // Together these place the eye at (0, 2.8, 7), looking 12 degrees downwards.
    glRotatef(12, 1, 0, 0);
    glTranslatef(0, -2.8f, -7);

    glEnable(GL_FOG);
    glFogfv(GL_FOG_COLOR, kSky.data());
    glFogx(GL_FOG_MODE, GL_EXP2);
    // The share of its own colour that a vertex keeps is exp(-(0.045 * distance)^2): about 91% at
    // 7 units, 38% at 22 and 4% at 40.
    glFogf(GL_FOG_DENSITY, 0.045f);

    glEnable(GL_TEXTURE_2D);
    DrawFloor();
    glBindTexture(GL_TEXTURE_2D, screenTexture);
    // The picture was lit when it was rendered. Without lighting the texture is multiplied by the
    // current colour, which is still the default white, so it appears unchanged apart from the
    // fog.
    glDisable(GL_LIGHTING);
    Draw(Mesh(Square, 1, 1), {.position = {3, 2, -3}, .scale = 2, .turn = -25}, kWhite, kMatt);
    glEnable(GL_LIGHTING);
    // The rings and spheres also carry texture coordinates and would otherwise show the screen's
    // picture.
    glDisable(GL_TEXTURE_2D);

    // The height of 1.38 is the ring radius of 1 plus the tube radius of 0.38, so each ring stands
    // on the floor.
    for (const float distance : {0.0f, 7.0f, 15.0f})
        Draw(torus, {.position = {-1.8f - distance / 2.5f, 1.38f, -distance}, .turn = 30}, {0.9f, 0.2f, 0.15f, 1},
             kWhite);

    // Glass comes last, from back to front.
    const Mesh sphere(Sphere, 48, 24);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Blending would also change the stored alpha: 0.55 * 0.55 + 1 * 0.45 gives about 0.75, and
    // the glass would be see-through in the PNG. With the mask, alpha stays at 1.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    // The depth test stays on, so a sphere drawn after a nearer one would be missing where they
    // overlap. The eye is at z = 7, hence 0.5 before 1.2.
    Draw(sphere, {.position = {1.5f, 0.6f, 0.5f}, .scale = 0.6f}, {0.2f, 0.9f, 0.3f, 0.55f}, kWhite);
    Draw(sphere, {.position = {-0.3f, 0.8f, 1.2f}, .scale = 0.8f}, {0.2f, 0.5f, 1, 0.55f}, kWhite);
}

int Fail(const char* message)
{
    std::fprintf(stderr, "gles1_scene: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return Fail("usage: gles1_scene PICTURE.png");
    // Declared before the meshes so that it is destroyed after them: their destructors make GL
    // calls that need a current context.
    const OffscreenContext context;
    if (!context.MakeCurrent())
        return Fail("cannot create a context");

    const Mesh torus(Torus, 64, 32);
    // This must run before DrawScene, which leaves fog, blending and the alpha mask switched on.
    const GLuint screenTexture = RenderLinkedRings(torus);
    if (screenTexture == 0)
        return Fail("cannot render into a texture");
    DrawScene(torus, screenTexture);

    std::vector<uint8_t> pixels(kWidth * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL keeps an error flag until it is read, so this one check covers the calls made since the
    // start.
    if (glGetError() != GL_NO_ERROR)
        return Fail("a GL call has failed");
    if (!WritePNG(argv[1], kWidth, kHeight, pixels))
        return Fail("cannot write the picture");
    std::printf("%s drew %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)), argv[1]);
    return 0;
}
