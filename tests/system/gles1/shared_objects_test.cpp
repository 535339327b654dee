// Contexts of one share group, each current on its own thread, write to and draw with the same textures and buffers
// while the main thread specifies them anew. Nothing orders the threads, so which image a draw shows is up to timing,
// but it is always one that was specified, and neither the library nor the device faults.
#include "tests/support/gl/gl_fixture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <latch>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

#ifdef NJ_SLOW_TARGET
constexpr int kRounds = 30;
#else
constexpr int kRounds = 150;
#endif
constexpr int kWorkers = 5;
constexpr int kTextures = 3;
constexpr int kBuffers = 2;
constexpr GLsizei kSurfaceSize = 16;
constexpr GLsizei kQuadrant = kSurfaceSize / 2;
constexpr GLsizei kSubImageSize = 4;
constexpr std::array<GLsizei, 2> kTextureSizes = {4, 8};
constexpr GLsizei kCorners = 4;

// Every image is of one colour from here, and no draw can make a colour that is not.
constexpr std::array<Rgba, 6> kPalette = {{{200, 10, 10, 255},
                                           {10, 200, 10, 255},
                                           {10, 10, 200, 255},
                                           {200, 200, 10, 255},
                                           {10, 200, 200, 255},
                                           {200, 10, 200, 255}}};

Rgba PaletteColour(int i)
{
    return kPalette[static_cast<size_t>(i) % kPalette.size()];
}

bool IsInPalette(Rgba colour)
{
    return std::ranges::find(kPalette, colour) != kPalette.end();
}

void SpecifyTexture(GLuint uName, GLsizei iSize, Rgba colour)
{
    const std::vector<Rgba> texels(static_cast<size_t>(iSize * iSize), colour);
    glBindTexture(GL_TEXTURE_2D, uName);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, iSize, iSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
}

void UpdateTexture(GLuint uName, Rgba colour)
{
    const std::vector<Rgba> texels(kSubImageSize * kSubImageSize, colour);
    glBindTexture(GL_TEXTURE_2D, uName);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSubImageSize, kSubImageSize, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
}

// From the corner of the surface, which shows a specified image.
void CopyIntoTexture(GLuint uName)
{
    glBindTexture(GL_TEXTURE_2D, uName);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kSubImageSize, kSubImageSize);
}

// Nearest texels of coordinates in [0, 1] are the same with either wrap mode.
void SetWrapMode(GLuint uName, int iRound)
{
    glBindTexture(GL_TEXTURE_2D, uName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, iRound % 2 == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
}

// A buffer of vertex colours, with room for one or more sets of corners.
void SpecifyBuffer(GLuint uName, int iSets, Rgba colour)
{
    const std::vector<Rgba> colours(static_cast<size_t>(iSets * kCorners), colour);
    glBindBuffer(GL_ARRAY_BUFFER, uName);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(colours.size() * sizeof(Rgba)), colours.data(),
                 GL_DYNAMIC_DRAW);
}

void UpdateBuffer(GLuint uName, Rgba colour)
{
    const std::array<Rgba, kCorners> colours = {colour, colour, colour, colour};
    glBindBuffer(GL_ARRAY_BUFFER, uName);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(colours), colours.data());
}

// A quarter of the surface, numbered from the bottom left, through the identity transforms.
void DrawQuadrant(int iQuadrant)
{
    const float fLeft = iQuadrant % 2 == 0 ? -1.0f : 0.0f, fBottom = iQuadrant / 2 == 0 ? -1.0f : 0.0f;
    const float afCorners[] = {fLeft, fBottom, fLeft + 1, fBottom, fLeft, fBottom + 1, fLeft + 1, fBottom + 1};
    constexpr GLfloat afTexCoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexPointer(2, GL_FLOAT, 0, afCorners);
    glTexCoordPointer(2, GL_FLOAT, 0, afTexCoords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, kCorners);
}

void DrawTextured(GLuint uTexture, int iQuadrant)
{
    glBindTexture(GL_TEXTURE_2D, uTexture);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    DrawQuadrant(iQuadrant);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
}

// Flat shading gives each triangle the colour of one of its corners.
void DrawColoured(GLuint uBuffer, int iQuadrant)
{
    glBindBuffer(GL_ARRAY_BUFFER, uBuffer);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
    glEnableClientState(GL_COLOR_ARRAY);
    DrawQuadrant(iQuadrant);
    glDisableClientState(GL_COLOR_ARRAY);
}

void SetUpDrawing()
{
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glShadeModel(GL_FLAT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glClearColor(0, 0, 0, 0);
}

// The first pixel that shows no specified image, if there is one.
std::optional<std::string> CheckSurface(const char* pszWho, int iRound)
{
    const std::vector<Rgba> pixels = ReadPixels(0, 0, kSurfaceSize, kSurfaceSize);
    const auto bad = std::ranges::find_if_not(pixels, IsInPalette);
    if (bad == pixels.end())
        return std::nullopt;
    std::ostringstream message;
    message << pszWho << " round " << iRound << ": pixel " << (bad - pixels.begin()) << " is ";
    PrintTo(*bad, &message);
    return message.str();
}

class SharedObjects : public GLTest {
protected:
    void SetUp() override
    {
        Start({.uWidth = kSurfaceSize, .uHeight = kSurfaceSize});
        for (GLuint uName = 1; uName <= kTextures; ++uName) {
            SpecifyTexture(uName, kTextureSizes[0], PaletteColour(int(uName)));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        for (GLuint uName = 1; uName <= kBuffers; ++uName)
            SpecifyBuffer(uName, 1, PaletteColour(int(uName)));
        glFinish();
        SetUpDrawing();
    }

    // Each round updates a texture, in one of two ways, and a buffer, draws all four quadrants and reads them back.
    void RunWorker(int iWorker, EGLContext hContext, EGLSurface hSurface, std::latch& start)
    {
        const bool bCurrent = eglMakeCurrent(m_hDisplay, hSurface, hSurface, hContext);
        EXPECT_TRUE(bCurrent);
        SetUpDrawing();
        start.arrive_and_wait();
        if (!bCurrent) {
            m_iFinished.fetch_add(1);
            return;
        }
        for (int iRound = 0; iRound < kRounds && !m_failure; ++iRound) {
            const int i = iWorker + iRound;
            const auto uTexture = GLuint(1 + i % kTextures), uBuffer = GLuint(1 + i % kBuffers);
            if (iRound % 2 == 0)
                UpdateTexture(uTexture, PaletteColour(i));
            else
                CopyIntoTexture(uTexture);
            glClear(GL_COLOR_BUFFER_BIT);
            DrawTextured(uTexture, 0);
            DrawTextured(GLuint(1 + (i + 1) % kTextures), 1);
            UpdateBuffer(uBuffer, PaletteColour(i + 1));
            DrawColoured(uBuffer, 2);
            DrawColoured(GLuint(1 + (i + 1) % kBuffers), 3);
            Report(CheckSurface("worker", iRound));
        }
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
        EXPECT_TRUE(eglReleaseThread());
        m_iFinished.fetch_add(1);
    }

    // Specifies every texture and buffer anew, at alternating sizes, until the workers are done. Now and then a texture
    // is copied from what the window shows, or has its mipmaps generated, which the nearest filter does not sample.
    void RunMain()
    {
        for (int iRound = 0; m_iFinished.load() < kWorkers; ++iRound) {
            for (GLuint uName = 1; uName <= kTextures; ++uName) {
                SpecifyTexture(uName, kTextureSizes[size_t(iRound) % 2], PaletteColour(iRound + int(uName)));
                SetWrapMode(uName, iRound);
            }
            if (iRound % 4 == 1) {
                glBindTexture(GL_TEXTURE_2D, 1);
                glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, kQuadrant, kQuadrant, 0);
            }
            if (iRound % 2 == 1) {
                glBindTexture(GL_TEXTURE_2D, 2);
                glGenerateMipmapOES(GL_TEXTURE_2D);
            }
            for (GLuint uName = 1; uName <= kBuffers; ++uName)
                SpecifyBuffer(uName, 1 + iRound % 3, PaletteColour(iRound + int(uName)));
            if (iRound % 4 == 0) {
                glClear(GL_COLOR_BUFFER_BIT);
                for (int iQuadrant = 0; iQuadrant < 4; ++iQuadrant)
                    iQuadrant < 2 ? DrawTextured(GLuint(1 + iQuadrant), iQuadrant)
                                  : DrawColoured(GLuint(iQuadrant - 1), iQuadrant);
                Report(CheckSurface("main", iRound));
            }
        }
    }

    void Report(std::optional<std::string> failure)
    {
        if (failure && !m_failure.exchange(true))
            ADD_FAILURE() << *failure;
    }

    std::atomic<int> m_iFinished = 0;
    std::atomic<bool> m_failure = false;
};

TEST_F(SharedObjects, DrawsShowSpecifiedImagesWhileOtherThreadsRespecifyThem)
{
    std::vector<EGLContext> contexts;
    std::vector<EGLSurface> surfaces;
    for (int i = 0; i < kWorkers; ++i) {
        contexts.push_back(CreateContext(m_hContext));
        surfaces.push_back(CreatePbuffer(kSurfaceSize, kSurfaceSize));
    }

    std::latch start(kWorkers + 1);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i)
        workers.emplace_back([&, i] { RunWorker(i, contexts[size_t(i)], surfaces[size_t(i)], start); });
    start.arrive_and_wait();
    RunMain();
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// A context current on a read surface other than its draw surface copies from it into the textures while the main
// thread specifies them anew and draws with them. The copy first renders what the read surface is owed, which takes
// that surface's mutex and so lets go of the texture lock; the level that it then copies into must be the one it finds
// after that, at its size then.
TEST_F(SharedObjects, CopiesFromAnotherReadSurfaceShowSpecifiedImagesWhileOtherThreadsRespecifyThem)
{
    std::vector<EGLContext> contexts;
    std::vector<std::pair<EGLSurface, EGLSurface>> surfaces; // to draw into and to read from
    for (int i = 0; i < kWorkers; ++i) {
        contexts.push_back(CreateContext(m_hContext));
        surfaces.emplace_back(CreatePbuffer(kSurfaceSize, kSurfaceSize), CreatePbuffer(kSurfaceSize, kSurfaceSize));
    }

    std::latch start(kWorkers + 1);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i] {
            const auto [hDraw, hRead] = surfaces[size_t(i)];
            const bool bCurrent = eglMakeCurrent(m_hDisplay, hRead, hRead, contexts[size_t(i)]);
            EXPECT_TRUE(bCurrent);
            SetUpDrawing();
            const Rgba colour = PaletteColour(i);
            glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glClearColor(0, 0, 0, 0);
            start.arrive_and_wait();
            for (int iRound = 0; bCurrent && iRound < kRounds && !m_failure; ++iRound) {
                const auto uTexture = GLuint(1 + (i + iRound) % kTextures);
                EXPECT_TRUE(eglMakeCurrent(m_hDisplay, hDraw, hRead, contexts[size_t(i)]));
                if (iRound % 2 == 0) {
                    CopyIntoTexture(uTexture);
                } else {
                    const GLsizei iSize = kTextureSizes[size_t(iRound / 2) % kTextureSizes.size()];
                    glBindTexture(GL_TEXTURE_2D, uTexture);
                    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, iSize, iSize, 0);
                }
                // Over the whole surface.
                glViewport(0, 0, 2 * kSurfaceSize, 2 * kSurfaceSize);
                DrawTextured(uTexture, 0);
                glViewport(0, 0, kSurfaceSize, kSurfaceSize);
                EXPECT_TRUE(eglMakeCurrent(m_hDisplay, hDraw, hDraw, contexts[size_t(i)]));
                Report(CheckSurface("worker", iRound));
            }
            EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
            EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
            EXPECT_TRUE(eglReleaseThread());
            m_iFinished.fetch_add(1);
        });
    }
    start.arrive_and_wait();
    RunMain();
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// Storage that a texture had when another context last drew with it may be gone by that context's next frame. The
// threads take turns, and each context stays current on its own.
TEST_F(SharedObjects, LaterFrameOfAnotherContextSamplesWhatWasSpecifiedSince)
{
    const EGLContext hOther = CreateContext(m_hContext);
    const EGLSurface hOtherSurface = CreatePbuffer(kSurfaceSize, kSurfaceSize);
    const auto DrawAndRead = [] {
        glClear(GL_COLOR_BUFFER_BIT);
        DrawQuadrant(0);
        return ReadPixel(0, 0);
    };

    // Nothing changes in the other context's own state.
    std::barrier turn(2);
    std::thread other([&] {
        EXPECT_TRUE(eglMakeCurrent(m_hDisplay, hOtherSurface, hOtherSurface, hOther));
        SetUpDrawing();
        glBindTexture(GL_TEXTURE_2D, 1);
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        EXPECT_EQ(DrawAndRead(), PaletteColour(1));
        for (const GLsizei iSize : kTextureSizes) {
            turn.arrive_and_wait();
            turn.arrive_and_wait();
            EXPECT_EQ(DrawAndRead(), PaletteColour(int(iSize))) << "after the texture became " << iSize << " wide";
        }
        EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
        EXPECT_TRUE(eglReleaseThread());
    });
    for (const GLsizei iSize : kTextureSizes) {
        turn.arrive_and_wait();
        SpecifyTexture(1, iSize, PaletteColour(int(iSize)));
        glClear(GL_COLOR_BUFFER_BIT);
        DrawTextured(1, 0);
        EXPECT_EQ(ReadPixel(0, 0), PaletteColour(int(iSize)));
        turn.arrive_and_wait();
    }
    other.join();
}

// A deleted name takes the objects away from the main thread's context only: the workers go on with them until they
// bind the name again, when they get new objects that may still lack an image. Nothing may fault meanwhile.
TEST_F(SharedObjects, DeletingNamesWhileOtherThreadsUseTheirObjectsFaultsNothing)
{
    std::vector<EGLContext> contexts;
    std::vector<EGLSurface> surfaces;
    for (int i = 0; i < kWorkers; ++i) {
        contexts.push_back(CreateContext(m_hContext));
        surfaces.push_back(CreatePbuffer(kSurfaceSize, kSurfaceSize));
    }

    std::vector<std::thread> workers;
    for (int iWorker = 0; iWorker < kWorkers; ++iWorker) {
        workers.emplace_back([&, iWorker] {
            const auto i = size_t(iWorker);
            EXPECT_TRUE(eglMakeCurrent(m_hDisplay, surfaces[i], surfaces[i], contexts[i]));
            SetUpDrawing();
            for (int iRound = 0; iRound < kRounds; ++iRound) {
                const auto uTexture = GLuint(1 + iRound % kTextures), uBuffer = GLuint(1 + iRound % kBuffers);
                UpdateTexture(uTexture, PaletteColour(iRound));
                DrawTextured(uTexture, 0);
                UpdateBuffer(uBuffer, PaletteColour(iRound));
                DrawColoured(uBuffer, 2);
                ReadPixel(0, 0);
            }
            // Updates of new objects that have no data yet are errors.
            while (glGetError() != GL_NO_ERROR) {
            }
            EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
            EXPECT_TRUE(eglReleaseThread());
            m_iFinished.fetch_add(1);
        });
    }
    for (int iRound = 0; m_iFinished.load() < kWorkers; ++iRound) {
        const auto uTexture = GLuint(1 + iRound % kTextures), uBuffer = GLuint(1 + iRound % kBuffers);
        glDeleteTextures(1, &uTexture);
        SpecifyTexture(uTexture, kTextureSizes[0], PaletteColour(iRound));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glDeleteBuffers(1, &uBuffer);
        SpecifyBuffer(uBuffer, 1, PaletteColour(iRound));
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// Workers render into the shared textures through framebuffer objects of their own, read back what they rendered and
// sample the textures in their windows, while the main thread specifies the textures anew at other sizes, or deletes
// them and makes new ones of the same names. An attachment keeps the object that it was given: a framebuffer reads
// back either the worker's image or one that the main thread specified since, and a deleted texture's successor may be
// sampled before it has an image, when a draw shows the primary colour.
TEST_F(SharedObjects, RendersIntoTexturesShowPossibleImagesWhileOtherThreadsRespecifyThem)
{
    std::vector<EGLContext> contexts;
    std::vector<EGLSurface> surfaces;
    for (int i = 0; i < kWorkers; ++i) {
        contexts.push_back(CreateContext(m_hContext));
        surfaces.push_back(CreatePbuffer(kSurfaceSize, kSurfaceSize));
    }

    // Pixels that a read leaves alone, outside a texture that has just become smaller, keep a colour of the palette.
    const auto CheckRead = [&](GLsizei iSize, const char* pszWhat, int iRound) {
        std::vector<Rgba> pixels(static_cast<size_t>(iSize * iSize), kPalette[0]);
        glReadPixels(0, 0, iSize, iSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        const auto bad = std::ranges::find_if_not(pixels, IsInPalette);
        if (bad != pixels.end()) {
            std::ostringstream message;
            message << pszWhat << " round " << iRound << ": pixel " << (bad - pixels.begin()) << " is ";
            PrintTo(*bad, &message);
            Report(message.str());
        }
    };
    // A framebuffer can lose its completeness to the main thread at any time.
    const auto DropFramebufferErrors = [&](int iRound) {
        for (GLenum eError = glGetError(); eError != GL_NO_ERROR; eError = glGetError()) {
            if (eError != GL_INVALID_FRAMEBUFFER_OPERATION_OES)
                Report("worker round " + std::to_string(iRound) + ": error " + std::to_string(eError));
        }
    };

    std::vector<std::thread> workers;
    for (int iWorker = 0; iWorker < kWorkers; ++iWorker) {
        workers.emplace_back([&, iWorker] {
            const auto w = size_t(iWorker);
            EXPECT_TRUE(eglMakeCurrent(m_hDisplay, surfaces[w], surfaces[w], contexts[w]));
            SetUpDrawing();
            GLuint uFramebuffer = 0;
            glGenFramebuffersOES(1, &uFramebuffer);
            bool bAttached = false;
            for (int iRound = 0; iRound < kRounds && !m_failure; ++iRound) {
                const int i = iWorker + iRound;
                const auto uTexture = GLuint(1 + i % kTextures);
                glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
                glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, uTexture, 0);
                // The name is gone for a moment when the main thread deletes it; the old attachment then stays.
                const GLenum eAttachError = glGetError();
                if (eAttachError != GL_NO_ERROR && eAttachError != GL_INVALID_OPERATION)
                    Report("worker round " + std::to_string(iRound) + ": attaching raised " +
                           std::to_string(eAttachError));
                bAttached |= eAttachError == GL_NO_ERROR;
                const GLenum eStatus = glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
                if (eStatus == GL_FRAMEBUFFER_COMPLETE_OES) {
                    ClearTo(PaletteColour(i));
                    const Rgba colour = PaletteColour(i + 1);
                    glColor4ub(colour.r, colour.g, colour.b, colour.a);
                    DrawQuadrant(0);
                    CheckRead(kTextureSizes[1], "framebuffer", iRound);
                } else if (eStatus != GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_OES &&
                           (bAttached || eStatus != GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_OES)) {
                    Report("worker round " + std::to_string(iRound) + ": status " + std::to_string(eStatus));
                }

                // The attachment stays, so the main thread changes a texture that is attached elsewhere.
                glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
                const Rgba primary = PaletteColour(i + 2);
                glColor4ub(primary.r, primary.g, primary.b, primary.a);
                ClearTo(PaletteColour(i + 3));
                DrawTextured(uTexture, 0);
                DrawTextured(GLuint(1 + (i + 1) % kTextures), 3);
                CheckRead(kSurfaceSize, "window", iRound);
                DropFramebufferErrors(iRound);
            }
            glDeleteFramebuffersOES(1, &uFramebuffer);
            EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
            EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
            EXPECT_TRUE(eglReleaseThread());
            m_iFinished.fetch_add(1);
        });
    }
    for (int iRound = 0; m_iFinished.load() < kWorkers; ++iRound) {
        for (GLuint uName = 1; uName <= kTextures; ++uName) {
            if ((iRound + int(uName)) % 3 == 0)
                glDeleteTextures(1, &uName);
            SpecifyTexture(uName, kTextureSizes[size_t(iRound + int(uName)) % 2], PaletteColour(iRound + int(uName)));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// Workers render into one texture through framebuffer objects of their own, update a corner of it and sample it in
// their windows, while the main thread specifies it anew now and then. Its filter wants mipmaps that it never gets,
// so a draw finds it incomplete, reads back what was rendered into it and gives up its storage, and shows the primary
// colour; other workers may be doing the same with the texture at that moment.
TEST_F(SharedObjects, UpdatingAndSamplingATextureThatOthersRenderIntoAndUnloadFaultsNothing)
{
    constexpr int kRenderers = 3;
    constexpr GLuint kTexture = 1;
    SpecifyTexture(kTexture, kTextureSizes[0], kPalette[0]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glFinish();

    std::vector<EGLContext> contexts;
    std::vector<EGLSurface> surfaces;
    for (int i = 0; i < kRenderers; ++i) {
        contexts.push_back(CreateContext(m_hContext));
        surfaces.push_back(CreatePbuffer(kSurfaceSize, kSurfaceSize));
    }

    // Counts the rounds of all workers, and their ends.
    std::atomic<int> iProgress = 0;
    const auto Advance = [&] {
        iProgress.fetch_add(1);
        iProgress.notify_all();
    };

    std::vector<std::thread> workers;
    for (int iWorker = 0; iWorker < kRenderers; ++iWorker) {
        workers.emplace_back([&, iWorker] {
            const auto w = size_t(iWorker);
            EXPECT_TRUE(eglMakeCurrent(m_hDisplay, surfaces[w], surfaces[w], contexts[w]));
            SetUpDrawing();
            GLuint uFramebuffer = 0;
            glGenFramebuffersOES(1, &uFramebuffer);
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
            glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, kTexture, 0);
            for (int iRound = 0; iRound < kRounds && !m_failure; ++iRound) {
                const int i = iWorker + iRound;
                glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
                ClearTo(PaletteColour(i));
                // The others' updates and draws move the storage, and a frame that finds it moved on every attempt to
                // open is given up.
                if (const GLenum eError = glGetError(); eError != GL_NO_ERROR && eError != GL_OUT_OF_MEMORY)
                    Report("worker round " + std::to_string(iRound) + ": rendering raised " + std::to_string(eError));
                glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
                UpdateTexture(kTexture, PaletteColour(i + 3));
                const Rgba primary = PaletteColour(i + 1);
                glColor4ub(primary.r, primary.g, primary.b, primary.a);
                ClearTo(PaletteColour(i + 2));
                DrawTextured(kTexture, 0);
                if (const Rgba shown = ReadPixel(0, 0); shown != primary) {
                    std::ostringstream message;
                    message << "worker round " << iRound << ": the incomplete texture shows ";
                    PrintTo(shown, &message);
                    Report(message.str());
                }
                EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "worker round " << iRound;
                Advance();
            }
            glDeleteFramebuffersOES(1, &uFramebuffer);
            EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
            EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
            EXPECT_TRUE(eglReleaseThread());
            m_iFinished.fetch_add(1);
            Advance();
        });
    }
    // Once for as many rounds as there are workers, so that the workers' own moves of the storage come between.
    for (int iRound = 0; m_iFinished.load() < kRenderers; ++iRound) {
        SpecifyTexture(kTexture, kTextureSizes[size_t(iRound) % 2], PaletteColour(iRound));
        const int iUntil = iProgress.load() + kRenderers;
        for (int iNow = iProgress.load(); iNow < iUntil && m_iFinished.load() < kRenderers; iNow = iProgress.load())
            iProgress.wait(iNow);
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// Workers render through framebuffer objects of their own, each with its own colour renderbuffer and the one shared
// depth renderbuffer, while the main thread specifies the depth storage anew at alternating sizes, one of which does
// not match the colour. Each frame clears the depth, draws a quad, a farther one and a nearer one over the left half.
// The workers' frames share the depth values unordered, since the kick of one frame can split another, so a pixel may
// show any of the round's colours; alone, a frame would show the nearer quad on the left and the first on the right.
TEST_F(SharedObjects, DepthTestsHoldWhileAnotherThreadRespecifiesTheSharedDepthRenderbuffer)
{
    constexpr GLuint kDepth = 1;
    constexpr std::array<GLsizei, 2> kDepthSizes = {kQuadrant, kSurfaceSize};
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, kDepth);
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, kQuadrant, kQuadrant);
    glFinish();

    std::vector<EGLContext> contexts;
    std::vector<EGLSurface> surfaces;
    for (int i = 0; i < kWorkers; ++i) {
        contexts.push_back(CreateContext(m_hContext));
        surfaces.push_back(CreatePbuffer(kSurfaceSize, kSurfaceSize));
    }

    const auto DrawAt = [](float fRight, float fZ, Rgba colour) {
        glColor4ub(colour.r, colour.g, colour.b, colour.a);
        DrawRect(-1, -1, fRight, 1, fZ);
    };
    // The framebuffer can lose its completeness to the main thread at any time, and a dropped call leaves the round.
    const auto RoundFailed = [&](int iRound) {
        bool bFailed = false;
        for (GLenum eError = glGetError(); eError != GL_NO_ERROR; eError = glGetError()) {
            bFailed = true;
            if (eError != GL_INVALID_FRAMEBUFFER_OPERATION_OES)
                Report("worker round " + std::to_string(iRound) + ": error " + std::to_string(eError));
        }
        return bFailed;
    };

    std::vector<std::thread> workers;
    for (int iWorker = 0; iWorker < kWorkers; ++iWorker) {
        workers.emplace_back([&, iWorker] {
            const auto w = size_t(iWorker);
            EXPECT_TRUE(eglMakeCurrent(m_hDisplay, surfaces[w], surfaces[w], contexts[w]));
            SetUpDrawing();
            glViewport(0, 0, kQuadrant, kQuadrant);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
            GLuint uFramebuffer = 0, uColour = 0;
            glGenFramebuffersOES(1, &uFramebuffer);
            glGenRenderbuffersOES(1, &uColour);
            glBindRenderbufferOES(GL_RENDERBUFFER_OES, uColour);
            glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, kQuadrant, kQuadrant);
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
            glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, uColour);
            glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, kDepth);
            EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
            for (int iRound = 0; iRound < kRounds && !m_failure; ++iRound) {
                const int i = iWorker + iRound;
                const GLenum eStatus = glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
                if (eStatus != GL_FRAMEBUFFER_COMPLETE_OES) {
                    if (eStatus != GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_OES)
                        Report("worker round " + std::to_string(iRound) + ": status " + std::to_string(eStatus));
                    continue;
                }
                ClearTo(PaletteColour(i));
                DrawAt(1, 0, PaletteColour(i + 1));
                DrawAt(1, 0.5f, PaletteColour(i + 2));
                DrawAt(0, -0.5f, PaletteColour(i + 3));
                std::vector<Rgba> pixels(size_t(kQuadrant * kQuadrant), kPalette[0]);
                glReadPixels(0, 0, kQuadrant, kQuadrant, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                if (RoundFailed(iRound))
                    continue;
                const std::array<Rgba, 4> round = {PaletteColour(i), PaletteColour(i + 1), PaletteColour(i + 2),
                                                   PaletteColour(i + 3)};
                for (size_t p = 0; p < pixels.size(); ++p) {
                    if (std::ranges::find(round, pixels[p]) == round.end()) {
                        std::ostringstream message;
                        message << "worker round " << iRound << ": pixel " << p << " is ";
                        PrintTo(pixels[p], &message);
                        Report(message.str());
                        break;
                    }
                }
            }
            glDeleteFramebuffersOES(1, &uFramebuffer);
            glDeleteRenderbuffersOES(1, &uColour);
            EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
            EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
            EXPECT_TRUE(eglReleaseThread());
            m_iFinished.fetch_add(1);
        });
    }
    for (int iRound = 0; m_iFinished.load() < kWorkers; ++iRound) {
        const GLsizei iSize = kDepthSizes[size_t(iRound) % 2];
        glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, iSize, iSize);
        GLint iWidth = 0;
        glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_OES, &iWidth);
        if (iWidth != iSize)
            Report("main round " + std::to_string(iRound) + ": width " + std::to_string(iWidth));
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// Another context, on its own thread, draws into a framebuffer object of the main thread's by turns with it, while the
// main thread gives the attached texture other sizes, which gives the object other render surfaces. Each turn ends
// with its frame rendered, and each draw of either context shows in the texture.
TEST_F(SharedObjects, ContextsTakingTurnsDrawIntoOneFramebufferWhoseTextureChangesSize)
{
    constexpr GLuint kColour = 1;
    GLuint uFramebuffer = 0;
    glGenFramebuffersOES(1, &uFramebuffer);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, kColour, 0);
    ASSERT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
    const EGLContext hOther = CreateContext(m_hContext);
    const EGLSurface hOtherSurface = CreatePbuffer(kSurfaceSize, kSurfaceSize);
    const auto ClearAndRead = [](Rgba colour) {
        ClearTo(colour);
        return ReadPixel(0, 0);
    };

    std::barrier turn(2);
    std::thread other([&] {
        EXPECT_TRUE(eglMakeCurrent(m_hDisplay, hOtherSurface, hOtherSurface, hOther));
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
        for (int iRound = 0; iRound < kRounds; ++iRound) {
            turn.arrive_and_wait();
            EXPECT_EQ(ClearAndRead(PaletteColour(iRound + 1)), PaletteColour(iRound + 1)) << "round " << iRound;
            ClearTo(PaletteColour(iRound + 2));
            glFinish();
            turn.arrive_and_wait();
        }
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
        EXPECT_TRUE(eglReleaseThread());
    });
    for (int iRound = 0; iRound < kRounds; ++iRound) {
        SpecifyTexture(kColour, kTextureSizes[size_t(iRound) % 2], PaletteColour(iRound));
        EXPECT_EQ(ClearAndRead(PaletteColour(iRound)), PaletteColour(iRound)) << "round " << iRound;
        glFinish();
        turn.arrive_and_wait();
        turn.arrive_and_wait();
        EXPECT_EQ(ReadPixel(0, 0), PaletteColour(iRound + 2)) << "round " << iRound;
    }
    other.join();
    glDeleteFramebuffersOES(1, &uFramebuffer);
}

// A context that shares with nobody draws in a loop, with a texture and a buffer of vertex colours, while another
// thread reaches its objects: it makes a context that shares with the drawing one and at once specifies the texture and
// the buffer anew or deletes them, and after a new image it makes an EGL image of the texture through the drawing
// context. Each round ends with the visitor's context gone, so that the next begins while the draws are alone again.
// The drawer binds the names again between rounds, and every pixel shows a specified image.
TEST_F(SharedObjects, LoneContextDrawsWhileAnotherThreadJoinsItsShareGroupOrMakesAnImage)
{
#ifdef NJ_SLOW_TARGET
    constexpr int kVisits = 16;
#else
    constexpr int kVisits = 60;
#endif
    constexpr GLuint kName = 1;
    const EGLSurface hVisitorSurface = CreatePbuffer(kSurfaceSize, kSurfaceSize);
    std::atomic<int> iDraws = 0, iVisitsDone = 0;

    // The visitor waits only for a draw of the round to have begun; the drawer waits for nothing.
    const auto WaitForDraw = [&] {
        const int iSeen = iDraws.load();
        while (iDraws.load() == iSeen && !m_failure)
            std::this_thread::yield();
    };
    const auto JoinAndChange = [&](int iVisit) {
        const EGLContext hJoiner = eglCreateContext(m_hDisplay, m_hConfig, m_hContext, nullptr);
        if (hJoiner == EGL_NO_CONTEXT || !eglMakeCurrent(m_hDisplay, hVisitorSurface, hVisitorSurface, hJoiner))
            return Report("visit " + std::to_string(iVisit) + ": no joining context");
        if (iVisit % 2 == 1) {
            glDeleteTextures(1, &kName);
            glDeleteBuffers(1, &kName);
        }
        SpecifyTexture(kName, kTextureSizes[size_t(iVisit / 2) % 2], PaletteColour(iVisit));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        SpecifyBuffer(kName, 1 + iVisit % 3, PaletteColour(iVisit + 1));
        glFinish();
        if (glGetError() != GL_NO_ERROR)
            Report("visit " + std::to_string(iVisit) + ": the joining context raised an error");
        EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
        EXPECT_TRUE(eglDestroyContext(m_hDisplay, hJoiner));
    };
    const auto MakeImage = [&](int iVisit) {
        const EGLImageKHR hImage = eglCreateImageKHR(m_hDisplay, m_hContext, EGL_GL_TEXTURE_2D_KHR,
                                                     reinterpret_cast<EGLClientBuffer>(uintptr_t{kName}), nullptr);
        if (hImage == EGL_NO_IMAGE_KHR)
            return Report("visit " + std::to_string(iVisit) + ": no image");
        EXPECT_TRUE(eglDestroyImageKHR(m_hDisplay, hImage));
    };

    std::thread visitor([&] {
        for (int iVisit = 0; iVisit < kVisits && !m_failure; ++iVisit) {
            WaitForDraw();
            JoinAndChange(iVisit);
            // Before the drawer has seen the new image, so that both would make the texture resident.
            if (iVisit % 2 == 0)
                MakeImage(iVisit);
            iVisitsDone.store(iVisit + 1);
        }
        iVisitsDone.store(kVisits);
        EXPECT_TRUE(eglReleaseThread());
    });

    ClearTo(kPalette[0]);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (int iRound = -1; iRound < kVisits && !m_failure;) {
        if (const int iDone = iVisitsDone.load(); iDone != iRound) {
            if (iRound >= 0)
                Report(CheckSurface("drawer", iRound));
            iRound = iDone;
            // Names deleted in the round have new objects by now.
            glBindTexture(GL_TEXTURE_2D, kName);
            glBindBuffer(GL_ARRAY_BUFFER, kName);
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
            glEnableClientState(GL_COLOR_ARRAY);
        }
        DrawQuadrant(iDraws.load() % 4);
        iDraws.fetch_add(1);
    }
    visitor.join();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// How the other thread stands when it ends the binding.
struct ReleaserCase {
    bool bWithContext; // of another share group, else none
    const char* pszName;

    friend void PrintTo(const ReleaserCase& sCase, std::ostream* pStream) { *pStream << sCase.pszName; }
};

constexpr ReleaserCase kReleasers[] = {{true, "ContextOfAnotherGroup"}, {false, "NoContext"}};

class ReleasedByAnotherThread : public SharedObjects, public testing::WithParamInterface<ReleaserCase> {};

// EGL ends a binding whatever the releasing thread has current; the texture then has no image. The binding context,
// which shares with nobody, draws with the texture all the while.
TEST_P(ReleasedByAnotherThread, EndsTheBindingWhileTheBindingContextDraws)
{
#ifdef NJ_SLOW_TARGET
    constexpr int kBindings = 10;
#else
    constexpr int kBindings = 40;
#endif
    constexpr GLuint kName = kTextures + 1;
    const Rgba surfaceColour = kPalette[1], vertexColour = kPalette[2];
    const EGLSurface hPbuffer = CreatePbuffer(kSurfaceSize, kSurfaceSize);
    MakeCurrent(m_hContext, hPbuffer);
    ClearTo(surfaceColour);
    glFinish();
    MakeCurrent(m_hContext, m_hSurface);
    glBindTexture(GL_TEXTURE_2D, kName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glColor4ub(vertexColour.r, vertexColour.g, vertexColour.b, vertexColour.a);

    const EGLContext hReleaser = GetParam().bWithContext ? CreateContext() : EGL_NO_CONTEXT;
    const EGLSurface hReleaserSurface = CreatePbuffer(kSurfaceSize, kSurfaceSize);
    std::atomic<int> iBound = -1, iReleased = -1, iDraws = 0;

    std::thread releaser([&] {
        if (hReleaser != EGL_NO_CONTEXT && !eglMakeCurrent(m_hDisplay, hReleaserSurface, hReleaserSurface, hReleaser))
            Report("the releasing context cannot be made current");
        for (int iRound = 0; iRound < kBindings && !m_failure; ++iRound) {
            while (iBound.load() != iRound && !m_failure)
                std::this_thread::yield();
            // A draw with the bound texture has begun.
            for (const int iSeen = iDraws.load(); iDraws.load() == iSeen && !m_failure;)
                std::this_thread::yield();
            if (!eglReleaseTexImage(m_hDisplay, hPbuffer, EGL_BACK_BUFFER)) {
                std::ostringstream message;
                message << "round " << iRound << ": the release failed with error " << std::hex << eglGetError();
                Report(message.str());
            }
            iReleased.store(iRound);
        }
        EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
        EXPECT_TRUE(eglReleaseThread());
    });

    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (int iRound = 0; iRound < kBindings && !m_failure; ++iRound) {
        if (!eglBindTexImage(m_hDisplay, hPbuffer, EGL_BACK_BUFFER)) {
            Report("round " + std::to_string(iRound) + ": the binding failed");
            break;
        }
        DrawQuadrant(0);
        if (ReadPixel(1, 1) != surfaceColour)
            Report("round " + std::to_string(iRound) + ": the bound surface is not sampled");
        iBound.store(iRound);
        while (iReleased.load() != iRound && !m_failure) {
            DrawQuadrant(1);
            iDraws.fetch_add(1);
        }
        // Without an image the texture is incomplete, and the unit passes the vertex colour on.
        DrawQuadrant(2);
        if (const Rgba shown = ReadPixel(1, kQuadrant + 1); shown != vertexColour) {
            std::ostringstream message;
            message << "round " << iRound << ": the released texture shows ";
            PrintTo(shown, &message);
            Report(message.str());
        }
    }
    releaser.join();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// The binding context respecifies or deletes the bound texture, which ends the binding, while the other thread keeps
// ending it through EGL. Each new binding is had at once, and no release takes away the image specified since.
TEST_P(ReleasedByAnotherThread, EndsNothingOnceTheTextureHasLeftTheBinding)
{
#ifdef NJ_SLOW_TARGET
    constexpr int kBindings = 20;
#else
    constexpr int kBindings = 100;
#endif
    constexpr GLuint kName = kTextures + 1;
    const EGLSurface hPbuffer = CreatePbuffer(kSurfaceSize, kSurfaceSize);
    const EGLContext hReleaser = GetParam().bWithContext ? CreateContext() : EGL_NO_CONTEXT;
    const EGLSurface hReleaserSurface = CreatePbuffer(kSurfaceSize, kSurfaceSize);
    std::atomic<bool> bDone = false;

    std::thread releaser([&] {
        if (hReleaser != EGL_NO_CONTEXT && !eglMakeCurrent(m_hDisplay, hReleaserSurface, hReleaserSurface, hReleaser))
            Report("the releasing context cannot be made current");
        while (!bDone.load() && !m_failure) {
            if (!eglReleaseTexImage(m_hDisplay, hPbuffer, EGL_BACK_BUFFER))
                Report("a release failed with error " + std::to_string(eglGetError()));
        }
        EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
        EXPECT_TRUE(eglReleaseThread());
    });

    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (int iRound = 0; iRound < kBindings && !m_failure; ++iRound) {
        glBindTexture(GL_TEXTURE_2D, kName);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        if (!eglBindTexImage(m_hDisplay, hPbuffer, EGL_BACK_BUFFER)) {
            Report("round " + std::to_string(iRound) + ": the binding failed with error " +
                   std::to_string(eglGetError()));
            break;
        }
        if (iRound % 2 == 1)
            glDeleteTextures(1, &kName);
        const Rgba colour = PaletteColour(iRound);
        SpecifyTexture(kName, kTextureSizes[0], colour);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        DrawQuadrant(0);
        if (const Rgba shown = ReadPixel(1, 1); shown != colour) {
            std::ostringstream message;
            message << "round " << iRound << ": the respecified texture shows ";
            PrintTo(shown, &message);
            Report(message.str());
        }
    }
    bDone.store(true);
    releaser.join();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

INSTANTIATE_TEST_SUITE_P(Releasers, ReleasedByAnotherThread, testing::ValuesIn(kReleasers),
                         [](const testing::TestParamInfo<ReleaserCase>& sCase) { return sCase.param.pszName; });

// The turns of two contexts that draw into one framebuffer object, and what ends each turn. Only a flush or a finish
// orders the contexts' commands: without either, a read may show what either context drew.
struct TurnsCase {
    const char* pszName;
    void (*pfnEndTurn)();
    bool bResize; // the main thread gives the attached texture another size each round
};

class TakingTurns : public SharedObjects, public testing::WithParamInterface<TurnsCase> {};

TEST_P(TakingTurns, ReadsShowWhatTheContextsDrewIntoTheSharedFramebuffer)
{
    const TurnsCase& sCase = GetParam();
    const bool bOrdered = sCase.pfnEndTurn != nullptr;
    constexpr GLuint kColour = 1;
    GLuint uFramebuffer = 0;
    glGenFramebuffersOES(1, &uFramebuffer);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, kColour, 0);
    ASSERT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
    const EGLContext hOther = CreateContext(m_hContext);
    const EGLSurface hOtherSurface = CreatePbuffer(kSurfaceSize, kSurfaceSize);
    // Unordered, a pixel shows one of the clears; ordered, the last.
    const auto Check = [&](Rgba expected, const char* pszWho, int iRound) {
        const Rgba colour = ReadPixel(0, 0);
        if (bOrdered ? colour != expected : !IsInPalette(colour)) {
            std::ostringstream message;
            message << pszWho << " round " << iRound << ": ";
            PrintTo(colour, &message);
            Report(message.str());
        }
    };
    const auto EndTurn = [&] {
        if (sCase.pfnEndTurn)
            sCase.pfnEndTurn();
    };

    std::barrier turn(2);
    std::thread other([&] {
        EXPECT_TRUE(eglMakeCurrent(m_hDisplay, hOtherSurface, hOtherSurface, hOther));
        SetUpDrawing();
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
        for (int iRound = 0; iRound < kRounds; ++iRound) {
            turn.arrive_and_wait();
            ClearTo(PaletteColour(iRound + 1));
            Check(PaletteColour(iRound + 1), "other", iRound);
            ClearTo(PaletteColour(iRound + 2));
            const Rgba primary = PaletteColour(iRound + 3);
            glColor4ub(primary.r, primary.g, primary.b, primary.a);
            DrawQuadrant(1);
            EndTurn();
            turn.arrive_and_wait();
        }
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
        EXPECT_TRUE(eglReleaseThread());
    });
    for (int iRound = 0; iRound < kRounds; ++iRound) {
        if (sCase.bResize)
            SpecifyTexture(kColour, kTextureSizes[size_t(iRound) % 2], PaletteColour(iRound));
        ClearTo(PaletteColour(iRound));
        DrawQuadrant(3);
        Check(PaletteColour(iRound), "main", iRound);
        EndTurn();
        turn.arrive_and_wait();
        turn.arrive_and_wait();
        Check(PaletteColour(iRound + 2), "main after other", iRound);
    }
    other.join();
    glDeleteFramebuffersOES(1, &uFramebuffer);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

const TurnsCase kTurnsCases[] = {
    {"Unordered", nullptr, false},
    {"UnorderedWhileResized", nullptr, true},
    {"Flushed", glFlush, false},
    {"FlushedWhileResized", glFlush, true},
};
INSTANTIATE_TEST_SUITE_P(Turns, TakingTurns, testing::ValuesIn(kTurnsCases),
                         [](const testing::TestParamInfo<TurnsCase>& sInfo) { return sInfo.param.pszName; });

// Every thread draws into one framebuffer object at the same time, and then reads it while the main thread may give its
// texture another size. Nothing orders the draws, so a pixel shows any colour that one of them gave it. The reads wait
// for all the draws to finish, since the device would write the storage while it is read.
class DrawingAtOnce : public SharedObjects, public testing::WithParamInterface<bool> {};

TEST_P(DrawingAtOnce, IntoOneFramebufferShowsOnlyDrawnColours)
{
    const bool bResize = GetParam();
    constexpr GLuint kColour = 1;
    GLuint uFramebuffer = 0;
    glGenFramebuffersOES(1, &uFramebuffer);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, kColour, 0);
    ASSERT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
    std::vector<EGLContext> contexts;
    std::vector<EGLSurface> surfaces;
    for (int i = 0; i < kWorkers; ++i) {
        contexts.push_back(CreateContext(m_hContext));
        surfaces.push_back(CreatePbuffer(kSurfaceSize, kSurfaceSize));
    }

    // The smaller texture is read whole, wherever a resize leaves it.
    std::barrier phase(kWorkers + 1);
    const auto Run = [&](int iThread, const char* pszWho) {
        for (int iRound = 0; iRound < kRounds; ++iRound) {
            const int i = iThread + iRound;
            ClearTo(PaletteColour(i));
            const Rgba primary = PaletteColour(i + 1);
            glColor4ub(primary.r, primary.g, primary.b, primary.a);
            DrawQuadrant(i % 4);
            glFinish();
            phase.arrive_and_wait();
            if (bResize && iThread == kWorkers)
                SpecifyTexture(kColour, kTextureSizes[size_t(iRound) % 2], PaletteColour(iRound));
            std::vector<Rgba> pixels(size_t(kTextureSizes[0] * kTextureSizes[0]), kPalette[0]);
            glReadPixels(0, 0, kTextureSizes[0], kTextureSizes[0], GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            const auto bad = std::ranges::find_if_not(pixels, IsInPalette);
            if (bad != pixels.end()) {
                std::ostringstream message;
                message << pszWho << " round " << iRound << ": pixel " << (bad - pixels.begin()) << " is ";
                PrintTo(*bad, &message);
                Report(message.str());
            }
            for (GLenum eError = glGetError(); eError != GL_NO_ERROR; eError = glGetError())
                Report(std::string(pszWho) + " round " + std::to_string(iRound) + ": error " + std::to_string(eError));
            phase.arrive_and_wait();
        }
    };

    std::vector<std::thread> workers;
    for (int iWorker = 0; iWorker < kWorkers; ++iWorker) {
        workers.emplace_back([&, iWorker] {
            const auto w = size_t(iWorker);
            EXPECT_TRUE(eglMakeCurrent(m_hDisplay, surfaces[w], surfaces[w], contexts[w]));
            SetUpDrawing();
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
            Run(iWorker, "worker");
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
            EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
            EXPECT_TRUE(eglReleaseThread());
        });
    }
    Run(kWorkers, "main");
    for (std::thread& worker : workers)
        worker.join();
    glDeleteFramebuffersOES(1, &uFramebuffer);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

INSTANTIATE_TEST_SUITE_P(Sizes, DrawingAtOnce, testing::Bool(), [](const testing::TestParamInfo<bool>& sInfo) {
    return sInfo.param ? "WhileResized" : "OfOneSize";
});

// The main thread's context draws into a framebuffer object and leaves the frame open, another context attaches
// another texture to it and finishes, and the main context draws into it again: the new texture shows the later draw,
// the old one the earlier.
// The main context either keeps the object bound throughout or binds it again, and the other context either only
// attaches or also draws into the object before it finishes.
struct ReattachCase {
    const char* pszName;
    bool bRebind;     // the main context binds the window's framebuffer in between
    bool bOtherDraws; // the other context clears the object after attaching
};

class Reattached : public SharedObjects, public testing::WithParamInterface<ReattachCase> {};

TEST_P(Reattached, DrawOfAnotherContextGoesToTheNewAttachment)
{
    const ReattachCase& sCase = GetParam();
    constexpr GLuint kOld = 1, kNew = 2;
    GLuint uFramebuffer = 0;
    glGenFramebuffersOES(1, &uFramebuffer);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, kOld, 0);
    ASSERT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
    const EGLContext hOther = CreateContext(m_hContext);
    const EGLSurface hOtherSurface = CreatePbuffer(kSurfaceSize, kSurfaceSize);
    const auto Sample = [&](GLuint uTexture) {
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        DrawTextured(uTexture, 0);
        return ReadPixel(0, 0);
    };

    for (int iRound = 0; iRound < kRounds / 10; ++iRound) {
        const Rgba before = PaletteColour(iRound), other = PaletteColour(iRound + 1), after = PaletteColour(iRound + 2);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
        glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, kOld, 0);
        SpecifyTexture(kNew, kTextureSizes[0], kPalette[0]);
        ClearTo(before);
        if (sCase.bRebind)
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);

        std::thread([&] {
            EXPECT_TRUE(eglMakeCurrent(m_hDisplay, hOtherSurface, hOtherSurface, hOther));
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
            glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, kNew, 0);
            if (sCase.bOtherDraws) {
                ClearTo(other);
                EXPECT_EQ(ReadPixel(0, 0), other);
            }
            glFinish();
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
            EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
            EXPECT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
            EXPECT_TRUE(eglReleaseThread());
        }).join();

        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
        ClearTo(after);
        glFinish();
        EXPECT_EQ(Sample(kNew), after) << "round " << iRound;
        EXPECT_EQ(Sample(kOld), before) << "round " << iRound;
    }
    glDeleteFramebuffersOES(1, &uFramebuffer);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

const ReattachCase kReattachCases[] = {
    {"StayingBound", false, false},
    {"StayingBoundOtherDraws", false, true},
    {"BoundAgain", true, false},
    {"BoundAgainOtherDraws", true, true},
};
INSTANTIATE_TEST_SUITE_P(Contexts, Reattached, testing::ValuesIn(kReattachCases),
                         [](const testing::TestParamInfo<ReattachCase>& sInfo) { return sInfo.param.pszName; });

} // namespace
