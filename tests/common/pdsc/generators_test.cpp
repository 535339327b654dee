// The generated programs run in the stand-in's interpreter, which decodes the words for itself.
#include "common/pdsc/pdsgen.h"

#include "platform/services/device.h"
#include "platform/services/memory.h"
#include "sim/pds/interpreter.h"
#include "sim/services/address_space.h"
#include "tests/support/platform_fixture.h"

#include <map>
#include <numeric>

namespace {

using hw::pds::Target;
using Store = std::map<uint32_t, uint32_t>;

// Keeps what a program did as maps from destination to value, so a test compares the final result
// and not the order or grouping of the writes.
struct ShaderCore final : sim::PDSListener {
    void Write(Target eTarget, uint32_t uDestDword, std::span<const uint32_t> auData) override
    {
        // The target's entry is made only when a dword arrives, so a program that writes nothing
        // leaves stores empty, which the early exit test relies on.
        for (const uint32_t uValue : auData)
            stores[eTarget][uDestDword++] = uValue;
    }
    // Keyed by destination because one state may feed several iterators, as 0xA1 does below.
    void Iterate(uint32_t uState, uint32_t uDestDword) override { iterators[uDestDword] = uState; }
    void Execute(const sim::PDSTask& sTask) override { tasks[sTask.uCodeOffset] = sTask.uTemps; }

    std::map<Target, Store> stores;
    Store iterators;
    Store tasks;
};

// Tests write a program's data segment into the first area themselves and then call Run, which
// places the code and interprets both.
class Generators : public PlatformTest {
protected:
    // The memory holds a data segment, code, and a buffer whose dword n is n.
    static constexpr uint32_t kAreaDwords = 1024, kAreaBytes = 4 * kAreaDwords;

    void SetUp() override
    {
        ZOLSRV_HEAP hHeap;
        void* pvPrivate;
        ASSERT_EQ(ZOLSRVConnectionCreateDevice(&m_hConnection, 0, 0), ZOLSRV_OK);
        ASSERT_EQ(TYXCreateDeviceMemContext(m_hConnection, &m_hMemContext, &pvPrivate), ZOLSRV_OK);
        ASSERT_EQ(ZOLSRVFindHeapByName(m_hMemContext, HeapName::General, &hHeap), ZOLSRV_OK);
        ASSERT_EQ(ZOLSRVSubAllocDeviceMemMIW(kNoPreAllocation, hHeap, 3 * kAreaBytes, 16, MemAlloc::GpuInput, "Program",
                                             &m_psMemory),
                  ZOLSRV_OK);
        // A host pointer to the same memory the program reads through its device address.
        m_puData = reinterpret_cast<uint32_t*>(sim::Resolve(m_psMemory->uDevVAddr, 3 * kAreaBytes));
        // With each dword holding its own number, a fetched value tells which address it came
        // from.
        std::iota(m_puData + 2 * kAreaDwords, m_puData + 3 * kAreaDwords, 0);
    }

    // Released in the reverse order of SetUp, as the memory belongs to the context and the context
    // to the connection.
    ~Generators() override
    {
        ZOLSRVFreeDeviceMemMIW(m_psMemory);
        TYXReleaseDeviceMemContext(m_hMemContext);
        ZOLSRVDisconnect(m_hConnection);
    }

    // iDword may be negative, which gives an address in front of the buffer for a stream whose
    // index brings it back inside.
    DeviceAddress AddressOfDword(int iDword) const { return m_psMemory->uDevVAddr + 2 * kAreaBytes + 4 * iDword; }

    // Copies only the code, so the data segment must already be in place. Vertex programs must
    // pass their constant base, as their code does not number the segment's dwords from 0.
    ShaderCore Run(const PSCOutput& sProgram, const sim::PDSInputs& sInputs = {}, uint32_t uConstBase = 0)
    {
        std::ranges::copy(sProgram.Code(), m_puData + kAreaDwords);
        ShaderCore core;
        sim::PDSProgram(m_psMemory->uDevVAddr + kAreaBytes, m_psMemory->uDevVAddr, sProgram.uDataSegmentDwords,
                        uConstBase)
            .Run(sInputs, core);
        return core;
    }

    PSCContext m_sContext;
    ZOLSRV_CONNECTION m_hConnection = nullptr;
    ZOLSRV_MEM_CONTEXT m_hMemContext = nullptr;
    ZOLSRVMemInfo* m_psMemory = nullptr;
    uint32_t* m_puData = nullptr;
};

// The data segment is 8 dwords and the code one word, hence the 9. The task reports the low part
// of the address, 0x1230, and its 5 temps come back as 6 because they are counted in pairs.
TEST_F(Generators, AKickProgramStartsItsShaderFromCodeBehindItsData)
{
    PDSKickUSCInput sInput{.uUSCCodeAddress = 0x700001230, .uUSCTemps = 5};
    ASSERT_TRUE(PDSGENKickUSCCode(m_sContext, sInput));
    EXPECT_EQ(PDSGENKickUSCCodeDataSegment(sInput, m_puData), m_puData + 9);
    EXPECT_EQ(m_puData[8], sInput.psOutput->Code()[0]);
    EXPECT_EQ(Run(*sInput.psOutput).tasks, (Store{{0x1230, 6}}));
}

// The uploads go to falling destinations from scattered sources, so that a mix-up shows: upload 3
// reads dwords 15 and 16 into shared 94 and 95.
TEST_F(Generators, UploadsLandAtTheirDestinationsUnlessTheProgramExitsEarly)
{
    PDSSAInput sInput{
        .uImmediateWriteCount = 1, .bStartUSC = true, .uUSCCodeAddress = 0x40, .uUSCTemps = 2, .bEarlyExit = true};
    // The 64-bit value is written low half first, so input 7 gets 0xA and input 8 gets 0xB.
    sInput.asImmediateWrite[0] = {7, 0, 0xB0000000A};
    Store expected;
    for (uint32_t i = 0; i < 40; ++i) {
        sInput.AddBufferDMA({2, 100 - 2 * i, AddressOfDword(5 * i)});
        expected.insert({{100 - 2 * i, 5 * i}, {101 - 2 * i, 5 * i + 1}});
    }
    ASSERT_TRUE(PDSGENShaderSACode(m_sContext, sInput));
    EXPECT_EQ(PDSGENShaderSADataSegment(sInput, m_puData), m_puData + sInput.psOutput->uDataSegmentDwords);

    ShaderCore core = Run(*sInput.psOutput);
    EXPECT_EQ(core.stores[Target::Shared], expected);
    EXPECT_EQ(core.stores[Target::Inputs], (Store{{7, 0xA}, {8, 0xB}}));
    EXPECT_EQ(core.tasks, (Store{{0x40, 2}}));

    // The same program and data, but with If1 set it leaves before any write or task.
    core = Run(*sInput.psOutput, {.bIf1 = true});
    EXPECT_TRUE(core.stores.empty() && core.tasks.empty());
}

TEST_F(Generators, AnUploadThatDoesNotFitFailsWithoutAProgram)
{
    sim::CaptureMessages();
    PDSSAInput sInput;
    // Nothing to upload is no error: the result is a program of one word.
    ASSERT_TRUE(PDSGENShaderSACode(m_sContext, sInput));
    EXPECT_EQ(sInput.psOutput->uCodeWords, 1u);

    // The most DMAs fill the const space, which leaves no room for a task.
    for (uint32_t i = 0; i < kPDSMaxBufferDMAs; ++i)
        sInput.AddBufferDMA({1, i, 0});
    EXPECT_TRUE(PDSGENShaderSACode(m_sContext, sInput));
    // The same uploads fitted a moment ago, so only the task's constants can make this one fail.
    sInput.bStartUSC = true;
    EXPECT_FALSE(PDSGENShaderSACode(m_sContext, sInput));
    EXPECT_TRUE(WasLogged("PDSGENShaderSACode: Failed to generate PSC output"));

    sInput.bStartUSC = false;
    // One more than the maximum, now without a task. The program from the earlier success must not
    // stay in psOutput.
    sInput.AddBufferDMA({});
    EXPECT_FALSE(PDSGENShaderSACode(m_sContext, sInput));
    EXPECT_EQ(sInput.psOutput, nullptr);
}

// With vertex index 5, element 0 starts at dword 10 + 5 * 7 = 45 and element 1 lies 20 bytes on,
// at 50. The stream without a stride stays at 900 whatever the index.
TEST_F(Generators, FetchedAttributesLieAtBasePlusIndexTimesStridePlusOffset)
{
    PDSVertexInput sInput{.uElementCount = 4,
                          .uUSCTemps = 8,
                          .uUSCCodeAddress = 0x880,
                          .sVertexIndex = {true, 20},
                          .sInstanceIndex = {true, 22},
                          .uBaseValue = 100};
    sInput.asStream[0] = {.uBaseAddress = AddressOfDword(10), .uStride = 28};
    sInput.asStream[3] = {.bNoStride = true, .uBaseAddress = AddressOfDword(900), .uStride = 16};
    // The base lies outside the buffer, and only the index brings it in: -5000 + 5 * 1000 is dword
    // 0, and the element's offset of 4 bytes makes it 1.
    sInput.asStream[31] = {.uBaseAddress = AddressOfDword(-5000), .uStride = 4000};
    sInput.asElement = {{{0, 0, 8, 0, 4}, {0, 20, 3, 4, 1}, {3, 0, 4, 8, 4}, {31, 4, 4, 12, 4}}};
    ASSERT_TRUE(PDSGENVertexShader(m_sContext, sInput));
    PDSGENVertexShaderDataSegment(sInput, m_puData);

    // The temps are vertex index 5 and instance index 2. The base value is added to the instance
    // alone, so inputs 20 and 22 get 5 and 102.
    ShaderCore core = Run(*sInput.psOutput, {.auTemp = {5, 2}}, hw::pds::kVertexConstBase);
    EXPECT_EQ(core.stores[Target::Inputs], (Store{{0, 45}, {1, 46}, {4, 50}, {8, 900}, {12, 1}, {20, 5}, {22, 102}}));
    EXPECT_EQ(core.tasks, (Store{{0x880, 8}}));
}

TEST_F(Generators, ARobustStreamGetsItsAddressAndSize)
{
    PDSVertexInput sInput{.uElementCount = 1};
    // Without a generated program there is no segment to write, and the writer returns null.
    EXPECT_EQ(PDSGENVertexShaderDataSegment(sInput, m_puData), nullptr);
    sInput.asStream[0] = {.bRobust = true, .uBaseAddress = 0x500000040, .uSize = 77};
    sInput.asElement[0] = {0, 0, 4, 0, 4};
    ASSERT_TRUE(PDSGENVertexShader(m_sContext, sInput));
    // Filled with ones so that the zero in the upper half of the size must really have been
    // written.
    std::fill_n(m_puData, 8, ~0u);
    PDSGENVertexShaderDataSegment(sInput, m_puData);
    EXPECT_EQ(std::vector(m_puData + 4, m_puData + 8), (std::vector<uint32_t>{0x40, 5, 77, 0}));
}

// Destinations are given in units of four dwords, so 2, 0 and 5 become 8, 0 and 20. There are
// three code words for three iterators, since the end is folded into the last.
TEST_F(Generators, ACoefficientProgramStartsOneIteratorForEachInput)
{
    const auto psProgram = PDSGENCoefficientLoadingCode(m_sContext, {3, {0xA1, 0xB2, 0xA1}, {2, 0, 5}});
    ASSERT_TRUE(psProgram);
    EXPECT_EQ(psProgram->ImageDwords(), 8u + 3u);
    WriteCoefficientLoadingDataSegment(psProgram->ConstLoads(), m_puData);
    EXPECT_EQ(Run(*psProgram).iterators, (Store{{8, 0xA1}, {0, 0xB2}, {20, 0xA1}}));
}

TEST_F(Generators, AWriterLogsAnUnknownValueAndGoesOn)
{
    sim::CaptureMessages();
    // Compiled directly, not through a generator, so its address constant is of a kind that
    // neither writer below knows.
    const PSCInstruction sExec = PDSGENCreateExecInstruction(0x1234, 4);
    PSCOutput sProgram;
    ASSERT_EQ(PSCCompileToHw(m_sContext, {}, {&sExec, 1}, sProgram), PSCResult::Ok);

    std::fill_n(m_puData, 2, ~0u);
    PDSGENShaderSADataSegment(sProgram, {}, m_puData);
    EXPECT_TRUE(WasLogged("PDSGENShaderSADataSegment: Unknown 32bit PDS const"));
    // The first dword keeps its fill because this writer skips what it does not know; the second
    // shows that it went on, with 4 temps as 2 pairs.
    EXPECT_EQ(std::vector(m_puData, m_puData + 2), (std::vector<uint32_t>{~0u, 2 << 3}));

    PDSGENVertexShaderDataSegment(sProgram, {}, m_puData);
    EXPECT_TRUE(WasLogged("PDSGENVertexShaderDataSegment: Unknown 32bit PDS const"));
    // The vertex writer, unlike the other, stores 0 for the unknown constant.
    EXPECT_EQ(m_puData[0], 0u);
}

} // namespace
