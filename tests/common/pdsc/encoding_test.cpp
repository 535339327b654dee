// The expected words are spelt out from the hardware's layouts, and owe nothing to the compiler's field names.
#include "tests/common/pdsc/program_builder.h"

namespace {

using enum PSCOpcode;
using enum PSCPredicate;
using namespace PSCFlag;
using Type = PSCProgramType;

// A program's last word is kEnd or has kFolded in it, which saves the separate end word.
constexpr uint32_t kEnd = 0xD2800000, kWait = 0xD0800000;
// kPred and kFolded are bits of code words, while kLast is set in the control dwords of the data.
constexpr uint32_t kPred = 1 << 27, kFolded = 1 << 26, kLast = 1u << 31;

// One program and what it must compile to. A case that leaves out auData still has its data
// compared, and so expects no constants at all. Most cases use the default program type, whose
// temps and constants both count from 0.
struct Case {
    const char* pszName;
    Program program;
    Words auCode;
    Words auData{};
    PSCProgramHeader sHeader{Type::SecondaryAttribute};
};

// Compares whole programs, code and constants alike, so a change in the order or placing of
// constants shows here even when the program would still run the same.
class Encoding : public CompilerTest {
protected:
    void Check(std::initializer_list<Case> cases)
    {
        // Every case compiles in the same fixture object, one after another, so the output of one
        // must not show through in the next.
        for (const Case& sCase : cases) {
            SCOPED_TRACE(sCase.pszName);
            // A failed compile returns from Check and skips the cases after it, as there is no
            // code worth comparing. The message is only looked up on failure, since a good compile
            // need not have logged one.
            ASSERT_EQ(Compile(sCase.program, sCase.sHeader), PSCResult::Ok) << m_messages[0];
            EXPECT_EQ(Code(), sCase.auCode);
            EXPECT_EQ(Data(), sCase.auData);
        }
    }
};

// In 32-bit source fields constants count from 0, temps from 192 and ptemps from 256, so T(1) is
// 193 and P(5) is 261. 64-bit sources count in pairs, temps from 96 and ptemps from 128, so P64(4)
// is 130. A 64-bit ptemp destination counts pairs from 16, so P64(6) is 19. The second source of a
// logic word is narrower: temps from 0 and constants from 32.
TEST_F(Encoding, ArithmeticAndMoves)
{
    // The comparison's number is encoded less one, so 3 gives the 2 << 21 below.
    const PSCOperand sLess = Reg<PSCRegType::Comparison>(3), sInstance = Reg<PSCRegType::Global>(1);
    // Some cases sit on both sides of a limit: 510 in a compare and 65534 in a move fit in the
    // code word, while 511 and 65535 go to the data segment. A shift count stays in the word as
    // eight bits, so -3 is 0xFD. A move that needs the data segment is an add of zero: the 64-bit
    // zero must start on an even dword, 2, and the 32-bit move adds the first half of that same
    // zero.
    Check({
        {"mad", {I(Mad, T64(0), T(2), Imm(7), P64(4))}, {0xB0000000 | 2 << 21 | 0 << 12 | 130 << 4 | 0, kEnd}, {7}},
        {"sub", {I(Sub, T(0), P(5), T(1))}, {0xC1000000 | 261 << 15 | 193 << 6, kEnd}},
        {"add64", {I(Add, P64(6), T64(0), Imm64(0x500000004))}, {0xE0000000 | 96 << 16 | 19, kEnd}, {4, 5}},
        {"idiv", {I(IDiv, T(1), T(0), Imm(3))}, {0xD3800000 | 192 << 14 | 1, kEnd}, {3}},
        {"logic with a ptemp", {I(Nand, T(0), T(1), P(2))}, {0xA5000000 | 258 << 15 | 1 << 7, kEnd}},
        {"logic with a const",
         {I(Or, T(0), T(0), Imm(9)), I(Not, T(0), T(0))},
         {0xA0000000 | 192 << 15 | 32 << 7, 0xA1000000 | 192 << 15, kEnd},
         {9}},
        {"shifts",
         {I(Shift, T(0), T(0), Imm(-3)), I(Shift, T(0), T(0), T(1))},
         {0xA7000000 | 192 << 15 | 0xFD << 7, 0xA6000000 | 192 << 15 | 1 << 7, kEnd}},
        {"compare",
         {I(Cmp, kNone, T(0), sLess, Imm(510)), I(Cmp, kNone, T(0), sLess, Imm(511))},
         {0xD4080000 | 2 << 21 | 1 << 20 | 192 << 9 | 510, 0xD4080000 | 2 << 21 | 192 << 9, kEnd},
         {511}},
        {"short immediate", {I(Mov, T(0), Imm(65534))}, {0xD1000000 | 65534 << 2, kEnd}},
        {"moves share one zero",
         {I(Mov, T(0), Imm(65535)), I(Mov, P64(2), P64(4))},
         {0xC0000000 | 1 << 7, 0xE0000000 | 130 << 16 | 1 << 8 | 17, kEnd},
         {65535, 0, 0, 0}},
        {"globals", {I(Mov, T(0), sInstance), I(MovGlobal, T(0), sInstance)}, {0xD1000006, 0xD1000006, kEnd}},
        {"repeat",
         {I(Mov, T64(0), Reg<PSCRegType::RepeatSource>(0))},
         {0xB04C3600 | 2, kEnd},
         {},
         {Type::RepeatUpdate}},
    });
}

// Branch offsets count words from the branch itself, and labels take no word. The backward branch
// is word 2 and goes to word 0, so its offset is -2, or 0x7FFE in 15 bits; the forward one goes
// from word 0 over the end to word 2.
TEST_F(Encoding, FlowOfControl)
{
    const PSCInstruction sExec = I(Exec, kNone, Imm(0x100), Imm(0));
    // If0 is selected when a program starts, so selecting it first costs nothing and the four
    // selects below make two words. A branch names its predicate in its own bits from 17 up, and
    // bit 27 inverts it, whereas other words set kPred and use the selected predicate. A
    // predicated end is followed by a plain one. A predicated last word still takes the folded
    // end, but not when an explicit end follows it.
    Check({
        {"nothing", {}, {kEnd}},
        {"only a change selects", {Select(If0), Select(If1), Select(If1), Select(If0)}, {0xD4A60001, 0xD4960001, kEnd}},
        {"backward",
         {I(Label, kNone, L(3)), I(Lock), I(Release), I(Branch, L(3))},
         {0xD1800000, 0xD2000000, 0xD4B60000 | 0x7FFE, kEnd}},
        {"forward",
         {I(Branch, L(0), PSCOperand::NotPredicate(If1)), I(End), I(Label, kNone, L(0))},
         {0xD4B00000 | kPred | 2 << 17 | 2, kEnd, kEnd}},
        {"predicated",
         {Select(AluZero), Predicated(I(Branch, L(0))), I(Label, kNone, L(0)), Predicated(I(End))},
         {0xD4C60001, 0xD4B00000 | 4 << 17 | 1, kEnd | kPred, kEnd}},
        {"folded end", {sExec}, {0xF0000002 | kFolded}, {0x100, 0}},
        {"folded and explicit end", {sExec, I(End)}, {0xF0000002 | kFolded, kEnd}, {0x100, 0}},
        {"predicated last word", {Select(If0), Predicated(sExec)}, {0xF0000002 | kPred | kFolded}, {0x100, 0}},
        {"predicated before an end", {Select(If0), Predicated(sExec), I(End)}, {0xF0000002 | kPred, kEnd}, {0x100, 0}},
    });
}

// A load is waited for only when something needs its result. It fills temps 0 to 3, so the move to
// T(9) goes ahead, and the read of T(3) brings the wait and a zero word after it.
TEST_F(Encoding, MemoryAndItsWaits)
{
    // The size is counted in blocks of four dwords from bit 12, so these 4 dwords give 1 and the 8
    // of the store give 2. A load of 16 gives 0.
    const PSCInstruction sLoad = I(Load, T(0), Imm64(0x1000), Imm(4));
    const PSCInstruction sStore = I(Store, kNone, P(2), Imm64(0x2000), Imm(8));
    // A program that stores, or does an atomic, gets a fence and a wait before it ends. If a lock
    // follows the store, the fence comes before the lock and the wait stays at the end. C64
    // operands leave 0 in the expected data, so only the control bits show. When the address is in
    // a register, the control bits are added to it first, into a temp pair behind the loaded ones.
    Check({
        {"a use waits for its load",
         {sLoad, I(Mov, T(9), Imm(1)), I(Not, T(9), T(3))},
         {0xD0000000, 0xD1000004 | 4 << 18, kWait, 0xA1000000 | 195 << 15 | 4, kEnd},
         {0x1000, 1 << 12}},
        {"16 dwords into ptemps",
         {With(kBypassCaches, I(Load, P(8), C64(1), Imm(16)))},
         {0xD0000000, kWait, kEnd},
         {0, 0x30000000 | 20 << 18}},
        {"address in a register",
         {I(Load, T(0), P64(2), Imm(4))},
         {0xE0000000 | 129 << 16 | 2, 0xD0000000 | 98, kWait, kEnd},
         {0, 1 << 12}},
        {"store", {sStore}, {0xD0080000, 0xD0200001, kWait, kEnd}, {0x2000, 17 << 20 | 2 << 12, 0, 0}},
        {"store behind a load",
         {sLoad, sStore, I(Lock), I(Release)},
         {0xD0000000, 0xD0080001, 0xD0200002, 0xD1800000, 0xD2000000, kWait, kEnd},
         {0x1000, 1 << 12, 0x2000, 17 << 20 | 2 << 12, 0, 0}},
        {"waits",
         {I(WaitIdle), I(Invalidate), With(kCoherent | kFlushAndInvalidate | kFlushWithoutWait, I(Flush)), I(Flush),
          I(DataFence)},
         {0xD0280000, kWait, 0xD0300000, 0xD0400000, 0xD0380001, kWait, 0xD0200001, kWait, kEnd},
         {0, 0x10000000, 0, 0}},
        {"poll",
         {With(kCoherent, I(Poll, kNone, Imm64(0x40), T(0)))},
         {0xD0100000 | 192 << 8, kEnd},
         {0x40, 0x40000000 | 1 << 16}},
        {"atomic",
         {With(kAtomicSigned | kCoherent, I(AtomicMax, kNone, C64(1), T(0)))},
         {0xD0180000 | 192 << 8, 0xD0200001, kWait, kEnd},
         {0, 0x27000000, 0, 0}},
    });
}

// kLast goes on the last transfer of each destination class, not on the last of the program. With
// shared, local, shared, the second and third have it and the first does not. The third takes its
// address from the same pair of constants as the first.
TEST_F(Encoding, TransfersAndTasks)
{
    const uint32_t auState[] = {0xAA, 0xBB};
    const auto State = Reg<PSCRegType::IterationState>;
    // Task temps are counted in pairs, rounded up, from bit 3: 5 temps give 3 << 3 and 1 gives 1
    // << 3. Register writes go out in groups of four dwords with a mask in the low bits. Three
    // dwords to shared 2 therefore need two writes, mask 0xC for dwords 2 and 3 and mask 1 for
    // dword 4 in the next group, while input 5 is group 1 with mask 2.
    Check({
        {"each class of DMA has its last",
         {With(kToShared, I(DMA, Imm(8), C64(0), Imm(3))), With(kToLocal | kCoherent, I(DMA, Imm(0), C64(1), C(7))),
          With(kToShared, I(DMA, Imm(1), C64(0), Imm(2)))},
         {0xF0000000 | 2 << 11, 0xF0000000 | 3 << 11 | 2 << 3, 0xF0000000 | kFolded | 6 << 11},
         {0, 0, 0x10000000 | 8 << 13 | 3, kLast | 0x30000000, 0, 0x40000000, kLast | 0x10000000 | 1 << 13 | 2}},
        {"iterators",
         {I(Iter, Imm(0), State(1)), I(Iter, Imm(8), State(0))},
         {0xF0000004, 0xF0000004 | kFolded | 1 << 11 | 1 << 3},
         {0xBB, 0, 0xAA, kLast | 2 << 22},
         {.eProgramType = Type::Coefficient, .auIterationState = auState}},
        {"dual-phase pixel task",
         {I(Exec, kNone, C(1), Imm(5), Imm64(0x700000005))},
         {0xF0000002 | kFolded},
         {0, 2 | 3 << 3 | 1 << 10 | 4 << 11},
         {Type::Pixel}},
        {"compute task",
         {With(kFenceCompute, I(Fence)), I(Exec, kNone, C(1), Imm(1), Imm64(0x1002))},
         {0xF0000005 | 2 << 11, 0xF0000002 | kFolded | 2 << 3},
         {0, 0, 0, 0, 0, 1 | 1 << 3},
         {Type::Compute}},
        {"data fence never ends", {With(kFenceDataOutput, I(Fence))}, {0xF0000003 | 2 << 11, kEnd}, {0, 0, 0}},
        {"raw", {I(RawDOUTD, kNone, T64(0), T(2))}, {0xF0000000 | kFolded | 98 << 11 | 96 << 3}, {}, {.bRaw = true}},
        {"write across two groups",
         {With(kMovToShared, I(Mov, Imm(2), Imm64(0x200000001), Imm(3)))},
         {0xF0000001 | 3 << 11, 0xF0000001 | kFolded | 4 << 11},
         {1, 2, 3, 0x10000000 | 1 << 10 | 0xC, kLast | 0x10000000 | 1 << 13 | 2 << 4 | 1}},
        {"write of an odd dword",
         {I(Not, T(0), Imm(5)), With(kMovToInputs, I(Mov, Imm(5), Imm(6)))},
         {0xA1000000, 0xF0000001 | kFolded | 2 << 11},
         {5, 6, kLast | 1 << 13 | 1 << 6 | 2}},
    });
}

// The hardware leaves the IDs in the first temps, and the program writes them out from there. Only
// fetches that must change an ID first have arithmetic words in front, and a fetch of no IDs
// leaves just the end.
TEST_F(Encoding, IDFetches)
{
    // 96 is the pair of temps 0 and 1; 97 and 98 below are the pairs after it.
    constexpr uint32_t kFromTemps = 0xF0000001 | 96 << 3;
    const auto IDs = [](uint32_t uDest, uint32_t uIDs) { return I(IDFetch, Imm(uDest), Imm(uIDs)); };
    // The vertex case first subtracts constants 0 and 1 from temps 0 and 1. The hull case
    // multiplies temp 0 by 6, the product of the header's 2 and 3, as temp 0 * 5 plus the pair of
    // temps 0 and 1. A temp 0 of 4 gives 4 * 5 + 4 = 24, and temp 1 stays in the upper half of the
    // result.
    Check({
        {"vertex",
         {IDs(4, 0x1 | 0x2 | 0x40)},
         {0xC1600000, 0xC1608041, kFromTemps | 4 << 11, 0xF0000001 | kFolded | 5 << 11},
         {1 << 13 | 1 << 6 | 3, kLast | 1 << 13 | 4},
         {Type::Vertex}},
        {"work-group",
         {With(kToLocal, IDs(8, 0x2107))},
         {kFromTemps | kFolded},
         {kLast | 0x30000000 | 2 << 13 | 3 << 8 | 1 << 6 | 7},
         {Type::Compute}},
        {"offset work-group and packed local",
         {With(kToLocal, IDs(0, 0x50004))},
         {0xC0000003 | 195 << 15, kFromTemps | 1 << 11, 0xF0000001 | kFolded | 97 << 3 | 2 << 11},
         {0, 0x30000000 | 3 << 4 | 1, kLast | 0x30000000 | 2 << 6 | 2},
         {Type::Compute}},
        {"local", {IDs(1, 0x30000)}, {kFromTemps | kFolded}, {kLast | 1 << 8 | 6}, {Type::Compute}},
        {"none", {IDs(0, 0)}, {kEnd}, {}, {Type::Compute}},
        {"transfer",
         {IDs(0, 2)},
         {kFromTemps, 0xF0000001 | kFolded | 97 << 3 | 1 << 11},
         {2 << 8 | 1 << 6 | 7, kLast | 1 << 13 | 3 << 8 | 2 << 6 | 1 << 4 | 7},
         {Type::Transfer}},
        {"geometry", {IDs(3, 4)}, {kFromTemps | kFolded}, {kLast | 8}, {Type::Geometry}},
        {"domain",
         {IDs(0, 0x14)},
         {kFromTemps, 0xF0000001 | kFolded | 98 << 3 | 1 << 11},
         {2 << 4 | 1, kLast | 2},
         {Type::Domain}},
        {"hull",
         {IDs(0, 5)},
         {0xB0000000 | 96 << 4, kFromTemps | kFolded | 1 << 11},
         {5, kLast | 1 << 6 | 3},
         {.eProgramType = Type::Hull, .sHull = {2, 3}}},
    });
}

// Temps 0 and 1 hold the vertex and instance index, so a vertex program's own variables start at
// temp 2. Its data segment starts at constant 4: the first dword of each data list below is
// constant 4, the second constant 5.
TEST_F(Encoding, VertexFetches)
{
    // A divided instance index has constant 1 subtracted before the division and added back after
    // it, so the steps count from the base instance and not from zero.
    constexpr uint32_t kEndsFetch = 1 << 29, kInstanceLessBase = 0xC1608040 | 2, kPlusBase = 0xC0000040 | 194 << 15 | 2;
    // The stride is the number of a constant, the index that of a temp, and address and control
    // are pairs of constants. Word(5, 0, 3, 4) takes its stride from constant 5, its address from
    // 6 and 7 and its control from 8 and 9.
    const auto Word = [](uint32_t uStride, uint32_t uIndex, uint32_t uAddress, uint32_t uControl) {
        return uStride << 20 | uIndex << 15 | uAddress << 7 | (uControl + 16);
    };
    const auto PerInstance = [](uint32_t uDest, uint32_t uDivisor) {
        return With(kFetchPerInstance, Fetch(uDest, 0, uDivisor));
    };
    const PSCProgramHeader sVertex{Type::Vertex};
    // The divisor picks the arithmetic: 1 uses temp 1 as it is, 3 divides, 256 shifts right by 8,
    // which is 0xF8, and 1000 multiplies. The multiplication leaves its upper half in temp 3,
    // which stands for a shift by 32, and 0xFA shifts by the other 6. Two fetches with the same
    // divisor share one result. Only the last fetch has kEndsFetch.
    Check({
        {"base value and limit",
         {Fetch(14, 31)},
         {0xC0608001 | 4 << 6, Word(5, 0, 3, 4) | kEndsFetch},
         {0, 20, 4, 0, kLast | 14 << 13 | 2, 0},
         {.eProgramType = Type::Vertex, .sVertex = {1, false, 16}}},
        {"robust",
         {With(kFetchRobustOES | kCoherent, Fetch(0, 0, 0, 2))},
         {Word(4, 0, 3, 6) | kEndsFetch},
         {20, 0, 4, 0x20000000, 0, 0, 0, 0, kLast | 4, 1 | 4 << 1 | 1 << 9},
         sVertex},
        {"every instance", {PerInstance(0, 1)}, {Word(4, 1, 3, 4) | kEndsFetch}, {20, 0, 4, 0, kLast | 4, 0}, sVertex},
        {"divisor 0",
         {PerInstance(0, 0)},
         {0xA3009080 | 2, Word(4, 2, 3, 4) | kEndsFetch},
         {20, 0, 4, 0, kLast | 4, 0},
         sVertex},
        {"divided once",
         {PerInstance(0, 3), PerInstance(4, 3)},
         {kInstanceLessBase, 0xD3800000 | 194 << 14 | 4 << 5 | 2, kPlusBase, Word(5, 2, 3, 4),
          Word(5, 2, 3, 5) | kEndsFetch},
         {3, 20, 4, 0, 4, 0, kLast | 4 << 13 | 4, 0},
         sVertex},
        {"shifted",
         {PerInstance(0, 256)},
         {kInstanceLessBase, 0xA7000000 | 194 << 15 | 0xF8 << 7 | 2, kPlusBase, Word(4, 2, 3, 4) | kEndsFetch},
         {20, 0, 4, 0, kLast | 4, 0},
         sVertex},
        // n / 1000 is n * 0x10624DD3 >> 38.
        {"multiplied",
         {PerInstance(0, 1000)},
         {kInstanceLessBase, 0xB0000000 | 2 << 21 | 4 << 12 | 3 << 4 | 1, 0xA7000000 | 195 << 15 | 0xFA << 7 | 2,
          kPlusBase, Word(5, 2, 4, 5) | kEndsFetch},
         {0x10624DD3, 20, 0, 0, 4, 0, kLast | 4, 0},
         sVertex},
        {"from registers",
         {I(VtxFetchRegisters, Imm(0), T64(0), T(2), T64(4))},
         {kEndsFetch | 198 << 20 | 97 << 7 | 2},
         {},
         sVertex},
    });
}

// A label may be reached by a jump from code that never ran the set-up, so the copy behind it must
// compute its base, limit and description again, although it is marked as a continuation.
TEST_F(Encoding, StreamOutRepeatsItsSetUpOnlyWhenItMayBeLost)
{
    const PSCInstruction sCopy = I(StreamOut, Imm(1), Imm(2), Imm(3), Imm(1)), sNext = With(kStreamOutContinue, sCopy);
    constexpr uint32_t kBase = 0xE0000000 | 131 << 8 | 2, kLimit = 0xE0000000 | 1 << 16 | 2 << 8 | 4;
    // The base goes to temp pair 2 and the description to pair 3, which kSources names as 98 and
    // 99.
    constexpr uint32_t kDescription = 0xB0000000 | 2 << 21 | 4 << 13 | 3 << 4 | 3, kSources = 98 << 8 | 99;
    Check({{"stream out",
            {sCopy, sNext, I(Label, kNone, L(0)), sNext},
            {kBase, kLimit, kDescription, 0xD3000000 | kSources, 0xD3400000 | kSources, kBase, kLimit, kDescription,
             0xD3400000 | kSources, kEnd},
            {0, 5 << 14, 0, 0x0C000000 | 4 << 17, 0, 0, 0, 2 << 24 | 3 << 9 | 1, 1, 0},
            {.eProgramType = Type::StreamOut, .sStreamOut = {3, {{{}, {16, 5, 6}}}}}}});
}

// The 64-bit 2 needs an even dword, so it takes 2 and 3 and leaves 1 free. The 3 fills that gap,
// the 4 goes behind at dword 4, and the second use of 1 finds dword 0 again.
TEST_F(Encoding, ASingleDwordFillsAGapAndNeverASlotInUse)
{
    Check({{"gaps",
            {I(Not, T(0), Imm(1)), I(Add, P64(0), P64(0), Imm64(2)), I(Not, T(0), Imm(3)), I(Not, T(0), Imm(4)),
             I(Not, T(0), Imm(1))},
            {0xA1000000, 0xE0000000 | 128 << 16 | 1 << 8 | 16, 0xA1000000 | 1 << 15, 0xA1000000 | 4 << 15, 0xA1000000,
             kEnd},
            {1, 3, 2, 0, 4}}});
    // The five dwords in use are rounded up to a segment of 8.
    EXPECT_EQ(m_sOutput.uDataSegmentDwords, 8u);
}

// T(10) is last read by the third instruction, so T(30) can take its temp 4. T(20) is written
// while T(10) is still needed and so gets temp 5.
TEST_F(Encoding, VariablesShareATempOnlyWhenTheirLivesDoNotOverlap)
{
    Check({{"lives",
            {I(Mov, T(10), Imm(0)), I(Mov, T(20), Imm(0)), I(Not, T(20), T(10)), I(Mov, T(30), Imm(0))},
            {0xD1000000 | 4 << 18, 0xD1000000 | 5 << 18, 0xA1000000 | 196 << 15 | 5, 0xD1000000 | 4 << 18, kEnd},
            {},
            {Type::Compute}}});
    // The count runs to the highest temp, 5, and so includes temps 0 to 3, which the compute
    // program's variables do not use.
    EXPECT_EQ(m_sOutput.uTempsUsed, 6u);

    // A load that spans two earlier variables joins them.
    Check({{"joined",
            {I(Mov, T(3), Imm(0)), I(Mov, T(1), Imm(0)), I(Load, T(0), Imm64(0), Imm(4))},
            {0xD1000000 | 3 << 18, 0xD1000000 | 1 << 18, 0xD0000000, kWait, kEnd},
            {0, 1 << 12}}});
}

// Even an empty program gets a data segment, and its size depends on the type.
TEST_F(Encoding, TheDataSegmentHasItsProgramTypesSize)
{
    for (const auto& [eType, uDwords] : {std::pair{Type::Pixel, 8u}, {Type::Vertex, 8u}, {Type::Compute, 4u}}) {
        ASSERT_EQ(Compile({}, {eType}), PSCResult::Ok);
        EXPECT_EQ(m_sOutput.uDataSegmentDwords, uDwords);
        EXPECT_EQ(m_sOutput.uComputeWord1, eType == Type::Compute ? 4u : 0u);
    }
}

} // namespace
