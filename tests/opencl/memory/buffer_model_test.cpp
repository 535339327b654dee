// Random transfers on buffers and sub-buffers against a plain array of bytes, for every kind of storage and every path.
#include <random>

#include "tests/support/cl/cl_fixture.h"

namespace {

enum class Storage { Visible, GpuOnly, Gtt, HostPointer, SVM, NoAccess };
// SetUp turns each of these into a hint or a failing call; Default changes nothing.
enum class Path { Default, TransferQueueRefuses, NoDMA, NoMapShadow };

using Bytes = std::vector<uint8_t>;
using Triple = std::array<size_t, 3>;

// The size is odd, so that the ends are ragged for the AXI engine.
constexpr size_t kSize = 70001;
// Rectangles stay inside their row and slice: x reaches at most 99 + 99 = 198, y at most 9 + 9 =
// 18 and z at most 3 + 2 = 5. The last byte is then at 198 + 18 * 211 + 5 * 4220 = 25096, which
// fits the smallest view and the 40000 bytes of host memory.
constexpr size_t kRowPitch = 211;
constexpr size_t kSlicePitch = kRowPitch * 20;

// The model is a window on the bytes expected in the whole buffer. Views of one buffer overlap, so
// a write through one must be seen through the others, just as it is in the array.
struct View {
    cl_mem hBuffer;
    std::span<uint8_t> model;
};

class BufferModel : public CLTest, public testing::WithParamInterface<std::tuple<Storage, Path>> {
protected:
    // Memory and hints must be set up before Queue() brings up the library. The failing queue call
    // is armed only after it, so that creating the queue is not affected.
    void SetUp() override
    {
        const auto [eStorage, ePath] = GetParam();
        sim::CaptureMessages();
        if (eStorage == Storage::GpuOnly || eStorage == Storage::Gtt)
            UseDiscreteMemory(kVisibleBytes);
        if (ePath == Path::NoDMA)
            sim::SetHint("UseDMA", 0u);
        if (ePath == Path::NoMapShadow)
            sim::SetHint("EnableMapHostAlloc", 0u);
        Queue();
        if (ePath == Path::TransferQueueRefuses)
            sim::FailCall("TYXQueueValidate", 1, sim::kEveryCall);

        for (size_t i = 0; i < 2; ++i) {
            // For GpuOnly the buffer is larger than all the memory that the CPU can see: 2097152 +
            // 70001 bytes against 2097152. The spans below point into this vector, so it must not
            // be resized afterwards.
            m_models[i] = RandomBytes(eStorage == Storage::GpuOnly ? kVisibleBytes + kSize : kSize);
            const cl_mem hBuffer = Create(eStorage, i);
            // The sub-buffers cover bytes 128 to 40127 and 25600 to 70000, so they share 14528
            // bytes, and the second ends with the buffer.
            m_views[i] = {{hBuffer, std::span(m_models[i]).first(kSize)},
                          {NewSubBuffer(hBuffer, 128, 40000), std::span(m_models[i]).subspan(128, 40000)},
                          {NewSubBuffer(hBuffer, 25600, 44401), std::span(m_models[i]).subspan(25600, 44401)}};
        }
    }

    cl_mem Create(Storage eStorage, size_t i)
    {
        switch (eStorage) {
        case Storage::HostPointer:
            // The buffer works directly on this memory, so it needs a copy; sharing the model's
            // bytes would make every comparison pass.
            m_userMemory[i] = m_models[i];
            return NewBuffer(kSize, CL_MEM_USE_HOST_PTR, m_userMemory[i].data());
        case Storage::SVM: {
            // The buffer starts 256 bytes into the allocation, so its host pointer is not the
            // address that clSVMAlloc returned.
            auto* pvShared = static_cast<uint8_t*>(clSVMAlloc(Context(), CL_MEM_READ_WRITE, kSize + 256, 0));
            std::ranges::copy(m_models[i], pvShared + 256);
            const cl_mem hBuffer = NewBuffer(kSize, CL_MEM_USE_HOST_PTR, pvShared + 256);
            // Freed while the buffer is in use, so the rest of the test depends on the buffer
            // keeping the memory alive.
            clSVMFree(Context(), pvShared);
            return hBuffer;
        }
        // Armed just before each buffer is made, so that its creation has to manage without this
        // allocation.
        case Storage::Gtt: sim::FailCall("ZOLSRVSubAllocDeviceMemMIW"); return NewBuffer(m_models[i]);
        case Storage::NoAccess: return NewBuffer(m_models[i], CL_MEM_HOST_NO_ACCESS);
        default: return NewBuffer(m_models[i]);
        }
    }

    // Gives 0 to uLimit - 1, so uLimit must not be 0. The generator has a fixed seed, which makes
    // a failing step repeatable.
    size_t Below(size_t uLimit) { return m_random() % uLimit; }

    Bytes RandomBytes(size_t uCount)
    {
        Bytes bytes(uCount);
        // Bytes past kSize stay zero, as no view reaches them.
        for (size_t i = 0; i < std::min(uCount, kSize); ++i)
            bytes[i] = static_cast<uint8_t>(m_random());
        return bytes;
    }

    // Short and long ranges, on both sides of the DMA thresholds.
    size_t RandomLength() { return 1 + Below(Below(2) ? 200 : 39000); }
    Triple RandomOrigin() { return {Below(100), Below(10), Below(4)}; }

    // Calls visit with the two offsets of each byte in a rectangle, one counted from origin a and
    // one from origin b. Origin {5, 2, 1} starts at 5 + 2 * 211 + 4220 = 4647.
    template <typename Visit>
    static void ForEachByte(const Triple& region, const Triple& a, const Triple& b, Visit visit)
    {
        for (size_t z = 0; z < region[2]; ++z)
            for (size_t y = 0; y < region[1]; ++y)
                for (size_t x = 0; x < region[0]; ++x)
                    visit(a[0] + x + (a[1] + y) * kRowPitch + (a[2] + z) * kSlicePitch,
                          b[0] + x + (b[1] + y) * kRowPitch + (b[2] + z) * kSlicePitch);
    }

    // The views must belong to different buffers, as the caller ensures, because the model's
    // copies don't allow for overlap.
    void DeviceStep(const View& to, const View& from)
    {
        const size_t uLength = RandomLength();
        // A length is at most 39000 and a view has at least 40000 bytes, so the limit never
        // reaches 0.
        const size_t uTo = Below(to.model.size() - uLength);
        const size_t uFrom = Below(from.model.size() - uLength);
        const Triple a = RandomOrigin(), b = RandomOrigin(), region{1 + Below(100), 1 + Below(10), 1 + Below(3)};
        // Gives 1 to 128 bytes, always a power of two, as clEnqueueFillBuffer requires.
        const Bytes pattern = RandomBytes(size_t{1} << Below(8));
        switch (Below(3)) {
        case 0:
            ASSERT_CL(clEnqueueCopyBuffer(Queue(), from.hBuffer, to.hBuffer, uFrom, uTo, uLength, 0, nullptr, nullptr));
            std::ranges::copy(from.model.subspan(uFrom, uLength), &to.model[uTo]);
            break;
        case 1:
            ASSERT_CL(clEnqueueCopyBufferRect(Queue(), from.hBuffer, to.hBuffer, a.data(), b.data(), region.data(),
                                              kRowPitch, kSlicePitch, kRowPitch, kSlicePitch, 0, nullptr, nullptr));
            ForEachByte(region, a, b, [&](size_t i, size_t j) { to.model[j] = from.model[i]; });
            break;
        default:
            // Offset and size must be multiples of the pattern's size. With 64 bytes, offset 1000
            // becomes 960 and length 100 becomes 64. A length of 50 with a pattern of 128 gives 0,
            // and the call must still succeed.
            const size_t uStart = uTo - uTo % pattern.size(), uCount = uLength - uLength % pattern.size();
            ASSERT_CL(clEnqueueFillBuffer(Queue(), to.hBuffer, pattern.data(), pattern.size(), uStart, uCount, 0,
                                          nullptr, nullptr));
            for (size_t i = 0; i < uCount; ++i)
                to.model[uStart + i] = pattern[i % pattern.size()];
        }
    }

    void HostStep(const View& view)
    {
        const size_t uLength = RandomLength();
        // The range ends at least one byte before the view does, and MapTwoNeighbours uses that
        // byte.
        const size_t uAt = Below(view.model.size() - uLength);
        const std::span range = view.model.subspan(uAt, uLength);
        const Triple a = RandomOrigin(), b = RandomOrigin(), region{1 + Below(100), 1 + Below(10), 1 + Below(3)};
        Bytes host = RandomBytes(40000);
        // What host must hold at the end. Writes and maps leave it as it is, and reads change only
        // the bytes they cover, so comparing all 40000 also catches stray writes.
        Bytes expected = host;
        switch (Below(5)) {
        case 0:
            ASSERT_CL(
                clEnqueueWriteBuffer(Queue(), view.hBuffer, CL_TRUE, uAt, uLength, host.data(), 0, nullptr, nullptr));
            std::copy_n(host.begin(), uLength, range.begin());
            break;
        case 1:
            ASSERT_CL(
                clEnqueueReadBuffer(Queue(), view.hBuffer, CL_TRUE, uAt, uLength, host.data(), 0, nullptr, nullptr));
            std::ranges::copy(range, expected.begin());
            break;
        case 2:
            ASSERT_CL(clEnqueueWriteBufferRect(Queue(), view.hBuffer, CL_TRUE, a.data(), b.data(), region.data(),
                                               kRowPitch, kSlicePitch, kRowPitch, kSlicePitch, host.data(), 0, nullptr,
                                               nullptr));
            ForEachByte(region, a, b, [&](size_t i, size_t j) { view.model[i] = host[j]; });
            break;
        case 3:
            ASSERT_CL(clEnqueueReadBufferRect(Queue(), view.hBuffer, CL_TRUE, a.data(), b.data(), region.data(),
                                              kRowPitch, kSlicePitch, kRowPitch, kSlicePitch, host.data(), 0, nullptr,
                                              nullptr));
            ForEachByte(region, a, b, [&](size_t i, size_t j) { expected[j] = view.model[i]; });
            break;
        default: MapTwoNeighbours(view, uAt, uLength, host);
        }
        ASSERT_TRUE(host == expected);
    }

    // The second map is made after the first was written, and shares a DMA block with it.
    void MapTwoNeighbours(const View& view, size_t uAt, size_t uLength, const Bytes& data)
    {
        const auto map = [&](cl_map_flags uFlags, size_t uOffset, size_t uCount) {
            return static_cast<uint8_t*>(clEnqueueMapBuffer(Queue(), view.hBuffer, CL_TRUE, uFlags, uOffset, uCount, 0,
                                                            nullptr, nullptr, nullptr));
        };
        // The old content is undefined after an invalidating map, so the one mapped byte has to be
        // written.
        uint8_t* pvFirst = map(CL_MAP_WRITE_INVALIDATE_REGION, uAt + uLength, 1);
        ASSERT_NE(pvFirst, nullptr);
        view.model[uAt + uLength] = *pvFirst = data.back();

        uint8_t* pvSecond = map(CL_MAP_READ | CL_MAP_WRITE, uAt, uLength);
        ASSERT_NE(pvSecond, nullptr);
        // The first map is still open here, and making it must not have disturbed the bytes before
        // it.
        ASSERT_TRUE(std::equal(pvSecond, pvSecond + uLength, &view.model[uAt]));
        std::copy_n(data.begin(), uLength, pvSecond);
        std::copy_n(data.begin(), uLength, &view.model[uAt]);
        // Neither unmap may write back old bytes over its neighbour. That isn't checked here but
        // by later steps and the final comparison.
        for (void* pvMapped : {pvSecond, pvFirst})
            ASSERT_CL(clEnqueueUnmapMemObject(Queue(), view.hBuffer, pvMapped, 0, nullptr, nullptr));
    }

    static constexpr size_t kVisibleBytes = 2 << 20;

    std::mt19937 m_random{7};
    Bytes m_models[2];
    static inline Bytes m_userMemory[2]; // outlives the buffers, which the base class releases
    std::vector<View> m_views[2];
};

TEST_P(BufferModel, RandomTransfersMatchAnArrayOfBytes)
{
    // A fatal assertion in a helper only leaves that helper, so the loop itself has to stop at the
    // first failure.
    for (int iStep = 0; iStep < 120 && !HasFailure(); ++iStep) {
        SCOPED_TRACE(iStep);
        const size_t uSide = Below(2);
        const View& view = m_views[uSide][Below(3)];
        // Buffers with NoAccess refuse host reads, writes and maps, so they take device steps
        // only.
        if (std::get<Storage>(GetParam()) == Storage::NoAccess || Below(2))
            DeviceStep(view, m_views[1 - uSide][Below(3)]);
        else
            HostStep(view);
    }

    // The result goes through a plain buffer, because one made with CL_MEM_HOST_NO_ACCESS can't be
    // read directly.
    const cl_mem hResult = NewBuffer(kSize);
    for (const std::vector<View>& views : m_views) {
        ASSERT_CL(clEnqueueCopyBuffer(Queue(), views[0].hBuffer, hResult, 0, 0, kSize, 0, nullptr, nullptr));
        EXPECT_TRUE(std::ranges::equal(Read(hResult), views[0].model));
    }
}

using testing::Combine;
using testing::Values;

INSTANTIATE_TEST_SUITE_P(Mappable, BufferModel,
                         Combine(Values(Storage::Visible, Storage::Gtt, Storage::HostPointer, Storage::SVM,
                                        Storage::NoAccess),
                                 Values(Path::Default, Path::TransferQueueRefuses, Path::NoDMA, Path::NoMapShadow)));

// GPU-only memory cannot be reached without DMA.
INSTANTIATE_TEST_SUITE_P(GpuOnly, BufferModel,
                         Combine(Values(Storage::GpuOnly),
                                 Values(Path::Default, Path::TransferQueueRefuses, Path::NoMapShadow)));

} // namespace
