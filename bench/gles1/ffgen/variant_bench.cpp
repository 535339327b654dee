// What the shader caches save: the time that the application's thread spends on a small draw or clear.
#include "tests/support/gl/gl_fixture.h"

#include <benchmark/benchmark.h>

namespace {

constexpr uint32_t kCallsPerFrame = 64;

class Window : GLTest {
public:
    Window() { Start({.uWidth = 4, .uHeight = 4}); }
    ~Window() override { Stop(); }

private:
    void TestBody() override {}
};

// The first frame, which is not timed, makes every state of a cycle known. Rendering is not timed either.
template <typename Call>
void Measure(benchmark::State& state, Call call)
{
    const Window window;
    uint32_t uCall = 0;
    while (uCall < kCallsPerFrame)
        call(uCall++);
    glFinish();

    const uint64_t uCompiles = sim::CallCount("ZOLCorvexCompileToHw");
    for (auto _ : state) {
        call(uCall++);
        if (uCall % kCallsPerFrame == 0) {
            state.PauseTiming();
            glFinish();
            state.ResumeTiming();
        }
    }
    state.counters["compiles"] = {static_cast<double>(sim::CallCount("ZOLCorvexCompileToHw") - uCompiles),
                                  benchmark::Counter::kAvgIterations};
}

// Each bit of the mask enables one light, so each mask has a vertex program of its own.
void DrawLit(uint32_t uLights)
{
    glEnable(GL_LIGHTING);
    for (uint32_t i = 0; i < 8; ++i)
        (uLights >> i & 1 ? glEnable : glDisable)(GL_LIGHT0 + i);
    DrawRect();
}

void SameState(benchmark::State& state)
{
    Measure(state, [](uint32_t) { DrawLit(0x0F); });
}

void KnownStates(benchmark::State& state)
{
    Measure(state, [](uint32_t uCall) { DrawLit(uCall % 2 ? 0x0F : 0xF0); });
}

void NewStates(benchmark::State& state)
{
    Measure(state, DrawLit);
}

// The colour mask keeps the clear from being folded into the start of the frame.
void ClearMasked(float fRed)
{
    glColorMask(true, true, true, false);
    glClearColor(fRed, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

void SameClearColour(benchmark::State& state)
{
    Measure(state, [](uint32_t) { ClearMasked(1); });
}

void NewClearColour(benchmark::State& state)
{
    Measure(state, [](uint32_t uCall) { ClearMasked(1.0f / static_cast<float>(uCall + 1)); });
}

BENCHMARK(SameState)->Name("ShaderSwitch/baseline")->Iterations(20000);
BENCHMARK(KnownStates)->Name("ShaderSwitch/KnownStates")->Iterations(20000);
BENCHMARK(NewStates)->Name("ShaderSwitch/NewStates")->Iterations(256 - kCallsPerFrame);
BENCHMARK(SameClearColour)->Name("ClearColour/baseline")->Iterations(20000);
BENCHMARK(NewClearColour)->Name("ClearColour/NewEachTime")->Iterations(20000);

} // namespace
