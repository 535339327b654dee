#include "gles1/context/gl_api.h"
#include "sim/services/control.h"
#include "tests/fuzz/fuzzing.h"

#include <EGL/egl.h>

#include <algorithm>

namespace {

std::vector<GLint> g_formats;

// The driver accepts only the exact size, so every size that the input can supply is offered until one is taken.
// Whether the upload was accepted in the end.
template <typename Upload>
bool OfferEverySize(FuzzInput bytes, Upload upload)
{
    for (size_t uSize = 0; uSize <= bytes.size(); ++uSize) {
        const std::vector<uint8_t> exact(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(uSize));
        upload(static_cast<GLsizei>(uSize), exact.data());
        if (const GLenum eError = glGetError(); eError != GL_INVALID_VALUE)
            return eError == GL_NO_ERROR;
    }
    return false;
}

// A 2 by 2 image with the largest palette, which the fuzzer would be slow to grow into.
std::vector<uint8_t> PalettedImage()
{
    const auto format = std::ranges::find(g_formats, GL_PALETTE8_RGBA8_OES);
    Require(format != g_formats.end(), "the largest palette is offered");
    const uint8_t uFormat = static_cast<uint8_t>(format - g_formats.begin()), uLevel0 = 6, uSize = 2;
    std::vector<uint8_t> input = {uFormat, uFormat, uLevel0, uSize, uSize};
    input.resize(input.size() + 256 * 4 + uSize * uSize, 0x5A);
    return input;
}

std::vector<uint8_t> MakeContextCurrent()
{
    sim::CaptureMessages();
    const EGLDisplay hDisplay = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    const EGLint aiExtent[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLConfig hConfig = nullptr;
    EGLint iCount = 0;
    Require(eglInitialize(hDisplay, nullptr, nullptr) && eglChooseConfig(hDisplay, nullptr, &hConfig, 1, &iCount),
            "EGL starts");
    const EGLSurface hSurface = eglCreatePbufferSurface(hDisplay, hConfig, aiExtent);
    Require(eglMakeCurrent(hDisplay, hSurface, hSurface, eglCreateContext(hDisplay, hConfig, nullptr, nullptr)),
            "a context is current");

    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &iCount);
    g_formats.resize(static_cast<size_t>(iCount));
    glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, g_formats.data());
    return PalettedImage();
}

// Two formats, a level, a size, and the bytes for a whole image and then for a replacement of it. Accepted when the
// image is defined.
bool Upload(FuzzInput input)
{
    InputReader reader(input);
    const auto format = [&] { return g_formats[reader.Integer<size_t>(0, g_formats.size() - 1)]; };
    const auto size = [&] { return reader.Integer<GLsizei>(0, 33); };
    const GLint iFormat = format(), iSubFormat = format(), iLevel = reader.Integer(-6, 2);
    const GLsizei iWidth = size(), iHeight = size();

    const GLuint uTexture = 1;
    glBindTexture(GL_TEXTURE_2D, uTexture);
    const bool bDefined = OfferEverySize(reader.Rest(), [&](GLsizei iBytes, const void* pvBytes) {
        glCompressedTexImage2D(GL_TEXTURE_2D, iLevel, iFormat, iWidth, iHeight, 0, iBytes, pvBytes);
    });
    OfferEverySize(reader.Rest(), [&](GLsizei iBytes, const void* pvBytes) {
        glCompressedTexSubImage2D(GL_TEXTURE_2D, iLevel, 0, 0, iWidth, iHeight, iSubFormat, iBytes, pvBytes);
    });
    glDeleteTextures(1, &uTexture);
    sim::TakeMessages();
    Require(sim::TakeFaults().empty(), "the device reports no fault");
    return bDefined;
}

} // namespace

NJ_FUZZ_TARGET(CompressedUpload, MakeContextCurrent, Upload)
