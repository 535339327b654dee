// Transfers beside kernels and in command buffers: shadow images, user memory, and running out of host memory.
#include <cstring>
#include <numeric>

#include "tests/support/cl/command_fixture.h"
#include "tests/support/host_failure.h"

namespace {

// Checks that transfers, maps, fills and kernels on the same memory see one another's results,
// whether enqueued directly or recorded in a command buffer. The Coherence tests run twice, once
// undisturbed and once with the transfer queue refusing, and expect the same bytes both times. The
// usual pattern is to let a kernel and a transfer take turns on an object and to compare the
// outcome with words worked out on the host. A buffer and an image built on it share bytes, so a
// change through one has to show through the other. The two tests at the end cover memory owned by
// the application and host allocations that fail one after another.
constexpr size_t kZero[3] = {};

// Adds 1000 to each texel of a volume or an array, TYPE being its image type.
constexpr char kAddThousandSource[] = R"(
    #pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
    kernel void k(read_only TYPE from, write_only TYPE to)
    {
        int4 at = (int4)(get_global_id(0), get_global_id(1), get_global_id(2), 0);
        write_imageui(to, at, read_imageui(from, at) + 1000);
    })";

// The parameter makes the transfer queue refuse everything, which leaves the twiddling and the fills to the CPU.
class Coherence : public CommandTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        if (GetParam())
            sim::FailCall("TYXQueueValidate", 1, sim::kEveryCall);
    }
};

TEST_P(Coherence, TransfersAndKernelsSeeEachOthersTexelsAcrossTheShadow)
{
    const size_t auSize[] = {9, 5, 6}, auOne[] = {1, 1, 1}, auAt[] = {8, 3, 4}, auPair[] = {1, 2, 1};
    // The linear index of auAt, with 9 texels a row and 9 * 5 = 45 a slice: 8 + 27 + 180 = 215.
    // auPair covers that texel and the one a row further on, index 224.
    constexpr size_t kAt = 8 + 3 * 9 + 4 * 45;

    for (const cl_mem_object_type eType : {CL_MEM_OBJECT_IMAGE3D, CL_MEM_OBJECT_IMAGE2D_ARRAY}) {
        Words texels(270);
        std::iota(texels.begin(), texels.end(), 0);
        const cl_image_format sFormat{CL_R, CL_UNSIGNED_INT32};
        // Depth and array size are both 6: a volume takes the first and an array the second, so
        // one descriptor serves both types.
        const cl_image_desc sDesc{eType, 9, 5, 6, 6};
        const cl_mem hFrom = NewImage(sFormat, sDesc, CL_MEM_COPY_HOST_PTR, texels.data());
        const cl_mem hTo = NewImage(sFormat, sDesc);
        const cl_kernel hKernel = BuildKernel(
            kAddThousandSource, "k", eType == CL_MEM_OBJECT_IMAGE3D ? "-DTYPE=image3d_t" : "-DTYPE=image2d_array_t");
        SetArgs(hKernel, hFrom, hTo);
        const auto launch = [&] {
            return clEnqueueNDRangeKernel(Queue(), hKernel, 3, nullptr, auSize, nullptr, 0, nullptr, nullptr);
        };

        // Part of the result goes back into the source, straight from the shadow, and the next launch must see it.
        ASSERT_CL(launch());
        ASSERT_CL(clEnqueueCopyImage(Queue(), hTo, hFrom, auAt, kZero, auPair, 0, nullptr, nullptr));
        ASSERT_CL(launch());
        // The copy put two results of the first launch into the source, so index 0 held 215 + 1000
        // = 1215 and index 9 held 1224. They are patched before the loop adds the second launch's
        // 1000, which gives 2215, 2224 and i + 1000 elsewhere.
        texels[0] = texels[kAt] + 1000;
        texels[9] = texels[kAt + 9] + 1000;
        for (cl_uint& uTexel : texels)
            uTexel += 1000;

        const cl_uint auColour[] = {7, 0, 0, 0};
        ASSERT_CL(clEnqueueFillImage(Queue(), hTo, auColour, auAt, auOne, 0, nullptr, nullptr));
        texels[kAt] = 7;
        const cl_mem hResult = NewBuffer(Words(texels.size()));
        ASSERT_CL(clEnqueueCopyImageToBuffer(Queue(), hTo, hResult, kZero, auSize, 0, 0, nullptr, nullptr));
        EXPECT_EQ(Read<cl_uint>(hResult), texels) << std::hex << eType;
    }
}

// A kernel writes an array on a buffer through its shadow; then a transfer uses the bytes through the buffer under it.
TEST_P(Coherence, TransfersOnABufferSeeTheShadowOfEveryImageOnItsBytes)
{
    const char kSource[] = R"(
        kernel void k(write_only image2d_array_t image)
        {
            int4 at = (int4)(get_global_id(0), get_global_id(1), get_global_id(2), 0);
            write_imageui(image, at, 1 + at.x + 4 * at.y + 8 * at.z);
        }
        kernel void read(read_only image2d_array_t image, global uint* out)
        {
            int4 at = (int4)(get_global_id(0), get_global_id(1), get_global_id(2), 0);
            out[at.x + 4 * at.y + 8 * at.z] = read_imageui(image, at).x;
        }
        kernel void copy(global const uint* from, global uint* to)
        {
            to[get_global_id(0)] = from[get_global_id(0)];
        })";
    const cl_kernel hKernel = BuildKernel(kSource, "k");
    const cl_kernel hReader = BuildKernel(kSource, "read");
    const cl_kernel hCopier = BuildKernel(kSource, "copy");
    const size_t auRegion[] = {4, 2, 2};
    // Pitches in bytes. The image descriptor below leaves its pitches at zero, so these have to
    // equal what the driver picks by itself. The buffer holds three layers, one more than the
    // image covers.
    constexpr size_t kLayer = 4096, kRow = 256, kWords = 3 * kLayer / 4;
    const cl_image_format sFormat{CL_R, CL_UNSIGNED_INT32};
    const cl_uint kWritten = 77;
    constexpr size_t kWrittenTexel = 1 + 4 * 1 + 8 * 1;

    // The words of the buffer as the kernel leaves them, with the image at this byte offset.
    const auto kernelBytes = [&](size_t uImageOffset) {
        Words words(kWords);
        // Texel 13 is x 1, y 1, layer 1. With the image at offset 0 it lies at byte 4096 + 256 +
        // 4, which is word 1089, and holds 14. The words between rows stay zero, so a stray write
        // into the padding shows.
        for (cl_uint uTexel = 0; uTexel < 16; ++uTexel)
            words[(uImageOffset + uTexel / 8 * kLayer + uTexel / 4 % 2 * kRow) / 4 + uTexel % 4] = 1 + uTexel;
        return words;
    };
    Words kernelTexels(16);
    std::iota(kernelTexels.begin(), kernelTexels.end(), 1);
    Words writtenTexels = kernelTexels;
    writtenTexels[kWrittenTexel] = kWritten;

    // The order counts: the uses before Write only read, and the comparison with Use::Write
    // further down tells the two groups apart. A new use has to join its own group.
    enum class Use { Read, CopyFrom, MapRead, ReadInKernel, ReadOtherImage, Write, Fill, MapWrite };
    struct Placement {
        size_t uOffset; // of the image in the buffer
        bool bSubBuffer;
    };
    for (const Placement sPlace : {Placement{kLayer, true}, Placement{0, false}}) {
        for (const Use eUse : {Use::Read, Use::CopyFrom, Use::MapRead, Use::ReadInKernel, Use::ReadOtherImage,
                               Use::Write, Use::Fill, Use::MapWrite}) {
            const cl_mem hBuffer = NewBuffer(Words(kWords));
            const cl_mem hUnder = sPlace.bSubBuffer ? NewSubBuffer(hBuffer, sPlace.uOffset, 2 * kLayer) : hBuffer;
            cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE2D_ARRAY, 4, 2, 0, 2};
            sDesc.buffer = hUnder;
            const cl_mem hImage = NewImage(sFormat, sDesc);
            // A newer image on the same bytes must not hide the first.
            const cl_mem hOtherImage = NewImage(sFormat, sDesc);
            SetArgs(hKernel, hImage);
            // Nothing waits for this launch, so the use below is enqueued while the kernel may
            // still be running.
            ASSERT_CL(clEnqueueNDRangeKernel(Queue(), hKernel, 3, nullptr, auRegion, nullptr, 0, nullptr, nullptr));

            const size_t uWrittenAt = sPlace.uOffset + kLayer + kRow + 4;
            Words seen(kWords);
            void* pvMapped = nullptr;
            switch (eUse) {
            // The uses go through the parent buffer, even when the image was made on a sub-buffer.
            // The driver therefore has to find the shadow by the bytes it covers and not by the
            // buffer object the image names.
            case Use::Read: seen = Read<cl_uint>(hBuffer); break;
            case Use::CopyFrom: {
                const cl_mem hCopy = NewBuffer(Words(kWords));
                ASSERT_CL(clEnqueueCopyBuffer(Queue(), hBuffer, hCopy, 0, 0, kWords * 4, 0, nullptr, nullptr));
                seen = Read<cl_uint>(hCopy);
                break;
            }
            case Use::MapRead:
            case Use::MapWrite:
                // The map covers the whole buffer, but MapWrite changes a single word of it.
                // CL_MAP_WRITE, unlike an invalidating map, promises the current contents, so the
                // kernel's other texels must survive the unmap.
                pvMapped =
                    clEnqueueMapBuffer(Queue(), hBuffer, CL_TRUE, eUse == Use::MapRead ? CL_MAP_READ : CL_MAP_WRITE, 0,
                                       kWords * 4, 0, nullptr, nullptr, nullptr);
                ASSERT_NE(pvMapped, nullptr);
                if (eUse == Use::MapRead)
                    std::memcpy(seen.data(), pvMapped, kWords * 4);
                else
                    static_cast<cl_uint*>(pvMapped)[uWrittenAt / 4] = kWritten;
                ASSERT_CL(clEnqueueUnmapMemObject(Queue(), hBuffer, pvMapped, 0, nullptr, nullptr));
                break;
            case Use::ReadInKernel: {
                const cl_mem hCopy = NewBuffer(Words(kWords));
                SetArgs(hCopier, hBuffer, hCopy);
                ASSERT_CL(Wait(Launch(Queue(), hCopier, kWords)));
                seen = Read<cl_uint>(hCopy);
                break;
            }
            case Use::ReadOtherImage: {
                const cl_mem hTexels = NewBuffer(Words(16));
                SetArgs(hReader, hOtherImage, hTexels);
                ASSERT_CL(clEnqueueNDRangeKernel(Queue(), hReader, 3, nullptr, auRegion, nullptr, 0, nullptr, nullptr));
                // Sixteen packed texels and not the buffer's words, hence the different
                // expectation for this use below.
                seen = Read<cl_uint>(hTexels);
                break;
            }
            case Use::Write:
                ASSERT_CL(
                    clEnqueueWriteBuffer(Queue(), hBuffer, CL_TRUE, uWrittenAt, 4, &kWritten, 0, nullptr, nullptr));
                break;
            case Use::Fill:
                ASSERT_CL(clEnqueueFillBuffer(Queue(), hBuffer, &kWritten, 4, uWrittenAt, 4, 0, nullptr, nullptr));
                break;
            }

            const bool bReads = eUse < Use::Write;
            Words texels(16);
            // Every use ends with a look through the first image. After a read it must still show
            // 1 to 16; after a write, texel 13 must have turned from 14 into 77 while its
            // neighbours keep what the kernel wrote.
            ASSERT_CL(clEnqueueReadImage(Queue(), hImage, CL_TRUE, kZero, auRegion, 0, 0, texels.data(), 0, nullptr,
                                         nullptr));
            if (bReads) {
                EXPECT_EQ(seen, eUse == Use::ReadOtherImage ? kernelTexels : kernelBytes(sPlace.uOffset))
                    << int(eUse) << sPlace.bSubBuffer;
            }
            EXPECT_EQ(texels, bReads ? kernelTexels : writtenTexels) << int(eUse) << sPlace.bSubBuffer;
        }
    }
}

TEST_P(Coherence, RecordedFillsRunOnEitherPathAndWhenThePatternCannotBeUploaded)
{
    const cl_mem hBuffer = NewBuffer(Words(6));
    const cl_command_buffer_khr hCommands = CreateCommandBuffer(Queue());
    // Records two words of pattern from word uFirst on. The parameter uPattern is gone when the
    // call returns, so the recording has to keep its own copy for the execution later.
    const auto fill = [&](cl_uint uPattern, size_t uFirst) {
        return CL_EXTENSION(clCommandFillBufferKHR)(hCommands, nullptr, hBuffer, &uPattern, 4, uFirst * 4, 8, 0,
                                                    nullptr, nullptr, nullptr);
    };
    ASSERT_CL(fill(0x01020304, 1));
    // Armed between the two recordings, so the first fill is recorded undisturbed. The second must
    // still be recorded without an error and leave 9 in words 3 and 4.
    sim::FailCall("ZOLSRVSubAllocDeviceMemMIW");
    ASSERT_CL(fill(9, 3));
    ASSERT_CL(CL_EXTENSION(clFinalizeCommandBufferKHR)(hCommands));
    ASSERT_CL(Wait(Execute(hCommands)));
    EXPECT_EQ(Read<cl_uint>(hBuffer), (Words{0, 0x01020304, 0x01020304, 9, 9, 0}));
}

// The rows of a buffer are 256 bytes apart, which is no whole number of 3-byte texels.
TEST_P(Coherence, KernelReadsAnRGBImageOnABufferWhoseRowsAreNoWholeNumberOfTexelsApart)
{
    const char kSource[] = R"(
        kernel void k(global uint4* out, read_only image2d_t image)
        {
            int i = get_global_id(0);
            out[i] = read_imageui(image, (int2)(i % 5, i / 5));
        })";
    const cl_kernel hKernel = BuildKernel(kSource, "k");
    // 256 is 85 * 3 + 1, so row 1 starts one byte into what would be texel 85. Stepping from row
    // to row in whole texels would land on byte 255 or 258 instead.
    constexpr size_t kWidth = 5, kHeight = 3, kTexels = kWidth * kHeight, kRowPitch = 256;
    const cl_mem hBytes = NewBuffer(kRowPitch * kHeight, CL_MEM_READ_ONLY);
    cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE2D, kWidth, kHeight};
    sDesc.buffer = hBytes;
    const cl_mem hOut = NewBuffer(Words(4 * kTexels));
    SetArgs(hKernel, hOut, NewImage({CL_RGB, CL_UNSIGNED_INT8}, sDesc, CL_MEM_READ_ONLY));

    // Each launch sees the bytes as they are at its enqueue.
    for (const uint8_t uFirst : {0, 100}) {
        std::vector<uint8_t> bytes(kRowPitch * kHeight);
        std::iota(bytes.begin(), bytes.end(), uFirst);
        ASSERT_CL(clEnqueueWriteBuffer(Queue(), hBytes, CL_FALSE, 0, bytes.size(), bytes.data(), 0, nullptr, nullptr));
        ASSERT_CL(Wait(Launch(Queue(), hKernel, kTexels)));

        Words expected;
        for (size_t uTexel = 0; uTexel < kTexels; ++uTexel) {
            // Texel 7 is row 1, column 2, at byte 256 + 6 = 262. With uFirst 0 it reads as {6, 7,
            // 8, 1}: the byte values wrap at 256, and an unsigned integer format without alpha
            // returns 1 for it.
            const uint8_t* puTexel = &bytes[uTexel / kWidth * kRowPitch + uTexel % kWidth * 3];
            expected.insert(expected.end(), {puTexel[0], puTexel[1], puTexel[2], 1});
        }
        EXPECT_EQ(Read<cl_uint>(hOut), expected) << int(uFirst);
    }
}

// Recorded copies use an image and recorded launches its shadow, and each command must see what the one before left.
TEST_P(Coherence, CommandBufferKeepsImagesAndShadowsInStepBetweenItsCommands)
{
    const auto record = CL_EXTENSION(clCommandNDRangeKernelKHR);
    const size_t auRegion[] = {4, 2, 2};
    constexpr size_t kTexels = 16, kLayer = 4096, kRow = 256;
    const cl_image_format sFormat{CL_R, CL_UNSIGNED_INT32};

    // The result leaves the second image either as texels or as the bytes of the buffer under it.
    struct Case {
        cl_mem_object_type eType;
        bool bThroughBuffer;
    };
    for (const auto [eType, bThroughBuffer] :
         {Case{CL_MEM_OBJECT_IMAGE3D, false}, Case{CL_MEM_OBJECT_IMAGE2D_ARRAY, false},
          Case{CL_MEM_OBJECT_IMAGE2D_ARRAY, true}}) {
        const cl_kernel hKernel = BuildKernel(
            kAddThousandSource, "k", eType == CL_MEM_OBJECT_IMAGE3D ? "-DTYPE=image3d_t" : "-DTYPE=image2d_array_t");
        const cl_mem hInput = NewBuffer(Words(kTexels));
        const cl_mem hResult = NewBuffer(Words(bThroughBuffer ? 2 * kLayer / 4 : kTexels));
        const cl_image_desc sDesc{eType, 4, 2, 2, 2};
        const cl_mem hFrom = NewImage(sFormat, sDesc);
        cl_image_desc sToDesc = sDesc;
        // Starts as zeros, because the recorded buffer copy takes the padding between the rows
        // along and the expectation has zeros there. Without a buffer the handle stays null and
        // the image gets storage of its own.
        const cl_mem hUnder = bThroughBuffer ? NewBuffer(Words(2 * kLayer / 4)) : nullptr;
        sToDesc.buffer = hUnder;
        const cl_mem hTo = NewImage(sFormat, sToDesc);
        SetArgs(hKernel, hFrom, hTo);

        const cl_command_buffer_khr hCommands = CreateCommandBuffer(Queue());
        // The three commands name no sync points, so they depend on running in the order recorded:
        // input to first image, kernel from first to second image, second image to result.
        ASSERT_CL(CL_EXTENSION(clCommandCopyBufferToImageKHR)(hCommands, nullptr, hInput, hFrom, 0, kZero, auRegion, 0,
                                                              nullptr, nullptr, nullptr));
        ASSERT_CL(
            record(hCommands, nullptr, nullptr, hKernel, 3, nullptr, auRegion, nullptr, 0, nullptr, nullptr, nullptr));
        const cl_int iCopied =
            bThroughBuffer ? CL_EXTENSION(clCommandCopyBufferKHR)(hCommands, nullptr, hUnder, hResult, 0, 0, 2 * kLayer,
                                                                  0, nullptr, nullptr, nullptr)
                           : CL_EXTENSION(clCommandCopyImageToBufferKHR)(hCommands, nullptr, hTo, hResult, kZero,
                                                                         auRegion, 0, 0, nullptr, nullptr, nullptr);
        ASSERT_CL(iCopied);
        ASSERT_CL(CL_EXTENSION(clFinalizeCommandBufferKHR)(hCommands));

        // The second execution starts from what the first left, and from new input.
        for (const cl_uint uFirst : {1u, 50u}) {
            Words input(kTexels);
            std::iota(input.begin(), input.end(), uFirst);
            ASSERT_CL(
                clEnqueueWriteBuffer(Queue(), hInput, CL_TRUE, 0, kTexels * 4, input.data(), 0, nullptr, nullptr));
            ASSERT_CL(Wait(Execute(hCommands)));

            Words expected(bThroughBuffer ? 2 * kLayer / 4 : kTexels);
            for (size_t uTexel = 0; uTexel < kTexels; ++uTexel) {
                // Through the buffer the result keeps the pitches: in the first execution texel 13
                // lands in word (4096 + 256) / 4 + 1 = 1089 and holds 14 + 1000. Through the image
                // the texels are packed and it lands in word 13.
                const size_t uAt =
                    bThroughBuffer ? (uTexel / 8 * kLayer + uTexel / 4 % 2 * kRow) / 4 + uTexel % 4 : uTexel;
                expected[uAt] = input[uTexel] + 1000;
            }
            EXPECT_EQ(Read<cl_uint>(hResult), expected)
                << std::hex << eType << std::dec << bThroughBuffer << " " << uFirst;
        }
    }
}

// A recording is no enqueue: the launch must see a write that was queued before it and ran after it.
TEST_P(Coherence, RecordedLaunchSeesAVolumeAsTheQueueLeavesIt)
{
    const char kSource[] = R"(
        kernel void k(read_only image3d_t from, global uint* to)
        {
            int4 at = (int4)(get_global_id(0), get_global_id(1), get_global_id(2), 0);
            to[at.x + 4 * at.y + 8 * at.z] = read_imageui(from, at).x;
        })";
    const cl_kernel hKernel = BuildKernel(kSource, "k");
    const size_t auRegion[] = {4, 2, 2};
    const cl_mem hVolume = NewImage({CL_R, CL_UNSIGNED_INT32}, {CL_MEM_OBJECT_IMAGE3D, 4, 2, 2});
    const cl_mem hResult = NewBuffer(Words(16));
    SetArgs(hKernel, hVolume, hResult);

    Words texels(16);
    std::iota(texels.begin(), texels.end(), 5);
    // Holds the write back until the launch has been recorded and finalized. A shadow filled at
    // recording time would miss the texels 5 to 20. The write must not block, or the test would
    // wait here for an event that it completes further down.
    const cl_event hGate = UserEvent();
    ASSERT_CL(
        clEnqueueWriteImage(Queue(), hVolume, CL_FALSE, kZero, auRegion, 0, 0, texels.data(), 1, &hGate, nullptr));
    const cl_command_buffer_khr hCommands = CreateCommandBuffer(Queue());
    ASSERT_CL(CL_EXTENSION(clCommandNDRangeKernelKHR)(hCommands, nullptr, nullptr, hKernel, 3, nullptr, auRegion,
                                                      nullptr, 0, nullptr, nullptr, nullptr));
    ASSERT_CL(CL_EXTENSION(clFinalizeCommandBufferKHR)(hCommands));
    ASSERT_CL(clSetUserEventStatus(hGate, CL_COMPLETE));
    ASSERT_CL(Wait(Execute(hCommands)));
    EXPECT_EQ(Read<cl_uint>(hResult), texels);
}

INSTANTIATE_TEST_SUITE_P(TransferQueueRefuses, Coherence, testing::Bool());

using UserMemory = CommandTest;

TEST_F(UserMemory, KernelOnASubBufferUsesAndUpdatesTheApplicationsMemory)
{
    // Static, so that the memory outlives this body: a buffer made with CL_MEM_USE_HOST_PTR may
    // use it for as long as the buffer exists.
    static Words host(96, 5);
    const cl_mem hParent = NewBuffer(host.size() * 4, CL_MEM_USE_HOST_PTR, host.data());
    // The parent's 96 words fall into three parts: words 0 to 31 are mapped, words 32 to 63 belong
    // to the kernel, and the last 32 must stay 5.
    const cl_mem hMappedPart = NewSubBuffer(hParent, 0, 128);
    const cl_kernel hKernel = BuildKernel(kIncrementSource, "increment");
    SetArgs(hKernel, NewSubBuffer(hParent, 128, 128));

    // One part is written through a map while kernels write another.
    void* pvMapped =
        clEnqueueMapBuffer(Queue(), hMappedPart, CL_TRUE, CL_MAP_WRITE, 0, 4, 0, nullptr, nullptr, nullptr);
    ASSERT_CL(Wait(Launch(Queue(), hKernel, 32)));
    *static_cast<cl_uint*>(pvMapped) = 1;
    ASSERT_CL(clEnqueueUnmapMemObject(Queue(), hMappedPart, pvMapped, 0, nullptr, nullptr));
    // Not waited for, so the read of the parent has to wait for a kernel that was given only a
    // sub-buffer. The two launches together raise the kernel's part from 5 to 7.
    Launch(Queue(), hKernel, 32);

    Words expected(96, 5);
    expected[0] = 1;
    std::fill_n(&expected[32], 32, 7);
    EXPECT_EQ(Read<cl_uint>(hParent), expected);
}

using HostMemory = CommandTest;

TEST_F(HostMemory, EachFailedAllocationBecomesAnErrorAndLeavesNothingBehind)
{
    sim::CaptureMessages();
    const cl_context hContext = Context();
    const cl_command_queue hQueue = Queue();
    const int64_t iAllocations = sim::GetLiveCounts().iAllocations;
    const cl_image_format sFormat{CL_R, CL_FLOAT};
    const cl_buffer_region sRegion{128, 64};
    const size_t auRegion[] = {2, 2, 2};

    // Round n makes the n-th host allocation fail, so the failure moves through the calls one
    // allocation at a time. The loop ends with the first round that gets through without meeting
    // it.
    for (uint32_t uNth = 1;; ++uNth) {
        cl_int aiErrors[5] = {};
        HostAllocationFailure failure(uNth);
        // The results are not asserted here. Once one call has failed, the later ones are given
        // its null handle and have to answer with an error code of their own.
        const cl_mem hBuffer = clCreateBuffer(hContext, 0, 256, nullptr, &aiErrors[0]);
        const cl_mem hSub = clCreateSubBuffer(hBuffer, 0, CL_BUFFER_CREATE_TYPE_REGION, &sRegion, &aiErrors[1]);
        const cl_mem hVolume = clCreateImage3D(hContext, 0, &sFormat, 2, 2, 2, 0, 0, nullptr, &aiErrors[2]);
        aiErrors[3] = clEnqueueCopyBufferToImage(hQueue, hSub, hVolume, 0, kZero, auRegion, 0, nullptr, nullptr);
        void* pvMapped =
            clEnqueueMapBuffer(hQueue, hSub, CL_TRUE, CL_MAP_READ, 0, 4, 0, nullptr, nullptr, &aiErrors[4]);
        // Read before the checks and the cleanup, so that it speaks for the five calls above
        // alone.
        const bool bFailed = failure.Happened();

        EXPECT_EQ(pvMapped != nullptr, aiErrors[4] == CL_SUCCESS) << uNth;
        EXPECT_EQ(hVolume != nullptr, aiErrors[2] == CL_SUCCESS) << uNth;
        EXPECT_EQ(clEnqueueUnmapMemObject(hQueue, hSub, pvMapped, 0, nullptr, nullptr) == CL_SUCCESS,
                  pvMapped != nullptr);
        clFinish(hQueue);
        for (const cl_mem hObject : {hVolume, hSub, hBuffer})
            clReleaseMemObject(hObject);
        // The count may take a moment to fall back, hence the polling. A leak ends the test at
        // once, since the baseline is taken once and each later round would miss it too.
        ASSERT_TRUE(Eventually([&] { return sim::GetLiveCounts().iAllocations == iAllocations; })) << uNth;
        if (!bFailed) {
            EXPECT_THAT(aiErrors, testing::Each(CL_SUCCESS));
            break;
        }
    }
}

} // namespace
