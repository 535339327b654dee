#include "gles1/context/gl_api.h"
#include "sim/services/control.h"
#include "tests/fuzz/fuzzing.h"

#include <EGL/egl.h>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

std::vector<GLint> g_formats;

// The driver accepts only the exact size, so every size that the input can supply is offered until one is taken.
template <typename Upload>
void OfferEverySize(const std::vector<uint8_t>& bytes, Upload upload)
{
    for (size_t uSize = 0; uSize <= bytes.size(); ++uSize) {
        const std::vector<uint8_t> exact(bytes.data(), bytes.data() + uSize);
        upload(static_cast<GLsizei>(uSize), exact.data());
        if (glGetError() != GL_INVALID_VALUE)
            return;
    }
}

} // namespace

NJ_FUZZER_ENTRY LLVMFuzzerInitialize(int*, char***)
{
    sim::CaptureMessages();
    const EGLDisplay hDisplay = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    const EGLint aiExtent[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLConfig hConfig = nullptr;
    EGLint iCount = 0;
    Require(eglInitialize(hDisplay, nullptr, nullptr) && eglChooseConfig(hDisplay, nullptr, &hConfig, 1, &iCount));
    const EGLSurface hSurface = eglCreatePbufferSurface(hDisplay, hConfig, aiExtent);
    Require(eglMakeCurrent(hDisplay, hSurface, hSurface, eglCreateContext(hDisplay, hConfig, nullptr, nullptr)));

    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &iCount);
    g_formats.resize(static_cast<size_t>(iCount));
    glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, g_formats.data());
    return 0;
}

NJ_FUZZER_ENTRY LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    FuzzedDataProvider input(pData, uSize);
    const auto format = [&] { return g_formats[input.ConsumeIntegralInRange<size_t>(0, g_formats.size() - 1)]; };
    const auto size = [&] { return input.ConsumeIntegralInRange<GLsizei>(0, 33); };
    const GLint iFormat = format(), iSubFormat = format(), iLevel = input.ConsumeIntegralInRange(-6, 2);
    const GLsizei iWidth = size(), iHeight = size();
    const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();

    const GLuint uTexture = 1;
    glBindTexture(GL_TEXTURE_2D, uTexture);
    OfferEverySize(bytes, [&](GLsizei iBytes, const void* pvBytes) {
        glCompressedTexImage2D(GL_TEXTURE_2D, iLevel, iFormat, iWidth, iHeight, 0, iBytes, pvBytes);
    });
    OfferEverySize(bytes, [&](GLsizei iBytes, const void* pvBytes) {
        glCompressedTexSubImage2D(GL_TEXTURE_2D, iLevel, 0, 0, iWidth, iHeight, iSubFormat, iBytes, pvBytes);
    });
    glDeleteTextures(1, &uTexture);
    sim::TakeMessages();
    Require(sim::TakeFaults().empty());
    return 0;
}
