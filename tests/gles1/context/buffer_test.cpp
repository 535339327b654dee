/*
 * Checks buffer objects through pixels, errors, cache operations and a model. The Buffers fixture
 * draws strips from buffer 1 and reads one pixel in each half, which shows what bytes a draw used
 * when the buffer was rewritten after it. Further tests make allocations fail or pass bad
 * arguments. ContextModel makes random changes both to the GL and to its own maps and compares the
 * two after each step. Models of contexts that work on the same names share one BufferNames map,
 * while each keeps its own bindings and vertex arrays.
 */
#include "gles1/context/buffer_object.h"
#include "gles1/context/context.h"
#include "tests/gles1/context/queries.h"
#include "tests/support/host_failure.h"

#include <cstring>
#include <map>
#include <random>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;
using Quad = std::array<float, 8>;

// Four x, y corners in strip order. From -1 to 0 in x is the left half of the view, and the other
// quad takes over at 0, so the two never overlap.
constexpr Quad kLeftHalf{-1, -1, 0, -1, -1, 1, 0, 1};
constexpr Quad kRightHalf{0, -1, 1, -1, 0, 1, 1, 1};

class Buffers : public GLTest {
protected:
    // Queues a red draw of the left half from buffer 1.
    void DrawFromNewBuffer(size_t uSize = sizeof(Quad))
    {
        glBindBuffer(GL_ARRAY_BUFFER, 1);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(uSize), Padded(kLeftHalf, uSize).data(), GL_STATIC_DRAW);
        // With a buffer bound, the null pointer means offset zero in that buffer, so the binding
        // has to come first.
        glVertexPointer(2, GL_FLOAT, 0, nullptr);
        glEnableClientState(GL_VERTEX_ARRAY);
        Draw(kRed);
    }

    static void Draw(Rgba colour)
    {
        glColor4ub(colour.r, colour.g, colour.b, colour.a);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // Needs a size of at least the 32 bytes of a Quad, or the copy would run over the end. The
    // rest stays zero.
    static Bytes Padded(const Quad& quad, size_t uSize)
    {
        Bytes bytes(uSize);
        std::memcpy(bytes.data(), quad.data(), sizeof(quad));
        return bytes;
    }

    static void ExpectHalves(Rgba left, Rgba right)
    {
        EXPECT_EQ(ReadPixel(10, 30), left);
        EXPECT_EQ(ReadPixel(50, 30), right);
    }
};

TEST_F(Buffers, QueuedDrawKeepsTheOldBytesAndTheNextSeesTheNew)
{
    // New storage comes from the heap for the small size, and from the device for the large.
    for (const size_t uSize : {sizeof(Quad), size_t{8192}}) {
        // Both ways to replace all the bytes: a new data store, and an update that covers the
        // whole of the old one.
        for (const bool bSubData : {false, true}) {
            Start();
            {
                // Both draws and the write between them are issued within the hold, and the pixels
                // are read after it ends.
                const DeviceHold hold;
                DrawFromNewBuffer(uSize);
                const Bytes bytes = Padded(kRightHalf, uSize);
                if (bSubData)
                    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(uSize), bytes.data());
                else
                    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(uSize), bytes.data(), GL_DYNAMIC_DRAW);
                Draw(kGreen);
            }
            // Had the write reached the bytes of the first draw, red would be missing on the left.
            // Had the second draw used the old bytes, green would cover the left.
            ExpectHalves(kRed, kGreen);
        }
    }
}

TEST_F(Buffers, WritesThatCannotGhostWaitForTheDraw)
{
    const std::function<void()> kWrites[] = {
        [] { glBufferData(GL_ARRAY_BUFFER, 64, Padded(kRightHalf, 64).data(), GL_STATIC_DRAW); },
        [] { glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(Quad), kRightHalf.data()); },
        [] {
            std::memcpy(glMapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES), kRightHalf.data(), sizeof(Quad));
            glUnmapBufferOES(GL_ARRAY_BUFFER);
        },
    };
    sim::SetHint("MaxGhostedBOMem", 128u);
    // There is no DeviceHold here, since each write has to wait for the queued draw to finish.
    for (const auto& write : kWrites) {
        Start();
        DrawFromNewBuffer(64);
        const DeviceAddress uAddress = Context().sArrays.psArrayBuffer->sStorage.uDevAddr;
        write();
        // The same address shows that the write went into the storage which the red draw reads.
        // Red on the left then proves that the write came after that draw.
        EXPECT_EQ(Context().sArrays.psArrayBuffer->sStorage.uDevAddr, uAddress);
        Draw(kGreen);
        ExpectHalves(kRed, kGreen);
    }
}

TEST_F(Buffers, BufferStaysAsItWasWhenThereIsNoRoomForTheGhost)
{
    sim::CaptureMessages();
    DrawFromNewBuffer();
    {
        // The block keeps the failure to the one GL call, so that the checks after it can allocate
        // again.
        const HostAllocationFailure failure(1);
        glBufferData(GL_ARRAY_BUFFER, sizeof(Quad), kRightHalf.data(), GL_STATIC_DRAW);
    }
    EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
    {
        const HostAllocationFailure failure(1);
        glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(Quad), kRightHalf.data());
    }
    EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
    // The buffer still holds the left half, so green covers the red there and nothing has ever
    // been drawn on the right.
    Draw(kGreen);
    ExpectHalves(kGreen, kClear);
}

TEST_F(Buffers, StorageOutlivesDeletionWhileAnotherContextsDrawReadsIt)
{
    const EGLContext hOther = CreateContext(m_hContext);
    const EGLSurface hOtherWindow = CreateWindow();
    {
        const DeviceHold hold;
        DrawFromNewBuffer();
        // Takes away this context's own references: the binding, and the one that the vertex
        // pointer recorded. After the deletion, only the queued draw still needs the storage.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexPointer(2, GL_FLOAT, 0, nullptr);
        MakeCurrent(hOther, hOtherWindow);
        const GLuint uName = 1;
        glDeleteBuffers(1, &uName);
    }
    MakeCurrent(m_hContext, m_hSurface);
    ExpectHalves(kRed, kClear);
}

TEST_F(Buffers, FailedAllocationLeavesAnEmptyBufferAlsoWithoutASurface)
{
    sim::CaptureMessages();
    Start({.uFlags = DrawableFlag::Unusable});
    glBindBuffer(GL_ARRAY_BUFFER, 1);
    glBufferData(GL_ARRAY_BUFFER, 16, nullptr, GL_STATIC_DRAW);

    // One failed suballocation, with an error other than a lack of memory, must not surface as a
    // GL error.
    sim::FailCall("ZOLSRVSubAllocDeviceMemMIW", 1, 1, ZOLSRV_ERROR_INVALID_PARAMS);
    EXPECT_GL_ERROR(glBufferData(GL_ARRAY_BUFFER, 1000, nullptr, GL_STATIC_DRAW), GL_NO_ERROR);

    // Drops what was logged so far, so that the list below holds the messages of the next call
    // alone.
    sim::TakeMessages();
    sim::FailCall("ZOLSRVSubAllocDeviceMemMIW", 1, sim::kEveryCall, ZOLSRV_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_GL_ERROR(glBufferData(GL_ARRAY_BUFFER, 2000, nullptr, GL_STATIC_DRAW), GL_OUT_OF_MEMORY);
    // ElementsAre fixes number and order: two waits, and then the call gives up.
    EXPECT_THAT(sim::TakeMessages(),
                testing::ElementsAre(testing::HasSubstr("GLES1AllocDeviceMem: out of memory, waiting"),
                                     testing::HasSubstr("GLES1AllocDeviceMem: out of memory, waiting"),
                                     testing::HasSubstr("glBufferData: Can't allocate memory for object")));
    // The failed call has left the buffer without storage, so there is nothing to map.
    EXPECT_GL_ERROR(glMapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES), GL_OUT_OF_MEMORY);
}

TEST_F(Buffers, BadArgumentsAreRefused)
{
    // This is 2 to the power of 32. Cut to 32 bits, the size k4G + 8 would look like 8 and the
    // offset k4G like 0, and both would wrongly pass.
    constexpr GLsizeiptr k4G = GLsizeiptr{1} << 32;
    const uint8_t auData[16] = {};
    // Nothing is bound yet, which is the error wanted here, so this stands before the binding.
    EXPECT_GL_ERROR(glBufferData(GL_ARRAY_BUFFER, 16, auData, GL_STATIC_DRAW), GL_INVALID_OPERATION);
    glBindBuffer(GL_ARRAY_BUFFER, 1);
    glBufferData(GL_ARRAY_BUFFER, 16, auData, GL_STATIC_DRAW);

    EXPECT_GL_ERROR(glBufferData(GL_ARRAY_BUFFER, -1, auData, GL_STATIC_DRAW), GL_INVALID_VALUE);
    EXPECT_GL_ERROR(glBufferData(GL_ARRAY_BUFFER, 1, auData, GL_STATIC_DRAW + 1), GL_INVALID_ENUM);
    EXPECT_GL_ERROR(glBufferData(GL_ARRAY_BUFFER, k4G + 8, auData, GL_STATIC_DRAW), GL_OUT_OF_MEMORY);
    EXPECT_GL_ERROR(glBufferData(GL_ARRAY_BUFFER, k4G - 100, auData, GL_STATIC_DRAW), GL_OUT_OF_MEMORY);
    // Offset 1 and 16 bytes end at 17, one past the end of the buffer.
    EXPECT_GL_ERROR(glBufferSubData(GL_ARRAY_BUFFER, 1, 16, auData), GL_INVALID_VALUE);
    EXPECT_GL_ERROR(glBufferSubData(GL_ARRAY_BUFFER, k4G, 8, auData), GL_INVALID_VALUE);
    // The sum of offset and size does not fit in a signed 64-bit number, so a range check that
    // adds them first would go wrong.
    EXPECT_GL_ERROR(glBufferSubData(GL_ARRAY_BUFFER, PTRDIFF_MAX, PTRDIFF_MAX, auData), GL_INVALID_VALUE);
    EXPECT_GL_ERROR(glGenBuffers(-1, nullptr), GL_INVALID_VALUE);

    EXPECT_GL_ERROR(glUnmapBufferOES(GL_ARRAY_BUFFER), GL_INVALID_OPERATION);
    void* pvMapped = glMapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES);
    void* pvQueried = nullptr;
    glGetBufferPointervOES(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER_OES, &pvQueried);
    EXPECT_EQ(pvQueried, pvMapped);
    // A mapped buffer can be neither mapped again nor updated.
    EXPECT_GL_ERROR(glMapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES), GL_INVALID_OPERATION);
    EXPECT_GL_ERROR(glBufferSubData(GL_ARRAY_BUFFER, 0, 1, auData), GL_INVALID_OPERATION);

    GLuint auArrays[3];
    // Unlike a buffer name, the name of a vertex array must come from the generating call before
    // it can be bound.
    EXPECT_GL_ERROR(glBindVertexArrayOES(1), GL_INVALID_OPERATION);
    {
        const HostAllocationFailure failure(2);
        glGenVertexArraysOES(3, auArrays);
    }
    EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
    glGenVertexArraysOES(1, auArrays);
    // A generated name becomes an object only when it is first bound.
    EXPECT_FALSE(glIsVertexArrayOES(auArrays[0]));
    glBindVertexArrayOES(auArrays[0]);
    EXPECT_TRUE(glIsVertexArrayOES(auArrays[0]));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // With a named vertex array bound, a pointer into client memory is refused; without an array
    // buffer, auData would be one.
    EXPECT_GL_ERROR(glVertexPointer(2, GL_FLOAT, 0, auData), GL_INVALID_OPERATION);
}

TEST_F(Buffers, CachedMemoryIsFlushedAfterEachWrite)
{
    sim::SetHint("UseCacheCoherentMemoryType", 2u);
    Start();
    glBindBuffer(GL_ARRAY_BUFFER, 1);
    // Discards the operations from the start, so that only those of the two writes are compared.
    sim::TakeCacheOperations();
    glBufferData(GL_ARRAY_BUFFER, 125, Bytes(125).data(), GL_STATIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 3, 5, "12345");

    using testing::_, testing::FieldsAre;
    // The new store of 125 bytes is flushed as 256, while the update flushes just its own five
    // bytes at offset 3.
    EXPECT_THAT(sim::TakeCacheOperations(),
                testing::ElementsAre(FieldsAre(_, 0, 256, CacheOp::Flush), FieldsAre(_, 3, 5, CacheOp::Flush)));
}

// Names and bytes as the standard describes them: an object lives for as long as a name or a binding refers to it.
struct ModelBuffer {
    GLuint uName;
    // Empty until Specify gives the buffer storage; Update and Check skip it until then.
    Bytes bytes;
};
using BufferRef = std::shared_ptr<ModelBuffer>;
using BufferNames = std::map<GLuint, BufferRef>;

// Mirrors one context. Step may run only while that context is current, and the map of names must
// outlive the model.
class ContextModel {
public:
    // It uses six buffer names, spaced so that they share a chain of the table.
    ContextModel(BufferNames& names, GLuint uFirstName, uint32_t uSeed)
        : m_names(names), m_uFirstName(uFirstName), m_random(uSeed)
    {}

    void Step()
    {
        const GLenum eTarget = m_random() % 2 ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
        // A first name of 1 gives 1, 129, 257, 385, 513 and 641.
        const GLuint uName = m_uFirstName + 128 * (m_random() % 6);
        switch (m_random() % 9) {
        case 0:
        case 1: Bind(eTarget, uName); break;
        case 2: Delete(uName); break;
        case 3: Specify(eTarget); break;
        case 4: Update(eTarget); break;
        case 5:
            glVertexPointer(2, GL_FLOAT, 0, nullptr);
            // The vertex pointer keeps the buffer that is bound at this moment; a later Bind does
            // not change it.
            Bound().vertices = m_arrayBuffer;
            break;
        case 6: GenerateArray(); break;
        case 7: glBindVertexArrayOES(m_uBoundArray = AnyArray()); break;
        default: DeleteArray(AnyArray()); break;
        }

        // A failed ASSERT leaves only the function it stands in, so the loops that call Step also
        // ask HasFailure.
        ASSERT_EQ(glIsBuffer(uName), m_names.contains(uName));
        ASSERT_EQ(GetInteger(GL_VERTEX_ARRAY_BINDING_OES), GLint(m_uBoundArray));
        ASSERT_EQ(GetInteger(GL_VERTEX_ARRAY_BUFFER_BINDING), NameOf(Bound().vertices));
        Check(GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING);
        Check(GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING);
        ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    }

private:
    struct ArrayObject {
        BufferRef vertices, elements;
    };

    static GLint NameOf(const BufferRef& buffer) { return buffer ? GLint(buffer->uName) : 0; }
    // The bound array must be in the map, or the lookup would add an empty one. DeleteArray keeps
    // to this by going back to array 0.
    ArrayObject& Bound() { return m_arrays[m_uBoundArray]; }
    // The element binding belongs to the bound vertex array, the array binding to the context.
    BufferRef& Binding(GLenum eTarget) { return eTarget == GL_ARRAY_BUFFER ? m_arrayBuffer : Bound().elements; }
    // Array 0 is never erased, so the map is not empty and the modulus is not zero.
    GLuint AnyArray() { return std::next(m_arrays.begin(), m_random() % m_arrays.size())->first; }

    void Bind(GLenum eTarget, GLuint uName)
    {
        glBindBuffer(eTarget, uName);
        // Binding an unknown name creates its object. For a known one, try_emplace keeps the old
        // object and the new one is dropped.
        Binding(eTarget) = m_names.try_emplace(uName, std::make_shared<ModelBuffer>(ModelBuffer{uName})).first->second;
    }

    void Delete(GLuint uName)
    {
        // The second copy names a buffer that is already gone, which the GL must ignore.
        const GLuint auTwice[] = {uName, uName};
        glDeleteBuffers(2, auTwice);
        if (const auto node = m_names.extract(uName)) {
            // Deleting clears only the bindings of the current context and of its bound vertex
            // array. Other arrays and the other context keep the object alive through their own
            // references.
            for (BufferRef* pBinding : {&m_arrayBuffer, &Bound().vertices, &Bound().elements}) {
                // Compares objects, not names, since a deleted name may have been bound anew as
                // another object.
                if (*pBinding == node.mapped())
                    pBinding->reset();
            }
        }
    }

    void Specify(GLenum eTarget)
    {
        if (const BufferRef& buffer = Binding(eTarget)) {
            buffer->bytes.assign(1 + m_random() % 300, static_cast<uint8_t>(m_random()));
            glBufferData(eTarget, std::ssize(buffer->bytes), buffer->bytes.data(), GL_DYNAMIC_DRAW);
        }
    }

    void Update(GLenum eTarget)
    {
        if (const BufferRef& buffer = Binding(eTarget); buffer && !buffer->bytes.empty()) {
            const size_t uOffset = m_random() % buffer->bytes.size();
            // Raises the model's byte first and then passes its address, so both sides get the
            // same value; 255 wraps to 0.
            glBufferSubData(eTarget, GLintptr(uOffset), 1, &++buffer->bytes[uOffset]);
        }
    }

    void GenerateArray()
    {
        GLuint uArray = 0;
        glGenVertexArraysOES(1, &uArray);
        ASSERT_TRUE(m_arrays.try_emplace(uArray).second);
    }

    void DeleteArray(GLuint uArray)
    {
        // The GL ignores name 0, so the model keeps it. Deleting the bound array brings back array
        // 0.
        glDeleteVertexArraysOES(1, &uArray);
        if (uArray != 0)
            m_arrays.erase(uArray);
        if (uArray == m_uBoundArray)
            m_uBoundArray = 0;
    }

    void Check(GLenum eTarget, GLenum eBindingName)
    {
        const BufferRef& buffer = Binding(eTarget);
        ASSERT_EQ(GetInteger(eBindingName), NameOf(buffer));
        if (!buffer || buffer->bytes.empty())
            return;

        GLint iSize = 0;
        glGetBufferParameteriv(eTarget, GL_BUFFER_SIZE, &iSize);
        const auto* puBytes = static_cast<const uint8_t*>(glMapBufferOES(eTarget, GL_WRITE_ONLY_OES));
        ASSERT_EQ(Bytes(puBytes, puBytes + iSize), buffer->bytes);
        glUnmapBufferOES(eTarget);
    }

    BufferNames& m_names;
    GLuint m_uFirstName;
    std::mt19937 m_random;
    BufferRef m_arrayBuffer;
    std::map<GLuint, ArrayObject> m_arrays{{0, {}}};
    GLuint m_uBoundArray = 0;
};

TEST_F(Buffers, SharingContextsFollowAModelOfNamesAndBytes)
{
    BufferNames names;
    // Equal names and different seeds: the two contexts take different steps on the same six
    // buffers.
    ContextModel models[] = {{names, 1, 1}, {names, 1, 2}};
    const EGLContext ahContexts[] = {m_hContext, CreateContext(m_hContext)};
    for (int i = 0; i < 6000 && !HasFailure(); i++) {
        // Contexts change every seven steps: 0 to 6 go to the first model, 7 to 13 to the second,
        // and 14 is back at the first.
        const int iWhich = i / 7 % 2;
        if (i % 7 == 0)
            MakeCurrent(ahContexts[iWhich], m_hSurface);
        models[iWhich].Step();
    }

    // The group outlives the context that made it.
    MakeCurrent(ahContexts[1], m_hSurface);
    eglDestroyContext(m_hDisplay, m_hContext);
    for (int i = 0; i < 100 && !HasFailure(); i++)
        models[1].Step();
}

TEST_F(Buffers, TwoThreadsShareOneTableOfNames)
{
    // The first thread uses names up to 641 and the second starts at 769, so each can have a map
    // of its own without a lock, and only the GL's table is shared.
    const auto run = [&](GLuint uFirstName) {
        MakeCurrent(CreateContext(m_hContext), CreateWindow());
        BufferNames names;
        ContextModel model(names, uFirstName, uFirstName);
        for (int i = 0; i < 3000 && !HasFailure(); i++)
            model.Step();
        eglReleaseThread();
    };
    // A jthread joins when it is destroyed, so both end before the lambda and the fixture they
    // use.
    const std::jthread first(run, 1), second(run, 1 + 128 * 6);
}

} // namespace
