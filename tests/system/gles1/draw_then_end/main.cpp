// Starts threads that draw through contexts of their own, and ends the program while they do: with "exit" by exit(),
// otherwise by returning from main. The exit status says whether everything until then went right.
#include <EGL/egl.h>
#include <GLES/gl.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kFramesBeforeEnd = 3;
constexpr EGLint kSize = 16;
constexpr int kSetUpFailed = 2;

// Counts the threads that have drawn their first frames, so that the end comes while each of them is under way.
struct Progress {
    std::mutex mutex;
    std::condition_variable drawn;
    int iThreadsUnderWay = 0;
};

// Each frame uploads a texture, draws with it and flushes, so that renders and transfers are both under way.
[[noreturn]] void DrawForever(EGLDisplay hDisplay, EGLSurface hSurface, EGLContext hContext, Progress& progress)
{
    if (!eglMakeCurrent(hDisplay, hSurface, hSurface, hContext))
        std::_Exit(kSetUpFailed);
    GLuint uTexture = 0;
    glGenTextures(1, &uTexture);
    glBindTexture(GL_TEXTURE_2D, uTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    const std::vector<uint32_t> texels(kSize * kSize, 0xFF00FF00);
    const GLfloat afCorners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const GLfloat afCoordinates[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glVertexPointer(2, GL_FLOAT, 0, afCorners);
    glTexCoordPointer(2, GL_FLOAT, 0, afCoordinates);
    for (int iFrame = 1;; ++iFrame) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFlush();
        if (glGetError() != GL_NO_ERROR)
            std::_Exit(kSetUpFailed);
        if (iFrame == kFramesBeforeEnd) {
            const std::lock_guard lock(progress.mutex);
            ++progress.iThreadsUnderWay;
            progress.drawn.notify_all();
        }
    }
}

} // namespace

int main(int iArgCount, char** ppszArgs)
{
    const EGLDisplay hDisplay = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    const EGLint aiWanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    const EGLint aiSize[] = {EGL_WIDTH, kSize, EGL_HEIGHT, kSize, EGL_NONE};
    EGLConfig hConfig = nullptr;
    EGLint iCount = 0;
    if (!eglInitialize(hDisplay, nullptr, nullptr) || !eglChooseConfig(hDisplay, aiWanted, &hConfig, 1, &iCount) ||
        iCount != 1)
        return kSetUpFailed;

    // The threads are done with it by the time main wakes.
    static Progress progress;
    for (int i = 0; i < kThreads; ++i) {
        const EGLContext hContext = eglCreateContext(hDisplay, hConfig, EGL_NO_CONTEXT, nullptr);
        const EGLSurface hSurface = eglCreatePbufferSurface(hDisplay, hConfig, aiSize);
        if (hContext == EGL_NO_CONTEXT || hSurface == EGL_NO_SURFACE)
            return kSetUpFailed;
        std::thread([=] { DrawForever(hDisplay, hSurface, hContext, progress); }).detach();
    }
    std::unique_lock lock(progress.mutex);
    progress.drawn.wait(lock, [] { return progress.iThreadsUnderWay == kThreads; });
    lock.unlock();
    if (iArgCount > 1 && std::string_view(ppszArgs[1]) == "exit")
        std::exit(EXIT_SUCCESS);
    return EXIT_SUCCESS;
}
