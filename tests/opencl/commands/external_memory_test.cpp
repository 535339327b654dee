/*
 * Checks that a buffer backed by external memory can be read by the host only between an acquire
 * and a release. Both commands go through one helper, which waits for the command's event, so each
 * step has ended before the next read tries the buffer. An imported handle and an exportable
 * allocation take the same path, and failed platform calls must then show up as the status of the
 * acquire.
 */
#include "tests/support/cl/command_fixture.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

class ExternalMemory : public CommandTest {
protected:
    ExternalMemory() { sim::CaptureMessages(); }

    cl_int HandOver(decltype(&clEnqueueAcquireExternalMemObjectsKHR) enqueue, cl_mem buffer)
    {
        cl_event event = nullptr;
        EXPECT_CL(enqueue(Queue(), 1, &buffer, 0, nullptr, &event));
        return Wait(Own(event));
    }

    cl_int Acquire(cl_mem buffer) { return HandOver(CL_EXTENSION(clEnqueueAcquireExternalMemObjectsKHR), buffer); }
    cl_int Release(cl_mem buffer) { return HandOver(CL_EXTENSION(clEnqueueReleaseExternalMemObjectsKHR), buffer); }

    bool CanRead(cl_mem buffer)
    {
        cl_uint uValue = 0;
        return clEnqueueReadBuffer(Queue(), buffer, CL_TRUE, 0, 4, &uValue, 0, nullptr, nullptr) == CL_SUCCESS;
    }
};

TEST_F(ExternalMemory, ImportedAndExportableBuffersAreReadableOnlyWhileAcquired)
{
    const int iFd = memfd_create("dma-buf", 0);
    ASSERT_EQ(ftruncate(iFd, 4096), 0);
    const cl_mem_properties imported[] = {CL_EXTERNAL_MEMORY_HANDLE_DMA_BUF_KHR, cl_mem_properties(iFd), 0};
    const cl_mem_properties exportable[] = {CL_MEM_EXPORTABLE_QAV, CL_EXTERNAL_MEMORY_HANDLE_DMA_BUF_KHR, 0};
    for (const cl_mem_properties* puProperties : {imported, exportable}) {
        const cl_mem buffer = Own(clCreateBufferWithProperties(Context(), puProperties, 0, 4096, nullptr, nullptr));
        // The second round shows that a release really takes access back, and that a released
        // buffer can be acquired again.
        for (int iRound = 0; iRound < 2; ++iRound) {
            EXPECT_FALSE(CanRead(buffer));
            EXPECT_EQ(Acquire(buffer), CL_COMPLETE);
            EXPECT_TRUE(CanRead(buffer));
            EXPECT_EQ(Release(buffer), CL_COMPLETE);
        }
    }

    const cl_mem unmapped =
        Own(clCreateBufferWithProperties(Context(), imported, CL_MEM_HOST_NO_ACCESS, 4096, nullptr, nullptr));
    // Each failed call has its own status. The buffer is the same both times, so a failed acquire
    // must leave it fit for another try.
    sim::FailCall("ZOLSRVDmaBufImportDevMemMIW");
    EXPECT_EQ(Acquire(unmapped), CL_INVALID_VALUE);
    sim::FailCall("ZOLSRVAcquireCPUMappingMIW");
    EXPECT_EQ(Acquire(unmapped), CL_OUT_OF_RESOURCES);
    close(iFd);
}

} // namespace
