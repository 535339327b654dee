/*
 * Draws into textures and renderbuffers through framebuffer objects, then compares the pixels read
 * back, the completeness status or the GL error with what is expected. A typical case binds a new
 * framebuffer, attaches storage, draws, and checks whichever framebuffer is bound at that moment,
 * so the order of the binds decides what a check looks at. Many cases change, delete or resize an
 * attachment while drawing into it is still unfinished. Some do this from a second context of the
 * share group, which sees the same object names but has its own bindings, matrices and error
 * state.
 */
#include "tests/gles1/draw/draw_fixture.h"

#include <thread>

namespace {

using Framebuffers = DrawTest;

// Covers x 2 to 11 and y 3 to 7. It is off centre and not square, so a picture that comes back
// flipped or turned does not match.
constexpr Box kMark{2, 3, 10, 5};
constexpr GLenum kComplete = GL_FRAMEBUFFER_COMPLETE_OES;

GLenum Status()
{
    return glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
}

// Asks about the framebuffer that is bound at the time, so the caller has to bind the right one
// first.
GLint AttachmentParameter(GLenum eAttachment, GLenum ePName)
{
    // No attribute queried here has the value -1, so a query that fails and writes nothing cannot
    // pass for an answer.
    GLint iValue = -1;
    glGetFramebufferAttachmentParameterivOES(GL_FRAMEBUFFER_OES, eAttachment, ePName, &iValue);
    return iValue;
}

// Reads the renderbuffer that is bound, which in these tests is the one NewRenderbuffer made last.
GLint RenderbufferParameter(GLenum ePName)
{
    GLint iValue = -1;
    glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, ePName, &iValue);
    return iValue;
}

TEST_F(Framebuffers, StatusOfAttachmentCombinations)
{
    sim::CaptureMessages();
    // Format 0 leaves the attachment point empty, which is what {} means in the table. The size
    // serves as both width and height, so {GL_RGBA4_OES, 0} is a renderbuffer without pixels.
    struct Plane {
        GLenum eFormat = 0; // a renderbuffer's, or an unsized one for a texture
        int iSize = 16;
    };
    // A depth attachment alone is unsupported rather than missing an attachment. An unrenderable
    // format, a zero size or a format at the wrong attachment point makes the attachment itself
    // incomplete. The last row has two valid attachments whose sizes differ, 16 against 32, and
    // fails on the dimensions only.
    const struct {
        Plane colour, depth, stencil;
        GLenum eStatus;
    } asCases[] = {
        {{GL_RGBA8_OES}, {GL_DEPTH_COMPONENT24_OES}, {GL_STENCIL_INDEX8_OES}, kComplete},
        {{GL_RGB}, {GL_DEPTH_COMPONENT16_OES}, {}, kComplete},
        {{GL_RGB565_OES}, {}, {GL_STENCIL_INDEX8_OES}, kComplete},
        {{}, {GL_DEPTH_COMPONENT16_OES}, {}, GL_FRAMEBUFFER_UNSUPPORTED_OES},
        {{GL_LUMINANCE}, {}, {}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_OES},
        {{GL_RGBA4_OES, 0}, {}, {}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_OES},
        {{GL_DEPTH_COMPONENT16_OES}, {}, {}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_OES},
        {{GL_RGBA}, {GL_RGBA}, {}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_OES},
        {{GL_RGBA}, {GL_STENCIL_INDEX8_OES}, {}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_OES},
        {{GL_RGBA}, {}, {GL_DEPTH_COMPONENT24_OES}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_OES},
        {{GL_RGBA}, {GL_DEPTH_COMPONENT16_OES, 32}, {}, GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_OES},
    };
    const auto attach = [](GLenum eAttachment, Plane plane) {
        // The unsized texture formats end at GL_LUMINANCE_ALPHA, 0x190A, and the sized
        // renderbuffer formats lie far above it, GL_RGBA8_OES being 0x8058. One comparison
        // therefore tells the two kinds apart: GL_RGB, 0x1907, becomes a texture.
        if (plane.eFormat > GL_LUMINANCE_ALPHA) {
            AttachRenderbuffer(eAttachment, NewRenderbuffer(plane.eFormat, plane.iSize, plane.iSize));
        } else if (plane.eFormat != 0) {
            const GLuint uTexture = NewTexture(1, 1, kRed);
            // Specifies the texture just made again, with the format and size of the case. The
            // texels may stay undefined because only the status and the errors are checked.
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(plane.eFormat), plane.iSize, plane.iSize, 0, plane.eFormat,
                         GL_UNSIGNED_BYTE, nullptr);
            glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, eAttachment, GL_TEXTURE_2D, uTexture, 0);
        }
    };
    for (const auto& sCase : asCases) {
        SCOPED_TRACE(&sCase - asCases);
        NewFramebuffer();
        // Asking now makes the driver settle on a status for the empty object, so the attachments
        // that follow have to replace that answer.
        EXPECT_EQ(Status(), GLenum{GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_OES});
        attach(GL_COLOR_ATTACHMENT0_OES, sCase.colour);
        attach(GL_DEPTH_ATTACHMENT_OES, sCase.depth);
        attach(GL_STENCIL_ATTACHMENT_OES, sCase.stencil);

        // Drawing into an incomplete framebuffer raises this error, whatever the reason for the
        // incompleteness.
        const GLenum eError = sCase.eStatus == kComplete ? GL_NO_ERROR : GL_INVALID_FRAMEBUFFER_OPERATION_OES;
        // Both ways of drawing come before the next status query, so each draw has to find out by
        // itself that the attachments have changed.
        glDrawTexiOES(0, 0, 0, 4, 4);
        EXPECT_EQ(glGetError(), eError);
        Fill(kRed);
        EXPECT_EQ(glGetError(), eError);
        EXPECT_EQ(Status(), sCase.eStatus);
    }
}

TEST_F(Framebuffers, RenderbuffersOfEveryFormatKeepColourDepthAndStencilAcrossRenders)
{
    // Neither size is a multiple of four, so the picture ends inside a block of pixels at the
    // right and top edges.
    constexpr int kWidth = 50, kHeight = 37;
    for (const GLenum eFormat : {GL_RGBA8_OES, GL_RGB8_OES, GL_RGBA4_OES, GL_RGB5_A1_OES, GL_RGB565_OES}) {
        NewFramebuffer();
        AttachRenderbuffer(GL_COLOR_ATTACHMENT0_OES, NewRenderbuffer(eFormat, kWidth, kHeight));
        AttachRenderbuffer(GL_DEPTH_ATTACHMENT_OES, NewRenderbuffer(GL_DEPTH_COMPONENT16_OES, kWidth, kHeight));
        AttachRenderbuffer(GL_STENCIL_ATTACHMENT_OES, NewRenderbuffer(GL_STENCIL_INDEX8_OES, kWidth, kHeight));
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_STENCIL_TEST);
        ClearTo(kBlue);
        // The red mark is drawn at depth 0.25 and leaves the stencil at 0, so only its depth can
        // protect it later.
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        Fill(kMark, kRed, 0.25f);
        // The yellow box raises the stencil to 1 where it is drawn. Its depth of 0.75 would let
        // the later green through, so only the stencil can protect it.
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        Fill({40, 30, 10, 7}, kYellow, 0.75f);
        // Ends the render in mid-frame. The draw after it depends on depth and stencil values that
        // have to be stored here and loaded again.
        glFinish();

        glStencilFunc(GL_EQUAL, 0, 0xFF);
        // Green at depth 0.5 fails the depth test on the mark, since 0.25 is nearer, and fails the
        // stencil test on the yellow box, where 1 is not 0. Lost depth would turn the mark green,
        // and lost stencil the yellow box. Rows 35 and 36 lie above the green and stay blue
        // outside the yellow box.
        Fill({0, 0, kSize, 35}, kGreen, 0.5f);
        EXPECT_TRUE(
            Shows(kBlue, {{{0, 0, kSize, 35}, kGreen}, {kMark, kRed}, {{40, 30, 10, 7}, kYellow}}, kWidth, kHeight))
            << std::hex << eFormat;
    }
}

TEST_F(Framebuffers, ClearUsesTheAttachmentsFormatNotTheWindows)
{
    Restart({.eFormat = PixelFormat::B5G6R5});
    NewFramebufferOn(NewTexture(kSize, kSize, kWhite));
    // Full red is the same in both formats, so alpha decides the test: the window's 565 format has
    // none, and 51 would not come back if the clear value were packed for it.
    ClearTo({255, 0, 0, 51});
    EXPECT_TRUE(Shows({255, 0, 0, 51}));
}

TEST_F(Framebuffers, EachDrawSamplesWhatWasRenderedBeforeIt)
{
    for (const uint32_t bNoCompression : {0, 1}) {
        // The hint goes in before Restart, so that what Restart sets up already sees it.
        sim::SetHint("DisableFBCDC", bNoCompression);
        Restart();
        const GLuint uFramebuffer = NewFramebufferOn(NewTexture(kSize, kSize, kBlue));
        Fill(kMark, kRed);
        BindFramebuffer(0);
        // Records a draw that samples the texture with its red mark. Nothing has finished the
        // rendering into that texture yet, so it has to come first.
        DrawTextured();

        BindFramebuffer(uFramebuffer);
        // Changes the texture while the window's frame still holds a draw that samples the earlier
        // contents. That draw must not pick up the green.
        ClearTo(kGreen);
        BindFramebuffer(0);
        // Enabled only after the clear, because glClear obeys the scissor too and the green has to
        // fill the whole texture. The left half of the window then keeps the first draw, mark
        // included, and only the right half shows the second.
        glEnable(GL_SCISSOR_TEST);
        glScissor(32, 0, 32, kSize);
        DrawTextured();
        EXPECT_TRUE(Shows(kBlue, {{kMark, kRed}, {{32, 0, 32, kSize}, kGreen}}));
    }
}

TEST_F(Framebuffers, TextureThatStaysEnabledShowsALaterClear)
{
    const GLuint uFramebuffer = NewFramebufferOn(NewTexture(kSize, kSize, kBlue));
    BindFramebuffer(0);
    // Texturing is switched on once, and no texture state changes from here on. The later draws
    // therefore get no hint from this context's state that the texels have been rendered anew.
    glEnable(GL_TEXTURE_2D);
    // White multiplied by the texel gives the texel, so the fill takes the texture's colour. The
    // texture has a single colour, which makes the coordinate irrelevant.
    Fill(kWhite);
    BindFramebuffer(uFramebuffer);
    glFinish();
    // Called for its effect and not its result: the status is worked out once in a round trip that
    // draws nothing into the texture.
    Status();
    BindFramebuffer(0);
    Fill(kWhite);
    glFinish();

    BindFramebuffer(uFramebuffer);
    ClearTo(kGreen);
    BindFramebuffer(0);
    // The same draw as before, with the same bindings. Blue here would mean that the clear was not
    // rendered before the window sampled the texture.
    Fill(kWhite);
    EXPECT_TRUE(Shows(kGreen));
}

TEST_F(Framebuffers, CubeFacesOfAnySizeAreRenderedApart)
{
    // Listed in the order of the face enums, +X, -X, +Y, -Y, +Z, -Z, which is also the order of
    // the directions below.
    const Rgba aColours[] = {kRed, kGreen, kBlue, kYellow, kWhite, {255, 0, 255, 255}};
    const float aafDirections[][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // One size is a power of two and the other is not.
    for (const int iSize : {32, 20}) {
        GLuint uCube = 0;
        glGenTextures(1, &uCube);
        glBindTexture(GL_TEXTURE_CUBE_MAP_OES, uCube);
        // The default minifying filter needs mipmaps, and with level 0 alone the cube would be
        // incomplete and not sampled.
        glTexParameteri(GL_TEXTURE_CUBE_MAP_OES, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        // The previous pass leaves cube mapping enabled. Left on, the fills below would sample the
        // cube they are rendering into.
        glDisable(GL_TEXTURE_CUBE_MAP_OES);

        // Each face is rendered before the next one exists.
        NewFramebuffer();
        for (GLenum uFace = 0; uFace < 6; uFace++) {
            const GLenum eFace = GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES + uFace;
            // Specifying a face has to keep what was rendered into the earlier ones, although the
            // cube is not complete until the sixth face is there.
            glTexImage2D(eFace, 0, GL_RGBA, iSize, iSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, eFace, uCube, 0);
            EXPECT_EQ(
                AttachmentParameter(GL_COLOR_ATTACHMENT0_OES, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_OES),
                GLint(eFace));
            Fill(aColours[uFace]);
        }

        BindFramebuffer(0);
        glEnable(GL_TEXTURE_CUBE_MAP_OES);
        for (int iFace = 0; iFace < 6; iFace++) {
            const auto [s, t, r] = aafDirections[iFace];
            // Points along one axis, so pixel iFace of the bottom row shows the middle of face
            // iFace. Pixel 2, for example, looks along +Y and has to be blue.
            glMultiTexCoord4f(GL_TEXTURE0, s, t, r, 1);
            Fill({iFace, 0, 1, 1}, kWhite);
        }
        EXPECT_THAT(ReadPicture(6, 1), testing::ElementsAreArray(aColours)) << "size " << iSize;
    }
}

TEST_F(Framebuffers, RenderingIntoTheBaseKeepsTheOtherLevels)
{
    const auto setLevel = [](GLint iLevel, Rgba colour) {
        // Sixteen texels are enough for the 4 by 4 base, and the smaller levels read only the
        // first four or the first one.
        const Picture texels(16, colour);
        glTexImage2D(GL_TEXTURE_2D, iLevel, GL_RGBA, 4 >> iLevel, 4 >> iLevel, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     texels.data());
    };
    const auto sampleAt = [](int iSize) {
        BindFramebuffer(0);
        // The size of the viewport selects the level: the 4 by 4 texture drawn over 4, 2 or 1
        // pixels is sampled from level 0, 1 or 2.
        glViewport(0, 0, iSize, iSize);
        DrawTextured();
        glViewport(0, 0, kSize, kSize);
        return ReadPixel(0, 0);
    };
    const GLuint uTexture = NewTexture(4, 4, kRed);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    setLevel(1, kGreen);
    setLevel(2, kBlue);
    // Samples the complete chain once, so that the texture has been used with all its levels
    // before the chain is broken.
    EXPECT_EQ(sampleAt(2), kGreen);

    // With a broken chain the texture is given storage for its base alone.
    glTexImage2D(GL_TEXTURE_2D, 2, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    NewFramebufferOn(uTexture);
    // Leaves row 0 and column 0 red, so the check shows both the new pixels and the uploaded ones
    // around them.
    Fill({1, 1, 3, 3}, kWhite);
    EXPECT_TRUE(Shows(kRed, {{{1, 1, 3, 3}, kWhite}}, 4, 4));

    // An RGBA level makes the chain whole again. Level 1 has not been specified since the start,
    // so its green must have been kept while the base was rendered by itself.
    setLevel(2, kYellow);
    EXPECT_EQ(sampleAt(1), kYellow);
    EXPECT_EQ(sampleAt(2), kGreen);
    EXPECT_EQ(sampleAt(4), kRed);
    // The window still holds the 4 by 4 picture from the line above, whose pixel (0, 0) was red.
    // White here shows that the rendered base went into the new chain with the other levels.
    EXPECT_EQ(ReadPixel(2, 2), kWhite);
}

TEST_F(Framebuffers, ReturningToAnOpenFrameUsesTheCurrentProgram)
{
    NewFramebuffer();
    AttachRenderbuffer(GL_COLOR_ATTACHMENT0_OES, NewRenderbuffer(GL_RGBA8_OES));
    GLint iFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &iFramebuffer);
    NewTexture(1, 1, kRed);
    // Leaves a frame open in the renderbuffer whose last draw used a program that samples a
    // texture.
    DrawTextured();

    BindFramebuffer(0);
    // The untextured draw changes the current program while the window is bound, out of sight of
    // the frame left open.
    Fill(kBlue);
    BindFramebuffer(GLuint(iFramebuffer));
    // This draw needs the same program as the one in the window. If the open frame went on with
    // its own last program, the mark would be sampled from the red texture and not be green.
    Fill(kMark, kGreen);
    EXPECT_TRUE(Shows(kRed, {{kMark, kGreen}}));
}

// Deleting an attached object detaches it, and the framebuffer is judged by what remains: with nothing left it is
// missing an attachment and reports the bit depths of a fresh one.
TEST_F(Framebuffers, DeletingAnAttachedObjectLeavesTheStatusOfWhatRemains)
{
    // These values describe the framebuffer that is bound, so they follow its attachments. An
    // entry that the query fails to write stays -1.
    const auto bits = [] {
        std::array<GLint, 3> aiBits{-1, -1, -1};
        glGetIntegerv(GL_RED_BITS, &aiBits[0]);
        glGetIntegerv(GL_DEPTH_BITS, &aiBits[1]);
        glGetIntegerv(GL_STENCIL_BITS, &aiBits[2]);
        return aiBits;
    };
    NewFramebuffer();
    // Taken from a framebuffer without attachments, so the table compares against what the driver
    // reports and not against fixed numbers.
    const std::array<GLint, 3> aiFresh = bits();

    enum class Deleted { Colour, Depth };
    // With the colour gone and the depth left, the status is the one for depth alone, and the bit
    // depths are still those of a fresh framebuffer. With the depth gone, the RGBA8 colour remains
    // complete with 8 red bits and 0 for depth and stencil.
    const struct {
        bool bColourTexture, bDepth;
        Deleted eDeleted;
        GLenum eStatus;
        std::array<GLint, 3> aiBits;
    } asCases[] = {
        {true, false, Deleted::Colour, GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_OES, aiFresh},
        {false, false, Deleted::Colour, GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_OES, aiFresh},
        {true, true, Deleted::Colour, GL_FRAMEBUFFER_UNSUPPORTED_OES, aiFresh},
        {false, true, Deleted::Depth, kComplete, {8, 0, 0}},
    };
    for (const auto& sCase : asCases) {
        SCOPED_TRACE(&sCase - asCases);
        GLuint uColour = 0;
        if (sCase.bColourTexture) {
            NewFramebufferOn(uColour = NewTexture(kSize, kSize, kRed));
        } else {
            NewFramebuffer();
            AttachRenderbuffer(GL_COLOR_ATTACHMENT0_OES, uColour = NewRenderbuffer(GL_RGBA8_OES));
        }
        GLuint uDepth = 0;
        if (sCase.bDepth)
            AttachRenderbuffer(GL_DEPTH_ATTACHMENT_OES, uDepth = NewRenderbuffer(GL_DEPTH_COMPONENT16_OES));
        // Queries the status and the bits before the deletion, so stale answers would show up
        // afterwards.
        ASSERT_EQ(Status(), kComplete);
        ASSERT_EQ(bits()[0], 8);

        // The framebuffer is still bound here, which matters because GL detaches a deleted object
        // only from the framebuffer bound in the calling context.
        if (sCase.eDeleted == Deleted::Depth)
            glDeleteRenderbuffersOES(1, &uDepth);
        else if (sCase.bColourTexture)
            glDeleteTextures(1, &uColour);
        else
            glDeleteRenderbuffersOES(1, &uColour);
        EXPECT_EQ(Status(), sCase.eStatus);
        EXPECT_EQ(bits(), sCase.aiBits);
        glDrawTexiOES(0, 0, 0, 4, 4);
        EXPECT_EQ(glGetError(), sCase.eStatus == kComplete ? GL_NO_ERROR : GL_INVALID_FRAMEBUFFER_OPERATION_OES);
    }
}

TEST_F(Framebuffers, GeometryStaysWithAFramebufferWhoseStatusWentStale)
{
    ClearTo(kBlack);
    const GLuint uFramebuffer = NewFramebufferOn(NewTexture(kSize, kSize, kBlue));
    Fill(kMark, kRed);
    // Makes the status out of date without a draw or a query to renew it, while the blue texture
    // and the red mark still belong to an unfinished frame.
    AttachRenderbuffer(GL_DEPTH_ATTACHMENT_OES, NewRenderbuffer(GL_DEPTH_COMPONENT16_OES));
    BindFramebuffer(0);
    // The mark must not turn up in the window, where only the black clear was drawn.
    EXPECT_TRUE(Shows(kBlack));
    BindFramebuffer(uFramebuffer);
    EXPECT_TRUE(Shows(kBlue, {{kMark, kRed}}));
}

// This context or another of the share group changes what the framebuffer object holds while this context has a frame
// open in it. The next draw goes by what the change has left, also when this context's own state has not changed.
TEST_F(Framebuffers, DrawFollowsEachChangeOfTheAttachments)
{
    // Shares objects with the fixture's context and gets a window of its own, so it can be current
    // on another thread at the same time.
    const EGLContext hOther = CreateContext(m_hContext);
    const EGLSurface hOtherWindow = CreateWindow();
    constexpr int kSmall = 16;
    const auto specifyTexture = [](GLuint uTexture, GLenum eFormat) {
        // Four bytes a texel is enough for both formats used: RGBA needs all 1024 bytes, luminance
        // only the first 256.
        const std::vector<GLubyte> texels(kSmall * kSmall * 4, 0);
        glBindTexture(GL_TEXTURE_2D, uTexture);
        // A name fresh from glGenTextures has a minifying filter that needs mipmaps, and only
        // level 0 is specified.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(eFormat), kSmall, kSmall, 0, eFormat, GL_UNSIGNED_BYTE, texels.data());
    };
    GLuint uColour = 0, uOtherTexture = 0;
    enum class Where { ThisContext, OtherContext };
    // The functions capture by reference and the last field is a pointer because the names are
    // still 0 when the table is built. Each pass of the loop gives them new values.
    const struct {
        const char* pszChange;
        bool bRenderbuffer;
        Where eWhere;
        std::function<void()> change;
        GLuint* puDrawnTexture; // what the draw after the change has gone into, when it has not failed
    } asCases[] = {
        {"another texture attached", false, Where::ThisContext,
         [&] {
             specifyTexture(uOtherTexture, GL_RGBA);
             glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, uOtherTexture, 0);
         },
         &uOtherTexture},
        {"the renderbuffer detached", true, Where::ThisContext, [] { AttachRenderbuffer(GL_COLOR_ATTACHMENT0_OES, 0); },
         nullptr},
        {"the texture specified anew", false, Where::OtherContext, [&] { specifyTexture(uColour, GL_RGBA); }, &uColour},
        {"the texture given a format that cannot be rendered", false, Where::OtherContext,
         [&] { specifyTexture(uColour, GL_LUMINANCE); }, nullptr},
        {"the renderbuffer given a depth format", true, Where::OtherContext,
         [&] {
             // Bindings belong to a context, so the other one has to bind the renderbuffer itself
             // before it can change its storage.
             glBindRenderbufferOES(GL_RENDERBUFFER_OES, uColour);
             glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, kSize, kSize);
         },
         nullptr},
    };
    for (const auto& sCase : asCases) {
        SCOPED_TRACE(sCase.pszChange);
        glGenTextures(1, &uOtherTexture);
        if (sCase.bRenderbuffer) {
            NewFramebuffer();
            AttachRenderbuffer(GL_COLOR_ATTACHMENT0_OES, uColour = NewRenderbuffer(GL_RGBA8_OES));
        } else {
            NewFramebufferOn(uColour = NewTexture(kSize, kSize, kBlack));
        }
        // Opens the frame that the change has to reach.
        Fill(kRed);
        if (sCase.eWhere == Where::ThisContext) {
            sCase.change();
        } else {
            // A context is current per thread, so a second thread lets the other context work
            // while this one stays current with its frame open. Joining completes the change
            // before the next draw.
            std::thread([&] {
                MakeCurrent(hOther, hOtherWindow);
                sCase.change();
                // Errors are kept per context, so this has to be asked on the thread where the
                // change was made.
                EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
                // Releases the other context from this thread, so the thread of a later case can
                // make it current.
                eglReleaseThread();
            }).join();
        }
        Fill(kGreen);
        // A null pointer in the table means the change left nothing that can be drawn into.
        EXPECT_EQ(glGetError(), sCase.puDrawnTexture ? GL_NO_ERROR : GL_INVALID_FRAMEBUFFER_OPERATION_OES);
        BindFramebuffer(0);
        if (sCase.puDrawnTexture) {
            glBindTexture(GL_TEXTURE_2D, *sCase.puDrawnTexture);
            // The green must be in the storage that is there after the change. Green drawn into
            // the old storage would leave the zero texels visible in the window.
            DrawTextured();
            EXPECT_TRUE(Shows(kGreen));
        }
    }
}

// Two contexts of the share group draw into one framebuffer object by turns, and the one that made its render surface
// gives the attachment another size, which takes another surface. Neither context may be left with the old one, and
// the old one is freed once neither holds it.
TEST_F(Framebuffers, BothContextsDrawIntoAnObjectWhoseAttachmentOneOfThemResizes)
{
    const EGLContext hOther = CreateContext(m_hContext);
    const EGLSurface hOtherWindow = CreateWindow();
    constexpr int kSmall = 16;
    const GLuint uColour = NewTexture(kSize, kSize, kBlack);
    const GLuint uFramebuffer = NewFramebufferOn(uColour);
    Fill(kRed);

    MakeCurrent(hOther, hOtherWindow);
    // The matrices belong to the context, so the second one needs its own set-up before the boxes
    // land on the expected pixels.
    UsePixelCoordinates();
    BindFramebuffer(uFramebuffer);
    Fill(kMark, kGreen);
    // The red was drawn by the first context and never finished there, yet it has to lie under the
    // second context's mark.
    EXPECT_TRUE(Shows(kRed, {{kMark, kGreen}}));

    MakeCurrent(m_hContext, m_hSurface);
    glBindTexture(GL_TEXTURE_2D, uColour);
    // Gives the attachment a new size while the second context still has the object bound and has
    // drawn into its former surface.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSmall, kSmall, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    Fill(kBlue);
    EXPECT_TRUE(Shows(kBlue, {}, kSmall, kSmall));

    MakeCurrent(hOther, hOtherWindow);
    NewTexture(kSmall, kSmall, kBlack);
    // This context has not bound the framebuffer again since the resize, so the draw itself has to
    // notice the new size.
    Fill(kMark, kYellow);
    EXPECT_TRUE(Shows(kBlue, {{kMark, kYellow}}, kSmall, kSmall));
    // Left unfinished on purpose of the steps below: it is the open frame that the context takes
    // with it when destroyed.
    Fill(kMark, kRed);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

    // Replaced once more, the surface with the other context's open frame is that context's alone, and goes with it.
    MakeCurrent(m_hContext, m_hSurface);
    glBindTexture(GL_TEXTURE_2D, uColour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    Fill(kGreen);
    // The context is not current any more, so it goes at once, together with its unfinished frame.
    // The green of this context must not be touched.
    EXPECT_TRUE(eglDestroyContext(m_hDisplay, hOther));
    EXPECT_TRUE(Shows(kGreen));
}

// The context that made the framebuffer object's render surface lets go of the object in each of the ways it can
// while this context has it bound. This context goes on drawing into it until it deletes it, unless the object has
// lost its colour attachment.
TEST_F(Framebuffers, ObjectOutlivesTheContextThatMadeItsSurface)
{
    // Does not overlap kMark, so the two can be checked apart.
    constexpr Box kLater{20, 30, 8, 8};
    GLuint uColour = 0, uFramebuffer = 0;
    const struct {
        const char* pszHow;
        // Says whether the colour attachment is lost, in which case later draws have to fail.
        bool bDetaches;
        std::function<void(EGLContext)> letGo;
    } asCases[] = {
        {"the maker deletes the object", false, [&](EGLContext) { glDeleteFramebuffersOES(1, &uFramebuffer); }},
        {"the maker deletes the attached texture", true, [&](EGLContext) { glDeleteTextures(1, &uColour); }},
        {"the maker is destroyed", false,
         [&](EGLContext hMaker) {
             // A context that is current is destroyed only once it is released, so the maker has
             // to give way first.
             MakeCurrent(m_hContext, m_hSurface);
             EXPECT_TRUE(eglDestroyContext(m_hDisplay, hMaker));
         }},
    };
    const EGLSurface hMakerWindow = CreateWindow();
    for (const auto& sCase : asCases) {
        SCOPED_TRACE(sCase.pszHow);
        const EGLContext hMaker = CreateContext(m_hContext);
        MakeCurrent(hMaker, hMakerWindow);
        UsePixelCoordinates();
        uColour = NewTexture(kSize, kSize, kBlack);
        uFramebuffer = NewFramebufferOn(uColour);
        Fill(kRed);

        MakeCurrent(m_hContext, m_hSurface);
        BindFramebuffer(uFramebuffer);
        Fill(kMark, kGreen);
        // The turns leave work from both contexts in the object before the maker lets go of it.
        MakeCurrent(hMaker, hMakerWindow);
        Fill(kLater, kBlue);
        sCase.letGo(hMaker);
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

        MakeCurrent(m_hContext, m_hSurface);
        // Draws through the binding made earlier, without naming the object again, since in the
        // first case the name has already been deleted.
        Fill(kLater, kYellow);
        if (sCase.bDetaches)
            EXPECT_EQ(glGetError(), GLenum{GL_INVALID_FRAMEBUFFER_OPERATION_OES});
        else
            EXPECT_TRUE(Shows(kRed, {{kMark, kGreen}, {kLater, kYellow}}));
        glDeleteFramebuffersOES(1, &uFramebuffer);
        glDeleteTextures(1, &uColour);
        NewTexture(kSize, kSize, kBlack);
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        eglDestroyContext(m_hDisplay, hMaker);
    }
}

TEST_F(Framebuffers, StorageCanBeReplacedOrDeletedUnderAnOpenFrame)
{
    const GLuint uFramebuffer = NewFramebuffer();
    const GLuint uColour = NewRenderbuffer(GL_RGBA8_OES);
    AttachRenderbuffer(GL_COLOR_ATTACHMENT0_OES, uColour);
    Fill(kRed);
    // Replaces size and format of the bound renderbuffer while the red fill is still unfinished.
    // The next clear has to use the new 16 by 8 storage.
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGB565_OES, 16, 8);
    ClearTo(kGreen);
    EXPECT_TRUE(Shows(kGreen, {}, 16, 8));

    Fill(kRed);
    // Deletes the storage under an open frame. The renderbuffer is attached to the bound
    // framebuffer, so it is detached as well.
    glDeleteRenderbuffersOES(1, &uColour);
    EXPECT_EQ(AttachmentParameter(GL_COLOR_ATTACHMENT0_OES, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_OES), GL_NONE_OES);
    EXPECT_FALSE(glIsRenderbufferOES(uColour));

    AttachRenderbuffer(GL_COLOR_ATTACHMENT0_OES, NewRenderbuffer(GL_RGBA8_OES));
    Fill(kRed);
    glDeleteFramebuffersOES(1, &uFramebuffer);
    EXPECT_FALSE(glIsFramebufferOES(uFramebuffer));
    // Deleting the bound framebuffer puts the binding back to the window, so this fill and the
    // check after it concern the window.
    Fill(kBlue);
    EXPECT_TRUE(Shows(kBlue));
}

TEST_F(Framebuffers, RenderbufferWithoutMemoryIsEmptyUntilItGetsSome)
{
    sim::CaptureMessages();
    NewFramebuffer();
    AttachRenderbuffer(GL_COLOR_ATTACHMENT0_OES, NewRenderbuffer(GL_RGBA8_OES, 8, 8));
    EXPECT_EQ(Status(), kComplete);

    // Fails the allocation on every call, so a second attempt inside the driver gets no memory
    // either.
    sim::FailCall("ZOLSRVAllocExportableDeviceMemMIW", 1, sim::kEveryCall);
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, kSize, kSize);
    sim::StopFailing();
    EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
    // The width is 0 and not the earlier 8: the old storage is given up even though the new one
    // could not be had.
    EXPECT_EQ(RenderbufferParameter(GL_RENDERBUFFER_WIDTH_OES), 0);
    EXPECT_EQ(Status(), GLenum{GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_OES});

    // The renderbuffer was never detached, so new storage is enough to make the framebuffer usable
    // again.
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, kSize, kSize);
    Fill(kGreen);
    EXPECT_TRUE(Shows(kGreen));
}

TEST_F(Framebuffers, RenderbufferThatLeavesItsImageGetsStorageOfItsOwn)
{
    NewFramebuffer();
    const GLuint uColour = NewRenderbuffer(GL_RGBA8_OES);
    AttachRenderbuffer(GL_COLOR_ATTACHMENT0_OES, uColour);
    // The image refers to the renderbuffer's present storage, so the red drawn next ends up in the
    // image too.
    const EGLImageKHR hImage = eglCreateImageKHR(m_hDisplay, m_hContext, EGL_GL_RENDERBUFFER_KHR,
                                                 reinterpret_cast<EGLClientBuffer>(uintptr_t{uColour}), nullptr);
    Fill(kRed);
    // Asks for the same format and size as before. Keeping the old storage would look equivalent
    // here, but the green would then overwrite the image.
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, kSize, kSize);
    Fill(kGreen);
    EXPECT_TRUE(Shows(kGreen));

    // Puts the image's storage back under the renderbuffer, which is still attached. Red around
    // the mark proves that the green went elsewhere.
    glEGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER_OES, hImage);
    Fill(kMark, kBlue);
    EXPECT_TRUE(Shows(kRed, {{kMark, kBlue}}));
}

TEST_F(Framebuffers, BadCallsRaiseTheirErrorsAndChangeNothing)
{
    constexpr GLenum kTarget = GL_FRAMEBUFFER_OES, kColour = GL_COLOR_ATTACHMENT0_OES;
    // Reading the error also clears it, so each check concerns the calls since the last one.
    const auto raised = [](GLenum eError) { return glGetError() == eError; };
    const GLuint uTexture = NewTexture(4, 4, kRed);

    // No renderbuffer is bound yet, so this has to come before NewRenderbuffer below.
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA4_OES, 4, 4);
    EXPECT_TRUE(raised(GL_INVALID_OPERATION));
    // Framebuffer 0, the window, is bound, and its attachments cannot be changed.
    AttachRenderbuffer(kColour, 0);
    EXPECT_TRUE(raised(GL_INVALID_OPERATION));

    NewFramebuffer();
    const GLuint uColour = NewRenderbuffer(GL_RGB5_A1_OES, 4, 4);
    AttachRenderbuffer(kColour, uColour);
    // The name 999 was not created by the test.
    AttachRenderbuffer(kColour, 999);
    EXPECT_TRUE(raised(GL_INVALID_OPERATION));
    AttachRenderbuffer(kColour + 1, uColour);
    EXPECT_TRUE(raised(GL_INVALID_ENUM));
    // Only level 0 of a texture can be attached.
    glFramebufferTexture2DOES(kTarget, kColour, GL_TEXTURE_2D, uTexture, 1);
    EXPECT_TRUE(raised(GL_INVALID_VALUE));
    // The texture was made as a 2D one, so a cube face is a valid target that does not fit it.
    glFramebufferTexture2DOES(kTarget, kColour, GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES, uTexture, 0);
    EXPECT_TRUE(raised(GL_INVALID_OPERATION));
    // A value that is no target at all is an enum error, before the name is looked up.
    glFramebufferTexture2DOES(kTarget, kColour, 0x1234, uTexture, 0);
    EXPECT_TRUE(raised(GL_INVALID_ENUM));
    glFramebufferTexture2DOES(kTarget, kColour, 0x1234, 999, 0);
    EXPECT_TRUE(raised(GL_INVALID_ENUM));
    glFramebufferRenderbufferOES(kTarget, kColour, 0x1234, uColour);
    EXPECT_TRUE(raised(GL_INVALID_ENUM));
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA, 4, 4);
    EXPECT_TRUE(raised(GL_INVALID_ENUM));
    // Only the width is over the limit. Had the call taken effect, the alpha size checked below
    // would be 4 and not 1.
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA4_OES, 8193, 4);
    EXPECT_TRUE(raised(GL_INVALID_VALUE));
    // A renderbuffer attachment has no texture level to ask for.
    AttachmentParameter(kColour, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_OES);
    EXPECT_TRUE(raised(GL_INVALID_ENUM));

    // The valid attachment made before the failing calls must still be there, with its one alpha
    // bit and its complete status.
    EXPECT_EQ(AttachmentParameter(kColour, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_OES), GLint(uColour));
    EXPECT_EQ(RenderbufferParameter(GL_RENDERBUFFER_ALPHA_SIZE_OES), 1);
    EXPECT_EQ(Status(), kComplete);
}

} // namespace
