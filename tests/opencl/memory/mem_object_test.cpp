// The life of memory objects, their argument checks, and how they meet caches, DMA, dma-bufs and failures.
#include <unistd.h>

#include "tests/support/cl/cl_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One byte per texel, so sizes in texels are also sizes in bytes: a 4 x 4 x 4 volume holds 64
// bytes.
constexpr cl_image_format kR8{CL_R, CL_UNSIGNED_INT8};
constexpr size_t kZero[3] = {};

class MemObject : public CLTest {
protected:
    MemObject() { sim::CaptureMessages(); }

    // The write blocks, so callers may pass a temporary such as Bytes(2). The error code is
    // returned unchecked because many tests expect a refusal.
    cl_int Write(cl_mem hBuffer, size_t uOffset, const Bytes& bytes)
    {
        return clEnqueueWriteBuffer(Queue(), hBuffer, CL_TRUE, uOffset, bytes.size(), bytes.data(), 0, nullptr,
                                    nullptr);
    }

    // Only enqueues the copy, so the caller needs clFinish or a later blocking read to see its
    // effect. The size comes before the offsets: Copy(b, b, 65, 0, 64) copies bytes 0 to 64 onto
    // 64 to 128.
    cl_int Copy(cl_mem hSource, cl_mem hDest, size_t uSize, size_t uSourceOffset = 0, size_t uDestOffset = 0)
    {
        return clEnqueueCopyBuffer(Queue(), hSource, hDest, uSourceOffset, uDestOffset, uSize, 0, nullptr, nullptr);
    }
};

TEST_F(MemObject, BufferIsDestroyedAfterItsSubBufferAndItsImage)
{
    // Static because the callback must convert to a plain function pointer, so its lambda cannot
    // capture a local.
    static std::string log;
    const cl_mem hBuffer = clCreateBuffer(Context(), 0, 1024, nullptr, nullptr);
    // OpenCL runs destructor callbacks in the reverse order of registration, hence "BA" below.
    for (const char* pszName : {"A", "B"})
        clSetMemObjectDestructorCallback(
            hBuffer, [](cl_mem, void* pvName) { log += static_cast<char*>(pvName); }, const_cast<char*>(pszName));
    const cl_buffer_region sRegion{128, 128};
    const cl_mem hSub = clCreateSubBuffer(hBuffer, 0, CL_BUFFER_CREATE_TYPE_REGION, &sRegion, nullptr);
    cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE1D_BUFFER, 16};
    sDesc.buffer = hBuffer;
    // The image is released as soon as it is made. If it kept its hold on the buffer, the log
    // would still be empty after the sub-buffer goes.
    ASSERT_CL(clReleaseMemObject(clCreateImage(Context(), 0, &kR8, &sDesc, nullptr, nullptr)));

    ASSERT_CL(clReleaseMemObject(hBuffer));
    // The test's own reference is gone, but the sub-buffer still keeps its parent alive.
    EXPECT_EQ(log, "");
    ASSERT_CL(clReleaseMemObject(hSub));
    EXPECT_EQ(log, "BA");
    EXPECT_EQ(clRetainMemObject(hBuffer), CL_INVALID_MEM_OBJECT);
}

TEST_F(MemObject, ShadowImageGoesWithTheLastReferenceOnly)
{
    // Creates the context before the snapshot, so that its own allocations are not taken for
    // leaks.
    Context();
    const sim::LiveCounts before = sim::GetLiveCounts();
    const cl_mem hVolume = clCreateImage3D(Context(), 0, &kR8, 4, 4, 4, 0, 0, nullptr, nullptr);
    ASSERT_CL(clRetainMemObject(hVolume));
    ASSERT_CL(clReleaseMemObject(hVolume));
    // One of two references is left, so the shadow image must still exist.
    EXPECT_THAT(sim::LiveAllocationNames(), testing::Contains("OpenCL Shadow Image"));
    ASSERT_CL(clReleaseMemObject(hVolume));
    EXPECT_TRUE(NothingLeaked(before));
}

TEST_F(MemObject, BadTransfersGetTheirErrorAndTouchNothing)
{
    const Bytes original(256, 7);
    const cl_mem hBuffer = NewBuffer(original);
    const cl_mem hImage = NewImage(kR8, {CL_MEM_OBJECT_IMAGE2D, 8, 8});
    const cl_mem hVolume = NewImage(kR8, {CL_MEM_OBJECT_IMAGE3D, 8, 8, 8});
    const cl_mem hPipe = Own(clCreatePipe(Context(), 0, 16, 16, nullptr, nullptr));
    const cl_context hOther = Own(clCreateContextFromType(nullptr, CL_DEVICE_TYPE_GPU, nullptr, nullptr, nullptr));
    const cl_mem hForeign = Own(clCreateBuffer(hOther, 0, 256, nullptr, nullptr));
    const cl_command_queue q = Queue();
    uint8_t auHost[256] = {};
    // With zero pitches, a slice of auRow is 2 bytes. A z origin of SIZE_MAX / 2 + 1 times 2 wraps
    // to 0, so an unchecked product would look in range.
    const size_t auBox[] = {2, 2, 2}, auRow[] = {2, 1, 1}, auFar[] = {0, 0, SIZE_MAX / 2 + 1};

    // SIZE_MAX + 2 wraps to 1, so comparing the plain sum with the buffer's size would accept this
    // write.
    EXPECT_EQ(Write(hBuffer, SIZE_MAX, Bytes(2)), CL_INVALID_VALUE);
    // Ends at 257, one byte past the buffer.
    EXPECT_EQ(Write(hBuffer, 255, Bytes(2)), CL_INVALID_VALUE);
    EXPECT_EQ(Write(hForeign, 0, Bytes(2)), CL_INVALID_CONTEXT);
    EXPECT_EQ(Write(NewBuffer(4, CL_MEM_HOST_READ_ONLY), 0, Bytes(2)), CL_INVALID_OPERATION);
    EXPECT_EQ(Copy(hImage, hBuffer, 4), CL_INVALID_MEM_OBJECT);
    // Both ranges fit in the 256 bytes, but they share byte 64.
    EXPECT_EQ(Copy(hBuffer, hBuffer, 65, 0, 64), CL_MEM_COPY_OVERLAP);
    EXPECT_EQ(
        clEnqueueWriteBufferRect(q, hBuffer, CL_TRUE, auFar, kZero, auRow, 0, 0, 0, 0, auHost, 0, nullptr, nullptr),
        CL_INVALID_VALUE);
    EXPECT_EQ(
        clEnqueueWriteBufferRect(q, hBuffer, CL_TRUE, nullptr, kZero, auRow, 0, 0, 0, 0, auHost, 0, nullptr, nullptr),
        CL_INVALID_VALUE);
    // The size is a multiple of the pattern, so only the pattern size of 3, not a power of two, is
    // wrong.
    EXPECT_EQ(clEnqueueFillBuffer(q, hBuffer, auHost, 3, 0, 6, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueFillImage(q, hPipe, auHost, kZero, auRow, 0, nullptr, nullptr), CL_INVALID_MEM_OBJECT);
    // The box is two slices deep and the 2D destination has one.
    EXPECT_EQ(clEnqueueCopyImage(q, hVolume, hImage, kZero, kZero, auBox, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueCopyImage(q, hVolume, hImage, kZero, nullptr, auRow, 0, nullptr, nullptr), CL_INVALID_VALUE);
    // The box needs 8 bytes, and SIZE_MAX - 3 + 8 wraps to 4, which would seem to fit.
    EXPECT_EQ(clEnqueueCopyImageToBuffer(q, hVolume, hBuffer, kZero, auBox, SIZE_MAX - 3, 0, nullptr, nullptr),
              CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueUnmapMemObject(q, hBuffer, auHost, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueSVMFree(q, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clSVMAlloc(reinterpret_cast<cl_context>(auHost), 0, 4, 0), nullptr);

    // The queue must still accept work after the refusals, and the buffer must hold its first
    // contents.
    ASSERT_CL(clEnqueueBarrierWithWaitList(q, 0, nullptr, nullptr));
    EXPECT_EQ(Read(hBuffer), original);
}

TEST_F(MemObject, UnmapMayBeEnqueuedBeforeItsMapHasRun)
{
    const cl_mem hBuffer = NewBuffer(64);
    const cl_event hGate = Own(clCreateUserEvent(Context(), nullptr));
    // The map waits for the gate, yet its pointer is returned at once. The mapping must therefore
    // be on record from the enqueue on, or the unmap below would not find it.
    void* pvMapped = clEnqueueMapBuffer(Queue(), hBuffer, CL_FALSE, CL_MAP_READ, 0, 64, 1, &hGate, nullptr, nullptr);
    EXPECT_CL(clEnqueueUnmapMemObject(Queue(), hBuffer, pvMapped, 0, nullptr, nullptr));
    // The first unmap has already used up the single mapping, although neither command has run.
    EXPECT_EQ(clEnqueueUnmapMemObject(Queue(), hBuffer, pvMapped, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_CL(clSetUserEventStatus(hGate, CL_COMPLETE));
}

TEST_F(MemObject, WritesThroughASubBufferAreCleanedAndInvalidatedForItsParent)
{
    sim::TheMachine().eCoherency = CacheCoherency::Emulated;
    const cl_mem hParent = NewBuffer(1024);
    const cl_mem hSub = NewSubBuffer(hParent, 256, 128);
    const cl_mem hOther = NewBuffer(1024);
    // Matches the sub-buffer's whole range within its parent, 128 bytes at 256, although only 16
    // bytes are written. Each call takes the recorded operations, so ask once per step.
    const auto hasOperation = [](CacheOp eOp) {
        return std::ranges::any_of(sim::TakeCacheOperations(), [&](const sim::CacheOperation& sOp) {
            return sOp.eOp == eOp && sOp.uOffset == 256 && sOp.uSize == 128;
        });
    };
    sim::TakeCacheOperations();

    // The host writes through the sub-buffer and the device then reads through the parent, so the
    // range must be cleaned first.
    ASSERT_CL(Write(hSub, 0, Bytes(16)));
    ASSERT_CL(Copy(hParent, hOther, 1024));
    ASSERT_CL(clFinish(Queue()));
    EXPECT_TRUE(hasOperation(CacheOp::Clean));

    // Now the device writes and the host reads, so stale cache lines of the same range must be
    // invalidated.
    ASSERT_CL(Copy(hOther, hSub, 16));
    Read(hParent);
    EXPECT_TRUE(hasOperation(CacheOp::Invalidate));
}

TEST_F(MemObject, DMAStartsAboveItsThresholdRetriesOnceAndFallsBackToTheCPU)
{
    const cl_mem hBuffer = NewBuffer(300);
    // Counts the transfers of a write and its read-back together. Each call uses a new fill value,
    // so bytes left from an earlier write cannot pass.
    const auto transfersOf = [&](const Bytes& bytes) {
        const uint64_t uBefore = sim::CallCount("ZOLSRVDmaTransfer");
        EXPECT_CL(Write(hBuffer, 0, bytes));
        EXPECT_EQ(Read(hBuffer)[bytes.size() - 1], bytes.back());
        return sim::CallCount("ZOLSRVDmaTransfer") - uBefore;
    };
    EXPECT_EQ(transfersOf(Bytes(256, 1)), 0u);
    EXPECT_EQ(transfersOf(Bytes(257, 2)), 1u);
    // A busy error is retried: one failed call and one good one make 2.
    sim::FailCall("ZOLSRVDmaTransfer", 1, 1, ZOLSRV_ERROR_RESOURCES_BUSY);
    EXPECT_EQ(transfersOf(Bytes(257, 3)), 2u);
    // Other errors are not retried, so the count stays at 1 and the bytes must arrive without DMA.
    sim::FailCall("ZOLSRVDmaTransfer", 1, 1, ZOLSRV_ERROR_INVALID_PARAMS);
    EXPECT_EQ(transfersOf(Bytes(257, 4)), 1u);
    EXPECT_TRUE(WasLogged("PCIE-DMA Transfer failed: 3."));
}

TEST_F(MemObject, GpuOnlyBufferIsNotMadeWithoutItsInitialData)
{
    UseDiscreteMemory(1 << 21);
    Bytes data(1 << 22);
    Context();
    const sim::LiveCounts before = sim::GetLiveCounts();
    // The leak check opens the turn, so the second turn checks the cleanup after the first failed
    // wait.
    for (const ZOLSRV_ERROR eWaitResult : {ZOLSRV_ERROR_INVALID_PARAMS, ZOLSRV_ERROR_TIMEOUT}) {
        EXPECT_TRUE(NothingLeaked(before));
        // If the wait for the upload fails, the contents are unknown, so creation must fail
        // instead of returning a buffer.
        sim::FailCall("ZOLSRVFenceWaitI", 1, 1, eWaitResult);
        cl_int iError = CL_SUCCESS;
        EXPECT_EQ(clCreateBuffer(Context(), CL_MEM_COPY_HOST_PTR, data.size(), data.data(), &iError), nullptr);
        EXPECT_EQ(iError, CL_MEM_OBJECT_ALLOCATION_FAILURE);
    }
    EXPECT_TRUE(WasLogged("[OpenCL AXI DMA FAIL] Fence time-out, iID=0!"));
}

TEST_F(MemObject, SizeLimitFollowsItsHintUnlessRelaxed)
{
    sim::SetHint("MaxMemPow2", 20u);
    const cl_mem_properties aRelaxed[] = {CL_MEM_ALLOC_FLAGS_QAV, CL_MEM_ALLOC_RELAX_REQUIREMENTS_QAV, 0};
    const auto create = [&](const cl_mem_properties* pProperties, size_t uSize) {
        // Starts at a value that is not CL_SUCCESS, so a call that never sets the error is
        // noticed.
        cl_int iError = 1;
        Own(clCreateBufferWithProperties(Context(), pProperties, 0, uSize, nullptr, &iError));
        return iError;
    };
    EXPECT_CL(create(nullptr, 1 << 20));
    EXPECT_EQ(create(nullptr, (1 << 20) + 1), CL_INVALID_BUFFER_SIZE);
    EXPECT_CL(create(aRelaxed, (1 << 20) + 1));
    // Relaxing lifts the hinted limit, not the arithmetic one: rounding SIZE_MAX - 3 up to a
    // multiple of 8 would wrap to 0.
    EXPECT_EQ(create(aRelaxed, SIZE_MAX - 3), CL_INVALID_BUFFER_SIZE);
}

TEST_F(MemObject, PointerIntoAnotherBuffersMappingIsCopiedAtTheRightOffset)
{
    sim::SetHint("EnableMapHostAlloc", 0u);
    const cl_mem hMapped = NewBuffer(Bytes{1, 2});
    const cl_mem hBuffer = NewBuffer(Bytes(4));
    void* pvMapped = clEnqueueMapBuffer(Queue(), hMapped, CL_TRUE, CL_MAP_READ, 0, 2, 0, nullptr, nullptr, nullptr);
    // Taken after the map and compared before the read-back, so that only the write is counted.
    // One queue transfer shows that the mapped pointer was traced back to its buffer.
    const uint64_t uBefore = sim::CallCount("TYXQueueTransfer");
    ASSERT_CL(clEnqueueWriteBuffer(Queue(), hBuffer, CL_TRUE, 1, 2, pvMapped, 0, nullptr, nullptr));
    EXPECT_EQ(sim::CallCount("TYXQueueTransfer"), uBefore + 1);
    EXPECT_EQ(Read(hBuffer), (Bytes{0, 1, 2, 0}));
}

TEST_F(MemObject, ExportedBufferSharesItsBytesWithAnImportOfNoMoreThanItsSize)
{
    const cl_mem_properties aExportable[] = {CL_MEM_EXPORTABLE_QAV, 1, 0};
    const cl_mem hExported = Own(clCreateBufferWithProperties(Context(), aExportable, 0, 100, nullptr, nullptr));
    int iFd = -1;
    const auto getHandle = CL_EXTENSION(clGetMemHandleForTypeKHR);
    EXPECT_EQ(getHandle(NewBuffer(4), Device(), 0, sizeof(iFd), &iFd, nullptr), CL_INVALID_MEM_OBJECT);
    ASSERT_CL(getHandle(hExported, Device(), CL_EXTERNAL_MEMORY_HANDLE_DMA_BUF_KHR, sizeof(iFd), &iFd, nullptr));
    // Asks for far more than the 100 bytes exported. The import succeeds, but its size must come
    // out below the request.
    const cl_mem hImported = Own(CL_EXTENSION(clImportMemoryARM)(Context(), 0, nullptr, &iFd, 1 << 20, nullptr));

    const cl_mem_properties aImport[] = {CL_EXTERNAL_MEMORY_HANDLE_DMA_BUF_KHR, static_cast<cl_mem_properties>(iFd), 0};
    // Needs 1 MiB of texels, more than the dma-buf can back.
    const cl_image_desc sTooLarge{CL_MEM_OBJECT_IMAGE2D, 1024, 1024};
    cl_int iError = CL_SUCCESS;
    clCreateImageWithProperties(Context(), aImport, 0, &kR8, &sTooLarge, nullptr, &iError);
    EXPECT_EQ(iError, CL_INVALID_IMAGE_SIZE);

    ASSERT_CL(Write(hExported, 5, {42}));
    EXPECT_LT(SizeOf(hImported), 1u << 20);
    ASSERT_CL(CL_EXTENSION(clEnqueueAcquireExternalMemObjectsKHR)(Queue(), 1, &hImported, 0, nullptr, nullptr));
    EXPECT_EQ(Read(hImported)[5], 42);
    close(iFd);
}

TEST_F(MemObject, SharedVirtualMemoryIsFilledCopiedAndFreedInOrder)
{
    void* apvShared[] = {clSVMAlloc(Context(), CL_MEM_READ_WRITE, 16, 0)};
    // Stored as the bytes 1, 2 on a little-endian host.
    const uint16_t uPattern = 0x0201;
    Bytes result(4);
    // 18 is a multiple of the pattern size, so it is refused for passing the end of the 16-byte
    // allocation.
    EXPECT_EQ(clEnqueueSVMMemFill(Queue(), apvShared[0], &uPattern, 2, 18, 0, nullptr, nullptr), CL_INVALID_VALUE);
    ASSERT_CL(clEnqueueSVMMemFill(Queue(), apvShared[0], &uPattern, 2, 16, 0, nullptr, nullptr));
    ASSERT_CL(clEnqueueSVMMap(Queue(), CL_TRUE, CL_MAP_WRITE, apvShared[0], 16, 0, nullptr, nullptr));
    static_cast<uint8_t*>(apvShared[0])[3] = 9;
    ASSERT_CL(clEnqueueSVMUnmap(Queue(), apvShared[0], 0, nullptr, nullptr));
    // Does not block, so result must outlive the clFinish below. The free queued next must not
    // overtake this copy.
    ASSERT_CL(clEnqueueSVMMemcpy(Queue(), CL_FALSE, result.data(), apvShared[0], 4, 0, nullptr, nullptr));
    ASSERT_CL(clEnqueueSVMFree(Queue(), 1, apvShared, nullptr, nullptr, 0, nullptr, nullptr));
    ASSERT_CL(clFinish(Queue()));
    EXPECT_EQ(result, (Bytes{1, 2, 1, 9}));
    EXPECT_TRUE(
        Eventually([] { return std::ranges::count(sim::LiveAllocationNames(), "OpenCL SVM Allocation") == 0; }));
}

TEST_F(MemObject, EachFailedPlatformCallGivesAnErrorOrTheRightBytesAndLeaksNothing)
{
    UseDiscreteMemory(1 << 21);
    const Bytes data((1 << 21) + 1, 5);
    const size_t auVolume[] = {4, 4, 4};
    // Hands the objects out by reference, so the caller can release whatever was made before a
    // failure. A failed creation leaves a null handle, which the next call must refuse.
    const auto run = [&](cl_mem& hGpuOnly, cl_mem& hVolume, Bytes& result) {
        hGpuOnly =
            clCreateBuffer(Context(), CL_MEM_COPY_HOST_PTR, data.size(), const_cast<uint8_t*>(data.data()), nullptr);
        hVolume = clCreateImage3D(Context(), 0, &kR8, 4, 4, 4, 0, 0, nullptr, nullptr);
        cl_event hCopied = nullptr;
        if (clEnqueueCopyBufferToImage(Queue(), hGpuOnly, hVolume, 0, kZero, auVolume, 0, nullptr, &hCopied))
            return false;
        const bool bRead = clEnqueueReadImage(Queue(), hVolume, CL_TRUE, kZero, auVolume, 0, 0, result.data(), 1,
                                              &hCopied, nullptr) == CL_SUCCESS;
        clReleaseEvent(hCopied);
        return bRead;
    };

    // Creates the queue before the baseline and outside the injected failures.
    Queue();
    const int64_t iAllocations = sim::GetLiveCounts().iAllocations;
    // Fails the first platform call, then the second, and so on. If a run makes 40 calls, turn 41
    // fails none, StopFailing returns an empty string and the loop ends.
    for (uint32_t uNth = 1;; ++uNth) {
        cl_mem ahObjects[2] = {};
        Bytes result(64);
        sim::FailCall("*", uNth);
        const bool bDone = run(ahObjects[0], ahObjects[1], result);
        clFinish(Queue());
        const std::string failed = sim::StopFailing();
        // A run may survive a failed call, but then all 64 bytes must be right. A run that gives
        // up must have had a call failed.
        EXPECT_TRUE(bDone ? result == Bytes(64, 5) : !failed.empty()) << failed;
        // Handles may be null here. That release only returns an error, which is ignored.
        for (const cl_mem hObject : ahObjects)
            clReleaseMemObject(hObject);
        // Checked in each turn, so a leak is reported with the call that caused it. Memory may be
        // freed a little later, hence the wait.
        ASSERT_TRUE(Eventually([&] { return sim::GetLiveCounts().iAllocations == iAllocations; })) << failed;
        if (failed.empty())
            break;
    }
}

} // namespace
