// What texture calls cost the application's thread. The device's own work is not timed.
#include <benchmark/benchmark.h>

#include <cstring>

#include "tests/support/gl/gl_fixture.h"

namespace {

constexpr GLsizei kSide = 2048;
// 16 MiB, enough for the largest image with four bytes per pixel. Smaller images and 16-bit
// formats read only the beginning.
constexpr size_t kBytes = size_t{kSide} * kSide * 4;

class Window : GLTest {
public:
    Window()
    {
        Start({.uWidth = 4, .uHeight = 4});
        glEnable(GL_TEXTURE_2D);
        // Only level 0 is ever specified. With the default filter, which uses mipmaps, the texture
        // would be incomplete and draws would not sample it.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    ~Window() override { Stop(); }

    // Lets every job finish and every ghost go.
    void Settle()
    {
        DrawRect();
        glFinish();
        Swap();
    }

private:
    void TestBody() override {}
};

const uint8_t* Pixels()
{
    static const std::vector<uint8_t> pixels(kBytes, 0x5A);
    return pixels.data();
}

void TexImage(GLsizei iSide, GLenum eFormat = GL_RGBA, GLenum eType = GL_UNSIGNED_BYTE)
{
    // OpenGL ES 1 wants the internal format to equal the format of the pixels, hence one argument
    // for both.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(eFormat), iSide, iSide, 0, eFormat, eType, Pixels());
}

void Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> dest(kBytes);
    for (auto _ : state) {
        std::memcpy(dest.data(), Pixels(), kBytes);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
}

void UploadImage(benchmark::State& state)
{
    const Window window;
    // The first upload is not timed, so each timed one replaces an image of the same size.
    TexImage(kSide);
    for (auto _ : state)
        TexImage(kSide);
}

void UploadSubImage(benchmark::State& state, GLenum eFormat, GLenum eType)
{
    const Window window;
    // A sub-image call needs an existing image. This one is RGBA in bytes, while the timed calls
    // hand over pixels in other layouts.
    TexImage(kSide);
    for (auto _ : state)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, eFormat, eType, Pixels());
}

// The device is held throughout the call, so a call that waited for the draw would not return.
void Respecify(benchmark::State& state, bool bBusy)
{
    constexpr GLsizei kSmallSide = 512;
    Window window;
    TexImage(kSmallSide);
    window.Settle();
    for (auto _ : state) {
        state.PauseTiming();
        {
            // The hold must end before Settle, whose glFinish waits for the device. The inner
            // scope sees to that, after the timing has been paused.
            const DeviceHold hold;
            // The flush submits the draw, so the texture belongs to unfinished work when it is
            // specified anew.
            if (bBusy) {
                DrawRect();
                glFlush();
            }
            state.ResumeTiming();
            TexImage(kSmallSide);
            state.PauseTiming();
        }
        window.Settle();
        state.ResumeTiming();
    }
}

BENCHMARK(Memcpy)->Name("TexImage2048/baseline");
BENCHMARK(UploadImage)->Name("TexImage2048/RGBA");
BENCHMARK_CAPTURE(UploadSubImage, , GL_BGRA_EXT, GL_UNSIGNED_BYTE)->Name("TexImage2048/SubImageFromBGRA");
BENCHMARK_CAPTURE(UploadSubImage, , GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4)->Name("TexImage2048/SubImageFrom4444");
// Little of each iteration is timed, so a count chosen by measured time could make the run very
// long.
BENCHMARK_CAPTURE(Respecify, , false)->Name("Respecify512/baseline")->Iterations(200);
BENCHMARK_CAPTURE(Respecify, , true)->Name("Respecify512/Busy")->Iterations(200);

} // namespace
