// Many frames of a small scene whose texture and buffer change every frame: once warm, neither the host heap nor the
// device's memory grows.
#include "tests/support/gl/gl_fixture.h"

#include <malloc.h>

#include <array>

namespace {

// Sanitizers and the emulator run the scene many times slower, so there it has fewer frames.
#ifdef NJ_SLOW_TARGET
constexpr int kFrames = 1'500;
#else
constexpr int kFrames = 10'000;
#endif
constexpr int kWarmFrames = kFrames / 5;
constexpr int kSamples = 4;
constexpr GLsizei kWindowSize = 8;
constexpr GLsizei kTextureSize = 4;
// The allocator's caches move the heap by a few pages; a leak of a few bytes a frame outgrows this over the frames
// after warm-up.
constexpr size_t kHeapSlack = 64 << 10;
// The fences of the last few frames' work stay open until the driver next looks at them.
constexpr int64_t kFencesHeld = 8;

struct Vertex {
    GLfloat afPosition[2];
    GLfloat afTexCoord[2];
};

struct Footprint {
    size_t uHeapBytes;
    sim::LiveCounts sLive;
};

// Everything but the fences, which come and go with the work in flight.
sim::LiveCounts Lasting(sim::LiveCounts sCounts)
{
    sCounts.iFences = 0;
    return sCounts;
}

Footprint Measure()
{
    sim::WaitDeviceIdle();
    const struct mallinfo2 sHeap = mallinfo2();
    return {sHeap.uordblks + sHeap.hblkhd, sim::GetLiveCounts()};
}

class SteadyMemory : public GLTest {
protected:
    void SetUp() override
    {
        Start({.uWidth = kWindowSize, .uHeight = kWindowSize});
        glBindTexture(GL_TEXTURE_2D, 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glEnable(GL_TEXTURE_2D);
        glBindBuffer(GL_ARRAY_BUFFER, 1);
        glVertexPointer(2, GL_FLOAT, sizeof(Vertex), nullptr);
        glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, afTexCoord)));
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    // The texture is specified anew now and then, at one of two sizes, and the buffer every few frames, at one of
    // three; in between both are only updated.
    void DrawFrame(int iFrame)
    {
        const GLsizei iSize = kTextureSize >> (iFrame / 97 % 2);
        if (iFrame % 97 == 0)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, iSize, iSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        std::array<Rgba, kTextureSize * kTextureSize> texels;
        texels.fill(Colour(iFrame));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, iSize, iSize, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());

        constexpr Vertex kQuad[] = {{{-1, -1}, {0, 0}}, {{1, -1}, {1, 0}}, {{-1, 1}, {0, 1}}, {{1, 1}, {1, 1}}};
        const size_t uCopies = 1 + iFrame / 7 % 3;
        if (iFrame % 7 == 0)
            glBufferData(GL_ARRAY_BUFFER, uCopies * sizeof(kQuad), nullptr, GL_DYNAMIC_DRAW);
        const size_t uCopy = iFrame % uCopies;
        glBufferSubData(GL_ARRAY_BUFFER, uCopy * sizeof(kQuad), sizeof(kQuad), kQuad);
        glDrawArrays(GL_TRIANGLE_STRIP, GLint(uCopy * std::size(kQuad)), std::size(kQuad));
        Swap();
    }

    static Rgba Colour(int iFrame) { return {uint8_t(iFrame), uint8_t(iFrame >> 8), 0x5A, 255}; }
};

TEST_F(SteadyMemory, StaysFlatOverManyFramesOfChangingTexturesAndBuffers)
{
    int iFrame = 0;
    for (; iFrame < kWarmFrames; ++iFrame)
        DrawFrame(iFrame);
    const Footprint sWarm = Measure();

    for (int iSample = 1; iSample <= kSamples; ++iSample) {
        for (; iFrame < kWarmFrames + iSample * (kFrames - kWarmFrames) / kSamples; ++iFrame)
            DrawFrame(iFrame);
        const Footprint sNow = Measure();
        SCOPED_TRACE("after frame " + std::to_string(iFrame));
        EXPECT_EQ(Lasting(sNow.sLive), Lasting(sWarm.sLive));
        EXPECT_LE(sNow.sLive.iFences, kFencesHeld);
        EXPECT_LE(sNow.uHeapBytes, sWarm.uHeapBytes + kHeapSlack);
    }
    // The last frame shows its own texels, so the scene was drawn all along.
    EXPECT_EQ(PresentedPixel(kWindowSize / 2, kWindowSize / 2), Colour(iFrame - 1));
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

} // namespace
