// Threads that share GL objects, driven by a seeded choice of operations from a table.
//
// Contexts of two share groups and one that shares with nobody move between 4 to 8 threads. Each thread draws into a
// window and a pbuffer of its own and into the groups' framebuffer objects, specifies, copies into, deletes and makes
// again the groups' textures, buffers and renderbuffers, makes EGL images of them and targets textures at them, and
// binds pbuffers of other threads as textures. It copies its surfaces into textures and at once moves its context onto
// other surfaces, and destroys its surfaces, current or not, right after work queued into them, making new ones in
// their place. It writes into part of only the plain textures: the others may share
// their pixels with a pbuffer or an EGL image that other threads draw into meanwhile, which EGL leaves undefined. Every
// write is of one flat colour, unique to the thread and the write, and covers the whole object, so what an object holds
// is exactly the colour of one of its last writers.
//
// Now and then all threads finish their work and meet; one thread then reads back every surface, texture and
// renderbuffer and compares it with the model. Between those settle points a context's writes to one object are in
// order, but those of different contexts are not: an object written by several contexts holds the last colour of one
// of them. A watchdog prints where every thread is and aborts when none has moved for a while. The program fails on a
// GL or EGL error that no other thread's change of the object explains, on a device fault, on a wrong pixel, and, when
// the run ends with eglTerminate, on anything of the platform left alive.
//
// usage: sharing_stress [--seconds S] [--seed N] [--threads N] [--without OP,...] [--endings ENDING,...] [--hang S]
//                       [--messages]
// The seed picks the number of threads (unless given), each thread's operations and the ending. On a failure the
// program prints the seed, which replays the same choices.
#include "sim/egl/native.h"
#include "sim/services/control.h"
#include "tests/support/gl/gl_fixture.h"
#include "tests/support/watchdog.h"

#include <EGL/egl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr GLsizei kSize = 16;
constexpr int kGroups = 3; // two share groups and one context alone
constexpr int kSoloGroup = 2;
constexpr std::array<int, kGroups> kFirstContexts = {3, 2, 1};
constexpr std::array<int, kGroups> kFewestContexts = {2, 1, 1};
constexpr std::array<int, kGroups> kMostContexts = {4, 3, 1};
// Plain textures are written and read whole and checked exactly. Image textures are also sources and targets of EGL
// images, so they share storage with others; they are only checked to hold one colour.
constexpr int kPlainTextures = 3;
constexpr int kImageTextures = 2;
constexpr int kTextures = kPlainTextures + kImageTextures;
constexpr int kRenderbuffers = 2;
// The renderbuffer that can be an image source, which is checked like the image textures.
constexpr size_t kImageRenderbuffer = kRenderbuffers - 1;
constexpr int kFramebuffers = 2;
constexpr int kBuffers = 2;
constexpr int kImages = 3;
// Names are handed out in increasing order, so that a name that another thread deleted is never the name of a new
// object: a thread that still uses it makes an object that nobody else knows.
constexpr GLuint kFirstName = 100;

// An object's content: a colour, or nothing known.
using Content = std::optional<Rgba>;

Rgba ColourOf(int iThread, uint32_t uWrite)
{
    return {static_cast<uint8_t>(16 + 29 * iThread), static_cast<uint8_t>(uWrite >> 8), static_cast<uint8_t>(uWrite),
            255};
}

uint32_t Key(Rgba colour)
{
    return uint32_t{colour.r} << 24 | uint32_t{colour.g} << 16 | uint32_t{colour.b} << 8 | colour.a;
}

std::string Describe(Rgba colour)
{
    std::ostringstream text;
    PrintTo(colour, &text);
    return text.str();
}

// ---------------------------------------------------------------------------------------------------------------
// The failures and the watchdog

struct Run {
    uint64_t uSeed = 0;
    int iThreads = 0;
    std::atomic<bool> bFailed = false;
    std::atomic<uint64_t> uProgress = 0;
    std::atomic<uint64_t> uSettles = 0;
    std::mutex reportMutex;
};
Run& g_run = *new Run;

void Fail(const std::string& text)
{
    {
        const std::lock_guard lock(g_run.reportMutex);
        std::fprintf(stderr, "FAILURE: %s\n", text.c_str());
    }
    g_run.bFailed = true;
}

// Where each thread is, for the watchdog.
struct Place {
    std::atomic<const char*> pszOperation = "start";
    std::atomic<uint64_t> uStep = 0;
};
// The state of the run is never destroyed: with the exit ending, other threads still use it while the process ends.
std::array<Place, 8>& g_places = *new std::array<Place, 8>;

// ---------------------------------------------------------------------------------------------------------------
// The model of the shared objects

struct Operation;
struct Worker;
thread_local const Operation* t_psOperation = nullptr;
thread_local const Worker* t_psWorker = nullptr;
std::string WhereAmI();

// What each context wrote last to an object since the last settle point; an object that nobody wrote holds what it
// held then.
struct Tracked {
    GLuint uName = 0;
    uint32_t uGeneration = 0;
    Content settled;
    std::map<int, Content> lastWrites; // by context
    std::vector<std::string> history;  // the latest writes since the last settle point, for a failure to show

    void Renew(GLuint uNewName)
    {
        uName = uNewName;
        ++uGeneration;
        settled.reset();
        lastWrites.clear();
        history.clear();
    }

    void Write(int iContext, Content content);
};

void Tracked::Write(int iContext, Content content)
{
    constexpr size_t kKept = 12;
    lastWrites[iContext] = content;
    if (history.size() == kKept)
        history.erase(history.begin());
    history.push_back(WhereAmI() + ", context " + std::to_string(iContext) + ": " +
                      (content ? Describe(*content) : std::string("not defined")));
}

enum class Kind { None, Texture, Renderbuffer };

struct Attachment {
    Kind eKind = Kind::None;
    int iSlot = 0;
    uint32_t uGeneration = 0;
};

struct Framebuffer {
    GLuint uName = 0;
    Attachment attachment;
    // Held across a draw into the object and across a change of its attachment, so that the model knows which object
    // a draw wrote.
    std::mutex drawMutex;
};

struct Group {
    std::mutex mutex; // guards the model below, never held across a GL call
    std::array<Tracked, kTextures> textures;
    std::array<Tracked, kRenderbuffers> renderbuffers;
    std::array<GLuint, kBuffers> buffers{};
    std::array<Framebuffer, kFramebuffers> framebuffers;
    GLuint uNextName = kFirstName;
};
std::array<Group, kGroups>& g_groups = *new std::array<Group, kGroups>;

void RecordWrite(Group& group, Tracked& object, uint32_t uGeneration, int iContext, Content content)
{
    const std::lock_guard lock(group.mutex);
    if (object.uGeneration == uGeneration)
        object.Write(iContext, content);
}

Tracked& Target(Group& group, const Attachment& attachment)
{
    return attachment.eKind == Kind::Texture ? group.textures[size_t(attachment.iSlot)]
                                             : group.renderbuffers[size_t(attachment.iSlot)];
}

// Held across every EGL and GL call that takes an image, so that none is destroyed while another thread passes it.
std::mutex& g_imageMutex = *new std::mutex;
std::array<EGLImageKHR, kImages>& g_images = *new std::array<EGLImageKHR, kImages>{};

// ---------------------------------------------------------------------------------------------------------------
// Contexts, surfaces and threads

struct Context {
    EGLContext hContext = EGL_NO_CONTEXT;
    int iGroup = 0;
    int iId = 0;
    bool bTaken = false; // current on a thread, or being destroyed
};

struct World {
    EGLDisplay hDisplay = EGL_NO_DISPLAY;
    EGLConfig hConfig = nullptr;
    std::mutex contextMutex; // guards contexts; held across eglCreateContext and eglDestroyContext
    std::vector<Context> contexts;
    int iNextContextId = 0;
    std::vector<sim::DrawableDesc> windowDescs;
};
World& g_world = *new World;

// A surface that only its thread draws into, with whichever context the thread has.
struct OwnSurface {
    EGLSurface hSurface = EGL_NO_SURFACE;
    Tracked model; // of this thread only, and of the checker at settle points
    // Set by another thread that bound the pbuffer as a texture since the last settle point: what it holds is then
    // not defined.
    std::atomic<bool> bDisturbed = false;
    // Held across binding and releasing the pbuffer, so that the model knows which texture a release empties.
    std::mutex bindMutex;
    struct Binding {
        int iGroup;
        Tracked* psTexture;
        uint32_t uGeneration;
    };
    std::optional<Binding> bound;
};

// The context id under which the model records what EGL does to a texture.
constexpr int kEGL = -1;

// Ends the pbuffer's binding, if it has one; the texture then has no image.
bool ReleaseTexImage(OwnSurface& pbuffer)
{
    const std::lock_guard lock(pbuffer.bindMutex);
    if (!eglReleaseTexImage(g_world.hDisplay, pbuffer.hSurface, EGL_BACK_BUFFER))
        return false;
    if (const auto bound = std::exchange(pbuffer.bound, std::nullopt))
        RecordWrite(g_groups[size_t(bound->iGroup)], *bound->psTexture, bound->uGeneration, kEGL, std::nullopt);
    return true;
}

struct Worker {
    int iIndex = 0;
    std::mt19937_64 random;
    OwnSurface window, pbuffer;
    std::optional<Context> current; // a copy of the context that is current on this thread
    bool bOnWindow = true;
    uint32_t uWrites = 0;
    uint64_t uStep = 0;

    OwnSurface& Drawn() { return bOnWindow ? window : pbuffer; }
    OwnSurface& Other() { return bOnWindow ? pbuffer : window; }
    void Wrote(Content content) { Drawn().model.Write(current->iId, content); }
    // What the current context sees in one of the thread's surfaces, when that is known: writes of other contexts
    // since the last settle point are not ordered with its own.
    Content Seen() { return Seen(Drawn()); }
    Content Seen(const OwnSurface& surface)
    {
        const auto& writes = surface.model.lastWrites;
        if (surface.bDisturbed || writes.size() > 1 || (writes.size() == 1 && !writes.contains(current->iId)))
            return std::nullopt;
        return writes.empty() ? surface.model.settled : writes.begin()->second;
    }
    Group& MyGroup() { return g_groups[size_t(current->iGroup)]; }
    int Pick(int iCount) { return static_cast<int>(random() % static_cast<uint64_t>(iCount)); }
    bool Chance(int iPercent) { return Pick(100) < iPercent; }
    Rgba NextColour() { return ColourOf(iIndex, ++uWrites); }
};
std::vector<std::unique_ptr<Worker>>& g_workers = *new std::vector<std::unique_ptr<Worker>>;

// ---------------------------------------------------------------------------------------------------------------
// Drawing

void SetUpContext()
{
    glDisable(GL_DITHER);
    glViewport(0, 0, kSize, kSize);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void FillRect(Rgba colour)
{
    glColor4ub(colour.r, colour.g, colour.b, colour.a);
    DrawRect();
}

void Clear(Rgba colour)
{
    glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void DrawTextured(GLuint uTexture)
{
    constexpr GLfloat afTexCoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glBindTexture(GL_TEXTURE_2D, uTexture);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, afTexCoords);
    FillRect(kWhite);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
}

// The whole viewport from the corners in a buffer object, which hold the same positions however often they are
// specified, so that a draw from them is exact whichever specification it sees.
constexpr std::array<GLfloat, 8> kCorners = {-1, -1, 1, -1, -1, 1, 1, 1};

void SpecifyBuffer(GLuint uName)
{
    glBindBuffer(GL_ARRAY_BUFFER, uName);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kCorners), kCorners.data(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void SpecifyTexture(GLuint uName, Rgba colour)
{
    const std::vector<Rgba> texels(size_t{kSize} * kSize, colour);
    glBindTexture(GL_TEXTURE_2D, uName);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// ---------------------------------------------------------------------------------------------------------------
// The operations

struct Operation {
    const char* pszName;
    int iWeight;
    bool bNeedsContext;
    // The errors that the operation may give when another thread changed its object meanwhile; any other fails the run.
    std::vector<GLenum> glErrors;
    std::vector<EGLint> eglErrors;
    // Returns false when an EGL call failed.
    std::function<bool(Worker&)> run;
};

std::string Hex(uint32_t uValue)
{
    return (std::ostringstream() << "0x" << std::hex << uValue).str();
}

std::string WhereAmI()
{
    if (!t_psWorker || !t_psOperation)
        return "the checker";
    return "thread " + std::to_string(t_psWorker->iIndex) + " step " + std::to_string(t_psWorker->uStep) + " " +
           t_psOperation->pszName;
}

void FailStep(const std::string& text)
{
    Fail(WhereAmI() + ": " + text);
}

// The pending GL error; it fails the run unless the operation lists it.
GLenum TakeError()
{
    const GLenum eError = glGetError();
    if (eError != GL_NO_ERROR && std::ranges::find(t_psOperation->glErrors, eError) == t_psOperation->glErrors.end())
        FailStep("GL error " + Hex(eError));
    return eError;
}

bool TakeContext(Worker& worker, int iWanted = -1);
void ReleaseContext(Worker& worker);

// One of the group's framebuffer objects, bound, with its draw mutex held for the caller.
struct FramebufferTarget {
    Framebuffer* psFramebuffer = nullptr;
    std::unique_lock<std::mutex> lock;
    Attachment attachment;
};

FramebufferTarget BindFramebuffer(Worker& worker)
{
    Group& group = worker.MyGroup();
    Framebuffer& framebuffer = group.framebuffers[size_t(worker.Pick(kFramebuffers))];
    FramebufferTarget target{&framebuffer, std::unique_lock(framebuffer.drawMutex), {}};
    GLuint uName = 0;
    {
        const std::lock_guard lock(group.mutex);
        uName = framebuffer.uName;
        target.attachment = framebuffer.attachment;
    }
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, uName);
    return target;
}

void RecordFramebufferWrite(Worker& worker, const FramebufferTarget& target, Content content)
{
    if (target.attachment.eKind == Kind::None)
        return;
    Group& group = worker.MyGroup();
    RecordWrite(group, Target(group, target.attachment), target.attachment.uGeneration, worker.current->iId, content);
}

// Fills the current surface or a framebuffer object, by drawing or by clearing.
bool Fill(Worker& worker, bool bFramebuffer, bool bClear)
{
    const Rgba colour = worker.NextColour();
    const auto write = [&] { bClear ? Clear(colour) : FillRect(colour); };
    if (!bFramebuffer) {
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        write();
        if (TakeError() == GL_NO_ERROR)
            worker.Wrote(colour);
        return true;
    }
    FramebufferTarget target = BindFramebuffer(worker);
    write();
    if (TakeError() == GL_NO_ERROR)
        RecordFramebufferWrite(worker, target, colour);
    return true;
}

GLuint PickBuffer(Worker& worker)
{
    Group& group = worker.MyGroup();
    const std::lock_guard lock(group.mutex);
    return group.buffers[size_t(worker.Pick(kBuffers))];
}

bool DrawFromBuffer(Worker& worker)
{
    const GLuint uBuffer = PickBuffer(worker);
    const Rgba colour = worker.NextColour();
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    glBindBuffer(GL_ARRAY_BUFFER, uBuffer);
    // A buffer that another context deleted, and that this one made again by binding its name, has no data until
    // some context specifies it, which may happen before the draw or not; a draw from too short a buffer draws
    // nothing. Every specification is of the same size, so a buffer that has data keeps it.
    GLint iBytes = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &iBytes);
    glVertexPointer(2, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    glColor4ub(colour.r, colour.g, colour.b, colour.a);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (TakeError() == GL_NO_ERROR)
        worker.Wrote(iBytes == sizeof(kCorners) ? Content(colour) : std::nullopt);
    return true;
}

// Draws with one of the group's textures, or with another thread's pbuffer bound as a texture. Either may be written
// meanwhile by others, so what the surface then holds is not known.
bool DrawWithTexture(Worker& worker)
{
    Group& group = worker.MyGroup();
    GLuint uTexture = 0;
    {
        const std::lock_guard lock(group.mutex);
        uTexture = group.textures[size_t(worker.Pick(kTextures))].uName;
    }
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    DrawTextured(uTexture);
    worker.Wrote(std::nullopt);
    return true;
}

struct TextureChoice {
    Tracked* psTexture;
    GLuint uName;
    uint32_t uGeneration;
};

TextureChoice PickTexture(Worker& worker, int iFirst, int iCount);

// Binds another thread's pbuffer to one of the group's image textures, and may draw with it. The binding lasts until
// some thread releases it, the texture is respecified or deleted, or the next settle point.
bool BindPbuffer(Worker& worker)
{
    Worker& other = *g_workers[size_t(worker.Pick(g_run.iThreads))];
    if (&other == &worker)
        return true;
    const TextureChoice choice = PickTexture(worker, kPlainTextures, kImageTextures);
    glBindTexture(GL_TEXTURE_2D, choice.uName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    {
        // The owner may put a new pbuffer in the old one's place meanwhile, which it does under this mutex.
        const std::lock_guard lock(other.pbuffer.bindMutex);
        // What a pbuffer holds while it is bound is not defined.
        other.pbuffer.bDisturbed = true;
        if (!eglBindTexImage(g_world.hDisplay, other.pbuffer.hSurface, EGL_BACK_BUFFER))
            return false;
        other.pbuffer.bound = {worker.current->iGroup, choice.psTexture, choice.uGeneration};
    }
    RecordWrite(worker.MyGroup(), *choice.psTexture, choice.uGeneration, worker.current->iId, std::nullopt);
    if (worker.Chance(50)) {
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        DrawTextured(choice.uName);
        worker.Wrote(std::nullopt);
    }
    return true;
}

// From any thread, with any context current or none.
bool ReleasePbuffer(Worker& worker)
{
    return ReleaseTexImage(g_workers[size_t(worker.Pick(g_run.iThreads))]->pbuffer);
}

TextureChoice PickTexture(Worker& worker, int iFirst, int iCount)
{
    Group& group = worker.MyGroup();
    const std::lock_guard lock(group.mutex);
    Tracked& texture = group.textures[size_t(iFirst) + size_t(worker.Pick(iCount))];
    return {&texture, texture.uName, texture.uGeneration};
}

TextureChoice PickAnyTexture(Worker& worker)
{
    return PickTexture(worker, 0, kTextures);
}

// A partial update writes, on the CPU, the pixels of a pbuffer bound to the texture or of a linear image that it
// targets, while their other users' renders may write or read them; so only plain textures get one.
TextureChoice PickTextureToUpdate(Worker& worker)
{
    return PickTexture(worker, 0, kPlainTextures);
}

bool TexImage(Worker& worker)
{
    const TextureChoice choice = PickAnyTexture(worker);
    const Rgba colour = worker.NextColour();
    SpecifyTexture(choice.uName, colour);
    RecordWrite(worker.MyGroup(), *choice.psTexture, choice.uGeneration, worker.current->iId, colour);
    return true;
}

bool TexSubImage(Worker& worker)
{
    const TextureChoice choice = PickTextureToUpdate(worker);
    const Rgba colour = worker.NextColour();
    const std::vector<Rgba> texels(size_t{kSize} * kSize, colour);
    glBindTexture(GL_TEXTURE_2D, choice.uName);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    if (TakeError() == GL_NO_ERROR)
        RecordWrite(worker.MyGroup(), *choice.psTexture, choice.uGeneration, worker.current->iId, colour);
    return true;
}

// Copies the current read surface, which the caller says the content of, into one of the group's textures.
bool CopyTexture(Worker& worker, bool bSub, Content seen)
{
    const TextureChoice choice = bSub ? PickTextureToUpdate(worker) : PickAnyTexture(worker);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    glBindTexture(GL_TEXTURE_2D, choice.uName);
    if (bSub) {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kSize, kSize);
    } else {
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, kSize, kSize, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    if (TakeError() == GL_NO_ERROR)
        RecordWrite(worker.MyGroup(), *choice.psTexture, choice.uGeneration, worker.current->iId, seen);
    return true;
}

bool CopyTexture(Worker& worker, bool bSub)
{
    return CopyTexture(worker, bSub, worker.Seen());
}

GLuint NewName(Group& group)
{
    const std::lock_guard lock(group.mutex);
    return group.uNextName++;
}

// Gives the object of the model a new name, for an object that the caller makes in place of the old one, which it
// deletes. The framebuffer objects that the old one was attached to keep an object that nobody tracks any longer.
std::pair<GLuint, GLuint> Rename(Group& group, Tracked& object, GLuint uNewName)
{
    const std::lock_guard lock(group.mutex);
    const GLuint uOld = object.uName;
    object.Renew(uNewName);
    return {uOld, object.uName};
}

std::pair<GLuint, GLuint> Rename(Group& group, Tracked& object)
{
    return Rename(group, object, NewName(group));
}

bool RemakeTexture(Worker& worker)
{
    Group& group = worker.MyGroup();
    const auto [uOld, uNew] = Rename(group, group.textures[size_t(worker.Pick(kTextures))]);
    glDeleteTextures(1, &uOld);
    glBindTexture(GL_TEXTURE_2D, uNew);
    return true;
}

// The new renderbuffer has its storage before other threads learn its name: that storage holds nothing defined, and
// given later it would replace what they wrote meanwhile without the model knowing.
bool RemakeRenderbuffer(Worker& worker)
{
    Group& group = worker.MyGroup();
    const GLuint uNew = NewName(group);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, uNew);
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, kSize, kSize);
    const GLuint uOld = Rename(group, group.renderbuffers[size_t(worker.Pick(kRenderbuffers))], uNew).first;
    glDeleteRenderbuffersOES(1, &uOld);
    return true;
}

bool RemakeBuffer(Worker& worker)
{
    Group& group = worker.MyGroup();
    const GLuint uNew = NewName(group);
    GLuint uOld = 0;
    {
        const std::lock_guard lock(group.mutex);
        uOld = std::exchange(group.buffers[size_t(worker.Pick(kBuffers))], uNew);
    }
    glDeleteBuffers(1, &uOld);
    if (worker.Chance(70))
        SpecifyBuffer(uNew);
    return true;
}

bool SpecifyAnyBuffer(Worker& worker)
{
    const GLuint uBuffer = PickBuffer(worker);
    if (worker.Chance(50)) {
        SpecifyBuffer(uBuffer);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, uBuffer);
        glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(kCorners), kCorners.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    return true;
}

// Attaches a texture or a renderbuffer of the group, as the framebuffer object's colour.
void Attach(Worker& worker, Framebuffer& framebuffer)
{
    Group& group = worker.MyGroup();
    const bool bTexture = worker.Chance(60);
    Attachment attachment{bTexture ? Kind::Texture : Kind::Renderbuffer,
                          worker.Pick(bTexture ? kPlainTextures : kRenderbuffers), 0};
    GLuint uObject = 0;
    {
        const std::lock_guard lock(group.mutex);
        const Tracked& object = Target(group, attachment);
        uObject = object.uName;
        attachment.uGeneration = object.uGeneration;
    }
    if (bTexture)
        glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, uObject, 0);
    else
        glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, uObject);
    if ((t_psOperation ? TakeError() : glGetError()) != GL_NO_ERROR)
        return;
    // Another context sees the change when it binds the object after the change is done.
    glFinish();
    const std::lock_guard lock(group.mutex);
    framebuffer.attachment = attachment;
}

bool Reattach(Worker& worker)
{
    FramebufferTarget target = BindFramebuffer(worker);
    Attach(worker, *target.psFramebuffer);
    return true;
}

bool RemakeFramebuffer(Worker& worker)
{
    Group& group = worker.MyGroup();
    Framebuffer& framebuffer = group.framebuffers[size_t(worker.Pick(kFramebuffers))];
    const std::lock_guard draw(framebuffer.drawMutex);
    const GLuint uNew = NewName(group);
    GLuint uOld = 0;
    {
        const std::lock_guard lock(group.mutex);
        uOld = std::exchange(framebuffer.uName, uNew);
        framebuffer.attachment = {};
    }
    glDeleteFramebuffersOES(1, &uOld);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, uNew);
    Attach(worker, framebuffer);
    return true;
}

// Gives a renderbuffer storage anew, at one of two sizes; what it holds is then not defined.
bool ResizeRenderbuffer(Worker& worker)
{
    Group& group = worker.MyGroup();
    const int iSlot = worker.Pick(kRenderbuffers);
    GLuint uName = 0;
    uint32_t uGeneration = 0;
    {
        const std::lock_guard lock(group.mutex);
        uName = group.renderbuffers[size_t(iSlot)].uName;
        uGeneration = group.renderbuffers[size_t(iSlot)].uGeneration;
    }
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, uName);
    const GLsizei iSize = worker.Chance(50) ? kSize : kSize / 2;
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, iSize, iSize);
    RecordWrite(group, group.renderbuffers[size_t(iSlot)], uGeneration, worker.current->iId, std::nullopt);
    return true;
}

// Others write the framebuffer objects, so only the errors are checked here; the settle points check the pixels.
bool ReadFramebuffer(Worker& worker)
{
    const FramebufferTarget target = BindFramebuffer(worker);
    std::vector<Rgba> pixels(size_t{kSize} * kSize);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return true;
}

bool ReadBack(Worker& worker)
{
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    const std::vector<Rgba> pixels = ReadPixels(0, 0, kSize, kSize);
    if (const Content seen = worker.Seen()) {
        const auto bad = std::ranges::find_if(pixels, [&](Rgba pixel) { return pixel != *seen; });
        if (bad != pixels.end())
            FailStep("read " + Describe(*bad) + " at pixel " + std::to_string(bad - pixels.begin()) + " of the " +
                     (worker.bOnWindow ? "window" : "pbuffer") + ", where it drew " + Describe(*seen));
    }
    return true;
}

bool Fence(Worker&)
{
    const EGLSyncKHR hSync = eglCreateSyncKHR(g_world.hDisplay, EGL_SYNC_FENCE_KHR, nullptr);
    if (hSync == EGL_NO_SYNC_KHR)
        return false;
    const EGLint eResult =
        eglClientWaitSyncKHR(g_world.hDisplay, hSync, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR);
    if (eResult != EGL_CONDITION_SATISFIED_KHR)
        FailStep("the fence wait gave " + Hex(uint32_t(eResult)));
    return eglDestroySyncKHR(g_world.hDisplay, hSync);
}

bool Swap(Worker& worker)
{
    if (!worker.bOnWindow)
        return true;
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    worker.Wrote(std::nullopt); // what the back buffer holds after a swap is not defined
    return eglSwapBuffers(g_world.hDisplay, worker.window.hSurface);
}

bool MoveSurface(Worker& worker)
{
    worker.bOnWindow = !worker.bOnWindow;
    OwnSurface& surface = worker.Drawn();
    return eglMakeCurrent(g_world.hDisplay, surface.hSurface, surface.hSurface, worker.current->hContext);
}

// A copy from the framebuffer runs on the device after the call, and the move lets the surface go before it has.
bool CopyAndMove(Worker& worker)
{
    CopyTexture(worker, worker.Chance(50));
    return MoveSurface(worker);
}

// Copies from the thread's other surface as the read surface, and at once moves the context back onto one surface.
bool CopyFromReadSurface(Worker& worker)
{
    OwnSurface &drawn = worker.Drawn(), &read = worker.Other();
    if (!eglMakeCurrent(g_world.hDisplay, drawn.hSurface, read.hSurface, worker.current->hContext))
        return false;
    CopyTexture(worker, worker.Chance(50), worker.Seen(read));
    if (worker.Chance(50))
        worker.bOnWindow = !worker.bOnWindow;
    return eglMakeCurrent(g_world.hDisplay, worker.Drawn().hSurface, worker.Drawn().hSurface, worker.current->hContext);
}

// Puts a new surface of the same kind in the place of one of the thread's own, which the caller then destroys: other
// threads bind the pbuffer that they find in its place. A texture that the old pbuffer was bound to holds nothing
// defined any more, and nobody can release it.
EGLSurface PutNewSurface(Worker& worker, bool bWindow)
{
    constexpr EGLint aiPbuffer[] = {
        EGL_WIDTH,          kSize,          EGL_HEIGHT, kSize, EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGBA,
        EGL_TEXTURE_TARGET, EGL_TEXTURE_2D, EGL_NONE};
    OwnSurface& surface = bWindow ? worker.window : worker.pbuffer;
    const EGLSurface hNew =
        bWindow ? eglCreateWindowSurface(g_world.hDisplay, g_world.hConfig,
                                         sim::NativeWindow(g_world.windowDescs[size_t(worker.iIndex)]), nullptr)
                : eglCreatePbufferSurface(g_world.hDisplay, g_world.hConfig, aiPbuffer);
    if (hNew == EGL_NO_SURFACE)
        return EGL_NO_SURFACE;
    const std::lock_guard lock(surface.bindMutex);
    if (const auto bound = std::exchange(surface.bound, std::nullopt))
        RecordWrite(g_groups[size_t(bound->iGroup)], *bound->psTexture, bound->uGeneration, kEGL, std::nullopt);
    surface.bDisturbed = false;
    surface.model.Renew(0);
    return std::exchange(surface.hSurface, hNew);
}

// Queues work into the current surface, copies from it, and destroys it and makes another in its place: while it is
// still current, which keeps it until the context lets go of it, or right after the context has moved onto another
// surface. The context then moves onto the new surface or the thread's other one.
bool ReplaceSurface(Worker& worker)
{
    const bool bWindow = worker.bOnWindow;
    Fill(worker, false, worker.Chance(50));
    if (worker.Chance(70))
        CopyTexture(worker, worker.Chance(50));
    const bool bWhileCurrent = worker.Chance(50);
    const bool bMoveToNew = worker.Chance(50);
    // With the new surface in place the model no longer knows what the old one holds.
    const Content seen = worker.Seen();
    const EGLSurface hOld = PutNewSurface(worker, bWindow);
    if (hOld == EGL_NO_SURFACE)
        return false;
    if (bWhileCurrent) {
        if (!eglDestroySurface(g_world.hDisplay, hOld))
            return false;
        // A last copy from the surface that is gone but still current.
        if (worker.Chance(50))
            CopyTexture(worker, worker.Chance(50), seen);
    }
    if (!bMoveToNew)
        worker.bOnWindow = !worker.bOnWindow;
    if (!eglMakeCurrent(g_world.hDisplay, worker.Drawn().hSurface, worker.Drawn().hSurface, worker.current->hContext))
        return false;
    return bWhileCurrent || eglDestroySurface(g_world.hDisplay, hOld);
}

bool MoveContext(Worker& worker)
{
    if (worker.current) {
        ReleaseContext(worker);
        if (worker.Chance(30))
            return true;
    }
    return TakeContext(worker);
}

// Makes an EGL image of one of the group's image textures or renderbuffers, in a free place or in place of another.
bool CreateImage(Worker& worker)
{
    Group& group = worker.MyGroup();
    const bool bTexture = worker.Chance(70);
    GLuint uName = 0;
    {
        const std::lock_guard lock(group.mutex);
        uName = bTexture ? group.textures[size_t{kPlainTextures} + size_t(worker.Pick(kImageTextures))].uName
                         : group.renderbuffers[kImageRenderbuffer].uName;
    }
    const std::lock_guard images(g_imageMutex);
    EGLImageKHR& hImage = g_images[size_t(worker.Pick(kImages))];
    if (hImage != EGL_NO_IMAGE_KHR && !eglDestroyImageKHR(g_world.hDisplay, hImage))
        return false;
    // Through this thread's context, or through another of the group, which may be current on another thread; the
    // context mutex keeps it from being destroyed meanwhile.
    const std::lock_guard contexts(g_world.contextMutex);
    EGLContext hContext = worker.current->hContext;
    if (worker.Chance(50)) {
        std::vector<EGLContext> sharing;
        for (const Context& context : g_world.contexts)
            if (context.iGroup == worker.current->iGroup)
                sharing.push_back(context.hContext);
        hContext = sharing[size_t(worker.Pick(int(sharing.size())))];
    }
    hImage = eglCreateImageKHR(g_world.hDisplay, hContext, bTexture ? EGL_GL_TEXTURE_2D_KHR : EGL_GL_RENDERBUFFER_KHR,
                               reinterpret_cast<EGLClientBuffer>(uintptr_t{uName}), nullptr);
    return hImage != EGL_NO_IMAGE_KHR;
}

bool DestroyImage(Worker& worker)
{
    const std::lock_guard images(g_imageMutex);
    EGLImageKHR& hImage = g_images[size_t(worker.Pick(kImages))];
    return hImage == EGL_NO_IMAGE_KHR || eglDestroyImageKHR(g_world.hDisplay, std::exchange(hImage, EGL_NO_IMAGE_KHR));
}

// Makes one of the group's image textures a sibling of an image, which may come from another group.
bool TargetImage(Worker& worker)
{
    const TextureChoice choice = PickTexture(worker, kPlainTextures, kImageTextures);
    const std::lock_guard images(g_imageMutex);
    const EGLImageKHR& hImage = g_images[size_t(worker.Pick(kImages))];
    if (hImage == EGL_NO_IMAGE_KHR)
        return true;
    glBindTexture(GL_TEXTURE_2D, choice.uName);
    glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, hImage);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    RecordWrite(worker.MyGroup(), *choice.psTexture, choice.uGeneration, worker.current->iId, std::nullopt);
    return true;
}

bool CreateContext(Worker& worker)
{
    const int iGroup = worker.Pick(kSoloGroup); // the context alone stays alone
    const std::lock_guard lock(g_world.contextMutex);
    const auto members = std::ranges::count_if(g_world.contexts, [&](const Context& c) { return c.iGroup == iGroup; });
    const auto share = std::ranges::find_if(g_world.contexts, [&](const Context& c) { return c.iGroup == iGroup; });
    if (members >= kMostContexts[size_t(iGroup)] || share == g_world.contexts.end())
        return true;
    const EGLContext hContext = eglCreateContext(g_world.hDisplay, g_world.hConfig, share->hContext, nullptr);
    if (hContext == EGL_NO_CONTEXT)
        return false;
    g_world.contexts.push_back({hContext, iGroup, g_world.iNextContextId++, false});
    return true;
}

bool DestroyContext(Worker& worker)
{
    const std::lock_guard lock(g_world.contextMutex);
    const int iGroup = worker.Pick(kGroups);
    const auto members = std::ranges::count_if(g_world.contexts, [&](const Context& c) { return c.iGroup == iGroup; });
    const auto victim =
        std::ranges::find_if(g_world.contexts, [&](const Context& c) { return c.iGroup == iGroup && !c.bTaken; });
    if (members <= kFewestContexts[size_t(iGroup)] || victim == g_world.contexts.end())
        return true;
    const EGLContext hContext = victim->hContext;
    g_world.contexts.erase(victim);
    return eglDestroyContext(g_world.hDisplay, hContext);
}

const std::vector<GLenum> kFramebufferErrors = {GL_INVALID_FRAMEBUFFER_OPERATION_OES};
const std::vector<GLenum> kCopyErrors = {GL_INVALID_OPERATION, GL_INVALID_VALUE, GL_INVALID_ENUM};

// The table of operations, with the errors that each may give because another thread changed its object meanwhile:
// - a framebuffer object whose attachment another context deleted is incomplete;
// - a buffer or texture that another context deleted and that this one made again by binding its name has no data, so
//   an update of part of it and a copy into part of it are refused;
// - a texture that another context made the target of a renderbuffer's image has the renderbuffer's internal format,
//   into which nothing is copied;
// - attaching an object that another context deleted names nothing;
// - a texture or renderbuffer that another context deleted, respecified or made a source meanwhile cannot become an
//   image, and a pbuffer that another thread has bound cannot be bound.
const std::vector<Operation>& Operations()
{
    static const std::vector<Operation>& operations = *new std::vector<Operation>{
        {"draw", 12, true, {}, {}, [](Worker& w) { return Fill(w, false, false); }},
        {"clear", 6, true, {}, {}, [](Worker& w) { return Fill(w, false, true); }},
        {"draw-framebuffer", 8, true, kFramebufferErrors, {}, [](Worker& w) { return Fill(w, true, false); }},
        {"clear-framebuffer", 4, true, kFramebufferErrors, {}, [](Worker& w) { return Fill(w, true, true); }},
        {"draw-buffer", 4, true, {}, {}, DrawFromBuffer},
        {"draw-texture", 6, true, {}, {}, DrawWithTexture},
        {"bind-tex-image", 3, true, {}, {EGL_BAD_ACCESS}, BindPbuffer},
        {"release-tex-image", 2, false, {}, {}, ReleasePbuffer},
        {"tex-image", 6, true, {}, {}, TexImage},
        {"tex-sub-image", 6, true, {GL_INVALID_OPERATION, GL_INVALID_VALUE}, {}, TexSubImage},
        {"copy-tex-image", 3, true, {}, {}, [](Worker& w) { return CopyTexture(w, false); }},
        {"copy-tex-sub-image", 3, true, kCopyErrors, {}, [](Worker& w) { return CopyTexture(w, true); }},
        {"remake-texture", 2, true, {}, {}, RemakeTexture},
        {"remake-renderbuffer", 1, true, {}, {}, RemakeRenderbuffer},
        {"remake-buffer", 1, true, {}, {}, RemakeBuffer},
        {"specify-buffer", 3, true, {GL_INVALID_VALUE}, {}, SpecifyAnyBuffer},
        {"remake-framebuffer", 1, true, {GL_INVALID_OPERATION}, {}, RemakeFramebuffer},
        {"reattach", 3, true, {GL_INVALID_OPERATION}, {}, Reattach},
        {"resize-renderbuffer", 2, true, {}, {}, ResizeRenderbuffer},
        {"create-image", 3, true, {}, {EGL_BAD_PARAMETER, EGL_BAD_MATCH, EGL_BAD_ACCESS}, CreateImage},
        {"destroy-image", 2, false, {}, {}, DestroyImage},
        {"target-image", 3, true, {}, {}, TargetImage},
        {"read-pixels", 4, true, {}, {}, ReadBack},
        {"read-framebuffer", 2, true, kFramebufferErrors, {}, ReadFramebuffer},
        {"flush", 3, true, {}, {}, [](Worker&) { return glFlush(), true; }},
        {"finish", 2, true, {}, {}, [](Worker&) { return glFinish(), true; }},
        {"fence", 2, true, {}, {}, Fence},
        {"swap", 2, true, {}, {}, Swap},
        {"move-surface", 3, true, {}, {}, MoveSurface},
        {"copy-and-move", 3, true, kCopyErrors, {}, CopyAndMove},
        {"copy-from-read-surface", 2, true, kCopyErrors, {}, CopyFromReadSurface},
        {"replace-surface", 2, true, kCopyErrors, {}, ReplaceSurface},
        {"move-context", 4, false, {}, {}, MoveContext},
        {"create-context", 1, false, {}, {}, CreateContext},
        {"destroy-context", 1, false, {}, {}, DestroyContext},
    };
    return operations;
}

// ---------------------------------------------------------------------------------------------------------------
// Taking and releasing contexts

bool MakeCurrent(Worker& worker)
{
    OwnSurface& surface = worker.Drawn();
    if (!eglMakeCurrent(g_world.hDisplay, surface.hSurface, surface.hSurface, worker.current->hContext))
        return false;
    SetUpContext();
    return true;
}

// Takes a context that no thread has, of the group asked for or of any.
bool TakeContext(Worker& worker, int iWanted)
{
    {
        const std::lock_guard lock(g_world.contextMutex);
        std::vector<Context*> free;
        for (Context& context : g_world.contexts)
            if (!context.bTaken && (iWanted < 0 || context.iGroup == iWanted))
                free.push_back(&context);
        if (free.empty())
            return true;
        Context& context = *free[size_t(worker.Pick(int(free.size())))];
        context.bTaken = true;
        worker.current = context;
    }
    return MakeCurrent(worker);
}

void ReleaseContext(Worker& worker)
{
    if (!eglMakeCurrent(g_world.hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT))
        Fail("releasing a context gave " + std::to_string(eglGetError()));
    const std::lock_guard lock(g_world.contextMutex);
    for (Context& context : g_world.contexts)
        if (context.hContext == worker.current->hContext)
            context.bTaken = false;
    worker.current.reset();
}

// ---------------------------------------------------------------------------------------------------------------
// Settle points: the checks

// An empty set of candidates takes any colour.
bool CheckUniform(const std::vector<Rgba>& pixels, const std::string& what, const std::set<uint32_t>& candidates)
{
    const Rgba first = pixels.front();
    const auto odd = std::ranges::find_if(pixels, [&](Rgba pixel) { return pixel != first; });
    if (odd != pixels.end()) {
        Fail(what + " is not of one colour: " + Describe(first) + " and, at pixel " +
             std::to_string(odd - pixels.begin()) + ", " + Describe(*odd));
        return false;
    }
    if (!candidates.empty() && !candidates.contains(Key(first))) {
        std::string text = what + " holds " + Describe(first) + ", which is none of the last writes:";
        for (uint32_t uKey : candidates)
            text += " " + Describe({uint8_t(uKey >> 24), uint8_t(uKey >> 16), uint8_t(uKey >> 8), uint8_t(uKey)});
        Fail(text);
        return false;
    }
    return true;
}

// What the object may hold: nothing when that is not defined, and an empty set for any one colour. An object that
// shares its storage with an EGL image is written through its siblings too, which the model does not follow; every
// write of those covers it whole, so it still holds one colour.
std::optional<std::set<uint32_t>> Candidates(const Tracked& object, bool bExact)
{
    std::set<uint32_t> candidates;
    if (object.lastWrites.empty()) {
        if (!object.settled)
            return std::nullopt;
        candidates.insert(Key(*object.settled));
    }
    for (const auto& [iContext, content] : object.lastWrites) {
        if (!content)
            return std::nullopt;
        candidates.insert(Key(*content));
    }
    if (!bExact)
        candidates.clear();
    return candidates;
}

// Compares what the object holds with the model, and settles the model on it.
void SettleObject(Tracked& object, bool bExact, const std::string& what,
                  const std::function<std::optional<std::vector<Rgba>>()>& read)
{
    const std::optional<std::set<uint32_t>> candidates = Candidates(object, bExact);
    object.lastWrites.clear();
    object.settled.reset();
    if (!candidates)
        return object.history.clear();
    const std::optional<std::vector<Rgba>> pixels = read();
    if (pixels && CheckUniform(*pixels, what, *candidates))
        object.settled = pixels->front();
    else
        for (const std::string& write : object.history)
            Fail("  written by " + write);
    object.history.clear();
}

// Reads the object through a framebuffer object of the checker's own. A texture that shares an image may have taken
// the size of a renderbuffer's smaller storage, so of those only the corner that both sizes cover is read.
std::optional<std::vector<Rgba>> ReadObject(GLuint uChecker, const Tracked& object, bool bTexture, bool bExact,
                                            const std::string& what)
{
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, uChecker);
    if (bTexture)
        glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, object.uName, 0);
    else
        glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, object.uName);
    GLint iWidth = bExact ? kSize : kSize / 2, iHeight = iWidth;
    if (!bTexture) {
        glBindRenderbufferOES(GL_RENDERBUFFER_OES, object.uName);
        glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_OES, &iWidth);
        glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_HEIGHT_OES, &iHeight);
    }
    const GLenum eStatus = glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
    if (eStatus != GL_FRAMEBUFFER_COMPLETE_OES) {
        Fail(what + " cannot be read: its framebuffer object is " + Hex(eStatus));
        return std::nullopt;
    }
    return ReadPixels(0, 0, iWidth, iHeight);
}

void CheckGroup(int iGroup, Worker& checker)
{
    if (!TakeContext(checker, iGroup) || !checker.current) {
        Fail("the checker cannot take a context of group " + std::to_string(iGroup));
        return;
    }
    Group& group = g_groups[size_t(iGroup)];
    GLuint uChecker = 0;
    glGenFramebuffersOES(1, &uChecker);
    {
        const std::lock_guard lock(group.mutex);
        for (int i = 0; i < kTextures + kRenderbuffers; ++i) {
            const bool bTexture = i < kTextures;
            Tracked& object = bTexture ? group.textures[size_t(i)] : group.renderbuffers[size_t(i - kTextures)];
            const std::string what =
                (bTexture ? "texture " + std::to_string(i) : "renderbuffer " + std::to_string(i - kTextures)) +
                " of group " + std::to_string(iGroup);
            const bool bExact = bTexture ? i < kPlainTextures : size_t(i - kTextures) != kImageRenderbuffer;
            SettleObject(object, bExact, what, [&] { return ReadObject(uChecker, object, bTexture, bExact, what); });
        }
    }
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    glDeleteFramebuffersOES(1, &uChecker);
    if (const GLenum eError = glGetError(); eError != GL_NO_ERROR)
        Fail("checking group " + std::to_string(iGroup) + " gave " + std::to_string(eError));
    ReleaseContext(checker);
}

void CheckSurface(Worker& checker, OwnSurface& surface, const std::string& what)
{
    if (surface.bDisturbed.exchange(false))
        surface.model.lastWrites[kEGL] = std::nullopt;
    SettleObject(surface.model, true, what, [&]() -> std::optional<std::vector<Rgba>> {
        if (!eglMakeCurrent(g_world.hDisplay, surface.hSurface, surface.hSurface, checker.current->hContext)) {
            Fail("the checker cannot make " + what + " current: " + Hex(uint32_t(eglGetError())));
            return std::nullopt;
        }
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        return ReadPixels(0, 0, kSize, kSize);
    });
}

void CheckAll(Worker& checker)
{
    for (const auto& worker : g_workers)
        if (!ReleaseTexImage(worker->pbuffer))
            Fail("the checker cannot release a pbuffer: " + Hex(uint32_t(eglGetError())));
    for (int iGroup = 0; iGroup < kGroups; ++iGroup)
        CheckGroup(iGroup, checker);
    if (!TakeContext(checker) || !checker.current) {
        Fail("the checker cannot take a context");
        return;
    }
    for (const auto& worker : g_workers) {
        CheckSurface(checker, worker->window, "the window of thread " + std::to_string(worker->iIndex));
        CheckSurface(checker, worker->pbuffer, "the pbuffer of thread " + std::to_string(worker->iIndex));
    }
    ReleaseContext(checker);
    for (const std::string& fault : sim::TakeFaults())
        Fail("the device reported: " + fault);
    sim::TakeMessages();
}

// ---------------------------------------------------------------------------------------------------------------
// The threads

enum class Ending { Terminate, Return, Exit };
constexpr std::array<std::string_view, 3> kEndingNames = {"terminate", "return", "exit"};

struct Options {
    double fSeconds = 5;
    uint64_t uSeed = 1;
    int iThreads = 0;
    std::set<std::string> without;
    std::vector<Ending> endings = {Ending::Terminate, Ending::Return, Ending::Exit};
    int iHangSeconds = 120;
    bool bMessages = false;
};

struct Shared {
    std::vector<const Operation*> operations; // each as often as its weight
    std::chrono::steady_clock::time_point end;
    std::atomic<bool> bStop = false;
    std::unique_ptr<std::barrier<>> settle;
    Ending eEnding = Ending::Terminate;
    // For the exit ending: how many threads have drawn again since the checks.
    std::atomic<int> iDrawingAgain = 0;
};
Shared& g_shared = *new Shared;

void CheckErrors(const Worker& worker, const Operation& operation, bool bEglSucceeded)
{
    if (worker.current)
        while (TakeError() != GL_NO_ERROR) {
        }
    if (!bEglSucceeded) {
        const EGLint eError = eglGetError();
        if (std::ranges::find(operation.eglErrors, eError) == operation.eglErrors.end())
            FailStep("EGL error " + Hex(uint32_t(eError)));
    }
}

void RunStep(Worker& worker)
{
    const Operation& operation = *g_shared.operations[size_t(worker.Pick(int(g_shared.operations.size())))];
    Place& place = g_places[size_t(worker.iIndex)];
    place.pszOperation = operation.pszName;
    place.uStep = ++worker.uStep;
    t_psOperation = &operation;
    t_psWorker = &worker;
    if (operation.bNeedsContext && !worker.current) {
        if (!TakeContext(worker) || !worker.current)
            return;
    }
    const bool bSucceeded = operation.run(worker);
    CheckErrors(worker, operation, bSucceeded);
    g_run.uProgress.fetch_add(1);
}

void Settle(Worker& worker)
{
    g_places[size_t(worker.iIndex)].pszOperation = "settle";
    if (worker.current) {
        glFinish();
        if (const GLenum eError = glGetError(); eError != GL_NO_ERROR)
            Fail("glFinish gave " + std::to_string(eError));
        ReleaseContext(worker);
    }
    g_shared.settle->arrive_and_wait();
    if (worker.iIndex == 0) {
        g_places[0].pszOperation = "check";
        CheckAll(worker);
        g_run.uProgress.fetch_add(1);
        g_run.uSettles.fetch_add(1);
        if (g_run.bFailed || std::chrono::steady_clock::now() >= g_shared.end)
            g_shared.bStop = true;
    }
    g_shared.settle->arrive_and_wait();
}

// Each thread ends with a context current that has drawn since its last flush.
void DrawOnceMore(Worker& worker)
{
    if (!TakeContext(worker) || !worker.current)
        return;
    FillRect(worker.NextColour());
}

void RunWorker(Worker& worker)
{
    while (!g_shared.bStop) {
        const int iSteps = 20 + worker.Pick(40);
        for (int i = 0; i < iSteps && !g_run.bFailed; ++i)
            RunStep(worker);
        Settle(worker);
    }
    g_places[size_t(worker.iIndex)].pszOperation = "ending";
    switch (g_shared.eEnding) {
    case Ending::Terminate:
    case Ending::Return:
        DrawOnceMore(worker);
        if (worker.iIndex == 0)
            break;                          // the main thread goes on with the ending
        g_shared.settle->arrive_and_wait(); // the main thread terminates the display here
        g_shared.settle->arrive_and_wait();
        if (g_shared.eEnding == Ending::Terminate && !eglReleaseThread())
            Fail("eglReleaseThread after eglTerminate gave " + std::to_string(eglGetError()));
        break;
    case Ending::Exit:
        // Draws until the main thread exits the process.
        for (bool bCounted = false; worker.iIndex != 0; bCounted = true) {
            if (!bCounted)
                g_shared.iDrawingAgain.fetch_add(1);
            RunStep(worker);
        }
        break;
    }
}

std::vector<std::string> Split(std::string_view text)
{
    std::vector<std::string> parts;
    for (size_t uStart = 0; uStart <= text.size();) {
        const size_t uEnd = std::min(text.find(',', uStart), text.size());
        if (uEnd > uStart)
            parts.emplace_back(text.substr(uStart, uEnd - uStart));
        uStart = uEnd + 1;
    }
    return parts;
}

std::optional<Options> ParseOptions(int iCount, char** ppszArguments)
{
    Options options;
    for (int i = 1; i < iCount; i += 2) {
        const std::string_view name = ppszArguments[i];
        if (name == "--messages") {
            options.bMessages = true;
            --i;
            continue;
        }
        if (i + 1 == iCount)
            return std::nullopt;
        const std::string_view value = ppszArguments[i + 1];
        if (name == "--seconds") {
            options.fSeconds = std::stod(std::string(value));
        } else if (name == "--seed") {
            options.uSeed = std::stoull(std::string(value));
        } else if (name == "--threads") {
            options.iThreads = std::stoi(std::string(value));
        } else if (name == "--hang") {
            options.iHangSeconds = std::stoi(std::string(value));
        } else if (name == "--without") {
            for (const std::string& operation : Split(value)) {
                if (std::ranges::none_of(Operations(), [&](const Operation& o) { return o.pszName == operation; })) {
                    std::fprintf(stderr, "no operation is called %s\n", operation.c_str());
                    return std::nullopt;
                }
                options.without.insert(operation);
            }
        } else if (name == "--endings") {
            options.endings.clear();
            for (const std::string& ending : Split(value)) {
                const auto found = std::ranges::find(kEndingNames, ending);
                if (found == kEndingNames.end()) {
                    std::fprintf(stderr, "no ending is called %s\n", ending.c_str());
                    return std::nullopt;
                }
                options.endings.push_back(Ending(found - kEndingNames.begin()));
            }
        } else {
            return std::nullopt;
        }
    }
    if (options.endings.empty() || (options.iThreads != 0 && (options.iThreads < 4 || options.iThreads > 8)))
        return std::nullopt;
    return options;
}

void SetUpWorld(const Options& options)
{
    g_world.hDisplay = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    const EGLint aiWanted[] = {EGL_RED_SIZE,
                               8,
                               EGL_GREEN_SIZE,
                               8,
                               EGL_BLUE_SIZE,
                               8,
                               EGL_ALPHA_SIZE,
                               8,
                               EGL_SURFACE_TYPE,
                               EGL_WINDOW_BIT | EGL_PBUFFER_BIT,
                               EGL_BIND_TO_TEXTURE_RGBA,
                               EGL_TRUE,
                               EGL_NONE};
    EGLint iConfigs = 0;
    if (!eglInitialize(g_world.hDisplay, nullptr, nullptr) ||
        !eglChooseConfig(g_world.hDisplay, aiWanted, &g_world.hConfig, 1, &iConfigs) || iConfigs == 0) {
        Fail("no display or config");
        return;
    }
    for (int iGroup = 0; iGroup < kGroups; ++iGroup) {
        for (int i = 0; i < kFirstContexts[size_t(iGroup)]; ++i) {
            const EGLContext hShare = i == 0 ? EGL_NO_CONTEXT : g_world.contexts.back().hContext;
            g_world.contexts.push_back({eglCreateContext(g_world.hDisplay, g_world.hConfig, hShare, nullptr), iGroup,
                                        g_world.iNextContextId++, false});
        }
    }
    g_world.windowDescs.assign(size_t(g_run.iThreads), sim::DrawableDesc{.uWidth = kSize, .uHeight = kSize});
    const EGLint aiPbuffer[] = {
        EGL_WIDTH,          kSize,          EGL_HEIGHT, kSize, EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGBA,
        EGL_TEXTURE_TARGET, EGL_TEXTURE_2D, EGL_NONE};
    for (int i = 0; i < g_run.iThreads; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->iIndex = i;
        std::seed_seq seeds{uint32_t(options.uSeed), uint32_t(options.uSeed >> 32), uint32_t(i)};
        worker->random.seed(seeds);
        worker->window.hSurface = eglCreateWindowSurface(g_world.hDisplay, g_world.hConfig,
                                                         sim::NativeWindow(g_world.windowDescs[size_t(i)]), nullptr);
        worker->pbuffer.hSurface = eglCreatePbufferSurface(g_world.hDisplay, g_world.hConfig, aiPbuffer);
        if (worker->window.hSurface == EGL_NO_SURFACE || worker->pbuffer.hSurface == EGL_NO_SURFACE)
            Fail("cannot make the surfaces of thread " + std::to_string(i));
        g_workers.push_back(std::move(worker));
    }

    // Every object of each group starts with a colour, made by the group's first context on the first thread.
    Worker& first = *g_workers.front();
    for (int iGroup = 0; iGroup < kGroups; ++iGroup) {
        if (!TakeContext(first, iGroup) || !first.current) {
            Fail("cannot make a context of group " + std::to_string(iGroup) + " current");
            return;
        }
        Group& group = g_groups[size_t(iGroup)];
        for (Tracked& texture : group.textures) {
            texture.uName = group.uNextName++;
            texture.settled = first.NextColour();
            SpecifyTexture(texture.uName, *texture.settled);
        }
        for (Tracked& renderbuffer : group.renderbuffers) {
            renderbuffer.uName = group.uNextName++;
            glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffer.uName);
            glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, kSize, kSize);
        }
        for (GLuint& uBuffer : group.buffers)
            SpecifyBuffer(uBuffer = group.uNextName++);
        for (Framebuffer& framebuffer : group.framebuffers) {
            framebuffer.uName = group.uNextName++;
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer.uName);
            Attach(first, framebuffer);
        }
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        glFinish();
        if (glGetError() != GL_NO_ERROR)
            Fail("setting up group " + std::to_string(iGroup) + " gave an error");
        ReleaseContext(first);
    }
}

} // namespace

int main(int iCount, char** ppszArguments)
{
    const std::optional<Options> options = ParseOptions(iCount, ppszArguments);
    if (!options) {
        std::fprintf(stderr,
                     "usage: %s [--seconds S] [--seed N] [--threads 4-8] [--without OPERATION,...] "
                     "[--endings terminate,return,exit] [--hang S] [--messages]\noperations:",
                     ppszArguments[0]);
        for (const Operation& operation : Operations())
            std::fprintf(stderr, " %s", operation.pszName);
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::mt19937_64 choice(options->uSeed);
    g_run.uSeed = options->uSeed;
    g_run.iThreads = options->iThreads != 0 ? options->iThreads : 4 + int(choice() % 5);
    g_shared.eEnding = options->endings[choice() % options->endings.size()];
    for (const Operation& operation : Operations())
        if (!options->without.contains(operation.pszName))
            g_shared.operations.insert(g_shared.operations.end(), size_t(operation.iWeight), &operation);
    std::printf("seed %llu: %d threads, ending with %s\n", static_cast<unsigned long long>(g_run.uSeed), g_run.iThreads,
                kEndingNames[size_t(g_shared.eEnding)].data());
    std::fflush(stdout);

    // The library's messages about other contexts' frames are many; they show only when asked for.
    if (!options->bMessages)
        sim::CaptureMessages();
    const std::chrono::seconds hang(options->iHangSeconds);
    const Watchdog watchdog(
        hang, [] { return g_run.uProgress.load(); },
        [hang] {
            std::fprintf(stderr, "HANG: nothing moved for %lld s (seed %llu)\n", static_cast<long long>(hang.count()),
                         static_cast<unsigned long long>(g_run.uSeed));
            for (int i = 0; i < g_run.iThreads; ++i)
                std::fprintf(stderr, "  thread %d: step %llu, %s\n", i,
                             static_cast<unsigned long long>(g_places[size_t(i)].uStep.load()),
                             g_places[size_t(i)].pszOperation.load());
        });
    SetUpWorld(*options);
    const auto report = [&] {
        std::printf("%llu steps, %llu settle points\n", static_cast<unsigned long long>(g_run.uProgress.load()),
                    static_cast<unsigned long long>(g_run.uSettles.load()));
        if (g_run.bFailed)
            std::fprintf(stderr, "failed with seed %llu; replay: %s --seed %llu --threads %d --endings %s\n",
                         static_cast<unsigned long long>(g_run.uSeed), ppszArguments[0],
                         static_cast<unsigned long long>(g_run.uSeed), g_run.iThreads,
                         kEndingNames[size_t(g_shared.eEnding)].data());
        return g_run.bFailed ? 1 : 0;
    };
    if (g_run.bFailed)
        return report();

    g_shared.end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(options->fSeconds));
    g_shared.settle = std::make_unique<std::barrier<>>(g_run.iThreads);
    std::vector<std::thread> threads;
    for (int i = 1; i < g_run.iThreads; ++i)
        threads.emplace_back([i] { RunWorker(*g_workers[size_t(i)]); });
    RunWorker(*g_workers[0]);

    switch (g_shared.eEnding) {
    case Ending::Terminate: {
        g_shared.settle->arrive_and_wait();
        // The other threads still have their contexts current; they are freed when those threads let go of them.
        if (!eglTerminate(g_world.hDisplay))
            Fail("eglTerminate gave " + std::to_string(eglGetError()));
        g_shared.settle->arrive_and_wait();
        for (std::thread& thread : threads)
            thread.join();
        if (!eglReleaseThread())
            Fail("eglReleaseThread gave " + std::to_string(eglGetError()));
        sim::WaitDeviceIdle();
        for (const std::string& fault : sim::TakeFaults())
            Fail("the device reported: " + fault);
        if (const sim::LiveCounts counts = sim::GetLiveCounts(); counts != sim::LiveCounts{}) {
            std::string names;
            for (const std::string& name : sim::LiveAllocationNames())
                names += " " + name;
            Fail("alive after eglTerminate: " + std::to_string(counts.iAllocations) + " allocations," + names);
        }
        return report();
    }
    case Ending::Return:
        // Everything is left for the process's end to take down.
        g_shared.settle->arrive_and_wait();
        g_shared.settle->arrive_and_wait();
        for (std::thread& thread : threads)
            thread.join();
        return report();
    case Ending::Exit: {
        // Leaves the process while the other threads draw.
        while (g_shared.iDrawingAgain.load() < g_run.iThreads - 1)
            std::this_thread::yield();
        const int iStatus = report();
        std::fflush(nullptr);
        std::exit(iStatus);
    }
    }
    return report();
}
