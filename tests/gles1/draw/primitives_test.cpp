/*
 * Draws through OpenGL ES 1.x and compares the pixels read back, the GL errors and the logged
 * messages with what each call must give. The first half runs each primitive mode through the
 * array, element and multi-draw calls, and checks it against the same shape drawn one primitive at
 * a time. The rest draws mostly triangles that cover the whole surface, so that a single
 * unexpected draw shows at once, and covers bad arguments, unreadable memory, buffer growth,
 * sharing between contexts, matrix palettes and texturing. Tests that set a hint call Restart
 * after it and set up their GL state after that.
 */
#include "tests/gles1/draw/draw_fixture.h"

#include <numeric>
#include <random>
#include <thread>

namespace {

// PointAt gives GL this layout, with sizeof(Vertex) as the stride and colour read as four unsigned
// bytes.
struct Vertex {
    float x, y;
    Rgba colour;
};

using Indices = std::vector<GLushort>;

// Must stay at or below 256, as FromIndices narrows indices up to 249 to GLubyte.
constexpr GLsizei kVertexCount = 250;

// Dim colours, so that their sums tell how often each pixel was hit.
std::vector<Vertex> MakeVertices()
{
    // The fixed seed gives the same vertices on each run, and the braces below evaluate their
    // elements from left to right, so the order of the random calls is fixed too.
    std::mt19937 random(7);
    const auto below = [&](uint32_t uLimit) { return uint8_t(random() % uLimit); };
    std::vector<Vertex> vertices;
    for (int i = 0; i < kVertexCount; i++) {
        // Neighbouring vertices stay close together: x is at most 49.8 + 11 + 0.3 = 61.1 and y at
        // most 39 + 11 + 0.3 = 50.3. Red is 1 to 4, never 0, so every vertex adds something
        // visible when blended.
        vertices.push_back({float(i) / 5 + below(12) + 0.3f,
                            float(i % 40) + below(12) + 0.3f,
                            {uint8_t(1 + below(4)), below(4), below(4), 0}});
    }
    return vertices;
}

Indices Sequence(GLsizei iFirst, GLsizei iCount)
{
    // Parentheses are needed here: braces would make a list of two elements, iCount and 0. A count
    // of 0 gives an empty run.
    Indices indices(size_t(iCount), 0);
    std::iota(indices.begin(), indices.end(), GLushort(iFirst));
    return indices;
}

// The standard's definition of each mode, as separate points, lines or triangles that end in the provoking vertex.
std::vector<Indices> Decompose(GLenum eMode, const Indices& v)
{
    std::vector<Indices> primitives;
    // The index i is the position of the last corner, so a primitive is added only once all its
    // corners exist, and leftover vertices are dropped. Lines take i = 1, 3, 5 and triangles i =
    // 2, 5, 8. The test against GL_LINE_STRIP relies on the enum order and catches loops and
    // strips, as points and separate lines are handled before it. Odd strip positions swap the
    // first two corners to keep the winding: i = 3 gives 2, 1, 3.
    for (size_t i = 0; i < v.size(); i++) {
        if (eMode == GL_POINTS)
            primitives.push_back({v[i]});
        else if (eMode == GL_LINES ? i % 2 == 1 : eMode <= GL_LINE_STRIP && i >= 1)
            primitives.push_back({v[i - 1], v[i]});
        else if (eMode == GL_TRIANGLES ? i % 3 == 2 : eMode == GL_TRIANGLE_STRIP && i >= 2 && i % 2 == 0)
            primitives.push_back({v[i - 2], v[i - 1], v[i]});
        else if (eMode == GL_TRIANGLE_STRIP && i >= 2)
            primitives.push_back({v[i - 1], v[i - 2], v[i]});
        else if (eMode == GL_TRIANGLE_FAN && i >= 2)
            primitives.push_back({v[0], v[i - 1], v[i]});
    }
    // The closing line ends in the first vertex, which therefore gives its colour. A loop of two
    // vertices yields two lines, 0-1 and 1-0.
    if (eMode == GL_LINE_LOOP && v.size() >= 2)
        primitives.push_back({v.back(), v.front()});
    return primitives;
}

void PointAt(const Vertex* pVertices)
{
    // The sum is done on an integer because pVertices may be null: with a buffer object bound, the
    // pointers are byte offsets into it. GL takes the GL_ARRAY_BUFFER binding at the moment of
    // each pointer call, so the binding must be right before this runs.
    const auto uBase = reinterpret_cast<uintptr_t>(pVertices);
    glVertexPointer(2, GL_FLOAT, sizeof(Vertex), pVertices);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex),
                   reinterpret_cast<const void*>(uBase + offsetof(Vertex, colour)));
}

enum class Buffers { Default, Tiny };

// Each test gives the index runs that a draw call should cover and the call itself;
// ExpectFromEverySource draws the runs one primitive at a time as the reference and then compares
// the call with it.
class Primitives : public DrawTest, public testing::WithParamInterface<std::tuple<GLenum, Buffers>> {
protected:
    void SetUp() override
    {
        std::get<Buffers>(GetParam()) == Buffers::Tiny ? RestartWithTinyBuffers() : Restart();
        // With flat shading a primitive has the colour of its provoking vertex alone, so a wrong
        // corner order changes the picture.
        glShadeModel(GL_FLAT);
        // Culling makes the winding count: a strip triangle with its corners in the wrong order
        // would vanish or appear wrongly.
        glEnable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        // Colours add up, so a primitive that is missing or drawn twice changes the sums even
        // where others overlap it.
        glBlendFunc(GL_ONE, GL_ONE);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
    }

    // Draws the reference picture from client memory, so no buffer may be bound to GL_ARRAY_BUFFER
    // when it is called.
    Picture OneByOne(const std::vector<Indices>& runs)
    {
        ClearTo(kClear);
        for (const Indices& run : runs) {
            for (const Indices& primitive : Decompose(m_eMode, run)) {
                // May go out of scope after each draw, as GL reads client arrays before
                // glDrawArrays returns.
                std::vector<Vertex> corners;
                for (const GLushort uIndex : primitive)
                    corners.push_back(m_vertices[uIndex]);
                PointAt(corners.data());
                glDrawArrays(corners.size() == 1   ? GL_POINTS
                             : corners.size() == 2 ? GL_LINES
                                                   : GL_TRIANGLES,
                             0, GLsizei(corners.size()));
            }
        }
        return ReadPicture();
    }

    // With the vertices in client memory, in a buffer object, and in both.
    void ExpectFromEverySource(const std::vector<Indices>& runs, const std::function<void()>& draw)
    {
        const Picture expected = OneByOne(runs);
        // An empty reference would match a call that draws nothing, so the reference must show
        // something.
        ASSERT_FALSE(Shows(kClear));
        const auto check = [&](const char* pszSource) {
            ClearTo(kClear);
            draw();
            EXPECT_TRUE(SamePicture(ReadPicture(), expected)) << pszSource;
        };
        PointAt(m_vertices.data());
        check("client arrays");
        // Leaves the new buffer bound, so the null pointer that follows means offset 0 in it.
        NewBuffer(GL_ARRAY_BUFFER, m_vertices.data(), m_vertices.size() * sizeof(Vertex));
        PointAt(nullptr);
        check("buffer object");
        // The colour pointer keeps the buffer it was set with; only the positions move to client
        // memory. The unbinding also lets a test call this method again, as OneByOne needs client
        // arrays.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexPointer(2, GL_FLOAT, sizeof(Vertex), m_vertices.data());
        check("mixed");
    }

    const GLenum m_eMode = std::get<GLenum>(GetParam());
    const std::vector<Vertex> m_vertices = MakeVertices();
};

TEST_P(Primitives, FromArrays)
{
    // Starts at 3 so that an ignored first vertex would show. As 200 = 66 * 3 + 2, the triangles
    // also leave two vertices over.
    ExpectFromEverySource({Sequence(3, 200)}, [&] { glDrawArrays(m_eMode, 3, 200); });
}

TEST_P(Primitives, FromIndices)
{
    // Descending indices from 238 to 9, followed by seven that jump about and repeat earlier
    // vertices: 237 in all, which is 79 whole triangles but an odd count for lines.
    Indices many = Sequence(9, 230);
    std::ranges::reverse(many);
    many.insert(many.end(), {20, 21, 25, 22, 30, 24, 31});
    ExpectFromEverySource({many},
                          [&] { glDrawElements(m_eMode, GLsizei(many.size()), GL_UNSIGNED_SHORT, many.data()); });

    // Seven scattered indices, all below 256, so the same list can be drawn as bytes.
    const Indices few = {40, 200, 45, 90, 249, 130, 70};
    const std::vector<GLubyte> bytes(few.begin(), few.end());
    ExpectFromEverySource({few}, [&] { glDrawElements(m_eMode, GLsizei(few.size()), GL_UNSIGNED_BYTE, bytes.data()); });
}

TEST_P(Primitives, FromIndexBuffer)
{
    const Indices all = Sequence(0, kVertexCount);
    NewBuffer(GL_ELEMENT_ARRAY_BUFFER, all.data(), all.size() * sizeof(GLushort));
    ExpectFromEverySource({Sequence(5, 120)}, [&] {
        // With an element buffer bound the pointer is a byte offset: 5 * 2 = 10 skips indices 0 to
        // 4, and the draw reads 5 to 124.
        glDrawElements(m_eMode, 120, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(5 * sizeof(GLushort)));
    });
}

// Many short sub-draws fill the state buffers, so that kicks fall between them.
TEST_P(Primitives, FromMultiDraws)
{
    // The first sub-draw is empty and starts far beyond the 250 vertices, so its first value must
    // have no effect. The three lists stay equally long, as runs.size() is the number of
    // sub-draws.
    std::vector<GLint> firsts = {1'000'000};
    std::vector<GLsizei> counts = {0};
    std::vector<Indices> runs = {{}};
    for (GLint i = 0; i < 40; i++) {
        // Odd sub-draws climb from 100 and even ones descend from 112, so their ranges overlap in
        // changing order: i = 4 covers 111 to 114 and i = 5 covers 102 to 106. The counts 0 to 5
        // include runs too short to form a primitive.
        firsts.push_back(i % 2 ? 100 + i / 2 : 112 - i / 4);
        counts.push_back(i % 6);
        runs.push_back(Sequence(firsts.back(), counts.back()));
    }
    ExpectFromEverySource(runs,
                          [&] { glMultiDrawArraysEXT(m_eMode, firsts.data(), counts.data(), GLsizei(runs.size())); });

    // Points into the vectors in runs, which must stay unchanged until the draws are done. An
    // empty run may give a null pointer, with a count of 0.
    std::vector<const void*> pointers;
    for (const Indices& run : runs)
        pointers.push_back(run.data());
    ExpectFromEverySource(runs, [&] {
        glMultiDrawElementsEXT(m_eMode, counts.data(), GL_UNSIGNED_SHORT, pointers.data(), GLsizei(runs.size()));
    });
}

TEST_P(Primitives, FromSubDrawsFarApart)
{
    // The sub-draws use 18 vertices, 240 to 248 and then 2 to 10, but one range around both would
    // span 247.
    const GLint aiFirsts[] = {240, 2};
    const GLsizei aiCounts[] = {9, 9};
    ExpectFromEverySource({Sequence(240, 9), Sequence(2, 9)},
                          [&] { glMultiDrawArraysEXT(m_eMode, aiFirsts, aiCounts, 2); });
}

// The end of Range is exclusive, hence the + 1. The modes are the consecutive values 0 to 6, so
// each test runs 7 * 2 = 14 times.
INSTANTIATE_TEST_SUITE_P(EveryMode, Primitives,
                         testing::Combine(testing::Range<GLenum>(GL_POINTS, GL_TRIANGLE_FAN + 1),
                                          testing::Values(Buffers::Default, Buffers::Tiny)));

using DrawCalls = DrawTest;

// The long side runs from (2 * kSize, 0) to (0, 2 * kSize) and passes through (kSize, kSize), so
// the triangle just covers the square surface.
constexpr GLshort kCover[] = {0, 0, 2 * kSize, 0, 0, 2 * kSize};
constexpr GLubyte kCoverIndices[] = {0, 1, 2};

void UseCoveringTriangle()
{
    // Takes a client address, so GL_ARRAY_BUFFER must be unbound here.
    glVertexPointer(2, GL_SHORT, 0, kCover);
    glEnableClientState(GL_VERTEX_ARRAY);
}

TEST_F(DrawCalls, PointsAndLinesCoverTheStandardsPixels)
{
    ClearTo(kBlack);
    const float afVertices[] = {10, 10, 20, 31, 40, 31};
    glVertexPointer(2, GL_FLOAT, 0, afVertices);
    glEnableClientState(GL_VERTEX_ARRAY);
    glPointSize(4);
    glDrawArrays(GL_POINTS, 0, 1);
    glLineWidth(2);
    glDrawArrays(GL_LINES, 1, 2);
    // The point of size 4 at (10, 10) spans 8 to 12 both ways. The line of width 2 is centred on y
    // = 31, so it fills rows 30 and 31, and its end at x = 40 is left out, which gives columns 20
    // to 39.
    EXPECT_TRUE(Shows(kBlack, {{{8, 8, 4, 4}, kWhite}, {{20, 30, 20, 2}, kWhite}}));
}

TEST_F(DrawCalls, BadArgumentsRaiseTheirErrorsInOrder)
{
    // These are static because the cases are plain function pointers, whose lambdas cannot capture
    // locals.
    static constexpr GLint kNegative = -1, kThree = 3;
    // One past GL_TRIANGLE_FAN, the last mode.
    static constexpr GLenum kBadMode = 7;
    static constexpr const void* kPointer = kCoverIndices;
    // Several calls have two things wrong, and the error tells which is checked first: a negative
    // first or count comes before a bad mode or index type, and a multi-draw of no sub-draws
    // raises nothing even with a bad mode and null lists.
    const std::pair<GLenum, void (*)()> cases[] = {
        {GL_INVALID_VALUE, [] { glDrawArrays(kBadMode, -1, 3); }},
        {GL_INVALID_ENUM, [] { glDrawArrays(kBadMode, 0, 3); }},
        {GL_NO_ERROR, [] { glDrawArrays(GL_TRIANGLES, 0, 2); }},
        {GL_INVALID_VALUE, [] { glDrawElements(GL_TRIANGLES, -1, GL_FLOAT, kPointer); }},
        {GL_INVALID_ENUM, [] { glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, kPointer); }},
        {GL_NO_ERROR, [] { glMultiDrawArraysEXT(kBadMode, nullptr, nullptr, 0); }},
        {GL_INVALID_VALUE, [] { glMultiDrawArraysEXT(kBadMode, &kThree, &kNegative, 1); }},
        {GL_INVALID_ENUM, [] { glMultiDrawArraysEXT(kBadMode, &kThree, &kThree, 1); }},
        {GL_INVALID_VALUE, [] { glMultiDrawElementsEXT(GL_TRIANGLES, &kNegative, GL_UNSIGNED_BYTE, &kPointer, 1); }},
        {GL_INVALID_VALUE,
         [] {
             // A negative count is an error even when nothing could be drawn. The array is turned
             // on again for the cases after this one.
             glDisableClientState(GL_VERTEX_ARRAY);
             glMultiDrawElementsEXT(GL_TRIANGLES, &kNegative, GL_UNSIGNED_BYTE, &kPointer, 1);
             glEnableClientState(GL_VERTEX_ARRAY);
         }},
        {GL_INVALID_VALUE, [] { glDrawTexxOES(0, 0, 0, 0, 1); }},
        {GL_INVALID_VALUE, [] { glClear(GL_COLOR_BUFFER_BIT | 1); }},
    };
    ClearTo(kBlack);
    UseCoveringTriangle();
    int iCase = 0;
    for (const auto& [eError, pfnCall] : cases) {
        SCOPED_TRACE(iCase++);
        pfnCall();
        // Reading the error also resets it, so one case cannot hand its error to the next.
        EXPECT_EQ(glGetError(), eError);
    }
    EXPECT_TRUE(Shows(kBlack));
}

TEST_F(DrawCalls, IndicesThatCannotBeReadDropTheDraw)
{
    sim::CaptureMessages();
    ClearTo(kBlack);
    UseCoveringTriangle();
    const GLsizei aiCounts[] = {3, 3};

    // The first sub-draw is readable and would cover the surface, so the black picture checked
    // below shows that one bad pointer drops the whole call.
    const void* apvWithNull[] = {kCoverIndices, nullptr};
    glMultiDrawElementsEXT(GL_TRIANGLES, aiCounts, GL_UNSIGNED_BYTE, apvWithNull, 2);
    EXPECT_TRUE(WasLogged("indices pointer is wrong"));

    const void* apvOffsets[] = {nullptr, reinterpret_cast<const void*>(1)};
    // The name is bound but has no storage yet, so even offset 0 has nothing to read.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 5);
    glMultiDrawElementsEXT(GL_TRIANGLES, aiCounts, GL_UNSIGNED_BYTE, apvOffsets, 2);
    EXPECT_TRUE(WasLogged("No element-buffer data"));

    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kCoverIndices), kCoverIndices, GL_STATIC_DRAW);
    // The buffer holds 3 bytes: offset 0 fits, but offset 1 plus 3 indices ends at byte 4.
    glMultiDrawElementsEXT(GL_TRIANGLES, aiCounts, GL_UNSIGNED_BYTE, apvOffsets, 2);
    EXPECT_TRUE(WasLogged("Index offset 1 is larger"));
    // Here the offset is fine and the count is not: 300,000 indices of 2 bytes need 600,000 bytes.
    glDrawElements(GL_TRIANGLES, 300'000, GL_UNSIGNED_SHORT, nullptr);
    EXPECT_TRUE(WasLogged("Index offset 0 is larger"));
    EXPECT_TRUE(Shows(kBlack));

    // A draw that fits must still work after the dropped ones.
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_TRUE(Shows(kWhite));
}

TEST_F(DrawCalls, ArraysThatCannotBeReadDropTheDraw)
{
    sim::CaptureMessages();
    ClearTo(kBlack);
    UseCoveringTriangle();
    // Vertex 1 lies at x = 2 * kSize, off the surface, so this valid draw leaves the picture
    // black.
    glDrawArrays(GL_POINTS, 1, 1);
    glVertexPointer(2, GL_SHORT, 0, reinterpret_cast<const void*>(0x800));
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_TRUE(WasLogged("glVertexAttribPointer pointer is wrong"));

    GLuint uArrays = 0;
    glGenVertexArraysOES(1, &uArrays);
    // A new vertex array object has its own pointers and enables, so the bad pointer set above no
    // longer applies.
    glBindVertexArrayOES(uArrays);
    NewBuffer(GL_ARRAY_BUFFER, kCover, sizeof(kCover));
    glVertexPointer(2, GL_SHORT, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The colour array is on but has no pointer and no buffer, so the draw is dropped without a GL
    // error.
    glEnableClientState(GL_COLOR_ARRAY);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

    glDisableClientState(GL_COLOR_ARRAY);
    glDrawArrays(GL_POINTS, 1, 1);
    // A draw from a mapped buffer is a GL error, unlike the dropped draws above; the same draw
    // works once the buffer is unmapped.
    glMapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
    EXPECT_TRUE(Shows(kBlack));

    glUnmapBufferOES(GL_ARRAY_BUFFER);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_TRUE(Shows(kWhite));
}

// The covering triangle and one vertex more fill a 32-byte buffer, so a draw that is not dropped shows.
TEST_F(DrawCalls, VerticesBeyondTheirBufferObjectDropTheDraw)
{
    // Four vertices of 8 bytes. Vertices 0 to 2 cover the surface, and so do 1 to 3, which are the
    // same corners in another order.
    static constexpr float kFourVertices[] = {0, 0, 2 * kSize, 0, 0, 2 * kSize, 0, 0};
    static constexpr GLubyte kBeyondIndices[] = {0, 1, 4};
    static constexpr GLubyte kLastIndices[] = {1, 2, 3};
    static constexpr GLushort kFarIndices[] = {0, 1, 200};
    static constexpr GLint aiFirsts[] = {0, 3000};
    static constexpr GLsizei aiCounts[] = {3, 3};
    static const std::vector<Rgba> colours(300'000, kWhite);
    const auto pointAt = [](uintptr_t uOffset, GLsizei iStride = 0) {
        glVertexPointer(2, GL_FLOAT, iStride, reinterpret_cast<const void*>(uOffset));
    };
    // Each case reaches past byte 32, many by a sum that would overflow 32 bits. One vertex too
    // many reads vertices 2 to 4 and ends at 5 * 8 = 40.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"3000 vertices", [&] { glDrawArrays(GL_TRIANGLES, 0, 3000); }},
        {"one vertex too many", [&] { glDrawArrays(GL_TRIANGLES, 2, 3); }},
        {"first near the top", [&] { glDrawArrays(GL_TRIANGLES, INT32_MAX - 1, 3); }},
        {"first and count at the top", [&] { glDrawArrays(GL_POINTS, INT32_MAX, INT32_MAX); }},
        {"2 GB stride",
         [&] {
             // The third vertex ends at 2 * 2,147,483,644 + 8 = 2^32, which would wrap to 0 in 32
             // bits and seem to fit.
             pointAt(0, INT32_MAX - 3);
             glDrawArrays(GL_TRIANGLES, 0, 3);
         }},
        {"offset 4096",
         [&] {
             pointAt(4096);
             glDrawArrays(GL_TRIANGLES, 0, 3);
         }},
        {"offset past half a vertex",
         [&] {
             // Three vertices from byte 12 end at 12 + 24 = 36, 4 bytes too far.
             pointAt(12);
             glDrawArrays(GL_TRIANGLES, 0, 3);
         }},
        {"offset that wraps",
         [&] {
             // Adding the 24 bytes of three vertices wraps round to 20, which looks as if it lay
             // inside the buffer.
             pointAt(UINTPTR_MAX - 3);
             glDrawArrays(GL_TRIANGLES, 0, 3);
         }},
        {"one of two sub-draws", [&] { glMultiDrawArraysEXT(GL_TRIANGLES, aiFirsts, aiCounts, 2); }},
        {"client byte indices", [&] { glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, kBeyondIndices); }},
        {"element buffer",
         [&] {
             NewBuffer(GL_ELEMENT_ARRAY_BUFFER, kFarIndices, sizeof(kFarIndices));
             glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
             // Unbound again, so that later cases can pass client addresses as indices.
             glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
         }},
        {"beside a client array, in batches",
         [&] {
             glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
             glEnableClientState(GL_COLOR_ARRAY);
             glDrawArrays(GL_TRIANGLES, 0, GLsizei(colours.size()));
             glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, kFarIndices);
             glDisableClientState(GL_COLOR_ARRAY);
         }},
    };

    sim::CaptureMessages();
    ClearTo(kBlack);
    NewBuffer(GL_ARRAY_BUFFER, kFourVertices, sizeof(kFourVertices));
    glEnableClientState(GL_VERTEX_ARRAY);
    for (const auto& [pszCase, draw] : cases) {
        // Cases change the offset and the stride, so each starts again from the plain pointer.
        pointAt(0);
        draw();
        EXPECT_TRUE(WasLogged("is beyond vertex buffer size 32")) << pszCase;
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << pszCase;
        EXPECT_TRUE(Shows(kBlack)) << pszCase;
    }

    // The last vertex ends where the buffer does.
    pointAt(8);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_TRUE(Shows(kWhite));
    ClearTo(kBlack);
    pointAt(0);
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, kLastIndices);
    EXPECT_TRUE(Shows(kWhite));
    // Only whole triangles are read.
    ClearTo(kBlack);
    // Vertices 1 to 4 would end at byte 40, but four vertices make one triangle, which needs only
    // 1 to 3 and ends at 32.
    glDrawArrays(GL_TRIANGLES, 1, 4);
    EXPECT_TRUE(Shows(kWhite));
    EXPECT_FALSE(WasLogged("vertex buffer"));
}

// The range of the vertices is checked against the buffer as it is at each draw, also when the buffer keeps its storage
// and nothing has changed in this context. Each draw goes into a cell of its own, and no kick comes between them.
TEST_F(DrawCalls, VertexRangeFollowsEachChangeOfTheBufferAndThePointer)
{
    static constexpr float kFourVertices[] = {0, 0, 2 * kSize, 0, 0, 2 * kSize, 0, 0};
    static constexpr GLubyte kIndices[] = {0, 1, 2};
    // Gives 4 * 4 = 16 cells, just enough for 8 steps of two draws; a new step needs a finer grid.
    constexpr int kCell = kSize / 4;
    const EGLContext hOther = CreateContext(m_hContext);
    // The other context gets a surface of its own, as a surface cannot be current in two threads
    // at once.
    const EGLSurface hOtherWindow = CreateWindow();
    const GLuint uBuffer = NewBuffer(GL_ARRAY_BUFFER, kFourVertices, sizeof(kFourVertices));
    const auto pointAt = [](uintptr_t uOffset) {
        glVertexPointer(2, GL_FLOAT, 0, reinterpret_cast<const void*>(uOffset));
    };
    const auto specify = [](GLsizeiptr iBytes) {
        glBufferData(GL_ARRAY_BUFFER, iBytes, kFourVertices, GL_STATIC_DRAW);
    };
    // The buffer is bound again because bindings belong to a context, while the buffer is shared.
    // Joining the thread ensures the change is complete before the next draw here, and
    // eglReleaseThread frees the context for the next thread.
    const auto inOtherContext = [&](const std::function<void()>& change) {
        std::thread([&] {
            MakeCurrent(hOther, hOtherWindow);
            glBindBuffer(GL_ARRAY_BUFFER, uBuffer);
            change();
            EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
            eglReleaseThread();
        }).join();
    };
    struct Step {
        const char* pszChange;
        std::function<void()> change;
        const char* pszDropped; // what the log says when the draws are dropped
    };
    // The steps build on each other and must keep their order. At offset 8 the three vertices end
    // at 32, so the buffer of 20 bytes from the other context is too small and the one of 32 fits
    // again. Deleting the buffer here also clears the vertex array's binding, so the offset 8 is
    // then taken as a client address.
    const Step steps[] = {
        {"nothing", [] {}, nullptr},
        {"a smaller buffer", [&] { specify(20); }, "is beyond vertex buffer size 20"},
        {"the whole buffer again", [&] { specify(32); }, nullptr},
        {"a pointer past the end", [&] { pointAt(12); }, "is beyond vertex buffer size 32"},
        {"a pointer at the last three", [&] { pointAt(8); }, nullptr},
        {"a smaller buffer in another context", [&] { inOtherContext([&] { specify(20); }); },
         "is beyond vertex buffer size 20"},
        {"the whole buffer in another context", [&] { inOtherContext([&] { specify(32); }); }, nullptr},
        {"a deleted buffer", [&] { glDeleteBuffers(1, &uBuffer); }, "pointer is wrong"},
    };

    sim::CaptureMessages();
    ClearTo(kBlack);
    glEnableClientState(GL_VERTEX_ARRAY);
    pointAt(0);
    std::vector<std::pair<Box, Rgba>> drawnCells;
    int iCell = 0;
    for (const Step& step : steps) {
        step.change();
        for (const bool bIndexed : {false, true}) {
            // Cells fill from left to right and then upwards: the fifth draw, iCell = 4, goes to
            // column 0 of row 1.
            const Box cell{iCell % 4 * kCell, iCell / 4 * kCell, kCell, kCell};
            iCell++;
            // The triangle covers the whole view, so it fills exactly this cell and is clipped to
            // it.
            glViewport(cell.x, cell.y, cell.iWidth, cell.iHeight);
            if (bIndexed)
                glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, kIndices);
            else
                glDrawArrays(GL_TRIANGLES, 0, 3);
            const std::string where = std::string(step.pszChange) + (bIndexed ? ", indexed" : "");
            EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << where;
            if (step.pszDropped) {
                EXPECT_TRUE(WasLogged(step.pszDropped)) << where;
            } else {
                EXPECT_FALSE(WasLogged("vertex buffer")) << where;
                drawnCells.push_back({cell, kWhite});
            }
        }
    }
    glViewport(0, 0, kSize, kSize);
    const Picture expected = [&] {
        Picture picture(kSize * kSize, kBlack);
        for (const auto& [cell, colour] : drawnCells) {
            for (int y = cell.y; y < cell.y + cell.iHeight; y++)
                std::fill_n(&picture[size_t(y * kSize + cell.x)], cell.iWidth, colour);
        }
        return picture;
    }();
    // The picture is read once, after all the draws, as reading it between them would force the
    // queued work out.
    EXPECT_TRUE(SamePicture(ReadPicture(), expected));
}

// The count times the vertex size is 2^32. With too little room for any batch, the choice of batching shows at once.
TEST_F(DrawCalls, SizeThatWrapsIn32BitsIsNotCopiedWhole)
{
    // Must be set before Restart. The 96 bytes hold six vertices of 16 bytes.
    sim::SetHint("DefaultVertexBufferSize", 96);
    Restart();
    // Only one vertex exists, while the draw asks for 2^28. A 32-bit size would wrap to 0 and seem
    // to fit anywhere.
    const float afVertex[4] = {};
    glVertexPointer(4, GL_FLOAT, 0, afVertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawArrays(GL_TRIANGLES, 0, 1 << 28);
    EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
    ClearTo(kBlue);
    EXPECT_TRUE(Shows(kBlue));
}

TEST_F(DrawCalls, VertexBufferGrowsForAnIndexedDrawUnlessItsKickFails)
{
    sim::CaptureMessages();
    std::vector<GLshort> vertices(2 * 40'000);
    // Only the last three of the 40,000 vertices form the covering triangle; the others stay at
    // (0, 0).
    std::ranges::copy(kCover, vertices.end() - std::size(kCover));
    // The second triangle has no area and adds no pixels, but its index 0 stretches the range to
    // all 40,000 vertices, 160,000 bytes.
    const GLushort auIndices[] = {39'997, 39'998, 39'999, 0, 0, 0};
    const auto drawWideRange = [&] {
        glVertexPointer(2, GL_SHORT, 0, vertices.data());
        glEnableClientState(GL_VERTEX_ARRAY);
        const uint64_t uBefore = sim::CallCount("ZOLSRVSubAllocDeviceMemMIW");
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, auIndices);
        return sim::CallCount("ZOLSRVSubAllocDeviceMemMIW") - uBefore;
    };
    UseCoveringTriangle();
    // Queues work first, so that there is something to kick when the wide draw needs room.
    glDrawArrays(GL_TRIANGLES, 0, 3);

    SetColour(kGreen);
    sim::FailCall("TYXKickTA");
    // With the kick failing, no memory is allocated and an error is raised, yet the green picture
    // shows that the draw itself still took place.
    EXPECT_EQ(drawWideRange(), 0u);
    EXPECT_TRUE(WasLogged("PickDrawElementsProc: ScheduleTA did not work properly"));
    EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
    EXPECT_TRUE(Shows(kGreen));

    Fill({0, 0, 8, 8}, kRed);
    SetColour(kBlue);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    EXPECT_GE(drawWideRange(), 1u);
    // Blue is added to what was there: green becomes cyan, and the red corner becomes magenta. The
    // corner also proves that work queued just before the growth is kept.
    EXPECT_TRUE(Shows({0, 255, 255, 255}, {{{0, 0, 8, 8}, {255, 0, 255, 255}}}));
}

TEST_F(DrawCalls, RepeatedDrawFollowsTheCurrentColourAndAnotherContextsNewStorage)
{
    const EGLContext hOther = CreateContext(m_hContext);
    const float afPoints[] = {0.5f, 0.5f, 1.5f, 0.5f};
    const GLuint uBuffer = NewBuffer(GL_ARRAY_BUFFER, afPoints, sizeof(afPoints));
    glVertexPointer(2, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    ClearTo(kBlack);
    // The same draw is repeated with only the colour changed. Red saturates at 255 and green then
    // makes pixel (0, 0) yellow; a stale colour would leave it red.
    for (const Rgba colour : {kRed, kRed, kGreen}) {
        SetColour(colour);
        glDrawArrays(GL_POINTS, 0, 1);
    }
    glDrawArrays(GL_POINTS, 1, 1);

    std::thread([&] {
        MakeCurrent(hOther, CreateWindow());
        // The new storage holds 2,048 vertices, all at (9.5, 9.5), so the repeated draw of vertex
        // 1 must move from pixel (1, 0) to (9, 9).
        const std::vector<float> points(4096, 9.5f);
        glBindBuffer(GL_ARRAY_BUFFER, uBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points.size() * sizeof(float)), points.data(), GL_STATIC_DRAW);
        eglReleaseThread();
    }).join();
    glDrawArrays(GL_POINTS, 1, 1);
    EXPECT_TRUE(Shows(kBlack, {{{0, 0, 1, 1}, kYellow}, {{1, 0, 1, 1}, kGreen}, {{9, 9, 1, 1}, kGreen}}));
}

TEST_F(DrawCalls, PaletteOfABoundVertexArrayObjectBlendsItsMatrices)
{
    struct Skinned {
        float afPosition[2], afWeights[2];
        GLubyte auMatrices[4];
    };
    const Skinned sPoint{{4, 4}, {0.5f, 0.5f}, {0, 1}};
    GLuint uArrays = 0;
    glGenVertexArraysOES(1, &uArrays);
    glBindVertexArrayOES(uArrays);
    NewBuffer(GL_ARRAY_BUFFER, &sPoint, sizeof(sPoint));
    // A stride of 0 is fine although the fields lie side by side in one struct, as only vertex 0
    // is read.
    glVertexPointer(2, GL_FLOAT, 0, nullptr);
    glWeightPointerOES(2, GL_FLOAT, 0, reinterpret_cast<const void*>(offsetof(Skinned, afWeights)));
    glMatrixIndexPointerOES(2, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void*>(offsetof(Skinned, auMatrices)));
    for (const GLenum eArray : {GL_VERTEX_ARRAY, GL_WEIGHT_ARRAY_OES, GL_MATRIX_INDEX_ARRAY_OES})
        glEnableClientState(eArray);

    glEnable(GL_MATRIX_PALETTE_OES);
    glMatrixMode(GL_MATRIX_PALETTE_OES);
    // Selects the palette matrix that glTranslatef changes; matrix 0 stays the identity.
    glCurrentPaletteMatrixOES(1);
    glTranslatef(40, 20, 0.5f);
    ClearTo(kBlack);
    glPointSize(2);
    glDrawArrays(GL_POINTS, 0, 1);
    // The point is half (4, 4) plus half (44, 24), which is (24, 14); at size 2 it covers 23 to 25
    // and 13 to 15.
    EXPECT_TRUE(Shows(kBlack, {{{23, 13, 2, 2}, kWhite}}));
}

class Texturing : public DrawTest {
protected:
    void UseQuadrants()
    {
        // The texels start at the bottom left: red and green below, blue and yellow above.
        NewTexture(2, 2, {kRed, kGreen, kBlue, kYellow});
        // glDrawTex takes its texels from this rectangle, here the whole texture.
        const GLint aiCrop[] = {0, 0, 2, 2};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, aiCrop);
        glEnable(GL_TEXTURE_2D);
        ClearTo(kBlack);
    }
};

TEST_F(Texturing, DrawTexShowsTheVisiblePartOfTheCropRectangle)
{
    for (const uint32_t bInvertY : {0, 1}) {
        sim::SetHint("DisablePBEFlip", bInvertY);
        Restart();
        UseQuadrants();
        // Each texel becomes 10 by 10 pixels. The rectangle starts at x = -6, so 4 columns of the
        // left texels remain, and it ends at y = 70, so 4 of the upper rows fit below 64.
        glDrawTexiOES(-6, 50, 0, 20, 20);
        // Ends at x = -10, wholly off the surface, so it must add nothing.
        glDrawTexfOES(-30, 0, 0, 20, 20);
        EXPECT_TRUE(Shows(
            kBlack,
            {{{0, 50, 4, 10}, kRed}, {{4, 50, 10, 10}, kGreen}, {{0, 60, 4, 4}, kBlue}, {{4, 60, 10, 4}, kYellow}}));
    }
}

TEST_F(Texturing, DrawTexIsNeverCulledAndLeavesCullingOn)
{
    UseQuadrants();
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    // Both fills are culled. The second shows that culling is on again after glDrawTex: otherwise
    // it would paint over both pixels that are read.
    Fill(kWhite);
    glDrawTexsOES(0, 0, 0, 2, 2);
    Fill(kWhite);
    EXPECT_EQ(ReadPixel(1, 1), kYellow);
    EXPECT_EQ(ReadPixel(30, 30), kBlack);
}

TEST_F(Texturing, OnlySpritesHaveTheirCoordinatesReplaced)
{
    for (const uint32_t bInvertY : {0, 1}) {
        sim::SetHint("DisablePBEFlip", bInvertY);
        Restart();
        UseQuadrants();
        const float afPoints[] = {8, 8, 24, 8};
        glVertexPointer(2, GL_FLOAT, 0, afPoints);
        glEnableClientState(GL_VERTEX_ARRAY);
        glPointSize(8);
        glTexEnvi(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, GL_TRUE);
        // Sprites are still off, so the coordinate replacement has no effect and the whole point
        // takes the texel at the current coordinate, which is red.
        glDrawArrays(GL_POINTS, 0, 1);
        glEnable(GL_POINT_SPRITE_OES);
        glDrawArrays(GL_POINTS, 1, 1);
        // In the sprite t runs downwards from the top, so red and green, the first row of the
        // texture, are above blue and yellow.
        EXPECT_TRUE(Shows(kBlack, {{{4, 4, 8, 8}, kRed},
                                   {{20, 8, 4, 4}, kRed},
                                   {{24, 8, 4, 4}, kGreen},
                                   {{20, 4, 4, 4}, kBlue},
                                   {{24, 4, 4, 4}, kYellow}}));
    }
}

TEST_F(Texturing, TextureThatBecomesCompleteGetsItsCoordinates)
{
    UseQuadrants();
    const GLbyte aiCorners[] = {0, 0, 1, 0, 0, 1, 1, 1};
    const GLshort aiPositions[] = {0, 0, kSize, 0, 0, kSize, kSize, kSize};
    glVertexPointer(2, GL_SHORT, 0, aiPositions);
    glTexCoordPointer(2, GL_BYTE, 0, aiCorners);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);

    // The texture has only its base level, so a mipmap filter makes it incomplete and the first
    // strip is drawn untextured. The second draw changes no array, yet must now supply the
    // coordinates.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_TRUE(Shows(kRed, {{{32, 0, 32, 32}, kGreen}, {{0, 32, 32, 32}, kBlue}, {{32, 32, 32, 32}, kYellow}}));
}

TEST_F(Texturing, UnitsKeepTheirNumbersWhenLowerOnesAreOff)
{
    for (const uint32_t bStatic : {0, 1}) {
        sim::SetHint("EnableStaticTextureState", bStatic);
        Restart();
        // Units 0 and 2 stay off, so units 1 and 3 would get the wrong texture or environment if
        // the units in use were numbered afresh.
        glActiveTexture(GL_TEXTURE1);
        NewTexture(1, 1, kYellow);
        glEnable(GL_TEXTURE_2D);

        // Blends the previous colour with the constant, by the texture.
        glActiveTexture(GL_TEXTURE3);
        NewTexture(1, 1, Rgba{255, 0, 255, 255});
        glEnable(GL_TEXTURE_2D);
        const float afConstant[] = {0, 0, 1, 1};
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, afConstant);
        Fill(kWhite);
        // Unit 1 turns white into yellow. Unit 3 then gives previous * (1 - texture) + constant *
        // texture: red 1 * 0 + 0 * 1 = 0, green 1 * 1 + 0 * 0 = 1, blue 0 * 0 + 1 * 1 = 1, which
        // is cyan.
        EXPECT_TRUE(Shows({0, 255, 255, 255}));
    }
}

} // namespace
