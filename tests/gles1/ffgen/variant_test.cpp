// The caches of shaders and special objects: complete keys, no needless compiles, and nothing kept from a failure.
#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "tests/gles1/ffgen/shader_fixture.h"
#include "tests/support/host_failure.h"

#include <utility>

namespace {

// Tests count this call to see whether a program came from a cache, and make it fail to reach the
// error paths.
constexpr const char* kCompile = "ZOLCorvexCompileToHw";

// CreateScene sets what DrawState leaves alone, such as texels, clip plane and normal, so a new
// context needs it once before DrawState. The result of DrawState then depends on the state word
// alone.
class Variants : public ShaderTest {
protected:
    static void CreateScene()
    {
        const Rgba texels[] = {{250, 20, 90, 255}, {30, 200, 140, 90}, {120, 120, 250, 180}, {220, 210, 10, 30}};
        for (const GLenum eUnit : {GL_TEXTURE0, GL_TEXTURE1}) {
            glActiveTexture(eUnit);
            UseTexture(GL_RGBA, 2, texels);
        }
        const Vec4 plane{1, 0.3f, 0, 0.4f};
        glClipPlanef(GL_CLIP_PLANE2, plane.data());
        glAlphaFunc(GL_GREATER, 0.3f);
        glPointSize(5);
        glNormal3f(0.3f, 0.4f, -0.7f);
    }

    // Every bit of the state word switches something that one of the keys has to hold.
    static std::vector<Rgba> DrawState(uint32_t uState)
    {
        // Hands out the lowest bit and shifts the word, so 0b110 gives false, true, true. The
        // order of the calls below fixes what each bit means: a call put in between moves all
        // later bits and changes constants such as 0x444.
        const auto next = [&] { return (std::exchange(uState, uState >> 1) & 1) != 0; };
        // The previous call may have left green masked, which would keep the clear from reaching
        // it.
        glColorMask(true, true, true, true);
        ClearTo({60, 120, 180, 100});

        for (const GLenum eCapability : {GL_LIGHTING, GL_LIGHT0, GL_NORMALIZE, GL_FOG, GL_BLEND, GL_ALPHA_TEST,
                                         GL_CLIP_PLANE2, GL_POINT_SPRITE_OES})
            SetEnabled(eCapability, next());
        // The single & evaluates both sides, so two bits are used up whatever the first one is.
        // With && the later bits would shift.
        SetEnabled(GL_COLOR_LOGIC_OP, next() & next());
        for (const GLenum eUnit : {GL_TEXTURE0, GL_TEXTURE1}) {
            glActiveTexture(eUnit);
            SetEnabled(GL_TEXTURE_2D, next());
            SetEnabled(GL_TEXTURE_GEN_STR_OES, next());
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, next() ? GL_MODULATE : GL_ADD);
            glTexEnvi(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, next());
        }
        glShadeModel(next() ? GL_FLAT : GL_SMOOTH);
        glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, next());
        glFogx(GL_FOG_MODE, next() ? GL_EXP : GL_LINEAR);
        glBlendFunc(GL_SRC_ALPHA, next() ? GL_ONE : GL_DST_ALPHA);
        glLogicOp(next() ? GL_XOR : GL_OR);
        glColorMask(true, next(), true, true);

        const float afPositions[] = {-0.8f, -0.7f, -0.2f, 0, 0.8f, -0.5f, 0.8f, -0.6f, -0.9f};
        const GLubyte auColours[] = {255, 40, 0, 255, 0, 200, 90, 60, 30, 0, 255, 170};
        const GLfixed axColours[] = {0x4000, 0, 0xF000, 0x8000, 0xF000, 0xA000, 0, 0x10000, 0, 0x7000, 0x7000, 0x2000};
        // The stride is three floats for both sizes, so size 2 just skips z. The texture
        // coordinates below read the same floats tightly packed: (-0.8, -0.7), (-0.2, 0), (0.8,
        // -0.5).
        glVertexPointer(next() ? 3 : 2, GL_FLOAT, 3 * sizeof(float), afPositions);
        glTexCoordPointer(2, GL_FLOAT, 0, afPositions);
        if (next())
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, auColours);
        else
            glColorPointer(4, GL_FIXED, 0, axColours);
        for (const GLenum eArray : {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY})
            glEnableClientState(eArray);
        // The last bit is read only if the one before it is clear, so it changes nothing while
        // points are drawn.
        glDrawArrays(next() ? GL_POINTS : next() ? GL_LINE_LOOP : GL_TRIANGLES, 0, 3);
        return ReadPixels(0, 0, kSize, kSize);
    }

    // The most calls of next() that DrawState makes: 8 capabilities, 2 for the logic op, 4 for
    // each of two units and 10 from the shade model on. It has to grow with them, or the new bits
    // are not flipped systematically.
    static constexpr uint32_t kStateBits = 28;

    static void DrawIntoTexture(GLenum eFormat)
    {
        GLuint uFramebuffer;
        GLint iTexture;
        UseTexture(eFormat, kSize, nullptr);
        // The texture is about to become the render target, so draws must not sample it.
        glDisable(GL_TEXTURE_2D);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &iTexture);
        glGenFramebuffersOES(1, &uFramebuffer);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
        glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, iTexture, 0);
    }
};

// Neighbouring states differ in one switch, which is where a key that lacks it would hand out the wrong program.
TEST_F(Variants, StateDrawsTheSameAfterOthersAsInAFreshContext)
{
    const EGLContext hUsed = m_hContext;
    CreateScene();
    uint32_t uState = m_random();
    for (uint32_t uStep = 0; uStep < 5 * kStateBits; ++uStep) {
        // Even steps walk through the bits in order and odd steps flip a random one. The 140 steps
        // hold 70 even ones, so each bit is flipped in turn at least twice.
        uState ^= 1u << (uStep % 2 ? Below(kStateBits) : uStep / 2 % kStateBits);
        const std::vector<Rgba> pixels = DrawState(uState);

        const EGLContext hFresh = CreateContext();
        MakeCurrent(hFresh, m_hSurface);
        // GL turns dithering on in a new context, and the pixels are compared exactly.
        glDisable(GL_DITHER);
        CreateScene();
        ASSERT_EQ(DrawState(uState), pixels) << "state " << std::hex << uState;
        // A context that is still current would not be destroyed until it is released, so the used
        // one comes back first.
        MakeCurrent(hUsed, m_hSurface);
        eglDestroyContext(m_hDisplay, hFresh);
    }
}

TEST_F(Variants, KnownStatesAndNewClearColoursCompileNothing)
{
    CreateScene();
    const auto drawAll = [&] {
        // The default seed makes both runs go through the same 20 states, while the clear colours
        // come from outside and go on changing.
        std::mt19937 states;
        for (int i = 0; i < 20; ++i)
            DrawState(states());
        glColorMask(true, false, true, true);
        ClearTo(AnyRgba());
        DrawRect();
        ClearTo(AnyRgba());
        Swap();
    };

    const uint64_t uAtFirst = sim::CallCount(kCompile);
    drawAll();
    const uint64_t uKnown = sim::CallCount(kCompile);
    // Shows that the first run did compile, without which the equality below would prove nothing.
    EXPECT_GT(uKnown, uAtFirst + 20);
    drawAll();
    EXPECT_EQ(sim::CallCount(kCompile), uKnown);
}

TEST_F(Variants, EachTargetGetsTheBlendForItsAlphaBits)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_ALPHA, GL_ZERO);
    // The blend multiplies white by the target's alpha: 100 where alpha is stored, and 255 for
    // GL_RGB, where it reads as one. The second GL_RGBA checks that the variant for GL_RGB does
    // not stick.
    for (const GLenum eFormat : {GL_RGBA, GL_RGB, GL_RGBA}) {
        DrawIntoTexture(eFormat);
        ClearTo({0, 0, 0, 100});
        EXPECT_EQ(DrawnColour().r, eFormat == GL_RGBA ? 100 : 255);
    }

    // The same pixel format has no alpha bits when it stores a level whose base format has none.
    ClearTo({0, 0, 0, 100});
    Context().sFramebuffer.sObjectConfig.uAlphaBits = 0;
    // The alpha bits were changed behind GL's back, so the flag has to ask for a new choice of
    // fragment program.
    Context().uDirtyFlags |= GLES_DIRTYFLAG_FRAGMENT_PROGRAM;
    EXPECT_EQ(DrawnColour().r, 255);
}

TEST_F(Variants, FullCodeHeapDropsTheVertexVariantsButNoDraw)
{
    sim::CaptureMessages();
    ClearTo(kClear);
    glEnable(GL_LIGHTING);
    DrawRect(-1, -1, 0, 1);
    const FFShader& first = *Context().sProgram.psCurrentVertexShader;

    // Each set of lights takes a code block, until the heap has to grow and cannot.
    for (uint32_t uLights = 1; !first.apsVertexVariants.empty(); ++uLights) {
        // Eight lights have 255 sets with at least one light on; beyond those nothing new would
        // fill the heap.
        ASSERT_LT(uLights, 256u);
        for (uint32_t i = 0; i < 8; ++i)
            SetEnabled(GL_LIGHT0 + i, (uLights >> i & 1) != 0);
        // Fails the allocation in each round, as the round in which the heap must grow is not
        // known beforehand.
        sim::FailCall("ZOLSRVSubAllocDeviceMemMIW");
        DrawRect(0, -1, 1, 1);
        sim::StopFailing();
    }

    constexpr Rgba kSceneColour{10, 10, 10, 255};
    EXPECT_THAT(sim::TakeMessages(), testing::Not(testing::Contains(testing::HasSubstr("SetupUSCVertexShader"))));
    // Drawn before the variants were dropped, and still expected. Without lights the default
    // ambient terms remain: 0.2 * 0.2 * 255 is about 10.
    EXPECT_EQ(ReadPixel(0, 0), kSceneColour);
    ClearTo(kClear);
    for (GLenum eLight = GL_LIGHT0; eLight <= GL_LIGHT7; ++eLight)
        glDisable(eLight);
    // With the lights off this is the first draw's state again, whose variant is gone and has to
    // be rebuilt.
    EXPECT_EQ(DrawnColour(), kSceneColour);
}

TEST_F(Variants, FrameDoesNotStartWithoutRoomForTheBackgroundsImageWords)
{
    sim::CaptureMessages();
    DrawRect();
    CBUFBuffer& buffer = *Context().apsBuffers[CBufKind::TEX_STATE_FRAG];
    Centre();

    // The next frame gets this pool buffer again, now too small for one block of state words.
    buffer.uSize = 32;
    buffer.uReadOffset = buffer.uWriteOffset = buffer.uCheckedOffset = buffer.uKickedOffset = 0;
    buffer.uConsumedKick = UINT64_MAX;
    DrawRect();
    EXPECT_TRUE(WasLogged("SetupBGObject: failed to get buffer space for image state"));
    EXPECT_FALSE(Context().psRenderSurface->bFrameStarted);
    glGetError();
}

TEST_F(Variants, FailedCompileDropsTheDrawAndIsTriedAgain)
{
    sim::CaptureMessages();
    uint32_t uNth = 1;
    for (;; ++uNth) {
        StartWindow();
        ClearTo(kBlue);
        sim::FailCall(kCompile, uNth);
        DrawRect();
        // Nothing failed, so the draw needs fewer than uNth compiles and all of them have had
        // their turn.
        if (sim::StopFailing().empty())
            break;
        glGetError();
        EXPECT_EQ(Centre(), kBlue) << "compile " << uNth;
        // The same draw again: the failure must not have been cached as a result.
        EXPECT_EQ(DrawnColour(), kWhite) << "compile " << uNth;
    }
    EXPECT_GT(uNth, 4u) << "transform, unpack, texture blend and pixel output";
}

TEST_F(Variants, CoefficientProgramsWorkWithoutTheirCache)
{
    CreateScene();
    // 0x444 sets bits 2, 6 and 10: GL_NORMALIZE, GL_CLIP_PLANE2 and texturing on unit 0.
    const std::vector<Rgba> cached = DrawState(0x444);
    EXPECT_EQ(Context().sProgram.sPDSFragVariantTable.uEntryCount, 1u);

    sim::SetHint("EnableStaticPDS", 0);
    StartWindow();
    CreateScene();
    EXPECT_EQ(DrawState(0x444), cached);
    EXPECT_EQ(Context().sProgram.sPDSFragVariantTable.uEntryCount, 0u);
}

// The draw goes ahead from the circular buffer, so nothing else would tell the application.
TEST_F(Variants, CoefficientProgramThatCannotEnterItsCacheReportsOutOfMemory)
{
    sim::CaptureMessages();
    for (uint32_t uNth = 1;; ++uNth) {
        StartWindow();
        // A first draw gets the ordinary allocations done, so the failure lands among those that
        // the flat blue draw adds.
        DrawRect();
        glShadeModel(GL_FLAT);
        glColor4f(0, 0, 1, 1);
        HostAllocationFailure failure(uNth);
        DrawRect();
        // Ends the search with a failure if the allocations run out before the wanted message has
        // appeared.
        ASSERT_TRUE(failure.Happened());
        const GLenum eError = glGetError();
        if (WasLogged("WritePDSCoefficientLoadingProgram: Failed to allocate hash compare structure")) {
            EXPECT_EQ(eError, GLenum{GL_OUT_OF_MEMORY});
            EXPECT_EQ(Centre(), kBlue);
            return;
        }
    }
}

TEST_F(Variants, DrawnClearCoversASurfaceTooWideForOneTriangle)
{
    constexpr uint32_t kWidth = 12288;
    Start({.uWidth = kWidth, .uHeight = 2});
    ClearTo({10, 20, 30, 40});
    glColorMask(true, false, false, false);
    // Three channels are masked, so red alone may change. A single right-angled triangle over the
    // surface would have to reach twice its width, 24576 pixels.
    ClearTo(kWhite);
    EXPECT_THAT(ReadPixels(0, 0, kWidth, 2), testing::Each(Rgba{255, 20, 30, 40}));
}

TEST_F(Variants, BackgroundReloadsTheFrameInEveryOrientation)
{
    using enum SurfaceOrientation;
    for (const SurfaceOrientation eOrientation : {TopDown, Rotated90, Rotated180, Rotated270}) {
        for (const bool bHints : {false, true}) {
            SCOPED_TRACE(testing::Message() << ToUnderlying(eOrientation) << " " << bHints);
            sim::SetHint("UseBGObjForClear", bHints);
            sim::SetHint("UseU8Accum", bHints);
            // Width and height differ, so an orientation that mixes them up cannot go unnoticed.
            Start({.uWidth = 24, .uHeight = 8, .eOrientation = eOrientation});
            ClearTo({10, 20, 30, 40});
            DrawRect(-1, -1, -0.5f, 0);
            const std::vector<Rgba> first = ReadPixels(0, 0, 24, 8);
            EXPECT_EQ(first.front(), kWhite);
            EXPECT_EQ(first.back(), (Rgba{10, 20, 30, 40}));

            // White on an area that is already white: the image stays equal only if the rest of
            // the earlier frame is brought back.
            DrawRect(-1, -1, -0.9f, -0.8f);
            EXPECT_EQ(ReadPixels(0, 0, 24, 8), first);
        }
    }
}

// A failure half way through the clear object's code makes it and the unwinding both free what there is.
TEST_F(Variants, ContextCreationSurvivesAFailureInTheClearObject)
{
    sim::CaptureMessages();
    for (const char* pszFunction : {kCompile, "ZOLSRVSubAllocDeviceMemMIW"}) {
        for (uint32_t uNth = 1;; ++uNth) {
            sim::FailCall(pszFunction, uNth);
            const EGLContext hContext = eglCreateContext(m_hDisplay, m_hConfig, EGL_NO_CONTEXT, nullptr);
            // Creation may succeed or fail here; the test asks only that both ways can be gone
            // through for each failing call.
            if (hContext != EGL_NO_CONTEXT)
                eglDestroyContext(m_hDisplay, hContext);
            if (sim::StopFailing().empty())
                break;
        }
        EXPECT_TRUE(
            WasLogged("SetupClearVertexUSC: Failed to generate corvex output for clear primitive vertex shader"));
    }
}

} // namespace
