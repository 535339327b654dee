// One thread that makes a long seeded sequence of OpenGL ES 1.1, extension and EGL calls, from a table of operations.
//
// Two contexts, which share their objects or not, move between three surfaces, pbuffers and windows of every layout,
// of the configs that EGL has; now and then a window is given a new size, and the display is terminated under them.
// The names of each kind of object come from small pools, so that every object meets every other in every state:
// deleted while bound or attached, respecified, mipmapped, incomplete, attached to a framebuffer object while it is
// sampled, copied from and into, made an EGL image or bound to a pbuffer, and drawn with just before its surface is
// switched or destroyed. Arguments are mostly valid and sometimes hostile: sizes at and past the limits, bad enums,
// indices past the end of the bound buffers.
//
// After each call the pending GL error must be one that the standard, or the extension's text, lets that call give,
// and a failing EGL call must give one of the errors that EGL lists for it. Now and then a scissored clear and a flat
// draw, with texturing off or only an incomplete texture enabled, are read back and must give their colours. A device
// fault, an error outside the set, a wrong pixel, anything of the platform left alive after eglTerminate, or a hang
// that the watchdog sees fails the run.
//
// usage: call_fuzzer [--seed N] [--steps N] [--trace FILE] [--replay FILE] [--hang S] [--messages]
// The seed picks every call; on a failure the program prints the last calls and the command that replays the seed.
// --trace writes each call, one a line, to a file before making it, so that the file keeps the call at which a
// sanitizer or the watchdog stopped; --replay reads it back: deleting lines from it cuts a failure down to the calls
// that matter.
#include "sim/services/control.h"
#include "tests/support/gl/gl_fixture.h"
#include "tests/support/watchdog.h"

#include <EGL/egl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------------------------
// The run: failures, the trace and the watchdog

struct Run {
    uint64_t uSeed = 0;
    std::atomic<uint64_t> uStep = 0;
    std::atomic<const char*> pszOperation = "start";
    bool bFailed = false;
    uint64_t uSanityChecks = 0;     // that read back, for the summary
    uint64_t uErrors = 0;           // calls that gave an error
    std::vector<std::string> trace; // every call made so far, as the lines that --replay reads
    // --trace's file, which gets each call before it is made, so that it holds the last one when a sanitizer's report
    // or the watchdog ends the process.
    std::FILE* pTraceFile = nullptr;
};
Run& g_run = *new Run;

void Fail(const std::string& text)
{
    if (!g_run.bFailed)
        std::fprintf(stderr, "FAILURE at step %llu (%s): %s\n", static_cast<unsigned long long>(g_run.uStep.load()),
                     g_run.pszOperation.load(), text.c_str());
    g_run.bFailed = true;
}

std::string Hex(uint64_t uValue)
{
    return (std::ostringstream() << "0x" << std::hex << uValue).str();
}

// ---------------------------------------------------------------------------------------------------------------
// The world: contexts, surfaces, images and the pools of names

constexpr int kContexts = 2;
constexpr int kSurfaces = 3;
constexpr int kImages = 3;
constexpr int kTextureNames = 4; // names 1 to 4, and 0 for the default texture
constexpr int kBufferNames = 3;
constexpr int kRenderbufferNames = 3;
constexpr int kFramebufferNames = 3;
constexpr int kVertexArraySlots = 2;
constexpr int kTextureUnits = 4; // as many as the library has; one more is a bad unit

// The sizes a pbuffer or a window is made with, picked by index.
constexpr std::array<std::array<EGLint, 2>, 5> kSurfaceSizes = {{{16, 16}, {32, 32}, {64, 64}, {17, 33}, {1, 1}}};

struct World {
    EGLDisplay hDisplay = EGL_NO_DISPLAY;
    EGLConfig hConfig = nullptr;           // of 8 bits a channel, with depth and stencil: the one mostly used
    std::vector<EGLConfig> otherConfigs{}; // every config of pbuffers: of 16 or 32 bits, with or without depth
    std::array<EGLContext, kContexts> ahContexts{};
    std::array<EGLSurface, kSurfaces> ahSurfaces{};
    // Whether each is a window, and its size: a window takes the size that it is given at its next swap.
    std::array<bool, kSurfaces> abWindow{};
    std::array<std::array<EGLint, 2>, kSurfaces> aaiSizes{};
    std::array<EGLImageKHR, kImages> ahImages{};
    std::array<GLuint, kVertexArraySlots> auVertexArrays{};
    // Whether the pbuffer may be bound as a texture: what it then holds is not defined, even after the binding ended
    // without eglReleaseTexImage, as when its texture was deleted.
    std::array<bool, kSurfaces> abBound{};
    int iCurrent = -1; // the context current on the thread
    int iDraw = -1;    // its surfaces' slots, which hold other surfaces once those were destroyed
    int iRead = -1;
    // The surface that it draws, which EGL keeps while it is current, its size, whether it is also the one read, and
    // whether it was destroyed while bound as a texture, which leaves it as undefined as a bound one.
    EGLSurface hDraw = EGL_NO_SURFACE;
    std::array<EGLint, 2> aiDrawSize{};
    bool bDrawIsRead = false;
    bool bDrawUndefined = false;
};
World& g_world = *new World;

bool HasContext()
{
    return g_world.iCurrent >= 0;
}

// Client memory that arrays, indices and texel uploads point into, large enough for every pointer, stride and count
// that the operations choose, so that the library never reads past it: what is hostile is only what the library
// can check.
constexpr size_t kClientBytes = size_t{4} << 20;
std::vector<uint8_t>& ClientBytes()
{
    static std::vector<uint8_t>& bytes = *new std::vector<uint8_t>([] {
        std::vector<uint8_t> pattern(kClientBytes);
        // Vertex data reads as small floats (positions and coordinates near the unit square), indices as small
        // numbers; both come from the same bytes, as they would in a program that reuses its memory.
        for (size_t i = 0; i + 4 <= pattern.size(); i += 4) {
            const float fValue = static_cast<float>(static_cast<int>(i / 4 % 37) - 18) / 16.0f;
            std::memcpy(&pattern[i], &fValue, 4);
        }
        return pattern;
    }());
    return bytes;
}
// Indices into the client vertex arrays stay below this, and client arrays hold at least so many vertices.
constexpr int64_t kClientVertices = 4096;
constexpr int64_t kMaxStride = 64;
std::vector<uint16_t>& ClientIndices()
{
    static std::vector<uint16_t>& indices = *new std::vector<uint16_t>([] {
        std::vector<uint16_t> values(size_t{1} << 16);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<uint16_t>((i * 2654435761u >> 7) % kClientVertices);
        return values;
    }());
    return indices;
}
// The texels that uploads read; a call that would read more passes no data.
constexpr size_t kUploadBytes = size_t{1} << 20;

// ---------------------------------------------------------------------------------------------------------------
// The operations

using Args = std::vector<int64_t>;
struct Fuzzer;

enum class Api { GL, EGL, Both };

struct Operation {
    const char* pszName;
    int iWeight;
    std::vector<const char*> fields; // the names of the arguments, in the trace
    // The GL errors that the call may give whatever the state; GL_OUT_OF_MEMORY is listed where the call allocates.
    std::vector<GLenum> glErrors;
    // The EGL errors that a failing EGL call may give.
    std::vector<EGLint> eglErrors;
    std::function<Args(Fuzzer&)> choose;
    // Returns false when an EGL call failed, whose error is then checked.
    std::function<bool(const Args&)> run;
};

struct Fuzzer {
    std::mt19937_64 random;

    int64_t Pick(int64_t iCount) { return static_cast<int64_t>(random() % static_cast<uint64_t>(iCount)); }
    int64_t Between(int64_t iLow, int64_t iHigh) { return iLow + Pick(iHigh - iLow + 1); }
    bool Chance(int iPercent) { return Pick(100) < iPercent; }
    template <typename T, size_t N>
    int64_t OneOf(const std::array<T, N>& values)
    {
        return static_cast<int64_t>(values[size_t(Pick(N))]);
    }
    // A valid value mostly, and sometimes one of the hostile ones.
    template <typename T, size_t N, typename U, size_t M>
    int64_t OneOf(const std::array<T, N>& valid, const std::array<U, M>& hostile, int iHostilePercent = 8)
    {
        return Chance(iHostilePercent) ? OneOf(hostile) : OneOf(valid);
    }
};

// Enums that no call takes, and enums of another kind.
constexpr std::array<int64_t, 4> kBadEnums = {0, 0x1234, GL_TEXTURE_2D, GL_FLOAT};

// A width or height: mostly small, now and then at or past the limit, zero or negative.
int64_t ChooseSize(Fuzzer& f, int64_t iMax, int64_t iSmallest = 1)
{
    constexpr std::array<int64_t, 10> kValid = {1, 2, 3, 4, 8, 16, 17, 32, 33, 64};
    if (!f.Chance(8))
        return std::max(iSmallest, f.OneOf(kValid));
    const std::array<int64_t, 5> hostile = {0, -1, iMax, iMax + 1, INT_MAX};
    return f.OneOf(hostile);
}

// Sizes of which at most one is large, so that nothing allocates far more than a limit's worth.
std::pair<int64_t, int64_t> ChooseSizes(Fuzzer& f, int64_t iMax)
{
    int64_t iWidth = ChooseSize(f, iMax), iHeight = ChooseSize(f, iMax);
    if (iWidth > 64 && iHeight > 64)
        (f.Chance(50) ? iWidth : iHeight) = f.Between(1, 64);
    return {iWidth, iHeight};
}

int64_t ChooseTextureName(Fuzzer& f)
{
    return f.Pick(kTextureNames + 1);
}

constexpr std::array<int64_t, 2> kTextureTargets = {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP_OES};
constexpr std::array<int64_t, 7> kImageTargets = {
    GL_TEXTURE_2D,
    GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES,
    GL_TEXTURE_CUBE_MAP_NEGATIVE_X_OES,
    GL_TEXTURE_CUBE_MAP_POSITIVE_Y_OES,
    GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_OES,
    GL_TEXTURE_CUBE_MAP_POSITIVE_Z_OES,
    GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_OES,
};
int64_t ChooseImageTarget(Fuzzer& f)
{
    return f.Chance(75) ? GL_TEXTURE_2D : f.OneOf(kImageTargets, kBadEnums);
}

// Formats and types of uploads: the pairs that ES 1.1 and its extensions take, which a hostile choice mixes.
struct PixelFormat {
    GLenum eFormat;
    GLenum eType;
    uint32_t uBytes;
};
constexpr std::array<PixelFormat, 9> kPixelFormats = {{
    {GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_RGB, GL_UNSIGNED_BYTE, 3},
    {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
    {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
    {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2},
    {GL_LUMINANCE, GL_UNSIGNED_BYTE, 1},
    {GL_ALPHA, GL_UNSIGNED_BYTE, 1},
    {GL_BGRA_EXT, GL_UNSIGNED_BYTE, 4},
}};

// A format and type: mostly a pair that goes together, sometimes two that do not, or a bad enum.
std::pair<int64_t, int64_t> ChooseFormat(Fuzzer& f)
{
    const PixelFormat& sFormat = kPixelFormats[size_t(f.Pick(kPixelFormats.size()))];
    if (!f.Chance(8))
        return {sFormat.eFormat, sFormat.eType};
    if (f.Chance(50))
        return {sFormat.eFormat, kPixelFormats[size_t(f.Pick(kPixelFormats.size()))].eType};
    return {f.Chance(50) ? f.OneOf(kBadEnums) : int64_t{sFormat.eFormat}, f.OneOf(kBadEnums)};
}

// The client texels for an upload of that size, or none when it would read more than there are.
const void* Texels(int64_t iWidth, int64_t iHeight, int64_t iBytesPerTexel = 4)
{
    if (iWidth <= 0 || iHeight <= 0)
        return ClientBytes().data();
    // Rows are aligned to 4 bytes at most, which a texel of 4 bytes never needs.
    const int64_t iRow = (iWidth * iBytesPerTexel + 3) / 4 * 4;
    return iRow <= int64_t{kUploadBytes} / iHeight ? ClientBytes().data() : nullptr;
}

// The bytes of a paletted image of that size, its palette and every level that a negative level asks for; or an
// ETC1 image's.
int64_t CompressedBytes(int64_t eFormat, int64_t iLevel, int64_t iWidth, int64_t iHeight)
{
    if (iWidth <= 0 || iHeight <= 0)
        return 0;
    if (eFormat == GL_ETC1_RGB8_OES)
        return ((iWidth + 3) / 4) * ((iHeight + 3) / 4) * 8;
    constexpr std::array<std::array<int64_t, 3>, 10> kPalettes = {{
        {GL_PALETTE4_RGB8_OES, 16 * 3, 4},
        {GL_PALETTE4_RGBA8_OES, 16 * 4, 4},
        {GL_PALETTE4_R5_G6_B5_OES, 16 * 2, 4},
        {GL_PALETTE4_RGBA4_OES, 16 * 2, 4},
        {GL_PALETTE4_RGB5_A1_OES, 16 * 2, 4},
        {GL_PALETTE8_RGB8_OES, 256 * 3, 8},
        {GL_PALETTE8_RGBA8_OES, 256 * 4, 8},
        {GL_PALETTE8_R5_G6_B5_OES, 256 * 2, 8},
        {GL_PALETTE8_RGBA4_OES, 256 * 2, 8},
        {GL_PALETTE8_RGB5_A1_OES, 256 * 2, 8},
    }};
    const auto found = std::ranges::find_if(kPalettes, [&](const auto& row) { return row[0] == eFormat; });
    if (found == kPalettes.end())
        return 64;
    int64_t iBytes = (*found)[1];
    for (int64_t i = 0; i <= -std::min<int64_t>(iLevel, 0); ++i) {
        iBytes += (std::max<int64_t>(iWidth >> i, 1) * std::max<int64_t>(iHeight >> i, 1) * (*found)[2] + 7) / 8;
    }
    return iBytes;
}

// Where an array's data lies: an offset into the bound buffer or into the client memory, whichever is bound when the
// pointer is set. Offsets into a buffer may lie past its end; the draw must then not read past it.
int64_t ChooseArrayOffset(Fuzzer& f)
{
    constexpr std::array<int64_t, 6> kOffsets = {0, 0, 4, 12, 64, 1000};
    return f.OneOf(kOffsets);
}

const void* ArrayPointer(int64_t iOffset)
{
    GLint iBuffer = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &iBuffer);
    if (iBuffer != 0)
        return reinterpret_cast<const void*>(static_cast<uintptr_t>(iOffset));
    return ClientBytes().data() + iOffset;
}

int64_t ChooseStride(Fuzzer& f)
{
    constexpr std::array<int64_t, 5> kStrides = {0, 0, 16, 32, kMaxStride};
    constexpr std::array<int64_t, 1> kBad = {-4};
    return f.OneOf(kStrides, kBad, 4);
}

int64_t ChooseArrayType(Fuzzer& f, bool bFloatsOnly = false)
{
    constexpr std::array<int64_t, 4> kTypes = {GL_FLOAT, GL_FIXED, GL_SHORT, GL_BYTE};
    return bFloatsOnly ? (f.Chance(90) ? GL_FLOAT : GL_FIXED) : f.OneOf(kTypes, kBadEnums, 4);
}

constexpr std::array<int64_t, 7> kModes = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_POINTS,
                                           GL_LINES,     GL_LINE_STRIP,     GL_LINE_LOOP};
// The first is GL_QUADS of desktop GL, which ES does not have.
constexpr std::array<int64_t, 2> kBadModes = {0x0007, 0x1234};

int64_t ChooseLevel(Fuzzer& f)
{
    constexpr std::array<int64_t, 6> kLevels = {0, 0, 0, 1, 2, 3};
    constexpr std::array<int64_t, 3> kBad = {-1, 14, 100};
    return f.OneOf(kLevels, kBad, 5);
}

// ---------------------------------------------------------------------------------------------------------------
// EGL: contexts, surfaces, images

// Initialises the display and finds the configs that contexts and surfaces are made with.
bool Initialise()
{
    const EGLint aiWanted[] = {EGL_RED_SIZE,
                               8,
                               EGL_GREEN_SIZE,
                               8,
                               EGL_BLUE_SIZE,
                               8,
                               EGL_ALPHA_SIZE,
                               8,
                               EGL_DEPTH_SIZE,
                               24,
                               EGL_STENCIL_SIZE,
                               8,
                               EGL_SURFACE_TYPE,
                               EGL_PBUFFER_BIT,
                               EGL_BIND_TO_TEXTURE_RGBA,
                               EGL_TRUE,
                               EGL_NONE};
    EGLint iConfigs = 0;
    if (!eglInitialize(g_world.hDisplay, nullptr, nullptr) ||
        !eglChooseConfig(g_world.hDisplay, aiWanted, &g_world.hConfig, 1, &iConfigs) || iConfigs == 0)
        return false;
    const EGLint aiPbuffers[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    g_world.otherConfigs.assign(16, nullptr);
    if (!eglChooseConfig(g_world.hDisplay, aiPbuffers, g_world.otherConfigs.data(), 16, &iConfigs) || iConfigs == 0)
        return false;
    g_world.otherConfigs.resize(size_t(iConfigs));
    return true;
}

// The main config, or mostly another one.
EGLConfig ConfigOf(int64_t iConfig)
{
    return iConfig < 0 ? g_world.hConfig : g_world.otherConfigs[size_t(iConfig) % g_world.otherConfigs.size()];
}

// The ways a window may lie in memory and be presented, picked by a number below kWindowKinds: how it is oriented,
// how many buffers it has, whether a swap keeps its pixels, and whether it is compressed.
constexpr std::array<SurfaceOrientation, 5> kOrientations = {
    SurfaceOrientation::TopDown, SurfaceOrientation::Rotated90, SurfaceOrientation::Rotated180,
    SurfaceOrientation::Rotated270, SurfaceOrientation::BottomUp};
constexpr int64_t kWindowKinds = int64_t{kOrientations.size()} * 3 * 2 * 2;

EGLSurface CreateWindow(EGLConfig hConfig, EGLint iWidth, EGLint iHeight, int64_t iKind)
{
    sim::DrawableDesc sDesc{.uWidth = uint32_t(iWidth), .uHeight = uint32_t(iHeight), .eFormat = ::PixelFormat::None};
    sDesc.eOrientation = kOrientations[size_t(iKind % int64_t{kOrientations.size()})];
    iKind /= int64_t{kOrientations.size()};
    sDesc.uBufferCount = uint32_t(1 + iKind % 3);
    sDesc.bPreserved = iKind / 3 % 2 != 0;
    if (iKind / 6 % 2 != 0) {
        sDesc.uFBCMode = 1;
        sDesc.uFlags = DrawableFlag::Compressed;
    }
    return eglCreateWindowSurface(g_world.hDisplay, hConfig, sim::NativeWindow(sDesc), nullptr);
}

// A window, or a pbuffer that can be bound as a texture of the channels that its config has.
EGLSurface CreateSurface(int iSlot, int64_t iSize, int64_t iConfig, int64_t iWindow)
{
    const auto [iWidth, iHeight] = kSurfaceSizes[size_t(iSize) % kSurfaceSizes.size()];
    const EGLConfig hConfig = ConfigOf(iConfig);
    g_world.abWindow[size_t(iSlot)] = iWindow >= 0;
    g_world.aaiSizes[size_t(iSlot)] = {iWidth, iHeight};
    if (iWindow >= 0) {
        g_world.ahSurfaces[size_t(iSlot)] = CreateWindow(hConfig, iWidth, iHeight, iWindow);
        return g_world.ahSurfaces[size_t(iSlot)];
    }
    EGLint iAlphaBits = 0;
    eglGetConfigAttrib(g_world.hDisplay, hConfig, EGL_ALPHA_SIZE, &iAlphaBits);
    const EGLint aiAttributes[] = {EGL_WIDTH,
                                   iWidth,
                                   EGL_HEIGHT,
                                   iHeight,
                                   EGL_TEXTURE_FORMAT,
                                   iAlphaBits != 0 ? EGL_TEXTURE_RGBA : EGL_TEXTURE_RGB,
                                   EGL_TEXTURE_TARGET,
                                   EGL_TEXTURE_2D,
                                   EGL_NONE};
    g_world.ahSurfaces[size_t(iSlot)] = eglCreatePbufferSurface(g_world.hDisplay, hConfig, aiAttributes);
    return g_world.ahSurfaces[size_t(iSlot)];
}

// The surface of the slot, which is made when the slot is empty.
EGLSurface SurfaceOf(int64_t iSlot, int64_t iSize, int64_t iConfig, int64_t iWindow)
{
    const EGLSurface hSurface = g_world.ahSurfaces[size_t(iSlot)];
    return hSurface != EGL_NO_SURFACE ? hSurface : CreateSurface(int(iSlot), iSize, iConfig, iWindow);
}

// The context of the slot, which is made when the slot is empty, sharing with the other one's or not.
EGLContext ContextOf(int64_t iSlot, bool bShare, int64_t iConfig)
{
    EGLContext& hContext = g_world.ahContexts[size_t(iSlot)];
    if (hContext == EGL_NO_CONTEXT) {
        const EGLContext hOther = g_world.ahContexts[size_t(1 - iSlot)];
        hContext = eglCreateContext(g_world.hDisplay, ConfigOf(iConfig), bShare ? hOther : EGL_NO_CONTEXT, nullptr);
    }
    return hContext;
}

// The handle of the context current on the thread, which may have been destroyed while current: EGL keeps it until
// it stops being current, and so its handle.
EGLContext& CurrentHandle()
{
    static EGLContext& hCurrent = *new EGLContext(EGL_NO_CONTEXT);
    return hCurrent;
}

bool MakeCurrent(const Args& a)
{
    if (a[0] < 0) {
        if (!eglMakeCurrent(g_world.hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT))
            return false;
        g_world.iCurrent = g_world.iDraw = g_world.iRead = -1;
        g_world.hDraw = EGL_NO_SURFACE;
        CurrentHandle() = EGL_NO_CONTEXT;
        return true;
    }
    const EGLContext hContext = ContextOf(a[0], a[3] != 0, a[5]);
    const EGLSurface hDraw = SurfaceOf(a[1], a[4], a[5], a[6]);
    const EGLSurface hRead = SurfaceOf(a[2], a[4], a[5], a[6]);
    if (hContext == EGL_NO_CONTEXT || hDraw == EGL_NO_SURFACE || hRead == EGL_NO_SURFACE)
        return false;
    if (!eglMakeCurrent(g_world.hDisplay, hDraw, hRead, hContext))
        return false;
    g_world.iCurrent = int(a[0]);
    g_world.iDraw = int(a[1]);
    g_world.iRead = int(a[2]);
    g_world.hDraw = hDraw;
    g_world.aiDrawSize = g_world.aaiSizes[size_t(a[1])];
    g_world.bDrawIsRead = hDraw == hRead;
    g_world.bDrawUndefined = false;
    CurrentHandle() = hContext;
    return true;
}

Args ChooseMakeCurrent(Fuzzer& f)
{
    const int64_t iSurface = f.Pick(kSurfaces);
    return {f.Chance(5) ? -1 : f.Pick(kContexts),
            iSurface,
            f.Chance(80) ? iSurface : f.Pick(kSurfaces),
            f.Chance(70) ? 1 : 0,
            f.Pick(kSurfaceSizes.size()),
            f.Chance(70) ? -1 : f.Pick(16),
            f.Chance(70) ? -1 : f.Pick(kWindowKinds)};
}

bool DestroySurface(const Args& a)
{
    const EGLSurface hSurface = std::exchange(g_world.ahSurfaces[size_t(a[0])], EGL_NO_SURFACE);
    if (hSurface == g_world.hDraw && g_world.abBound[size_t(a[0])])
        g_world.bDrawUndefined = true;
    g_world.abBound[size_t(a[0])] = false;
    return hSurface == EGL_NO_SURFACE || eglDestroySurface(g_world.hDisplay, hSurface);
}

bool DestroyContext(const Args& a)
{
    const EGLContext hContext = std::exchange(g_world.ahContexts[size_t(a[0])], EGL_NO_CONTEXT);
    return hContext == EGL_NO_CONTEXT || eglDestroyContext(g_world.hDisplay, hContext);
}

// Ends every context, surface and image, of which EGL keeps those current until they stop being current, and
// initialises the display again.
bool Terminate(const Args&)
{
    if (!eglTerminate(g_world.hDisplay))
        return false;
    if (g_world.iDraw >= 0 && g_world.ahSurfaces[size_t(g_world.iDraw)] == g_world.hDraw &&
        g_world.abBound[size_t(g_world.iDraw)])
        g_world.bDrawUndefined = true;
    g_world.ahContexts = {};
    g_world.ahSurfaces = {};
    g_world.ahImages = {};
    g_world.abBound = {};
    return Initialise();
}

bool BindTexImage(const Args& a)
{
    const EGLSurface hSurface = g_world.ahSurfaces[size_t(a[0])];
    if (hSurface == EGL_NO_SURFACE)
        return true;
    g_world.abBound[size_t(a[0])] = true;
    return eglBindTexImage(g_world.hDisplay, hSurface, EGL_BACK_BUFFER);
}

bool ReleaseTexImage(const Args& a)
{
    const EGLSurface hSurface = g_world.ahSurfaces[size_t(a[0])];
    if (hSurface == EGL_NO_SURFACE)
        return true;
    if (!eglReleaseTexImage(g_world.hDisplay, hSurface, EGL_BACK_BUFFER))
        return false;
    g_world.abBound[size_t(a[0])] = false;
    return true;
}

bool Swap(const Args&)
{
    if (g_world.iDraw < 0 || g_world.ahSurfaces[size_t(g_world.iDraw)] != g_world.hDraw)
        return true;
    if (!eglSwapBuffers(g_world.hDisplay, g_world.hDraw))
        return false;
    // EGL reports the size that the window was last given.
    if (g_world.abWindow[size_t(g_world.iDraw)]) {
        std::array<EGLint, 2>& aiSize = g_world.aaiSizes[size_t(g_world.iDraw)];
        eglQuerySurface(g_world.hDisplay, g_world.hDraw, EGL_WIDTH, &aiSize[0]);
        eglQuerySurface(g_world.hDisplay, g_world.hDraw, EGL_HEIGHT, &aiSize[1]);
        g_world.aiDrawSize = aiSize;
    }
    return true;
}

// Gives a window of the slot a new size, which its buffers take at its next swap, while work on the old ones may be
// queued.
bool ResizeWindow(const Args& a)
{
    const EGLSurface hSurface = g_world.ahSurfaces[size_t(a[0])];
    if (hSurface == EGL_NO_SURFACE || !g_world.abWindow[size_t(a[0])])
        return true;
    const auto [iWidth, iHeight] = kSurfaceSizes[size_t(a[1]) % kSurfaceSizes.size()];
    sim::DrawableDesc& sDesc = sim::DescOf(sim::DrawableOf(hSurface));
    sDesc.uWidth = uint32_t(iWidth);
    sDesc.uHeight = uint32_t(iHeight);
    return true;
}

bool DestroyImage(const Args& a)
{
    const EGLImageKHR hImage = std::exchange(g_world.ahImages[size_t(a[0])], EGL_NO_IMAGE_KHR);
    return hImage == EGL_NO_IMAGE_KHR || eglDestroyImageKHR(g_world.hDisplay, hImage);
}

// Of a texture level, a cube face's level or a renderbuffer, into a slot, in place of what the slot held.
constexpr std::array<int64_t, 3> kImageSources = {EGL_GL_TEXTURE_2D_KHR, EGL_GL_TEXTURE_CUBE_MAP_POSITIVE_X_KHR,
                                                  EGL_GL_RENDERBUFFER_KHR};
bool CreateImage(const Args& a)
{
    if (!DestroyImage(a))
        return false;
    const EGLint aiAttributes[] = {EGL_GL_TEXTURE_LEVEL_KHR, EGLint(a[3]), EGL_NONE};
    g_world.ahImages[size_t(a[0])] = eglCreateImageKHR(g_world.hDisplay, CurrentHandle(), EGLenum(a[1]),
                                                       reinterpret_cast<EGLClientBuffer>(uintptr_t(a[2])),
                                                       a[1] == EGL_GL_RENDERBUFFER_KHR ? nullptr : aiAttributes);
    return g_world.ahImages[size_t(a[0])] != EGL_NO_IMAGE_KHR;
}

Args ChooseCreateImage(Fuzzer& f)
{
    const int64_t eSource = f.OneOf(kImageSources);
    return {f.Pick(kImages), eSource,
            eSource == EGL_GL_RENDERBUFFER_KHR ? f.Pick(kRenderbufferNames + 1) : ChooseTextureName(f),
            f.Chance(80) ? 0 : f.Between(0, 2)};
}

// The image of the slot, or none, which the call must refuse.
GLeglImageOES ImageOf(int64_t iSlot)
{
    return g_world.ahImages[size_t(iSlot)];
}

// ---------------------------------------------------------------------------------------------------------------
// The sanity check: a scissored clear and a flat draw, read back

constexpr std::array<Rgba, 6> kSanityColours = {{
    {255, 0, 0, 255},
    {0, 255, 0, 255},
    {0, 0, 255, 255},
    {255, 255, 0, 255},
    {0, 255, 255, 255},
    {255, 255, 255, 255},
}};

// Each call of the check must succeed.
void CheckNoError(const char* pszCall)
{
    if (const GLenum eError = glGetError(); eError != GL_NO_ERROR)
        Fail(std::string("the sanity check's ") + pszCall + " gave GL error " + Hex(eError));
}

// A rectangle of the framebuffer, in GL's coordinates.
struct Rect {
    int x, y, iWidth, iHeight;
};

// Compares the channels that the framebuffer has; a channel that it lacks reads as 0, or 1 for alpha.
void CheckRect(const Rect& sRect, Rgba expected, const char* pszWhat)
{
    GLint aiBits[4] = {};
    glGetIntegerv(GL_RED_BITS, &aiBits[0]);
    glGetIntegerv(GL_GREEN_BITS, &aiBits[1]);
    glGetIntegerv(GL_BLUE_BITS, &aiBits[2]);
    glGetIntegerv(GL_ALPHA_BITS, &aiBits[3]);
    const std::vector<Rgba> pixels = ReadPixels(sRect.x, sRect.y, sRect.iWidth, sRect.iHeight);
    CheckNoError("glReadPixels");
    const auto wrong = [&](Rgba read) {
        const std::array<uint8_t, 4> auRead = {read.r, read.g, read.b, read.a};
        const std::array<uint8_t, 4> auWanted = {expected.r, expected.g, expected.b, expected.a};
        for (size_t i = 0; i < 4; ++i)
            if (aiBits[i] != 0 && auRead[i] != auWanted[i])
                return true;
        return false;
    };
    if (const auto bad = std::ranges::find_if(pixels, wrong); bad != pixels.end()) {
        const auto iIndex = static_cast<int>(bad - pixels.begin());
        std::ostringstream text;
        text << pszWhat << " read back ";
        PrintTo(*bad, &text);
        text << " at (" << sRect.x + iIndex % sRect.iWidth << ", " << sRect.y + iIndex / sRect.iWidth << "), not ";
        PrintTo(expected, &text);
        Fail(text.str());
    }
}

// Sets what a flat draw of the current colour needs, and only that.
void PrepareFlatDraw()
{
    constexpr std::array<GLenum, 16> kOff = {
        GL_LIGHTING,           GL_BLEND,          GL_ALPHA_TEST,  GL_DEPTH_TEST,
        GL_STENCIL_TEST,       GL_COLOR_LOGIC_OP, GL_FOG,         GL_CULL_FACE,
        GL_MATRIX_PALETTE_OES, GL_CLIP_PLANE0,    GL_CLIP_PLANE1, GL_CLIP_PLANE2,
        GL_CLIP_PLANE3,        GL_CLIP_PLANE4,    GL_CLIP_PLANE5, GL_SAMPLE_ALPHA_TO_COVERAGE};
    for (const GLenum eCap : kOff)
        glDisable(eCap);
    for (int i = 0; i < kTextureUnits; ++i) {
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_CUBE_MAP_OES);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArrayOES(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    constexpr std::array<GLenum, 6> kArrays = {
        GL_COLOR_ARRAY,          GL_NORMAL_ARRAY,           GL_TEXTURE_COORD_ARRAY,
        GL_POINT_SIZE_ARRAY_OES, GL_MATRIX_INDEX_ARRAY_OES, GL_WEIGHT_ARRAY_OES};
    for (const GLenum eArray : kArrays)
        glDisableClientState(eArray);
    for (const GLenum eMode : {GL_PROJECTION, GL_MODELVIEW}) {
        glMatrixMode(eMode);
        glLoadIdentity();
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    CheckNoError("set-up");
}

void Clear(Rgba colour)
{
    glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    CheckNoError("glClear");
}

// A texture that no operation names, made afresh each time. It has only its base level, and its minifying filter, the
// default one, wants mipmaps, so it is incomplete, and the unit that it is bound to draws as if texturing were off.
constexpr GLuint kIncompleteTexture = 100;

void EnableIncompleteTexture()
{
    glDeleteTextures(1, &kIncompleteTexture);
    glBindTexture(GL_TEXTURE_2D, kIncompleteTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, ClientBytes().data());
    glEnable(GL_TEXTURE_2D);
    CheckNoError("glTexImage2D");
}

// One or two clears, scissored to a rectangle or of the whole framebuffer, then a flat draw over the rectangle, with
// texturing off or only an incomplete texture enabled, each read back there. The rectangle lies in the surface; in a
// framebuffer object, whose size the program does not follow, it is the corner pixel, which every framebuffer has.
bool Sanity(const Args& a)
{
    if (!HasContext())
        return true;
    if (a[3] != 0)
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    // The window-system framebuffer is read from the read surface, which must be the one drawn, and not bound as a
    // texture.
    GLint iFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &iFramebuffer);
    if (iFramebuffer == 0 &&
        (!g_world.bDrawIsRead || g_world.bDrawUndefined ||
         (g_world.ahSurfaces[size_t(g_world.iDraw)] == g_world.hDraw && g_world.abBound[size_t(g_world.iDraw)])))
        return true;
    if (glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) != GL_FRAMEBUFFER_COMPLETE_OES) {
        CheckNoError("glCheckFramebufferStatusOES");
        return true;
    }
    ++g_run.uSanityChecks;
    Rect sRect{0, 0, 1, 1};
    if (iFramebuffer == 0) {
        const auto [iWidth, iHeight] = g_world.aiDrawSize;
        sRect.x = int(a[4] % iWidth);
        sRect.y = int(a[5] % iHeight);
        sRect.iWidth = 1 + int(a[6] % (iWidth - sRect.x));
        sRect.iHeight = 1 + int(a[7] % (iHeight - sRect.y));
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glScissor(sRect.x, sRect.y, sRect.iWidth, sRect.iHeight);
    a[8] != 0 ? glDisable(GL_SCISSOR_TEST) : glEnable(GL_SCISSOR_TEST);
    Clear(kSanityColours[size_t(a[0])]);
    if (a[1] >= 0) {
        if (a[9] != 0)
            CheckRect(sRect, kSanityColours[size_t(a[0])], "a clear");
        glEnable(GL_SCISSOR_TEST);
        Clear(kSanityColours[size_t(a[1])]);
    }
    CheckRect(sRect, kSanityColours[size_t(a[a[1] >= 0 ? 1 : 0])], a[1] >= 0 ? "a second clear" : "a clear");

    const Rgba drawn = kSanityColours[size_t(a[2])];
    PrepareFlatDraw();
    GLint iBound = 0;
    if (a[10] != 0) {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &iBound);
        EnableIncompleteTexture();
    }
    glEnable(GL_SCISSOR_TEST);
    glViewport(sRect.x, sRect.y, sRect.iWidth, sRect.iHeight);
    glColor4ub(drawn.r, drawn.g, drawn.b, drawn.a);
    DrawRect();
    CheckNoError("glDrawArrays");
    CheckRect(sRect, drawn, a[10] != 0 ? "a flat draw with an incomplete texture" : "a flat draw");
    glDisable(GL_SCISSOR_TEST);
    if (a[10] != 0) {
        glDisable(GL_TEXTURE_2D);
        // The texture that was bound may have been deleted by another context, which gave its name to a cube map.
        glBindTexture(GL_TEXTURE_2D, GLuint(iBound));
        if (const GLenum eError = glGetError(); eError != GL_NO_ERROR && eError != GL_INVALID_OPERATION)
            Fail("the sanity check's glBindTexture gave GL error " + Hex(eError));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// The table

bool Gl(const std::function<void()>& call)
{
    if (HasContext())
        call();
    return true;
}

constexpr GLenum kEnum = GL_INVALID_ENUM;
constexpr GLenum kValue = GL_INVALID_VALUE;
constexpr GLenum kOperation = GL_INVALID_OPERATION;
constexpr GLenum kMemory = GL_OUT_OF_MEMORY;
constexpr GLenum kFramebuffer = GL_INVALID_FRAMEBUFFER_OPERATION_OES;

constexpr std::array<int64_t, 20> kCaps = {GL_TEXTURE_2D,
                                           GL_TEXTURE_CUBE_MAP_OES,
                                           GL_BLEND,
                                           GL_DEPTH_TEST,
                                           GL_STENCIL_TEST,
                                           GL_ALPHA_TEST,
                                           GL_SCISSOR_TEST,
                                           GL_CULL_FACE,
                                           GL_LIGHTING,
                                           GL_LIGHT0,
                                           GL_FOG,
                                           GL_COLOR_LOGIC_OP,
                                           GL_MATRIX_PALETTE_OES,
                                           GL_POINT_SPRITE_OES,
                                           GL_CLIP_PLANE0,
                                           GL_NORMALIZE,
                                           GL_COLOR_MATERIAL,
                                           GL_TEXTURE_GEN_STR_OES,
                                           GL_POLYGON_OFFSET_FILL,
                                           GL_DITHER};
constexpr std::array<int64_t, 7> kClientArrays = {
    GL_VERTEX_ARRAY,           GL_COLOR_ARRAY,     GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_POINT_SIZE_ARRAY_OES,
    GL_MATRIX_INDEX_ARRAY_OES, GL_WEIGHT_ARRAY_OES};
constexpr std::array<int64_t, 2> kBufferTargets = {GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER};
constexpr std::array<int64_t, 9> kRenderbufferFormats = {GL_RGBA4_OES,
                                                         GL_RGB5_A1_OES,
                                                         GL_RGB565_OES,
                                                         GL_RGBA8_OES,
                                                         GL_RGB8_OES,
                                                         GL_DEPTH_COMPONENT16_OES,
                                                         GL_DEPTH_COMPONENT24_OES,
                                                         GL_STENCIL_INDEX8_OES,
                                                         GL_RGBA8_OES};
constexpr std::array<int64_t, 3> kAttachments = {GL_COLOR_ATTACHMENT0_OES, GL_DEPTH_ATTACHMENT_OES,
                                                 GL_STENCIL_ATTACHMENT_OES};
constexpr std::array<int64_t, 5> kCopyFormats = {GL_RGBA, GL_RGB, GL_LUMINANCE, GL_ALPHA, GL_LUMINANCE_ALPHA};
constexpr std::array<int64_t, 11> kCompressedFormats = {
    GL_PALETTE4_RGB8_OES,    GL_PALETTE4_RGBA8_OES,   GL_PALETTE4_R5_G6_B5_OES, GL_PALETTE4_RGBA4_OES,
    GL_PALETTE4_RGB5_A1_OES, GL_PALETTE8_RGB8_OES,    GL_PALETTE8_RGBA8_OES,    GL_PALETTE8_R5_G6_B5_OES,
    GL_PALETTE8_RGBA4_OES,   GL_PALETTE8_RGB5_A1_OES, GL_ETC1_RGB8_OES};

// A texture parameter and a value that goes with it, or now and then one that does not.
Args ChooseTexParameter(Fuzzer& f)
{
    constexpr std::array<int64_t, 6> kMinFilters = {GL_NEAREST,
                                                    GL_LINEAR,
                                                    GL_NEAREST_MIPMAP_NEAREST,
                                                    GL_LINEAR_MIPMAP_NEAREST,
                                                    GL_NEAREST_MIPMAP_LINEAR,
                                                    GL_LINEAR_MIPMAP_LINEAR};
    constexpr std::array<int64_t, 2> kMagFilters = {GL_NEAREST, GL_LINEAR};
    constexpr std::array<int64_t, 3> kWraps = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT_OES};
    constexpr std::array<int64_t, 2> kBooleans = {GL_FALSE, GL_TRUE};
    const int64_t eTarget = f.Chance(85) ? GL_TEXTURE_2D : f.OneOf(kTextureTargets, kBadEnums);
    switch (f.Pick(6)) {
    case 0: return {eTarget, GL_TEXTURE_MIN_FILTER, f.OneOf(kMinFilters, kBadEnums)};
    case 1: return {eTarget, GL_TEXTURE_MAG_FILTER, f.OneOf(kMagFilters, kBadEnums)};
    case 2: return {eTarget, GL_TEXTURE_WRAP_S, f.OneOf(kWraps, kBadEnums)};
    case 3: return {eTarget, GL_TEXTURE_WRAP_T, f.OneOf(kWraps, kBadEnums)};
    case 4: return {eTarget, GL_GENERATE_MIPMAP, f.OneOf(kBooleans)};
    default: return {eTarget, f.OneOf(kBadEnums), GL_NEAREST};
    }
}

Args ChooseDrawArrays(Fuzzer& f)
{
    constexpr std::array<int64_t, 6> kCounts = {3, 4, 6, 12, 30, 300};
    constexpr std::array<int64_t, 3> kHostileCounts = {-1, 0, 4000};
    constexpr std::array<int64_t, 3> kFirsts = {0, 0, 5};
    constexpr std::array<int64_t, 2> kHostileFirsts = {-1, 4000};
    return {f.OneOf(kModes, kBadModes, 3), f.OneOf(kFirsts, kHostileFirsts, 5), f.OneOf(kCounts, kHostileCounts)};
}

Args ChooseDrawElements(Fuzzer& f)
{
    constexpr std::array<int64_t, 5> kCounts = {3, 6, 12, 30, 300};
    constexpr std::array<int64_t, 2> kHostileCounts = {-1, 0};
    constexpr std::array<int64_t, 2> kTypes = {GL_UNSIGNED_SHORT, GL_UNSIGNED_BYTE};
    constexpr std::array<int64_t, 4> kOffsets = {0, 0, 2, 64};
    constexpr std::array<int64_t, 1> kHostileOffsets = {1000};
    return {f.OneOf(kModes, kBadModes, 3), f.OneOf(kCounts, kHostileCounts), f.OneOf(kTypes, kBadEnums, 4),
            f.OneOf(kOffsets, kHostileOffsets)};
}

// Indices from the bound element buffer, or from the client's.
const void* IndexPointer(int64_t iOffset)
{
    GLint iBuffer = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &iBuffer);
    if (iBuffer != 0)
        return reinterpret_cast<const void*>(static_cast<uintptr_t>(iOffset));
    return reinterpret_cast<const uint8_t*>(ClientIndices().data()) + iOffset;
}

void MapBuffer(GLenum eTarget)
{
    void* pvData = glMapBufferOES(eTarget, GL_WRITE_ONLY_OES);
    if (!pvData)
        return;
    GLint iBytes = 0;
    glGetBufferParameteriv(eTarget, GL_BUFFER_SIZE, &iBytes);
    // What a buffer of indices then holds is as hostile as anything else.
    auto* puData = static_cast<uint8_t*>(pvData);
    for (size_t uDone = 0, uBytes = size_t(std::max(iBytes, 0)); uDone < uBytes; uDone += kClientBytes)
        std::memcpy(puData + uDone, ClientBytes().data(), std::min(kClientBytes, uBytes - uDone));
}

void DeleteVertexArray(int64_t iSlot)
{
    glDeleteVertexArraysOES(1, &g_world.auVertexArrays[size_t(iSlot)]);
    g_world.auVertexArrays[size_t(iSlot)] = 0;
}

// A name that GenVertexArrays never gave, which a bind must refuse.
constexpr GLuint kUnmadeVertexArray = 7777;

GLuint VertexArrayOf(int64_t iSlot)
{
    if (iSlot < 0)
        return kUnmadeVertexArray;
    return iSlot < kVertexArraySlots ? g_world.auVertexArrays[size_t(iSlot)] : 0;
}

Args ChooseReadPixels(Fuzzer& f)
{
    constexpr std::array<int64_t, 5> kPlaces = {0, 0, 3, -5, 60};
    constexpr std::array<int64_t, 5> kSizes = {1, 4, 16, 64, 256};
    constexpr std::array<int64_t, 2> kHostileSizes = {0, -1};
    const auto [eFormat, eType] =
        f.Chance(80) ? std::pair<int64_t, int64_t>{GL_RGBA, GL_UNSIGNED_BYTE} : ChooseFormat(f);
    return {f.OneOf(kPlaces),
            f.OneOf(kPlaces),
            f.OneOf(kSizes, kHostileSizes),
            f.OneOf(kSizes, kHostileSizes),
            eFormat,
            eType};
}

void ReadPixelsInto(const Args& a)
{
    static std::vector<uint8_t>& pixels = *new std::vector<uint8_t>(size_t{256} * 256 * 4);
    glReadPixels(GLint(a[0]), GLint(a[1]), GLsizei(a[2]), GLsizei(a[3]), GLenum(a[4]), GLenum(a[5]), pixels.data());
}

// A vertex array object takes its arrays from buffers only: a client pointer set while one is bound is refused.
const std::vector<GLenum> kPointerErrors = {kEnum, kValue, kOperation};

const std::vector<Operation>& Operations()
{
    // clang-format off
    static const std::vector<Operation>& operations = *new std::vector<Operation>{
        // EGL
        {"make-current", 6, {"context", "draw", "read", "share", "size", "config", "window"}, {}, {EGL_BAD_ALLOC, EGL_BAD_MATCH}, ChooseMakeCurrent, MakeCurrent},
        {"destroy-surface", 2, {"surface"}, {}, {}, [](Fuzzer& f) { return Args{f.Pick(kSurfaces)}; }, DestroySurface},
        {"destroy-context", 1, {"context"}, {}, {}, [](Fuzzer& f) { return Args{f.Pick(kContexts)}; }, DestroyContext},
        {"terminate", 1, {}, {}, {}, [](Fuzzer&) { return Args{}; }, Terminate},
        {"bind-tex-image", 2, {"surface"}, {}, {EGL_BAD_ACCESS, EGL_BAD_MATCH, EGL_BAD_CONTEXT},
         [](Fuzzer& f) { return Args{f.Pick(kSurfaces)}; }, BindTexImage},
        {"release-tex-image", 2, {"surface"}, {}, {EGL_BAD_MATCH},
         [](Fuzzer& f) { return Args{f.Pick(kSurfaces)}; }, ReleaseTexImage},
        {"swap", 2, {}, {}, {}, [](Fuzzer&) { return Args{}; }, Swap},
        {"resize-window", 1, {"surface", "size"}, {}, {},
         [](Fuzzer& f) { return Args{f.Pick(kSurfaces), f.Pick(kSurfaceSizes.size())}; }, ResizeWindow},
        {"create-image", 3, {"slot", "source", "name", "level"}, {},
         {EGL_BAD_PARAMETER, EGL_BAD_MATCH, EGL_BAD_ACCESS, EGL_BAD_ALLOC, EGL_BAD_CONTEXT}, ChooseCreateImage, CreateImage},
        {"destroy-image", 2, {"slot"}, {}, {}, [](Fuzzer& f) { return Args{f.Pick(kImages)}; }, DestroyImage},
        {"target-texture", 3, {"slot"}, {kEnum, kValue, kOperation, kMemory}, {},
         [](Fuzzer& f) { return Args{f.Pick(kImages)}; },
         [](const Args& a) { return Gl([&] { glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, ImageOf(a[0])); }); }},
        {"target-renderbuffer", 2, {"slot"}, {kEnum, kValue, kOperation, kMemory}, {},
         [](Fuzzer& f) { return Args{f.Pick(kImages)}; },
         [](const Args& a) { return Gl([&] { glEGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER_OES, ImageOf(a[0])); }); }},

        // Textures
        {"bind-texture", 10, {"target", "name"}, {kEnum, kOperation}, {},
         [](Fuzzer& f) { return Args{f.Chance(85) ? GL_TEXTURE_2D : f.OneOf(kTextureTargets, kBadEnums), ChooseTextureName(f)}; },
         [](const Args& a) { return Gl([&] { glBindTexture(GLenum(a[0]), GLuint(a[1])); }); }},
        {"delete-texture", 3, {"name"}, {}, {}, [](Fuzzer& f) { return Args{ChooseTextureName(f)}; },
         [](const Args& a) { return Gl([&] { const GLuint uName = GLuint(a[0]); glDeleteTextures(1, &uName); }); }},
        {"tex-image", 10, {"target", "level", "internalformat", "width", "height", "border", "format", "type"},
         {kEnum, kValue, kOperation, kMemory}, {},
         [](Fuzzer& f) {
             const auto [iWidth, iHeight] = ChooseSizes(f, 8192);
             const auto [eFormat, eType] = ChooseFormat(f);
             return Args{ChooseImageTarget(f), ChooseLevel(f), f.Chance(92) ? eFormat : f.OneOf(kCopyFormats, kBadEnums),
                         iWidth, iHeight, f.Chance(97) ? 0 : 1, eFormat, eType};
         },
         [](const Args& a) {
             return Gl([&] {
                 glTexImage2D(GLenum(a[0]), GLint(a[1]), GLint(a[2]), GLsizei(a[3]), GLsizei(a[4]), GLint(a[5]),
                              GLenum(a[6]), GLenum(a[7]), Texels(a[3], a[4]));
             });
         }},
        {"tex-sub-image", 5, {"target", "level", "x", "y", "width", "height", "format", "type"},
         {kEnum, kValue, kOperation}, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 3> kOffsets = {0, 0, 3};
             constexpr std::array<int64_t, 2> kBadOffsets = {-1, 70};
             const auto [eFormat, eType] = ChooseFormat(f);
             return Args{ChooseImageTarget(f), ChooseLevel(f), f.OneOf(kOffsets, kBadOffsets),
                         f.OneOf(kOffsets, kBadOffsets), ChooseSize(f, 64, 0), ChooseSize(f, 64, 0), eFormat, eType};
         },
         [](const Args& a) {
             return Gl([&] {
                 glTexSubImage2D(GLenum(a[0]), GLint(a[1]), GLint(a[2]), GLint(a[3]), GLsizei(a[4]), GLsizei(a[5]),
                                 GLenum(a[6]), GLenum(a[7]), Texels(a[4], a[5]));
             });
         }},
        {"copy-tex-image", 5, {"target", "level", "internalformat", "x", "y", "width", "height", "border"},
         {kEnum, kValue, kOperation, kMemory, kFramebuffer}, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 4> kPlaces = {0, 0, 4, -3};
             const auto [iWidth, iHeight] = ChooseSizes(f, 8192);
             return Args{ChooseImageTarget(f), ChooseLevel(f), f.OneOf(kCopyFormats, kBadEnums), f.OneOf(kPlaces),
                         f.OneOf(kPlaces), std::min<int64_t>(iWidth, 1024), std::min<int64_t>(iHeight, 1024),
                         f.Chance(97) ? 0 : 1};
         },
         [](const Args& a) {
             return Gl([&] {
                 glCopyTexImage2D(GLenum(a[0]), GLint(a[1]), GLenum(a[2]), GLint(a[3]), GLint(a[4]), GLsizei(a[5]),
                                  GLsizei(a[6]), GLint(a[7]));
             });
         }},
        {"copy-tex-sub-image", 4, {"target", "level", "xoffset", "yoffset", "x", "y", "width", "height"},
         {kEnum, kValue, kOperation, kFramebuffer}, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 4> kPlaces = {0, 0, 2, -3};
             return Args{ChooseImageTarget(f), ChooseLevel(f), f.OneOf(kPlaces), f.OneOf(kPlaces), f.OneOf(kPlaces),
                         f.OneOf(kPlaces), ChooseSize(f, 64, 0), ChooseSize(f, 64, 0)};
         },
         [](const Args& a) {
             return Gl([&] {
                 glCopyTexSubImage2D(GLenum(a[0]), GLint(a[1]), GLint(a[2]), GLint(a[3]), GLint(a[4]), GLint(a[5]),
                                     GLsizei(a[6]), GLsizei(a[7]));
             });
         }},
        {"compressed-tex-image", 3, {"target", "level", "format", "width", "height", "bytes"},
         {kEnum, kValue, kOperation, kMemory}, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 5> kLevels = {0, 0, -1, -3, 1};
             const int64_t eFormat = f.OneOf(kCompressedFormats, kBadEnums, 4);
             const int64_t iLevel = eFormat == GL_ETC1_RGB8_OES ? ChooseLevel(f) : f.OneOf(kLevels);
             const int64_t iWidth = std::min<int64_t>(ChooseSize(f, 256), 256);
             const int64_t iHeight = std::min<int64_t>(ChooseSize(f, 256), 256);
             const int64_t iBytes = CompressedBytes(eFormat, iLevel, iWidth, iHeight);
             return Args{ChooseImageTarget(f), iLevel, eFormat, iWidth, iHeight,
                         f.Chance(90) ? iBytes : std::max<int64_t>(iBytes + f.Between(-8, 8), -1)};
         },
         [](const Args& a) {
             return Gl([&] {
                 glCompressedTexImage2D(GLenum(a[0]), GLint(a[1]), GLenum(a[2]), GLsizei(a[3]), GLsizei(a[4]), 0,
                                        GLsizei(a[5]), ClientBytes().data());
             });
         }},
        {"tex-parameter", 6, {"target", "pname", "value"}, {kEnum}, {}, ChooseTexParameter,
         [](const Args& a) { return Gl([&] { glTexParameteri(GLenum(a[0]), GLenum(a[1]), GLint(a[2])); }); }},
        {"generate-mipmap", 3, {"target"}, {kEnum, kOperation, kMemory}, {},
         [](Fuzzer& f) { return Args{f.Chance(90) ? GL_TEXTURE_2D : f.OneOf(kTextureTargets, kBadEnums)}; },
         [](const Args& a) { return Gl([&] { glGenerateMipmapOES(GLenum(a[0])); }); }},
        {"active-texture", 4, {"unit"}, {kEnum}, {}, [](Fuzzer& f) { return Args{f.Pick(kTextureUnits + 1)}; },
         [](const Args& a) { return Gl([&] { glActiveTexture(GLenum(GL_TEXTURE0 + a[0])); }); }},
        {"tex-env", 2, {"mode"}, {kEnum}, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 5> kEnvModes = {GL_REPLACE, GL_MODULATE, GL_DECAL, GL_BLEND, GL_ADD};
             return Args{f.OneOf(kEnvModes, kBadEnums, 4)};
         },
         [](const Args& a) { return Gl([&] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(a[0])); }); }},

        // Buffers
        {"bind-buffer", 6, {"target", "name"}, {kEnum}, {},
         [](Fuzzer& f) { return Args{f.OneOf(kBufferTargets, kBadEnums, 3), f.Pick(kBufferNames + 1)}; },
         [](const Args& a) { return Gl([&] { glBindBuffer(GLenum(a[0]), GLuint(a[1])); }); }},
        {"buffer-data", 5, {"target", "bytes", "usage", "data"}, {kEnum, kValue, kOperation, kMemory}, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 6> kSizes = {4, 48, 100, 1024, 6000, 65536};
             constexpr std::array<int64_t, 3> kHostileSizes = {0, -1, 16 << 20};
             constexpr std::array<int64_t, 2> kUsages = {GL_STATIC_DRAW, GL_DYNAMIC_DRAW};
             return Args{f.OneOf(kBufferTargets, kBadEnums, 3), f.OneOf(kSizes, kHostileSizes),
                         f.OneOf(kUsages, kBadEnums, 3), f.Chance(85) ? 1 : 0};
         },
         [](const Args& a) {
             return Gl([&] {
                 glBufferData(GLenum(a[0]), GLsizeiptr(a[1]), a[3] != 0 && a[1] <= int64_t{kClientBytes} ? ClientBytes().data() : nullptr,
                              GLenum(a[2]));
             });
         }},
        {"buffer-sub-data", 3, {"target", "offset", "bytes"}, {kEnum, kValue, kOperation}, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 4> kOffsets = {0, 0, 8, 96};
             constexpr std::array<int64_t, 2> kHostileOffsets = {-1, 70000};
             constexpr std::array<int64_t, 4> kSizes = {4, 16, 48, 1000};
             constexpr std::array<int64_t, 2> kHostileSizes = {-1, 100000};
             return Args{f.OneOf(kBufferTargets, kBadEnums, 3), f.OneOf(kOffsets, kHostileOffsets),
                         f.OneOf(kSizes, kHostileSizes)};
         },
         [](const Args& a) {
             return Gl([&] { glBufferSubData(GLenum(a[0]), GLintptr(a[1]), GLsizeiptr(a[2]), ClientBytes().data()); });
         }},
        {"delete-buffer", 2, {"name"}, {}, {}, [](Fuzzer& f) { return Args{f.Pick(kBufferNames + 1)}; },
         [](const Args& a) { return Gl([&] { const GLuint uName = GLuint(a[0]); glDeleteBuffers(1, &uName); }); }},
        {"map-buffer", 2, {"target"}, {kEnum, kOperation, kMemory}, {},
         [](Fuzzer& f) { return Args{f.OneOf(kBufferTargets, kBadEnums, 3)}; },
         [](const Args& a) { return Gl([&] { MapBuffer(GLenum(a[0])); }); }},
        {"unmap-buffer", 2, {"target"}, {kEnum, kOperation}, {},
         [](Fuzzer& f) { return Args{f.OneOf(kBufferTargets, kBadEnums, 3)}; },
         [](const Args& a) { return Gl([&] { glUnmapBufferOES(GLenum(a[0])); }); }},

        // Vertex arrays
        {"vertex-pointer", 5, {"size", "type", "stride", "offset"}, kPointerErrors, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 3> kSizes = {2, 3, 4};
             constexpr std::array<int64_t, 2> kBad = {1, 5};
             return Args{f.OneOf(kSizes, kBad, 4), ChooseArrayType(f), ChooseStride(f), ChooseArrayOffset(f)};
         },
         [](const Args& a) {
             return Gl([&] { glVertexPointer(GLint(a[0]), GLenum(a[1]), GLsizei(a[2]), ArrayPointer(a[3])); });
         }},
        {"color-pointer", 3, {"size", "type", "stride", "offset"}, kPointerErrors, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 3> kTypes = {GL_UNSIGNED_BYTE, GL_FLOAT, GL_FIXED};
             return Args{f.Chance(95) ? 4 : 3, f.OneOf(kTypes, kBadEnums, 4), ChooseStride(f), ChooseArrayOffset(f)};
         },
         [](const Args& a) {
             return Gl([&] { glColorPointer(GLint(a[0]), GLenum(a[1]), GLsizei(a[2]), ArrayPointer(a[3])); });
         }},
        {"tex-coord-pointer", 4, {"unit", "size", "type", "stride", "offset"}, kPointerErrors, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 3> kSizes = {2, 3, 4};
             constexpr std::array<int64_t, 2> kBad = {1, 5};
             return Args{f.Pick(kTextureUnits), f.OneOf(kSizes, kBad, 4), ChooseArrayType(f), ChooseStride(f),
                         ChooseArrayOffset(f)};
         },
         [](const Args& a) {
             return Gl([&] {
                 glClientActiveTexture(GLenum(GL_TEXTURE0 + a[0]));
                 glTexCoordPointer(GLint(a[1]), GLenum(a[2]), GLsizei(a[3]), ArrayPointer(a[4]));
             });
         }},
        {"normal-pointer", 2, {"type", "stride", "offset"}, kPointerErrors, {},
         [](Fuzzer& f) { return Args{ChooseArrayType(f), ChooseStride(f), ChooseArrayOffset(f)}; },
         [](const Args& a) { return Gl([&] { glNormalPointer(GLenum(a[0]), GLsizei(a[1]), ArrayPointer(a[2])); }); }},
        {"point-size-pointer", 2, {"type", "stride", "offset"}, kPointerErrors, {},
         [](Fuzzer& f) { return Args{ChooseArrayType(f, true), ChooseStride(f), ChooseArrayOffset(f)}; },
         [](const Args& a) { return Gl([&] { glPointSizePointerOES(GLenum(a[0]), GLsizei(a[1]), ArrayPointer(a[2])); }); }},
        {"matrix-index-pointer", 2, {"size", "type", "stride", "offset"}, kPointerErrors, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 1> kTypes = {GL_UNSIGNED_BYTE};
             return Args{f.Between(f.Chance(95) ? 1 : 0, f.Chance(95) ? 4 : 5), f.OneOf(kTypes, kBadEnums, 4),
                         ChooseStride(f), ChooseArrayOffset(f)};
         },
         [](const Args& a) {
             return Gl([&] { glMatrixIndexPointerOES(GLint(a[0]), GLenum(a[1]), GLsizei(a[2]), ArrayPointer(a[3])); });
         }},
        {"weight-pointer", 2, {"size", "type", "stride", "offset"}, kPointerErrors, {},
         [](Fuzzer& f) {
             return Args{f.Between(f.Chance(95) ? 1 : 0, f.Chance(95) ? 4 : 5), ChooseArrayType(f, true),
                         ChooseStride(f), ChooseArrayOffset(f)};
         },
         [](const Args& a) {
             return Gl([&] { glWeightPointerOES(GLint(a[0]), GLenum(a[1]), GLsizei(a[2]), ArrayPointer(a[3])); });
         }},
        {"enable-array", 6, {"array", "on"}, {kEnum}, {},
         [](Fuzzer& f) { return Args{f.OneOf(kClientArrays, kBadEnums, 3), f.Chance(60) ? 1 : 0}; },
         [](const Args& a) {
             return Gl([&] { a[1] != 0 ? glEnableClientState(GLenum(a[0])) : glDisableClientState(GLenum(a[0])); });
         }},
        {"gen-vertex-array", 1, {"slot"}, {}, {}, [](Fuzzer& f) { return Args{f.Pick(kVertexArraySlots)}; },
         [](const Args& a) { return Gl([&] { glGenVertexArraysOES(1, &g_world.auVertexArrays[size_t(a[0])]); }); }},
        {"bind-vertex-array", 2, {"slot"}, {kOperation, kMemory}, {},
         [](Fuzzer& f) { return Args{f.Chance(5) ? -1 : f.Pick(kVertexArraySlots + 1)}; },
         [](const Args& a) { return Gl([&] { glBindVertexArrayOES(VertexArrayOf(a[0])); }); }},
        {"delete-vertex-array", 1, {"slot"}, {}, {}, [](Fuzzer& f) { return Args{f.Pick(kVertexArraySlots)}; },
         [](const Args& a) { return Gl([&] { DeleteVertexArray(a[0]); }); }},

        // Renderbuffers and framebuffer objects
        {"bind-renderbuffer", 4, {"name"}, {kEnum}, {}, [](Fuzzer& f) { return Args{f.Pick(kRenderbufferNames + 1)}; },
         [](const Args& a) { return Gl([&] { glBindRenderbufferOES(GL_RENDERBUFFER_OES, GLuint(a[0])); }); }},
        {"renderbuffer-storage", 4, {"internalformat", "width", "height"}, {kEnum, kValue, kOperation, kMemory}, {},
         [](Fuzzer& f) {
             const auto [iWidth, iHeight] = ChooseSizes(f, 8192);
             return Args{f.OneOf(kRenderbufferFormats, kBadEnums, 4), iWidth, iHeight};
         },
         [](const Args& a) {
             return Gl([&] { glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GLenum(a[0]), GLsizei(a[1]), GLsizei(a[2])); });
         }},
        {"delete-renderbuffer", 2, {"name"}, {}, {}, [](Fuzzer& f) { return Args{f.Pick(kRenderbufferNames + 1)}; },
         [](const Args& a) { return Gl([&] { const GLuint uName = GLuint(a[0]); glDeleteRenderbuffersOES(1, &uName); }); }},
        {"bind-framebuffer", 6, {"name"}, {kEnum}, {}, [](Fuzzer& f) { return Args{f.Pick(kFramebufferNames + 1)}; },
         [](const Args& a) { return Gl([&] { glBindFramebufferOES(GL_FRAMEBUFFER_OES, GLuint(a[0])); }); }},
        {"framebuffer-texture", 6, {"attachment", "target", "name", "level"}, {kEnum, kValue, kOperation}, {},
         [](Fuzzer& f) {
             return Args{f.Chance(85) ? GL_COLOR_ATTACHMENT0_OES : f.OneOf(kAttachments, kBadEnums, 5),
                         ChooseImageTarget(f), ChooseTextureName(f), f.Chance(95) ? 0 : 1};
         },
         [](const Args& a) {
             return Gl([&] {
                 glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GLenum(a[0]), GLenum(a[1]), GLuint(a[2]), GLint(a[3]));
             });
         }},
        {"framebuffer-renderbuffer", 4, {"attachment", "name"}, {kEnum, kOperation}, {},
         [](Fuzzer& f) { return Args{f.OneOf(kAttachments, kBadEnums, 5), f.Pick(kRenderbufferNames + 1)}; },
         [](const Args& a) {
             return Gl([&] {
                 glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GLenum(a[0]), GL_RENDERBUFFER_OES, GLuint(a[1]));
             });
         }},
        {"delete-framebuffer", 2, {"name"}, {}, {}, [](Fuzzer& f) { return Args{f.Pick(kFramebufferNames + 1)}; },
         [](const Args& a) { return Gl([&] { const GLuint uName = GLuint(a[0]); glDeleteFramebuffersOES(1, &uName); }); }},
        {"check-framebuffer", 2, {}, {}, {}, [](Fuzzer&) { return Args{}; },
         [](const Args&) { return Gl([&] { glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES); }); }},

        // Drawing and clearing
        {"draw-arrays", 12, {"mode", "first", "count"}, {kEnum, kValue, kOperation, kMemory, kFramebuffer}, {},
         ChooseDrawArrays,
         [](const Args& a) { return Gl([&] { glDrawArrays(GLenum(a[0]), GLint(a[1]), GLsizei(a[2])); }); }},
        {"draw-elements", 8, {"mode", "count", "type", "offset"}, {kEnum, kValue, kOperation, kMemory, kFramebuffer},
         {}, ChooseDrawElements,
         [](const Args& a) {
             return Gl([&] { glDrawElements(GLenum(a[0]), GLsizei(a[1]), GLenum(a[2]), IndexPointer(a[3])); });
         }},
        {"multi-draw-arrays", 2, {"mode", "first", "count"}, {kEnum, kValue, kOperation, kMemory, kFramebuffer}, {},
         ChooseDrawArrays,
         [](const Args& a) {
             return Gl([&] {
                 const GLint aiFirsts[] = {GLint(a[1]), 0};
                 const GLsizei aiCounts[] = {GLsizei(a[2]), 3};
                 glMultiDrawArrays(GLenum(a[0]), aiFirsts, aiCounts, 2);
             });
         }},
        {"draw-texture", 6, {"x", "y", "z", "width", "height"}, {kValue, kOperation, kMemory, kFramebuffer}, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 4> kPlaces = {0, 0, 5, -7};
             return Args{f.OneOf(kPlaces), f.OneOf(kPlaces), f.Chance(90) ? 0 : 2, ChooseSize(f, 4096),
                         ChooseSize(f, 4096)};
         },
         [](const Args& a) {
             return Gl([&] { glDrawTexiOES(GLint(a[0]), GLint(a[1]), GLint(a[2]), GLint(a[3]), GLint(a[4])); });
         }},
        {"clear", 6, {"mask"}, {kValue, kFramebuffer}, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 3> kMasks = {GL_COLOR_BUFFER_BIT,
                                                        GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
                                                        GL_DEPTH_BUFFER_BIT};
             constexpr std::array<int64_t, 1> kBad = {GL_COLOR_BUFFER_BIT | 0x1};
             return Args{f.OneOf(kMasks, kBad, 3)};
         },
         [](const Args& a) { return Gl([&] { glClear(GLbitfield(a[0])); }); }},
        {"clear-colour", 3, {"colour"}, {}, {}, [](Fuzzer& f) { return Args{f.Pick(kSanityColours.size())}; },
         [](const Args& a) {
             return Gl([&] {
                 const Rgba c = kSanityColours[size_t(a[0])];
                 glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
             });
         }},
        {"colour", 2, {"colour"}, {}, {}, [](Fuzzer& f) { return Args{f.Pick(kSanityColours.size())}; },
         [](const Args& a) {
             return Gl([&] {
                 const Rgba c = kSanityColours[size_t(a[0])];
                 glColor4ub(c.r, c.g, c.b, c.a);
             });
         }},
        {"scissor", 2, {"x", "y", "width", "height"}, {kValue}, {},
         [](Fuzzer& f) { return Args{f.Between(-4, 20), f.Between(-4, 20), ChooseSize(f, 16384, 0), ChooseSize(f, 16384, 0)}; },
         [](const Args& a) { return Gl([&] { glScissor(GLint(a[0]), GLint(a[1]), GLsizei(a[2]), GLsizei(a[3])); }); }},
        {"viewport", 2, {"x", "y", "width", "height"}, {kValue}, {},
         [](Fuzzer& f) { return Args{f.Between(-4, 20), f.Between(-4, 20), ChooseSize(f, 16384, 0), ChooseSize(f, 16384, 0)}; },
         [](const Args& a) { return Gl([&] { glViewport(GLint(a[0]), GLint(a[1]), GLsizei(a[2]), GLsizei(a[3])); }); }},
        {"enable", 8, {"cap", "on"}, {kEnum}, {},
         [](Fuzzer& f) { return Args{f.OneOf(kCaps, kBadEnums, 3), f.Chance(55) ? 1 : 0}; },
         [](const Args& a) { return Gl([&] { a[1] != 0 ? glEnable(GLenum(a[0])) : glDisable(GLenum(a[0])); }); }},
        {"blend-func", 2, {"source", "destination"}, {kEnum}, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 5> kFactors = {GL_ONE, GL_ZERO, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                                          GL_DST_COLOR};
             return Args{f.OneOf(kFactors, kBadEnums, 3), f.OneOf(kFactors, kBadEnums, 3)};
         },
         [](const Args& a) { return Gl([&] { glBlendFunc(GLenum(a[0]), GLenum(a[1])); }); }},
        {"depth-func", 1, {"func"}, {kEnum}, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 4> kFuncs = {GL_LESS, GL_ALWAYS, GL_NEVER, GL_GEQUAL};
             return Args{f.OneOf(kFuncs, kBadEnums, 3)};
         },
         [](const Args& a) { return Gl([&] { glDepthFunc(GLenum(a[0])); }); }},
        {"colour-mask", 1, {"mask"}, {}, {}, [](Fuzzer& f) { return Args{f.Chance(70) ? 15 : f.Pick(16)}; },
         [](const Args& a) {
             return Gl([&] { glColorMask(GLboolean(a[0] & 1), GLboolean(a[0] >> 1 & 1), GLboolean(a[0] >> 2 & 1), GLboolean(a[0] >> 3 & 1)); });
         }},
        {"point-size", 1, {"tenths"}, {kValue}, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 4> kSizes = {10, 40, 320, 1000};
             constexpr std::array<int64_t, 2> kBad = {0, -10};
             return Args{f.OneOf(kSizes, kBad, 5)};
         },
         [](const Args& a) { return Gl([&] { glPointSize(float(a[0]) / 10); }); }},

        // Matrices
        {"matrix-mode", 3, {"mode"}, {kEnum}, {},
         [](Fuzzer& f) {
             constexpr std::array<int64_t, 4> kMatrixModes = {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE, GL_MATRIX_PALETTE_OES};
             return Args{f.OneOf(kMatrixModes, kBadEnums, 3)};
         },
         [](const Args& a) { return Gl([&] { glMatrixMode(GLenum(a[0])); }); }},
        {"load-identity", 2, {}, {}, {}, [](Fuzzer&) { return Args{}; }, [](const Args&) { return Gl(glLoadIdentity); }},
        {"rotate", 2, {"degrees"}, {}, {}, [](Fuzzer& f) { return Args{f.Between(-180, 180)}; },
         [](const Args& a) { return Gl([&] { glRotatef(float(a[0]), 0.3f, 0.5f, 0.8f); }); }},
        {"push-matrix", 2, {}, {GL_STACK_OVERFLOW}, {}, [](Fuzzer&) { return Args{}; }, [](const Args&) { return Gl(glPushMatrix); }},
        {"pop-matrix", 2, {}, {GL_STACK_UNDERFLOW}, {}, [](Fuzzer&) { return Args{}; }, [](const Args&) { return Gl(glPopMatrix); }},
        {"current-palette-matrix", 2, {"index"}, {kValue}, {},
         [](Fuzzer& f) { return Args{f.Chance(95) ? f.Pick(32) : f.Chance(50) ? 32 : -1}; },
         [](const Args& a) { return Gl([&] { glCurrentPaletteMatrixOES(GLuint(a[0])); }); }},
        {"load-palette", 1, {}, {}, {}, [](Fuzzer&) { return Args{}; },
         [](const Args&) { return Gl(glLoadPaletteFromModelViewMatrixOES); }},

        // Reading and waiting
        {"read-pixels", 3, {"x", "y", "width", "height", "format", "type"}, {kEnum, kValue, kOperation, kFramebuffer},
         {}, ChooseReadPixels, [](const Args& a) { return Gl([&] { ReadPixelsInto(a); }); }},
        {"flush", 3, {}, {}, {}, [](Fuzzer&) { return Args{}; }, [](const Args&) { return Gl(glFlush); }},
        {"finish", 2, {}, {}, {}, [](Fuzzer&) { return Args{}; }, [](const Args&) { return Gl(glFinish); }},
        {"sanity", 4, {"clear", "second-clear", "draw", "default-framebuffer", "x", "y", "width", "height", "whole", "read-between", "incomplete"}, {}, {},
         [](Fuzzer& f) {
             const auto colour = [&] { return f.Pick(kSanityColours.size()); };
             return Args{colour(), f.Chance(40) ? colour() : -1, colour(), f.Chance(50) ? 1 : 0, f.Pick(64), f.Pick(64),
                         f.Pick(64), f.Pick(64), f.Chance(30) ? 1 : 0, f.Chance(50) ? 1 : 0, f.Chance(30) ? 1 : 0};
         },
         Sanity},
    };
    // clang-format on
    return operations;
}

// ---------------------------------------------------------------------------------------------------------------
// Keeping the program's own side valid

// An array that reads from no buffer must point into the client memory: a fresh vertex array object's pointers are
// null, and an array whose buffer was deleted reads its offset as an address. Either would be the program's fault.
// Arrays of a vertex array object cannot point into client memory; what they hold is the library's to refuse.
void KeepArraysInClientMemory()
{
    GLint iVertexArray = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING_OES, &iVertexArray);
    if (iVertexArray != 0)
        return;
    struct ClientArray {
        GLenum eBinding, ePointer;
        void (*pfnPoint)(const void*);
    };
    const auto repoint = [](const ClientArray& sArray) {
        GLint iBuffer = 0;
        glGetIntegerv(sArray.eBinding, &iBuffer);
        void* pvPointer = nullptr;
        glGetPointerv(sArray.ePointer, &pvPointer);
        const auto* puPointer = static_cast<const uint8_t*>(pvPointer);
        const std::vector<uint8_t>& client = ClientBytes();
        if (iBuffer == 0 && (puPointer < client.data() || puPointer >= client.data() + kClientBytes / 2))
            sArray.pfnPoint(client.data());
    };
    // Each keeps its size, type and stride; the palette's arrays begin with a size of 0, which no call sets.
    static constexpr std::array<ClientArray, 6> kArrays = {{
        {GL_VERTEX_ARRAY_BUFFER_BINDING, GL_VERTEX_ARRAY_POINTER,
         [](const void* pv) {
             GLint iSize = 0, eType = 0, iStride = 0;
             glGetIntegerv(GL_VERTEX_ARRAY_SIZE, &iSize);
             glGetIntegerv(GL_VERTEX_ARRAY_TYPE, &eType);
             glGetIntegerv(GL_VERTEX_ARRAY_STRIDE, &iStride);
             glVertexPointer(iSize, GLenum(eType), iStride, pv);
         }},
        {GL_COLOR_ARRAY_BUFFER_BINDING, GL_COLOR_ARRAY_POINTER,
         [](const void* pv) {
             GLint iSize = 0, eType = 0, iStride = 0;
             glGetIntegerv(GL_COLOR_ARRAY_SIZE, &iSize);
             glGetIntegerv(GL_COLOR_ARRAY_TYPE, &eType);
             glGetIntegerv(GL_COLOR_ARRAY_STRIDE, &iStride);
             glColorPointer(iSize, GLenum(eType), iStride, pv);
         }},
        {GL_NORMAL_ARRAY_BUFFER_BINDING, GL_NORMAL_ARRAY_POINTER,
         [](const void* pv) {
             GLint eType = 0, iStride = 0;
             glGetIntegerv(GL_NORMAL_ARRAY_TYPE, &eType);
             glGetIntegerv(GL_NORMAL_ARRAY_STRIDE, &iStride);
             glNormalPointer(GLenum(eType), iStride, pv);
         }},
        {GL_POINT_SIZE_ARRAY_BUFFER_BINDING_OES, GL_POINT_SIZE_ARRAY_POINTER_OES,
         [](const void* pv) {
             GLint eType = 0, iStride = 0;
             glGetIntegerv(GL_POINT_SIZE_ARRAY_TYPE_OES, &eType);
             glGetIntegerv(GL_POINT_SIZE_ARRAY_STRIDE_OES, &iStride);
             glPointSizePointerOES(GLenum(eType), iStride, pv);
         }},
        {GL_MATRIX_INDEX_ARRAY_BUFFER_BINDING_OES, GL_MATRIX_INDEX_ARRAY_POINTER_OES,
         [](const void* pv) {
             GLint iSize = 0, eType = 0, iStride = 0;
             glGetIntegerv(GL_MATRIX_INDEX_ARRAY_SIZE_OES, &iSize);
             glGetIntegerv(GL_MATRIX_INDEX_ARRAY_TYPE_OES, &eType);
             glGetIntegerv(GL_MATRIX_INDEX_ARRAY_STRIDE_OES, &iStride);
             glMatrixIndexPointerOES(std::max(iSize, 1), GLenum(eType), iStride, pv);
         }},
        {GL_WEIGHT_ARRAY_BUFFER_BINDING_OES, GL_WEIGHT_ARRAY_POINTER_OES,
         [](const void* pv) {
             GLint iSize = 0, eType = 0, iStride = 0;
             glGetIntegerv(GL_WEIGHT_ARRAY_SIZE_OES, &iSize);
             glGetIntegerv(GL_WEIGHT_ARRAY_TYPE_OES, &eType);
             glGetIntegerv(GL_WEIGHT_ARRAY_STRIDE_OES, &iStride);
             glWeightPointerOES(std::max(iSize, 1), GLenum(eType), iStride, pv);
         }},
    }};
    for (const ClientArray& sArray : kArrays)
        repoint(sArray);
    GLint eClientUnit = GL_TEXTURE0;
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &eClientUnit);
    for (int i = 0; i < kTextureUnits; ++i) {
        glClientActiveTexture(GLenum(GL_TEXTURE0 + i));
        repoint({GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING, GL_TEXTURE_COORD_ARRAY_POINTER, [](const void* pv) {
                     GLint iSize = 0, eType = 0, iStride = 0;
                     glGetIntegerv(GL_TEXTURE_COORD_ARRAY_SIZE, &iSize);
                     glGetIntegerv(GL_TEXTURE_COORD_ARRAY_TYPE, &eType);
                     glGetIntegerv(GL_TEXTURE_COORD_ARRAY_STRIDE, &iStride);
                     glTexCoordPointer(iSize, GLenum(eType), iStride, pv);
                 }});
    }
    glClientActiveTexture(GLenum(eClientUnit));
    if (const GLenum eError = glGetError(); eError != GL_NO_ERROR)
        Fail("keeping the arrays in client memory gave GL error " + Hex(eError));
}

// ---------------------------------------------------------------------------------------------------------------
// Running calls

std::string TraceLine(const Operation& sOperation, const Args& args)
{
    std::string line = sOperation.pszName;
    for (size_t i = 0; i < args.size(); ++i) {
        line += ' ';
        line += sOperation.fields[i];
        line += '=';
        // Enums read better in hexadecimal, as the Khronos headers write them.
        line += args[i] >= 0x100 ? Hex(uint64_t(args[i])) : std::to_string(args[i]);
    }
    return line;
}

bool IsDraw(const Operation& sOperation)
{
    return std::string_view(sOperation.pszName).starts_with("draw-") ||
           std::string_view(sOperation.pszName) == "multi-draw-arrays";
}

void Execute(const Operation& sOperation, const Args& args)
{
    g_run.trace.push_back(TraceLine(sOperation, args));
    if (g_run.pTraceFile) {
        std::fprintf(g_run.pTraceFile, "%s\n", g_run.trace.back().c_str());
        std::fflush(g_run.pTraceFile);
    }
    g_run.pszOperation = sOperation.pszName;
    if (IsDraw(sOperation) && HasContext())
        KeepArraysInClientMemory();
    const bool bSucceeded = sOperation.run(args);
    if (!bSucceeded) {
        const EGLint eError = eglGetError();
        if (std::ranges::find(sOperation.eglErrors, eError) == sOperation.eglErrors.end())
            Fail("EGL error " + Hex(uint32_t(eError)));
    }
    if (HasContext()) {
        const GLenum eError = glGetError();
        g_run.uErrors += eError != GL_NO_ERROR;
        if (eError != GL_NO_ERROR && std::ranges::find(sOperation.glErrors, eError) == sOperation.glErrors.end())
            Fail("GL error " + Hex(eError) + ", which the call cannot give");
    }
    for (const std::string& fault : sim::TakeFaults())
        Fail("the device reported: " + fault);
    g_run.uStep.fetch_add(1);
}

const Operation* FindOperation(std::string_view name)
{
    const auto found = std::ranges::find_if(Operations(), [&](const Operation& o) { return o.pszName == name; });
    return found == Operations().end() ? nullptr : &*found;
}

// A line of the trace: the operation's name, then its arguments as field=value, in the table's order.
std::optional<std::pair<const Operation*, Args>> ParseLine(const std::string& line)
{
    std::istringstream words(line);
    std::string name;
    words >> name;
    const Operation* psOperation = FindOperation(name);
    if (!psOperation)
        return std::nullopt;
    Args args;
    for (std::string word; words >> word;) {
        const size_t uEquals = word.find('=');
        if (uEquals == std::string::npos || args.size() == psOperation->fields.size() ||
            word.substr(0, uEquals) != psOperation->fields[args.size()])
            return std::nullopt;
        args.push_back(std::stoll(word.substr(uEquals + 1), nullptr, 0));
    }
    if (args.size() != psOperation->fields.size())
        return std::nullopt;
    return std::pair{psOperation, args};
}

// Ends the run the way a careful program ends: its work finished, the display terminated, and nothing left.
void EndWorld()
{
    g_run.pszOperation = "the ending";
    if (HasContext()) {
        glFinish();
        if (const GLenum eError = glGetError(); eError != GL_NO_ERROR)
            Fail("glFinish gave GL error " + Hex(eError));
    }
    if (!eglTerminate(g_world.hDisplay))
        Fail("eglTerminate gave EGL error " + Hex(uint32_t(eglGetError())));
    if (!eglReleaseThread())
        Fail("eglReleaseThread gave EGL error " + Hex(uint32_t(eglGetError())));
    sim::WaitDeviceIdle();
    for (const std::string& fault : sim::TakeFaults())
        Fail("the device reported: " + fault);
    if (const sim::LiveCounts counts = sim::GetLiveCounts(); counts != sim::LiveCounts{}) {
        std::string names;
        for (const std::string& name : sim::LiveAllocationNames())
            names += " " + name;
        Fail("alive after eglTerminate: " + std::to_string(counts.iAllocations) + " allocations," + names);
    }
}

struct Options {
    uint64_t uSeed = 1;
    uint64_t uSteps = 4000;
    std::string traceFile;
    std::string replayFile;
    int iHangSeconds = 60;
    bool bMessages = false;
};

std::optional<Options> ParseOptions(int iCount, char** ppszArguments)
{
    Options options;
    for (int i = 1; i < iCount; ++i) {
        const std::string_view name = ppszArguments[i];
        if (name == "--messages") {
            options.bMessages = true;
            continue;
        }
        if (i + 1 == iCount)
            return std::nullopt;
        const std::string value = ppszArguments[++i];
        if (name == "--seed")
            options.uSeed = std::stoull(value);
        else if (name == "--steps")
            options.uSteps = std::stoull(value);
        else if (name == "--trace")
            options.traceFile = value;
        else if (name == "--replay")
            options.replayFile = value;
        else if (name == "--hang")
            options.iHangSeconds = std::stoi(value);
        else
            return std::nullopt;
    }
    return options;
}

// The calls of a trace file; lines that begin with # are comments.
std::optional<std::vector<std::pair<const Operation*, Args>>> ReadTrace(const std::string& file)
{
    std::ifstream input(file);
    if (!input) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return std::nullopt;
    }
    std::vector<std::pair<const Operation*, Args>> calls;
    int iLine = 0;
    for (std::string line; std::getline(input, line);) {
        ++iLine;
        if (line.empty() || line.front() == '#')
            continue;
        auto call = ParseLine(line);
        if (!call) {
            std::fprintf(stderr, "%s:%d: not a call of the table: %s\n", file.c_str(), iLine, line.c_str());
            return std::nullopt;
        }
        calls.push_back(std::move(*call));
    }
    return calls;
}

void PrintUsage(const char* pszProgram)
{
    std::fprintf(stderr,
                 "usage: %s [--seed N] [--steps N] [--trace FILE] [--replay FILE] [--hang S] [--messages]\noperations:",
                 pszProgram);
    for (const Operation& operation : Operations())
        std::fprintf(stderr, " %s", operation.pszName);
    std::fprintf(stderr, "\n");
}

} // namespace

int main(int iCount, char** ppszArguments)
{
    const std::optional<Options> options = ParseOptions(iCount, ppszArguments);
    if (!options) {
        PrintUsage(ppszArguments[0]);
        return 2;
    }
    g_run.uSeed = options->uSeed;
    std::vector<std::pair<const Operation*, Args>> replay;
    if (!options->replayFile.empty()) {
        auto calls = ReadTrace(options->replayFile);
        if (!calls)
            return 2;
        replay = std::move(*calls);
        std::printf("replaying %zu calls of %s\n", replay.size(), options->replayFile.c_str());
    } else {
        std::printf("seed %llu: %llu steps\n", static_cast<unsigned long long>(options->uSeed),
                    static_cast<unsigned long long>(options->uSteps));
    }
    std::fflush(stdout);
    if (!options->traceFile.empty()) {
        g_run.pTraceFile = std::fopen(options->traceFile.c_str(), "w");
        if (!g_run.pTraceFile) {
            std::fprintf(stderr, "cannot write %s\n", options->traceFile.c_str());
            return 2;
        }
    }

    // The library's messages about refused calls are many; they show only when asked for, or on a failure.
    if (!options->bMessages)
        sim::CaptureMessages();
    const std::chrono::seconds hang(options->iHangSeconds);
    const Watchdog watchdog(
        hang, [] { return g_run.uStep.load(); },
        [hang] {
            std::fprintf(stderr, "HANG: step %llu (%s) has not returned for %lld s (seed %llu)\n",
                         static_cast<unsigned long long>(g_run.uStep.load()), g_run.pszOperation.load(),
                         static_cast<long long>(hang.count()), static_cast<unsigned long long>(g_run.uSeed));
        });
    g_world.hDisplay = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (!Initialise()) {
        std::fprintf(stderr, "no display or config\n");
        return 1;
    }

    if (!options->replayFile.empty()) {
        for (const auto& [psOperation, args] : replay) {
            Execute(*psOperation, args);
            if (g_run.bFailed)
                break;
        }
    } else {
        // Every seed begins with a context current, so that its first calls are not all lost.
        Fuzzer fuzzer;
        fuzzer.random.seed(options->uSeed);
        std::vector<const Operation*> weighted;
        for (const Operation& operation : Operations())
            weighted.insert(weighted.end(), size_t(operation.iWeight), &operation);
        Execute(*FindOperation("make-current"), {0, 0, 0, 1, fuzzer.Pick(kSurfaceSizes.size()), -1, -1});
        for (uint64_t i = 0; i < options->uSteps && !g_run.bFailed; ++i) {
            const Operation& operation = *weighted[size_t(fuzzer.Pick(int64_t(weighted.size())))];
            Execute(operation, operation.choose(fuzzer));
        }
    }
    if (!g_run.bFailed)
        EndWorld();
    if (g_run.pTraceFile)
        std::fclose(g_run.pTraceFile);

    std::printf("%llu calls, %llu of them refused, %llu sanity checks read back\n",
                static_cast<unsigned long long>(g_run.uStep.load()), static_cast<unsigned long long>(g_run.uErrors),
                static_cast<unsigned long long>(g_run.uSanityChecks));
    if (!g_run.bFailed)
        return 0;

    constexpr size_t kShownCalls = 40;
    std::fprintf(stderr, "the last calls:\n");
    for (size_t i = g_run.trace.size() > kShownCalls ? g_run.trace.size() - kShownCalls : 0; i < g_run.trace.size();
         ++i)
        std::fprintf(stderr, "  %zu: %s\n", i, g_run.trace[i].c_str());
    const std::vector<std::string> messages = sim::TakeMessages();
    constexpr size_t kShownMessages = 10;
    for (size_t i = messages.size() > kShownMessages ? messages.size() - kShownMessages : 0; i < messages.size(); ++i)
        std::fprintf(stderr, "  message: %s\n", messages[i].c_str());
    if (options->replayFile.empty())
        std::fprintf(stderr,
                     "failed with seed %llu; replay: %s --seed %llu --steps %llu --trace FILE, then --replay FILE\n",
                     static_cast<unsigned long long>(options->uSeed), ppszArguments[0],
                     static_cast<unsigned long long>(options->uSeed), static_cast<unsigned long long>(options->uSteps));
    return 1;
}
