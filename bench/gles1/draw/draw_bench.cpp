// What a draw costs the application's thread, kicks included. The stand-in device completes its jobs without drawing.
#include "tests/support/gl/gl_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

constexpr uint32_t kDrawsPerFrame = 1024;
constexpr GLsizei kLargeVertexCount = 1'000'000;
// 64 MiB is 67,108,864 bytes, which holds five whole arrays of 1,000,000 positions at 12 bytes
// each.
constexpr uint32_t kRoomyRingBytes = 64 << 20;

struct Vertex {
    float afPosition[3];
    float afTexCoord[2];
    GLubyte auColour[4];
};

// Lets the test fixture serve outside a test: the constructor does the set-up and the destructor
// the tear-down, so a window lasts as long as its scope.
class Window : GLTest {
public:
    Window()
    {
        // Comes before Start so that the setting is in place when the device comes up. The last
        // argument replaces a value from outside.
        setenv("NJ_SIM_EXECUTE", "0", 1);
        Start();
    }
    ~Window() override { Stop(); }
    using GLTest::Swap;

private:
    // GoogleTest declares this pure virtual, so the class could not be instantiated without it.
    void TestBody() override {}
};

const void* BufferOffset(size_t uOffset)
{
    // While a buffer object is bound, GL takes the pointer argument as a byte offset into it.
    return reinterpret_cast<const void*>(uOffset);
}

// A textured triangle in buffer objects, with textures 1 and 2 to choose from.
void SetUpTriangle()
{
    const Vertex asVertices[3] = {};
    const GLushort auIndices[] = {0, 1, 2};
    glBindBuffer(GL_ARRAY_BUFFER, 1);
    glBufferData(GL_ARRAY_BUFFER, sizeof(asVertices), asVertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 2);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(auIndices), auIndices, GL_STATIC_DRAW);

    // Each pointer call captures the buffer bound to GL_ARRAY_BUFFER at that moment, so the
    // binding has to come first. The offsets are 0, 12 and 20 in a vertex of 24 bytes.
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), BufferOffset(offsetof(Vertex, afPosition)));
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), BufferOffset(offsetof(Vertex, afTexCoord)));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), BufferOffset(offsetof(Vertex, auColour)));
    for (const GLenum eArray : {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY})
        glEnableClientState(eArray);

    for (const GLuint uTexture : {1, 2}) {
        glBindTexture(GL_TEXTURE_2D, uTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &kWhite);
    }
    glEnable(GL_TEXTURE_2D);
}

void DrawTriangle()
{
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The first frame, which compiles the programs, is not timed.
template <typename Draw>
void MeasureDraws(benchmark::State& state, Window& window, Draw draw)
{
    // Draw 0 is the untimed one and timed draws count from 1, so a case can do one-off work when
    // it gets 0.
    draw(0u);
    window.Swap();
    uint32_t uDraw = 0;
    for (auto _ : state) {
        draw(++uDraw);
        // Ends a frame after draws 1024, 2048 and so on, with the swap kept out of the time.
        if (uDraw % kDrawsPerFrame == 0) {
            state.PauseTiming();
            window.Swap();
            state.ResumeTiming();
        }
    }
}

template <typename Draw>
void SmallDraw(benchmark::State& state, Draw draw)
{
    // A new window for each run keeps the state that one case changes, such as the matrix or the
    // enabled arrays, out of the next.
    Window window;
    SetUpTriangle();
    MeasureDraws(state, window, draw);
}

void Repeated(uint32_t)
{
    DrawTriangle();
}

void RepeatedIndexed(uint32_t)
{
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
}

void WithCurrentColour(uint32_t uDraw)
{
    // Draw 0 is not timed, so the switch from the colour array to the current colour is not
    // counted.
    if (uDraw == 0)
        glDisableClientState(GL_COLOR_ARRAY);
    DrawTriangle();
}

void AfterMatrixChange(uint32_t uDraw)
{
    // The steps cancel out, so the matrix changes for each draw but does not drift: x is -1 after
    // draw 0, 0 after draw 1 and -1 again after draw 2.
    glTranslatef(uDraw % 2 ? 1.0f : -1.0f, 0, 0);
    DrawTriangle();
}

void AfterTextureChange(uint32_t uDraw)
{
    // Draw 1 binds texture 2 and draw 2 binds texture 1, so no draw finds its texture already
    // bound.
    glBindTexture(GL_TEXTURE_2D, 1 + uDraw % 2);
    DrawTriangle();
}

std::vector<float> LargeArray()
{
    return std::vector<float>(3 * kLargeVertexCount, 1.0f);
}

// Round a buffer of the roomy ring's size.
void PlainCopy(benchmark::State& state)
{
    const std::vector<float> source = LargeArray();
    std::vector<float> ring(kRoomyRingBytes / sizeof(float));
    size_t uCopy = 0;
    for (auto _ : state) {
        // The ring has 16,777,216 floats and the source 3,000,000, which gives five places. Copies
        // go to places 0 to 4 and then start again at 0; the rest at the end stays unused.
        const size_t uPlace = uCopy++ % (ring.size() / source.size());
        std::memcpy(&ring[uPlace * source.size()], source.data(), source.size() * sizeof(float));
        benchmark::DoNotOptimize(ring.data());
        benchmark::ClobberMemory();
    }
}

// The default ring cuts the draw into batches, and kicks after every second one.
void ClientArray(benchmark::State& state, std::optional<uint32_t> uRingBytes)
{
    // The hint has to be set before the window starts. It is cleared right after, so that it does
    // not reach later cases.
    if (uRingBytes)
        sim::SetHint("DefaultVertexBufferSize", *uRingBytes);
    Window window;
    sim::ClearHints();

    const std::vector<float> positions = LargeArray();
    glVertexPointer(3, GL_FLOAT, 0, positions.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    const auto draw = [](uint32_t) { glDrawArrays(GL_TRIANGLE_STRIP, 0, kLargeVertexCount); };
    // Sends at least the roomy ring's size through the ring before the timing: five draws make
    // 60,000,000 bytes, which is too few, so six are made. First use of the ring's memory is thus
    // not timed.
    for (uint32_t uFilled = 0; uFilled < kRoomyRingBytes; uFilled += kLargeVertexCount * sizeof(Vertex::afPosition))
        draw(0);
    MeasureDraws(state, window, draw);
}

BENCHMARK_CAPTURE(SmallDraw, baseline, Repeated);
BENCHMARK_CAPTURE(SmallDraw, Indexed, RepeatedIndexed);
BENCHMARK_CAPTURE(SmallDraw, CurrentColour, WithCurrentColour);
BENCHMARK_CAPTURE(SmallDraw, AfterMatrixChange, AfterMatrixChange);
BENCHMARK_CAPTURE(SmallDraw, AfterTextureChange, AfterTextureChange);
BENCHMARK(PlainCopy)->Name("ClientArray/baseline");
BENCHMARK_CAPTURE(ClientArray, DefaultRing, std::nullopt);
BENCHMARK_CAPTURE(ClientArray, RoomyRing, kRoomyRingBytes);

} // namespace
