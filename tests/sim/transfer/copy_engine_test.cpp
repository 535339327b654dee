// What the GL tests do not reach of the copy engine: volumes, planes, fills, halving and refusals.
#include "sim/transfer/copy_engine.h"

#include <gmock/gmock.h>

#include <numeric>

#include "common/services/device_memory.h"
#include "platform/services/device.h"
#include "sim/services/address_space.h"
#include "sim/services/faults.h"
#include "tests/support/platform_fixture.h"

namespace {

using enum PixelFormat;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Gives each test two blocks of 4096 zeroed bytes, one to copy from and one to copy to, with spans
// to look at them directly.
class CopyEngine : public PlatformTest {
protected:
    static constexpr uint64_t kBytes = 4096;

    void SetUp() override
    {
        void* pvPrivate = nullptr;
        ZOLSRV_HEAP hHeap = nullptr;
        ASSERT_EQ(ZOLSRVConnectionCreateDevice(&m_hConnection, 0, 0), ZOLSRV_OK);
        ASSERT_EQ(TYXCreateDeviceMemContext(m_hConnection, &m_hMemContext, &pvPrivate), ZOLSRV_OK);
        ASSERT_EQ(ZOLSRVFindHeapByName(m_hMemContext, HeapName::General, &hHeap), ZOLSRV_OK);
        for (DeviceMemory& memory : m_aMemory) {
            memory = SubAllocDeviceMemory(hHeap, kBytes, 16, MemAlloc::GpuInputOutput, "Test");
            // Tests find the bytes that a transfer wrote by looking for what is no longer zero.
            std::ranges::fill(sim::FindMemory(memory->uDevVAddr).first(kBytes), 0);
        }
        m_source = sim::FindMemory(m_aMemory[0]->uDevVAddr).first(kBytes);
        m_dest = sim::FindMemory(m_aMemory[1]->uDevVAddr).first(kBytes);
    }

    void TearDown() override
    {
        // The blocks go first, while the memory context and the connection they were allocated
        // through still exist.
        m_aMemory = {};
        TYXReleaseDeviceMemContext(m_hMemContext);
        ZOLSRVDisconnect(m_hConnection);
    }

    // Between two linear surfaces of one size and format.
    sim::TransferOp Copy(PixelFormat eFormat, uint32_t uWidth, uint32_t uHeight) const
    {
        // Rows are packed without gaps. The size is not checked against kBytes, which the last
        // test uses to run out of its memory.
        TQSurface sSurface{.uWidth = uWidth, .uHeight = uHeight, .uStrideInTexels = uWidth, .ePixelFormat = eFormat};
        const TQRect sRect{0, 0, static_cast<int32_t>(uWidth), static_cast<int32_t>(uHeight)};
        sim::TransferOp op{sSurface, sSurface, {0, sRect, sRect}};
        op.sSource.uDevAddr = m_aMemory[0]->uDevVAddr;
        op.sDest.uDevAddr = m_aMemory[1]->uDevVAddr;
        return op;
    }

    static void Run(const sim::TransferOp& op)
    {
        // A failed assertion leaves only this helper, so the calling test goes on to its own
        // checks without the transfer.
        ASSERT_TRUE(sim::CanTransfer(op));
        sim::RunTransfer(op);
    }

    ZOLSRV_CONNECTION m_hConnection = nullptr;
    ZOLSRV_MEM_CONTEXT m_hMemContext = nullptr;
    std::array<DeviceMemory, 2> m_aMemory;
    std::span<uint8_t> m_source;
    std::span<uint8_t> m_dest;
};

TEST_F(CopyEngine, SliceOfAVolumeGoesIntoCubesOfFour)
{
    // Counting from 1 keeps zero for untouched bytes, so exactly 64 bytes of the destination may
    // differ from zero.
    std::iota(m_source.begin(), m_source.begin() + 64, 1);
    sim::TransferOp op = Copy(R8, 16, 4);
    op.sDest.eLayout = MemoryLayout::Twiddled3D;
    op.sDest.uDepth = 8;
    op.sDest.fDepthPosition = 5;
    Run(op);

    // From the lowest bit: x0 y0 x1 y1 z0 z1 x2 z2 x3.
    EXPECT_EQ(m_dest[0b010010000], 1);
    // Texel x = 13, y = 2 of slice 5: x sets bits 0, 6 and 8, y sets bit 3, z sets bits 4 and 7.
    // Its source byte is 1 + 2 * 16 + 13 = 46.
    EXPECT_EQ(m_dest[0b111011001], 1 + 2 * 16 + 13);
    EXPECT_EQ(std::ranges::count(m_dest, 0), std::ssize(m_dest) - 64);
}

TEST_F(CopyEngine, ChromaPlanesFollowTheRectangleAtHalfItsSize)
{
    // Each source byte holds its own offset. Luma gives 10, 11, 14 and 15. Chroma texel (1, 1) is
    // the pair at 16 + 4 + 2 = 22 in NV21, but one byte in each 2x2 plane in YV12: 16 + 3 = 19 and
    // 20 + 3 = 23.
    const std::pair<PixelFormat, std::vector<int>> kCases[] = {{NV21, {10, 11, 14, 15, 22, 23}},
                                                               {YV12, {10, 11, 14, 15, 19, 23}}};
    std::iota(m_source.begin(), m_source.begin() + 24, 0);
    for (const auto& [eFormat, aiCopied] : kCases) {
        std::ranges::fill(m_dest, 0);
        sim::TransferOp op = Copy(eFormat, 4, 4);
        op.sRegion.sSource = op.sRegion.sDest = {2, 2, 4, 4};
        Run(op);

        std::vector<int> aiWritten;
        std::ranges::copy_if(m_dest, std::back_inserter(aiWritten), [](int i) { return i != 0; });
        EXPECT_EQ(aiWritten, aiCopied);
    }
}

TEST_F(CopyEngine, FillClampsAndRoundsToNearestEven)
{
    const auto Floats = sim::Texel::FromFloats;
    // Halfway cases go to the even neighbour: 0.5 * 255 = 127.5 gives 128, 0.5 * 127 = 63.5 gives
    // 64, and 1 + 3/2048 lies between half-float steps 1 and 2 and gives 0x3C02. 65520 rounds up
    // to infinity. sRGB encodes colour but not alpha, hence 188 beside 128. Integer formats clamp
    // without passing through floats: 70000 becomes 0x7FFF.
    const struct {
        PixelFormat eFormat;
        sim::Texel sColour;
        std::vector<uint8_t> expected;
    } kCases[] = {
        {BGRA8, Floats({1.5f, 0.5f, -1, 1}), {0, 128, 255, 255}},
        {RGBA8sRGB, Floats({0.5f, 0, 1, 0.5f}), {188, 0, 255, 128}},
        {RG8SNorm, Floats({-2, 0.5f}), {0x81, 64}},
        {BGR10X2, Floats({1, 0, 0, 1}), {0, 0, 0xF0, 0x3F}},
        {RGBA16Float, Floats({1 + 0x3p-11f, 65520, -0x1p-24f, 0}), {0x02, 0x3C, 0, 0x7C, 0x01, 0x80, 0, 0}},
        {RG16SInt, {{static_cast<uint32_t>(-2), 70000}}, {0xFE, 0xFF, 0xFF, 0x7F}},
        {R32UInt, {{0xFFFFFFFE}}, {0xFE, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : kCases) {
        sim::TransferOp op = Copy(c.eFormat, 2, 1);
        op.sFillColour = c.sColour;
        Run(op);
        // Looks at the second texel, which shows that the fill went past the first.
        EXPECT_THAT(m_dest.subspan(c.expected.size(), c.expected.size()), ElementsAreArray(c.expected))
            << ToUnderlying(c.eFormat);
    }
}

TEST_F(CopyEngine, HalvingAveragesEachBox)
{
    std::ranges::copy(std::array{0, 8, 100, 100, 16, 40, 200, 200}, m_source.begin());
    sim::TransferOp op = Copy(R8, 4, 2);
    op.eFilter = TQFilter::HalveLinear;
    op.sRegion.sDest = {0, 0, 2, 1};
    Run(op);
    // (0 + 8 + 16 + 40) / 4 = 16 and (100 + 100 + 200 + 200) / 4 = 150. The third byte lies
    // outside the destination rectangle and stays 0.
    EXPECT_THAT(m_dest.first(3), ElementsAre(16, 150, 0));
}

TEST_F(CopyEngine, RefusesWhatLeavesASurfaceAndFaultsOnWhatLeavesItsMemory)
{
    sim::TransferOp op = Copy(RGBA8, 4, 4);
    // The right edge, 5, is past the width of 4.
    op.sRegion.sSource = {1, 0, 5, 4};
    EXPECT_FALSE(sim::CanTransfer(op));
    EXPECT_FALSE(sim::CanTransfer(Copy(R8, 32769, 1)));

    op = Copy(RGBA8, 4, 4);
    op.sSource.ePixelFormat = ETCRGB;
    EXPECT_FALSE(sim::CanTransfer(op));

    // 32 * 33 * 4 = 4224 bytes, one row more than the 4096 of a block, so the fault comes while
    // the transfer runs.
    EXPECT_THROW(sim::RunTransfer(Copy(RGBA8, 32, 33)), sim::DeviceFault);
}

} // namespace
