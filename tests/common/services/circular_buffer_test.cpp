#include "common/services/circular_buffer.h"

#include "platform/services/dma.h"
#include "sim/services/address_space.h"
#include "tests/common/services/services_fixture.h"

#include <deque>
#include <numeric>
#include <random>

namespace {

class CircularBuffer : public ServicesTest {
protected:
    CircularBuffer() { ZOLSRVCreateDmaTransferContext(nullptr, &screen.hDmaContext); }

    ~CircularBuffer() override
    {
        for (CBUFBuffer* psBuffer : buffers)
            CBUF_DestroyBuffer(psBuffer);
        ZOLSRVDestroyDmaTransferContext(screen.hDmaContext);
    }

    CBUFBuffer& Create(CBufKind eKind, uint32_t uSize, uint32_t uReservedSize = 0)
    {
        CBUF_DestroyBuffer(buffers[eKind]);
        return *(buffers[eKind] =
                     CBUF_CreateBuffer(screen, eKind, screen.hGeneralHeap, 0, {}, uSize, {}, uReservedSize));
    }

    void WriteRun(CBufKind eKind, uint32_t uDwords)
    {
        uint32_t* puWords = CBUF_GetBufferSpace(buffers, uDwords, eKind);
        ASSERT_NE(puWords, nullptr);
        std::iota(puWords, puWords + uDwords, uNextNumber);
        unkicked.push_back({CBUF_GetBufferDeviceAddress(buffers, puWords, eKind), uNextNumber, uDwords});
        uNextNumber += uDwords;
        CBUF_UpdateBufferPos(buffers, uDwords, eKind);
    }

    void KickBuffer(CBUFBuffer& buffer)
    {
        EXPECT_EQ(CBUF_DMAStagedBuffers(screen, buffers), kNoFence);
        RMJob& job = *NewJob(client.psTAQueue);
        RM_RecordJobBuffer(job, buffer);
        CBUF_MarkKicked(buffer);
        Kick(job);
        kicked.push_back(std::exchange(unkicked, {}));
    }

    // The consumer reads as late as it can: only when the writer has run out of space.
    static void ConsumeKicks(ZOLSRV_CONNECTION)
    {
        CircularBuffer& test = *s_psTest;
        for (; !test.kicked.empty(); test.kicked.pop_front()) {
            for (const NumberRun& run : test.kicked.front()) {
                for (uint32_t i = 0; i < run.uDwords; ++i)
                    ASSERT_EQ(sim::ReadDevice<uint32_t>(run.uAddress + 4 * i), run.uFirstNumber + i);
            }
            test.FinishOldest(test.client.psTAQueue);
        }
    }

    void Stream(CBufKind eKind, CBUFBuffer& buffer)
    {
        SCOPED_TRACE(CBUF_GetName(eKind));
        buffer.pfnOutOfSpace = ConsumeKicks;
        std::mt19937 random(ToUnderlying(eKind));
        for (int i = 0; i < 1500 && !HasFailure(); ++i) {
            WriteRun(eKind, 1 + random() % 60);
            bool bKick = random() % 20 == 0;
            uint32_t uPending = 0;
            const CBufKickFunction noteKick = [](void* pvKick, CBufKick) { *static_cast<bool*>(pvKick) = true; };
            CBUF_CheckVertexIndexSpace(buffers, uPending, noteKick, &bKick);
            CBUF_CheckStateSpace(buffers, uPending, noteKick, &bKick);
            if (bKick)
                KickBuffer(buffer);
        }
        KickBuffer(buffer);
        ConsumeKicks(nullptr);
    }

    struct NumberRun {
        DeviceAddress uAddress;
        uint32_t uFirstNumber;
        uint32_t uDwords;
    };

    static inline CircularBuffer* s_psTest;
    CircularBuffer* const m_psSelf = s_psTest = this;
    CBufArray buffers{};
    uint32_t uNextNumber = 1;
    std::vector<NumberRun> unkicked;
    std::deque<std::vector<NumberRun>> kicked;
};

TEST_F(CircularBuffer, NumberedStreamSurvivesWrapsStagingAndGrowth)
{
    config.uDmaThreshold = 1024;
    for (const bool bStaged : {false, true}) {
        config.bStageBuffers = bStaged;
        for (uint32_t uKind = 0; uKind < kCBufKindCount; ++uKind) {
            const auto eKind = static_cast<CBufKind>(uKind);
            for (const uint32_t uReserved : {0u, 256u << 10}) {
                CBUFBuffer& buffer = Create(eKind, 16384, uReserved);
                buffer.bRoundStagedCopies = uKind % 2;
                Stream(eKind, buffer);
                EXPECT_EQ(buffer.uSize > buffer.uInitialSize, uReserved != 0);
            }
        }
    }
}

TEST_F(CircularBuffer, StagedDataArrivesWithoutAMappingAndWithoutDma)
{
    config.bStageBuffers = true;
    config.uDmaThreshold = 1 << 20;
    sim::FailCall("ZOLSRVAcquireCPUMapping");
    Stream(CBufKind::SIG_ARG, Create(CBufKind::SIG_ARG, 8192));

    config.uDmaThreshold = 0;
    sim::FailCall("ZOLSRVDmaTransfer", 1, sim::kEveryCall);
    Stream(CBufKind::SIG_ARG, Create(CBufKind::SIG_ARG, 8192));
    EXPECT_TRUE(WasLogged("CBUF failed to DMA"));
}

TEST_F(CircularBuffer, ReservationsFollowTheRulesOfTheirKind)
{
    constexpr int kNoRoom = -1;
    const struct {
        CBufKind eKind;
        uint32_t uWrite, uRead, uBytes;
        int iOffset;
    } asCases[] = {
        {CBufKind::VERTEX_DATA, 4000, 0, 100, kNoRoom},  {CBufKind::VERTEX_DATA, 3000, 1000, 1200, kNoRoom},
        {CBufKind::VERTEX_DATA, 3000, 2000, 1200, 0},    {CBufKind::VERTEX_DATA, 100, 204, 100, 100},
        {CBufKind::VERTEX_DATA, 100, 200, 100, kNoRoom}, {CBufKind::PDS_VERT, 100, 0, 100, 128},
        {CBufKind::PDS_VERT, 100, 0, 16, 112},           {CBufKind::PDS_VERT, 3488, 0, 4, kNoRoom},
        {CBufKind::TEX_STATE_FRAG, 4, 0, 16, 32},        {CBufKind::DCE_CTRL, 4, 0, 8, 8},
        {CBufKind::DCE_CTRL, 4072, 2000, 12, 0},         {CBufKind::CDM_CTRL, 4020, 2000, 4, 0},
    };
    for (const auto& [eKind, uWrite, uRead, uBytes, iOffset] : asCases) {
        CBUFBuffer& buffer = Create(eKind, 4096);
        buffer.uWriteOffset = uWrite;
        buffer.uReadOffset = buffer.uKickedOffset = uRead;
        const auto* puSpace = reinterpret_cast<uint8_t*>(CBUF_GetBufferSpace(buffers, uBytes / 4, eKind));
        EXPECT_EQ(puSpace ? puSpace - buffer.pvBase : kNoRoom, iOffset) << CBUF_GetName(eKind) << " at " << uWrite;
        EXPECT_EQ(bool(WasLogged("Run out of space")), !puSpace && eKind != CBufKind::VERTEX_DATA);
    }

    EXPECT_EQ(buffers[CBufKind::DCE_CTRL]->uWrapOffset, 4072u);
    const DeviceAddress uCompute = CBUF_GetBaseAddress(*buffers[CBufKind::CDM_CTRL]);
    EXPECT_EQ(sim::ReadDevice<uint32_t>(uCompute + 4020), 0x40000000 | uCompute >> 32);
    EXPECT_EQ(sim::ReadDevice<uint32_t>(uCompute + 4024), static_cast<uint32_t>(uCompute));
}

TEST_F(CircularBuffer, RoundingAStagedCopyNeverReachesTheEndOrTheReader)
{
    config.bStageBuffers = true;
    CBUFBuffer& buffer = Create(CBufKind::SIG_ARG, 4096);
    buffer.bRoundStagedCopies = buffer.bWritten = true;
    for (const auto& [uWrite, uRead, uExpected] :
         {std::array{4000u, 8u, 4000u}, {100u, 128u, 100u}, {100u, 132u, 128u}}) {
        buffer.uWriteOffset = uWrite;
        buffer.uReadOffset = uRead;
        CBUF_DMAStagedBuffers(screen, buffers);
        EXPECT_EQ(buffer.uWriteOffset, uExpected);
    }
}

TEST_F(CircularBuffer, FailedCreationLeaksNothingAndMayRetryInHostMemory)
{
    const sim::LiveCounts before = sim::GetLiveCounts();
    for (uint32_t uNth = 1; uNth <= 4; ++uNth) {
        sim::FailCall("*", uNth);
        EXPECT_EQ(CBUF_CreateBuffer(screen, CBufKind::CDM_CTRL, screen.hGeneralHeap, 0, {}, 4096, {}), nullptr);
        EXPECT_TRUE(NothingLeaked(before));
    }
    config.uBufferPlacement = BufferPlacement::RetryInHostMemory;
    sim::FailCall("ZOLSRVSubAllocDeviceMemMIW");
    EXPECT_EQ(Create(CBufKind::SCISSOR, 4000).uSize, 4096u);
    EXPECT_TRUE(WasLogged("failed to allocate device memory and try gtt again."));
}

} // namespace
