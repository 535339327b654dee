// The instructions that a repeated draw costs the application's thread, kicks included, as callgrind counts them in
// the draw's entry point. Without a case name it lists its cases, each with that entry point; bench/instructions.py
// runs each of them.
#include "tests/support/gl/gl_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

struct Vertex {
    float afPosition[3];
    GLubyte auColour[4];
};

class Window : GLTest {
public:
    Window()
    {
        setenv("NJ_SIM_EXECUTE", "0", 1);
        Start();
    }
    ~Window() override { Stop(); }
    using GLTest::CreateContext;
    using GLTest::CreatePbuffer;
    using GLTest::MakeCurrent;
    using GLTest::Swap;

private:
    void TestBody() override {}
};

const void* BufferOffset(size_t uOffset)
{
    return reinterpret_cast<const void*>(uOffset);
}

// A triangle in buffer objects.
void SetUpTriangle(Window&)
{
    const Vertex asVertices[3] = {};
    const GLushort auIndices[] = {0, 1, 2};
    glBindBuffer(GL_ARRAY_BUFFER, 1);
    glBufferData(GL_ARRAY_BUFFER, sizeof(asVertices), asVertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 2);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(auIndices), auIndices, GL_STATIC_DRAW);
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), BufferOffset(offsetof(Vertex, afPosition)));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), BufferOffset(offsetof(Vertex, auColour)));
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
}

// The same, drawn into a texture through a framebuffer object.
void SetUpFramebufferObject(Window& window)
{
    SetUpTriangle(window);
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 1);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, 1, 0);
}

// The same, by a context whose share group has another member.
void SetUpSharedContext(Window& window)
{
    window.CreateContext(eglGetCurrentContext());
    SetUpTriangle(window);
}

// The same, drawn into a pbuffer of the window's configuration, which has depth and stencil.
void SetUpPbuffer(Window& window)
{
    window.MakeCurrent(eglGetCurrentContext(), window.CreatePbuffer(64, 64));
    SetUpTriangle(window);
}

// A triangle whose positions alone are in a buffer object, with one colour for all, on a pbuffer of another size.
void SetUpPbufferConstantColour(Window& window)
{
    window.MakeCurrent(eglGetCurrentContext(), window.CreatePbuffer(96, 80));
    const float afPositions[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    glBindBuffer(GL_ARRAY_BUFFER, 1);
    glBufferData(GL_ARRAY_BUFFER, sizeof(afPositions), afPositions, GL_STATIC_DRAW);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    glColor4f(1, 0, 0, 1);
}

void DrawArrays()
{
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void DrawElements()
{
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
}

struct Case {
    const char* pszName;
    void (*pfnSetUp)(Window&);
    void (*pfnDraw)();
    const char* pszCounted; // the entry point that the draw calls
};

constexpr Case kCases[] = {
    {"RepeatedDraw/Arrays", SetUpTriangle, DrawArrays, "glDrawArrays"},
    {"RepeatedDraw/Elements", SetUpTriangle, DrawElements, "glDrawElements"},
    {"RepeatedDraw/FramebufferObject", SetUpFramebufferObject, DrawArrays, "glDrawArrays"},
    {"RepeatedDraw/SharedContext", SetUpSharedContext, DrawArrays, "glDrawArrays"},
    {"RepeatedDraw/Pbuffer", SetUpPbuffer, DrawArrays, "glDrawArrays"},
    {"RepeatedDraw/PbufferConstantColour", SetUpPbufferConstantColour, DrawArrays, "glDrawArrays"},
};

} // namespace

// draw_instructions [CASE COUNT]
int main(int iArgs, char** ppszArgs)
{
    if (iArgs != 3) {
        for (const Case& sCase : kCases)
            std::printf("%s %s\n", sCase.pszName, sCase.pszCounted);
        return iArgs == 1 ? 0 : 2;
    }
    const Case* psCase = std::ranges::find(kCases, std::string_view(ppszArgs[1]), &Case::pszName);
    if (psCase == std::end(kCases)) {
        std::fprintf(stderr, "no case %s\n", ppszArgs[1]);
        return 2;
    }
    Window window;
    psCase->pfnSetUp(window);
    // The first frame compiles the programs.
    psCase->pfnDraw();
    window.Swap();
    const unsigned long uCount = std::strtoul(ppszArgs[2], nullptr, 10);
    for (unsigned long i = 0; i < uCount; i++)
        psCase->pfnDraw();
    return glGetError() == GL_NO_ERROR ? 0 : 1;
}
