// Contexts of one share group, each current on a thread of its own, draw into the same framebuffer objects in turns
// that a script fixes, while others change the objects' attachments. A context's draws reach the storage in the order
// in which it made them, a frame that another context opens after a flush starts from what was flushed, and a change
// that one context makes never throws away a frame of another's, nor a frame that wrote something else.
#include "tests/support/gl/gl_fixture.h"
#include "tests/system/gles1/threads.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr GLsizei kSize = 8;
constexpr Rgba kYellow{255, 255, 0, 255};

// Covers the whole of the bound framebuffer, so that the frame loads nothing that it shows.
void Fill(Rgba colour)
{
    glColor4ub(colour.r, colour.g, colour.b, colour.a);
    DrawRect();
}

GLuint NewRenderbuffer(GLsizei iSize = kSize)
{
    GLuint uName = 0;
    glGenRenderbuffersOES(1, &uName);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, uName);
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, iSize, iSize);
    return uName;
}

void AttachRenderbuffer(GLuint uRenderbuffer)
{
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, uRenderbuffer);
}

GLuint NewFramebuffer(GLuint uRenderbuffer)
{
    GLuint uName = 0;
    glGenFramebuffersOES(1, &uName);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, uName);
    AttachRenderbuffer(uRenderbuffer);
    return uName;
}

// One step of a script, run by the thread of one of the contexts.
struct Step {
    size_t uContext;
    std::function<void()> run;
};

class SharedFramebuffers : public GLTest {
protected:
    void SetUp() override { Start({.uWidth = kSize, .uHeight = kSize}); }

    // Runs the steps in their order, each on the thread of its context, one at a time. The contexts share with the
    // main one, and each has a pbuffer of its own.
    void RunScript(size_t uContexts, const std::vector<Step>& asSteps)
    {
        std::mutex mutex;
        std::condition_variable turn;
        size_t uNext = 0;
        std::vector<std::thread> threads;
        const Watchdog watchdog("contexts taking turns");
        for (size_t uContext = 0; uContext < uContexts; ++uContext) {
            const EGLContext hContext = CreateContext(m_hContext);
            threads.push_back(OnThread(m_hDisplay, hContext, CreatePbuffer(kSize, kSize), [&, uContext] {
                std::unique_lock lock(mutex);
                for (;;) {
                    turn.wait(lock, [&] { return uNext == asSteps.size() || asSteps[uNext].uContext == uContext; });
                    if (uNext == asSteps.size())
                        return;
                    asSteps[uNext].run();
                    ++uNext;
                    turn.notify_all();
                }
            }));
        }
        for (std::thread& thread : threads)
            thread.join();
    }

    // What the renderbuffer holds, read by the main context through a framebuffer object of its own.
    Rgba Holds(GLuint uRenderbuffer)
    {
        const GLuint uReader = NewFramebuffer(uRenderbuffer);
        EXPECT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
        const Rgba colour = ReadPixel(0, 0);
        glDeleteFramebuffersOES(1, &uReader);
        return colour;
    }
};

// Each context draws into the object after the one before it has flushed, and its frame is kicked after that one.
// Frames that are open together are rendered in the order of their flushes.
TEST_F(SharedFramebuffers, LastFlushedFrameOfContextsTakingTurnsWins)
{
    const GLuint uColour = NewRenderbuffer();
    const GLuint uFramebuffer = NewFramebuffer(uColour);
    const auto draw = [&](Rgba colour) {
        return [=] {
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
            Fill(colour);
        };
    };
    const struct {
        const char* pszOrder;
        std::vector<Step> asSteps;
        Rgba expected;
    } asCases[] = {
        {"each flushes before the next draws",
         {{0, draw(kRed)}, {0, glFlush}, {1, draw(kGreen)}, {1, glFlush}, {2, draw(kBlue)}, {2, glFlush}},
         kBlue},
        {"all draw, then flush in the order they drew",
         {{0, draw(kRed)}, {1, draw(kGreen)}, {2, draw(kBlue)}, {0, glFlush}, {1, glFlush}, {2, glFlush}},
         kBlue},
        {"the first draws again after the others flushed",
         {{0, draw(kRed)}, {1, draw(kGreen)}, {0, glFlush}, {1, glFlush}, {0, draw(kYellow)}, {0, glFinish}},
         kYellow},
    };
    for (const auto& sCase : asCases) {
        SCOPED_TRACE(sCase.pszOrder);
        RunScript(3, sCase.asSteps);
        EXPECT_EQ(Holds(uColour), sCase.expected);
    }
    glDeleteFramebuffersOES(1, &uFramebuffer);
}

// A third context attaches another renderbuffer, or gives the attached one new storage, while two others have frames
// open on the object. Those frames write what they were opened for, and each context's next draw writes what is
// attached then.
TEST_F(SharedFramebuffers, ChangeByAThirdLeavesTheOpenFramesOfTwoOthersWhole)
{
    const GLuint uFirst = NewRenderbuffer(), uSecond = NewRenderbuffer();
    const GLuint uFramebuffer = NewFramebuffer(uFirst);
    const auto draw = [&](Rgba colour) {
        return [=] {
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
            Fill(colour);
        };
    };
    const auto reattach = [&] {
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
        AttachRenderbuffer(uSecond);
        glFinish();
    };
    RunScript(3, {{0, draw(kRed)}, {1, draw(kGreen)}, {2, reattach}, {0, glFlush}, {1, glFlush}});
    EXPECT_EQ(Holds(uFirst), kGreen);
    RunScript(3, {{0, draw(kRed)}, {1, draw(kGreen)}, {0, glFlush}, {1, draw(kBlue)}, {1, glFlush}});
    EXPECT_EQ(Holds(uSecond), kBlue);

    // New storage of another size: the open frames' writes go with the old storage, the next ones fill the new.
    const auto resize = [&] {
        glBindRenderbufferOES(GL_RENDERBUFFER_OES, uSecond);
        glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, kSize / 2, kSize / 2);
        glFinish();
    };
    RunScript(3, {{0, draw(kRed)}, {1, draw(kGreen)}, {2, resize}, {1, draw(kYellow)}, {1, glFlush}, {0, glFlush}});
    EXPECT_EQ(Holds(uSecond), kYellow);
    glDeleteFramebuffersOES(1, &uFramebuffer);
}

// A context's frame was opened on a renderbuffer before another context attached a texture in its place. The first
// context then gives that texture a whole new image, which throws away only a frame that wrote nothing but the
// texture: the frame on the renderbuffer is rendered. The texture has been rendered into, so that its new image is
// written into the storage that it has.
TEST_F(SharedFramebuffers, NewImageOfANewlyAttachedTextureKeepsAFrameThatWroteTheOldAttachment)
{
    GLuint uTexture = 0;
    glGenTextures(1, &uTexture);
    SpecifyFlatTexture(uTexture, kSize, kBlue);
    const GLuint uColour = NewRenderbuffer();
    GLuint uFramebuffer = 0;
    const auto attachTexture = [&] {
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
        glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, uTexture, 0);
    };
    const auto drawRed = [&] {
        glGenFramebuffersOES(1, &uFramebuffer);
        attachTexture();
        Fill(kYellow);
        glFinish();
        AttachRenderbuffer(uColour);
        Fill(kRed);
    };
    const auto specifyGreen = [&] {
        SpecifyFlatTexture(uTexture, kSize, kGreen);
        glFinish();
    };
    RunScript(2, {{0, drawRed}, {1, [&] { attachTexture(), glFinish(); }}, {0, specifyGreen}});
    EXPECT_EQ(Holds(uColour), kRed);
    glDeleteFramebuffersOES(1, &uFramebuffer);
}

// A context draws into one renderbuffer through two framebuffer objects that it has drawn into before, while another
// binds the second in between, which makes it the framebuffer that the renderbuffer was last used with. A copy from
// the second renders its frame, and the earlier frame through the first is rendered before it.
TEST_F(SharedFramebuffers, ContextsFramesThroughTwoObjectsReachTheirStorageInTheOrderDrawn)
{
    const GLuint uColour = NewRenderbuffer();
    const GLuint uFirst = NewFramebuffer(uColour), uSecond = NewFramebuffer(uColour);
    GLuint uCopy = 0;
    glGenTextures(1, &uCopy);
    const auto drawInto = [](GLuint uFramebuffer, Rgba colour) {
        return [=] {
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
            Fill(colour);
        };
    };
    const auto copy = [&] {
        glBindTexture(GL_TEXTURE_2D, uCopy);
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, kSize, kSize, 0);
        glFinish();
    };
    RunScript(2, {{0, drawInto(uSecond, kBlue)},
                  {0, glFinish},
                  {0, drawInto(uFirst, kRed)},
                  {1, [&] { glBindFramebufferOES(GL_FRAMEBUFFER_OES, uSecond); }},
                  {0, drawInto(uSecond, kGreen)},
                  {0, copy}});
    EXPECT_EQ(Holds(uColour), kGreen);
    glDeleteFramebuffersOES(1, &uFirst);
    glDeleteFramebuffersOES(1, &uSecond);
}

} // namespace
