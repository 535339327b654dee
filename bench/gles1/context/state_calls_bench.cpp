// A state call that changes nothing, against a call of an empty function in a shared library.
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <benchmark/benchmark.h>

extern "C" void EmptyFunction(unsigned);

namespace {

void MakeContextCurrent()
{
    // The library may call a benchmark function several times while it looks for an iteration
    // count, so the first context is kept for later calls and cases.
    if (eglGetCurrentContext())
        return;

    const EGLDisplay hDisplay = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    const EGLint aiSize[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    EGLConfig hConfig = nullptr;
    EGLint iCount = 0;
    eglInitialize(hDisplay, nullptr, nullptr);
    eglGetConfigs(hDisplay, &hConfig, 1, &iCount);
    const EGLSurface hSurface = eglCreatePbufferSurface(hDisplay, hConfig, aiSize);
    eglMakeCurrent(hDisplay, hSurface, hSurface, eglCreateContext(hDisplay, hConfig, EGL_NO_CONTEXT, nullptr));
}

// Function and arguments are template arguments, so the loop holds a direct call with constants
// and little else.
template <auto Function, auto... Arguments>
void Repeat(benchmark::State& state)
{
    MakeContextCurrent();
    // The results of the EGL calls are not checked one by one. Without a current context
    // glGetString returns null, so a failure there ends up here, and the timed loop is then
    // skipped.
    if (!glGetString(GL_VERSION))
        state.SkipWithError("no context");
    for (auto _ : state)
        Function(Arguments...);
}

BENCHMARK(Repeat<EmptyFunction, 0>)->Name("RedundantStateCall/baseline");
// Only the first call can change the state. From the second on, blending is already enabled.
BENCHMARK(Repeat<glEnable, GL_BLEND>)->Name("RedundantStateCall/Enable");
BENCHMARK(Repeat<glDisable, GL_TEXTURE_2D>)->Name("RedundantStateCall/DisableTexture");
BENCHMARK(Repeat<glDepthFunc, GL_LEQUAL>)->Name("RedundantStateCall/DepthFunc");
BENCHMARK(Repeat<glBlendFunc, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA>)->Name("RedundantStateCall/BlendFunc");
BENCHMARK(Repeat<glColorMask, 1, 1, 1, 0>)->Name("RedundantStateCall/ColorMask");
BENCHMARK(Repeat<glViewport, 0, 0, 8, 8>)->Name("RedundantStateCall/Viewport");
BENCHMARK(Repeat<glEnableClientState, GL_VERTEX_ARRAY>)->Name("RedundantStateCall/EnableClientState");
BENCHMARK(Repeat<glVertexPointer, 3, GL_FLOAT, 0, nullptr>)->Name("RedundantStateCall/VertexPointer");

} // namespace
