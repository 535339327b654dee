// A dirty bit that is missing, or cleared too soon, makes the picture depend on how the work was validated and kicked.
#include "tests/gles1/draw/draw_fixture.h"

#include <random>

namespace {

// Makes the same GL calls for the same seed. The choices come from m_random, and nothing read back
// from GL feeds into it, so two runs differ only in what beforeDraw does and in how the context
// was set up. Taking a random number in one run but not in the other would shift all later choices
// and make the comparison meaningless.
class RandomScene {
public:
    explicit RandomScene(uint32_t uSeed) : m_random(uSeed)
    {
        for (GLuint& uTexture : m_auTextures) {
            uTexture = NewTexture(2, 2, {Colour(), Colour(), Colour(), Colour()});
            const GLint aiCrop[] = {0, 0, 2, 2};
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, aiCrop);
        }
        // The last texture is still bound here, so it becomes a single luminance texel while
        // keeping its 2 by 2 crop rectangle.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 1, 1, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, "\x80");

        // Entry 0 stays 0, the default framebuffer. Entry 1 gets colour and 16-bit depth but no
        // stencil attachment, and entry 2 renders into m_uTarget.
        m_auFramebuffers[1] = NewFramebuffer();
        AttachRenderbuffer(GL_COLOR_ATTACHMENT0_OES, NewRenderbuffer(GL_RGB8_OES, kExtent, kExtent));
        AttachRenderbuffer(GL_DEPTH_ATTACHMENT_OES, NewRenderbuffer(GL_DEPTH_COMPONENT16_OES, kExtent, kExtent));
        m_uTarget = NewTexture(kExtent, kExtent, kBlack);
        m_auFramebuffers[2] = NewFramebufferOn(m_uTarget);
        // Takes the place of m_uTarget, which must not be bound for sampling when the loop clears
        // the framebuffer that renders into it.
        glBindTexture(GL_TEXTURE_2D, m_auTextures[0]);
        for (const GLuint uFramebuffer : m_auFramebuffers) {
            BindFramebuffer(uFramebuffer);
            ClearTo(kBlue);
        }
        BindFramebuffer(0);
        UsePixelCoordinates(kExtent, kExtent);

        for (Vertex& sVertex : m_asVertices)
            sVertex = {{Unit() * kExtent, Unit() * kExtent, Unit()}, {Unit(), Unit(), Unit(), 1}, Colour()};
        // The buffer gets the same bytes that stay in client memory, so an array reads equal
        // values from either source.
        m_uBuffer = NewBuffer(GL_ARRAY_BUFFER, m_asVertices, sizeof(m_asVertices));
        for (int i = 0; i < 4; i++)
            PointArray(i);
        glEnableClientState(GL_VERTEX_ARRAY);
    }

    // The pictures along the way, so that a later draw cannot hide an earlier difference.
    Picture Play(int iSteps, const std::function<void()>& beforeDraw)
    {
        Picture pictures;
        for (int iStep = 1; iStep <= iSteps; iStep++) {
            // Zero, one or two changes, so some draws reuse the previous state untouched.
            for (uint32_t uChanges = Below(3); uChanges != 0; uChanges--)
                ChangeState();
            // Runs between the changes and the draw, so a flush here falls while new state is
            // still waiting for its first use.
            beforeDraw();
            Draw();
            if (iStep % 25 == 0)
                std::ranges::copy(ReadPicture(kExtent, kExtent), std::back_inserter(pictures));
        }
        return pictures;
    }

    static constexpr int kExtent = 24;

private:
    struct Vertex {
        float afPosition[3];
        float afOther[4];
        Rgba colour;
    };

    // uLimit must not be zero. A plain remainder gives the same value for a seed with any standard
    // library, which the standard distributions do not promise.
    uint32_t Below(uint32_t uLimit) { return uint32_t(m_random() % uLimit); }
    // Below(257) yields 0 to 256, so both 0 and 1 can occur, and the steps of 1/256 are exact in a
    // float.
    float Unit() { return float(Below(257)) / 256; }
    Rgba Colour() { return {uint8_t(m_random()), uint8_t(m_random()), uint8_t(m_random()), uint8_t(m_random())}; }
    std::array<float, 4> Floats() { return {Unit(), Unit(), Unit(), Unit()}; }
    GLenum OneOf(std::initializer_list<GLenum> values) { return std::data(values)[Below(uint32_t(values.size()))]; }
    // May reach past the 24 pixel extent, as 7 + 25 = 32, so some scissors and viewports overhang
    // the edge.
    Box Rectangle() { return {int(Below(8)), int(Below(8)), int(12 + Below(14)), int(12 + Below(14))}; }

    void PointArray(int iArray)
    {
        const bool bBuffer = Below(2);
        glBindBuffer(GL_ARRAY_BUFFER, bBuffer ? m_uBuffer : 0);
        // With a buffer bound, GL takes the pointer as a byte offset, so the base is 0 instead of
        // an address. The array starts at vertex 0, 1 or 2; with the highest index from Draw, 11,
        // the furthest read is vertex 13 of 16.
        const uintptr_t uBase = (bBuffer ? 0 : reinterpret_cast<uintptr_t>(m_asVertices)) + Below(3) * sizeof(Vertex);
        const auto at = [&](size_t uOffset) { return reinterpret_cast<const void*>(uBase + uOffset); };
        switch (iArray) {
        case 0: glVertexPointer(GLint(2 + Below(2)), GL_FLOAT, sizeof(Vertex), at(0)); break;
        case 1: glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), at(offsetof(Vertex, colour))); break;
        case 2: glNormalPointer(GL_FLOAT, sizeof(Vertex), at(offsetof(Vertex, afOther))); break;
        default: glTexCoordPointer(GLint(2 + Below(3)), GL_FLOAT, sizeof(Vertex), at(offsetof(Vertex, afOther))); break;
        }
    }

    // A texture is never sampled while it is rendered into.
    void SwitchFramebuffer()
    {
        // Unit 0 is the one unit that m_uTarget is bound to, so replacing it there is enough
        // before rendering into it. With the other two framebuffers it is bound again, and later
        // draws can sample what earlier ones rendered.
        const uint32_t uIndex = Below(3);
        BindFramebuffer(m_auFramebuffers[uIndex]);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, uIndex == 2 ? m_auTextures[0] : m_uTarget);
    }

    void ChangeState()
    {
        const std::array<float, 4> afValues = Floats();
        const auto [a, b, c, d] = afValues;
        const Box box = Rectangle();
        const GLenum eFunc = OneOf({GL_LESS, GL_GEQUAL, GL_NOTEQUAL, GL_ALWAYS});
        const GLenum eFactor = OneOf({GL_ONE, GL_ZERO, GL_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA});
        const bool bOn = Below(2);

        // Values 26 to 31 share the default, which picks one of twelve capabilities, so each of
        // those comes up about once in 64 changes and each numbered case once in 32.
        switch (Below(32)) {
        case 0: SwitchFramebuffer(); break;
        case 1: PointArray(int(Below(4))); break;
        case 2:
            (bOn ? glEnableClientState
                 : glDisableClientState)(OneOf({GL_COLOR_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY}));
            break;
        case 3: glColor4f(a, b, c, d); break;
        // Moves the server's unit but not the client's, so the texture coordinate array stays with
        // the same unit.
        case 4: glActiveTexture(OneOf({GL_TEXTURE0, GL_TEXTURE2})); break;
        case 5: glBindTexture(GL_TEXTURE_2D, m_auTextures[Below(3)]); break;
        case 6: glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLfixed(OneOf({GL_MODULATE, GL_BLEND, GL_ADD}))); break;
        case 7: glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, afValues.data()); break;
        case 8: glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, bOn ? GL_LINEAR : GL_NEAREST); break;
        case 9: glBlendFunc(GL_SRC_ALPHA, eFactor); break;
        case 10: glAlphaFunc(eFunc, a); break;
        case 11: glDepthFunc(eFunc); break;
        // The mask 3 compares the low two bits only. With GL_LESS and reference 1, a stored 2
        // passes, but a stored 4 counts as 0 and fails.
        case 12: glStencilFunc(eFunc, bOn, 3); break;
        case 13: glStencilOp(GL_INCR, GL_KEEP, bOn ? GL_INVERT : GL_KEEP); break;
        // Values from 52/256 up pass, so a channel stays writable about four times in five and
        // most draws leave a trace.
        case 14: glColorMask(a > 0.2f, b > 0.2f, c > 0.2f, d > 0.2f); break;
        case 15: glScissor(box.x, box.y, box.iWidth, box.iHeight); break;
        case 16: bOn ? glViewport(box.x, box.y, box.iWidth, box.iHeight) : glViewport(0, 0, kExtent, kExtent); break;
        case 17: glShadeModel(bOn ? GL_FLAT : GL_SMOOTH); break;
        case 18: glFogfv(GL_FOG_COLOR, afValues.data()); break;
        case 19: glLightfv(GL_LIGHT0, OneOf({GL_DIFFUSE, GL_POSITION, GL_SPECULAR}), afValues.data()); break;
        case 20: glLightModelx(GL_LIGHT_MODEL_TWO_SIDE, bOn); break;
        case 21: bOn ? glPointSize(1 + 6 * a) : glLineWidth(1 + 3 * a); break;
        case 22: bOn ? glPolygonOffset(a, -4e6f * b) : glFrontFace(OneOf({GL_CW, GL_CCW})); break;
        case 23:
            // The mode is chosen anew each time, so translations add up in either matrix until a
            // glLoadIdentity hits the same one.
            glMatrixMode(OneOf({GL_MODELVIEW, GL_TEXTURE}));
            bOn ? glTranslatef(a, b, 0) : glLoadIdentity();
            break;
        case 24: glTexEnvi(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, bOn); break;
        case 25: (bOn ? glEnable : glDisable)(GL_TEXTURE_2D); break;
        default:
            (bOn ? glEnable : glDisable)(
                OneOf({GL_BLEND, GL_ALPHA_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_FOG,
                       GL_LIGHTING, GL_LIGHT0, GL_COLOR_MATERIAL, GL_POLYGON_OFFSET_FILL, GL_POINT_SPRITE_OES}));
            break;
        }
    }

    void Draw()
    {
        // The primitive modes run from GL_POINTS, 0, to GL_TRIANGLE_FAN, 6, so this covers all
        // seven.
        const GLenum eMode = Below(GL_TRIANGLE_FAN + 1);
        const GLubyte auIndices[] = {uint8_t(Below(12)), uint8_t(Below(12)), uint8_t(Below(12)), uint8_t(Below(12))};
        const Box box = Rectangle();
        const auto [r, g, b, a] = Floats();

        switch (Below(12)) {
        case 0:
            glClearColor(r, g, b, a);
            // Clears obey the current scissor and write masks, so they too show state that was not
            // brought up to date.
            glClear(OneOf({GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}));
            break;
        // Uses the crop rectangle of the bound texture and bypasses the vertex arrays and
        // matrices, so the next ordinary draw must get its own state back.
        case 1: glDrawTexiOES(box.x, box.y, 0, box.iWidth / 2, box.iHeight / 2); break;
        case 2: glDrawElements(eMode, 4, GL_UNSIGNED_BYTE, auIndices); break;
        default: glDrawArrays(eMode, auIndices[0] / 2, 4); break;
        }
    }

    std::mt19937 m_random;
    // GL holds this address for client arrays, so the scene must not move before its last draw.
    Vertex m_asVertices[16];
    GLuint m_auTextures[3] = {};
    GLuint m_auFramebuffers[3] = {};
    GLuint m_uTarget = 0;
    GLuint m_uBuffer = 0;
};

class RandomState : public DrawTest, public testing::WithParamInterface<uint32_t> {
protected:
    // Each call builds a new scene from the same seed. Its constructor does not reset blending,
    // fog and much else that ChangeState leaves behind, so a Restart has to come between two
    // calls.
    Picture Play(const std::function<void()>& beforeDraw = [] {})
    {
        return RandomScene(GetParam()).Play(400, beforeDraw);
    }
};

TEST_P(RandomState, PictureDoesNotDependOnValidation)
{
    const Picture optimised = Play();
    sim::SetHint("OptimisedValidation", 0);
    Restart();
    EXPECT_TRUE(SamePicture(Play(), optimised, RandomScene::kExtent));
}

TEST_P(RandomState, PictureDoesNotDependOnKicks)
{
    const Picture batched = Play();
    Restart();
    // State set before the flush must still reach the draw that follows it in the next kick.
    EXPECT_TRUE(SamePicture(Play([] { glFlush(); }), batched, RandomScene::kExtent));
}

// The tiles hold bytes here, so that a render in mid-frame rounds nothing.
TEST_P(RandomState, PictureDoesNotDependOnBufferSizes)
{
    // Set before the first run, with a Restart of its own, so that the roomy picture is drawn
    // under the hint as well.
    sim::SetHint("UseU8Accum", 1);
    Restart();
    const Picture roomy = Play();
    RestartWithTinyBuffers();
    EXPECT_TRUE(SamePicture(Play(), roomy, RandomScene::kExtent));
}

// The end is excluded: seeds 0 to 5.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomState, testing::Range(0u, 6u));

} // namespace
