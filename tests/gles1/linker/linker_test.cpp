#include "gles1/linker/linker.h"

#include "platform/corvex/hw_program.h"

#include <gmock/gmock.h>

#include <cstring>
#include <map>
#include <memory>

using testing::ElementsAre;

namespace {

using Mode = CorvexExecutionMode;
using Words = std::vector<uint32_t>;

constexpr uint32_t kEnd = 0x8000202A;
constexpr uint32_t kEndCleared = 0x8000002A;
constexpr uint32_t kFiller = 0x8000002C;

struct Part : CorvexHwProgram {
    explicit Part(Words words) : CorvexHwProgram{}
    {
        SetCode(std::move(words));
        uEntryMode = uExitMode = Mode::PerPixel;
        uCodeIndex = kCorvexNoIndex;
    }

    void SetCode(Words words)
    {
        code = std::move(words);
        pCode = reinterpret_cast<uint8_t*>(code.data());
        uInstructionCount = static_cast<uint32_t>(code.size());
        uCodeSize = uInstructionCount * 4;
        uEndIndex = uInstructionCount - 1;
    }

    Words code;
};

class Linker : public testing::Test {
protected:
    LinkResult Link()
    {
        blocks.clear();
        const auto allocate = [](void* pvTest, size_t uSize) -> void* {
            Linker& test = *static_cast<Linker*>(pvTest);
            if (--test.iAllocationsLeft == 0)
                return nullptr;
            auto block = std::make_unique<uint8_t[]>(uSize);
            std::memset(block.get(), 0xA5, uSize);
            return test.blocks.emplace(block.get(), std::move(block)).first->first;
        };
        const auto release = [](void* pvTest, void* pvBlock) {
            EXPECT_EQ(static_cast<Linker*>(pvTest)->blocks.erase(pvBlock), 1u);
        };
        const LinkResult eResult = LinkUSCPrograms({this, allocate, release}, first, second, psLinked);
        EXPECT_EQ(psLinked != nullptr, eResult == LinkResult::Ok);
        EXPECT_TRUE(psLinked || blocks.empty());
        return eResult;
    }

    static Words AsWords(std::span<const uint8_t> bytes)
    {
        const auto* puWords = reinterpret_cast<const uint32_t*>(bytes.data());
        return {puWords, puWords + bytes.size() / 4};
    }

    Words LinkedCode() { return Link() == LinkResult::Ok ? AsWords(psLinked->Code()) : Words{}; }

    Part first{{kFiller, kEnd}};
    Part second{{kFiller, kFiller, kEnd}};
    CorvexHwProgram* psLinked = nullptr;
    std::map<void*, std::unique_ptr<uint8_t[]>> blocks;
    int iAllocationsLeft = -1;
};

TEST_F(Linker, SeamGetsABranchOrAModeSwitchWhereItNeedsOne)
{
    EXPECT_THAT(LinkedCode(), ElementsAre(kFiller, kEndCleared, kFiller, kFiller, kEnd));
    EXPECT_EQ(psLinked->uEndIndex, 4u);

    second.uEntryOffset = 8;
    EXPECT_THAT(LinkedCode(), ElementsAre(kFiller, kEndCleared, 0x201C, 0x80000000, kFiller, kFiller, kEnd));
    EXPECT_EQ(psLinked->uInstructionCount, 6u);

    second.uEntryOffset = 0;
    second.uEntryMode = second.uExitMode = Mode::PerSample;
    second.uModeSwitchValue = second.uTempGranule = 4;
    first.uTempCount = 10;
    EXPECT_THAT(LinkedCode(), ElementsAre(kFiller, kEndCleared, 0x8000419C, 0x2DC, 0xC0400000, kFiller, kFiller, kEnd));
    EXPECT_TRUE(psLinked->uFlags.Any(CorvexHwFlag::ModeSwitch));
    EXPECT_EQ(psLinked->uTempCount, 12u);

    second.uTempGranule = 0;
    ASSERT_EQ(Link(), LinkResult::Ok);
    EXPECT_EQ(psLinked->uTempCount, 10u);
}

TEST_F(Linker, PrologueGoesWhereItRunsOncePerPixel)
{
    second.uFlags = CorvexHwFlag::WantsPrologue;
    EXPECT_THAT(LinkedCode(), ElementsAre(kFiller, kEndCleared, 0x800101DC, kFiller, kFiller, kEnd));
    EXPECT_TRUE(psLinked->uFlags.None() && psLinked->uTempCount == 1);

    first.uExitMode = second.uEntryMode = Mode::SelectedSamples;
    second.uPrologueStepCount = 4;
    const Words code = LinkedCode();
    ASSERT_EQ(code.size(), 18u);
    EXPECT_THAT(Words(&code[1], &code[5]), ElementsAre(0x00A2012A, 0x00010030, 0x80000008, 0x00AA012A));
    EXPECT_THAT(Words(&code[10], &code[15]), ElementsAre(0x00AE11AA, 0x00010030, 0x80000008, kFiller, kEndCleared));

    second.uPrologueStepCount = 12;
    EXPECT_EQ(Link(), LinkResult::EncodeFailed);

    first.uEntryMode = Mode::SelectedSamples;
    EXPECT_EQ(LinkedCode().size(), 5u);
    EXPECT_TRUE(psLinked->uFlags.Any(CorvexHwFlag::WantsPrologue));
}

TEST_F(Linker, SeamInstructionKeepsItsLength)
{
    first.SetCode({0x0000401A, 0x80000300});
    first.uEndIndex = 0;
    EXPECT_THAT(LinkedCode(), ElementsAre(0x0000401A, 0x80000200, kFiller, kFiller, kEnd));

    first.code[0] = 0x2C;
    first.code[1] = 0x80000000;
    EXPECT_EQ(Link(), LinkResult::EncodeFailed);
    first.uEndIndex = 5;
    EXPECT_EQ(Link(), LinkResult::EncodeFailed);
}

TEST_F(Linker, PartsThatCannotBeJoinedGiveTheirResult)
{
    first.uCodeIndex = second.uCodeIndex = 0;
    EXPECT_EQ(Link(), LinkResult::TwoCodeIndices);
    first.uProgramType = second.uProgramType = CorvexProgramType{2};
    EXPECT_EQ(Link(), LinkResult::UnsupportedType);
    first.uProgramType = CorvexProgramType::Vertex;
    EXPECT_EQ(Link(), LinkResult::TypeMismatch);
    second.uProgramType = CorvexProgramType::Pixel;
    EXPECT_EQ(Link(), LinkResult::UnsupportedModeSwitch);
}

TEST_F(Linker, ListsAndTablesAreRebasedOrReleasedWhenMemoryRunsOut)
{
    CorvexCodeRange range{4};
    CorvexConstantPlacement placement{.uHwWord = 1};
    CorvexConstantTable table{};
    table.asBuffers[18] = {1, &placement, 1, &placement};
    CorvexInputLoad load{};
    uint64_t uExtra = 9;
    for (Part* psPart : {&first, &second}) {
        psPart->psRanges = &range;
        psPart->psTables = &table;
        psPart->psInputLoads = &load;
        psPart->puExtraEntries = &uExtra;
        psPart->uTableCount = psPart->uInputLoadCount = psPart->uExtraEntryCount = 1;
        psPart->uSharedRegisterCount = 3;
    }
    uint32_t uIndex = 2;
    second.uSharedRegisterBase = 8;
    second.puCodeIndexList = &uIndex;
    second.uCodeIndex = second.uCodeIndexCount = 1;
    first.pSecondaryCode = first.pCode;
    first.uSecondaryCodeSize = 4;

    int iNth = 1;
    for (; iAllocationsLeft = iNth, Link() == LinkResult::OutOfMemory; ++iNth) {
    }
    ASSERT_NE(psLinked, nullptr);
    EXPECT_EQ(blocks.size(), static_cast<size_t>(iNth - 1));
    EXPECT_THAT(AsWords(psLinked->SecondaryCode()), ElementsAre(kFiller, 0x8000031C));
    EXPECT_TRUE(psLinked->psRanges->uPosition == 4 && psLinked->psRanges->psNext->uPosition == 12);
    EXPECT_TRUE(psLinked->uCodeIndex == 3 && psLinked->puCodeIndexList[0] == 4);
    EXPECT_EQ(psLinked->uSharedRegisterCount, 11u);
    EXPECT_EQ(psLinked->psTables[0].asBuffers[18].psInRegisters->uHwWord, 1);
    EXPECT_EQ(psLinked->psTables[1].asBuffers[18].psInRegisters->uHwWord, 9);
    EXPECT_EQ(psLinked->psTables[1].asBuffers[18].psInMemory->uHwWord, 1);
}

} // namespace
