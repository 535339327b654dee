/*
 * Gives the compiler programs it must refuse and memory that runs out, and checks that it fails
 * with the right result and message and keeps no memory. The first test goes through a table of
 * bad programs, compiling a good one before each so that there is old output to clear. The second
 * makes a good program fail at one allocation after another until it compiles. Both rely on the
 * fixture's static count of live blocks, and the second also on its static allowance of
 * allocations, which it must put back.
 */
#include "tests/common/pdsc/program_builder.h"

#include <gmock/gmock.h>

#include <set>

namespace {

using enum PSCOpcode;
using enum PSCResult;
using namespace PSCFlag;
using Type = PSCProgramType;
using Errors = CompilerTest;

// Equal constants share a dword, so each instruction gets a different value and the program needs
// exactly uCount of them. All write T(0), so temps never run out first.
Program WithConsts(uint32_t uCount)
{
    Program program;
    for (uint32_t i = 0; i < uCount; ++i)
        program.push_back(I(Not, T(0), Imm(i)));
    return program;
}

TEST_F(Errors, ABadListGivesItsClassAndOneMessageAndNoOutput)
{
    const PSCInstruction sLoad16 = I(Load, T(0), C64(0), Imm(16));
    // Loading T(0) to T(15) again at the end keeps them alive across the second load, so all 32
    // temps are in use at once. That just fits the default program type, but not a vertex program,
    // where temps 0 and 1 are taken.
    const Program fillsAllTemps = {sLoad16, I(Load, T(16), C64(0), Imm(16)), sLoad16};
    // Takes the program by value, so fillsAllTemps can be used again. The poll added to it below
    // needs a temp of the compiler's own, and none is left.
    const auto After = [](Program program, PSCInstruction sLast) { return program.push_back(sLast), program; };
    // A row without a type runs as SecondaryAttribute, so a row about a rule of one program type
    // must name it.
    const struct {
        Program program;
        PSCResult eResult;
        const char* pszMessage;
        Type eType = Type::SecondaryAttribute;
    } kCases[] = {
        {{I(PSCOpcode{44})}, Unsupported, "Unknown instruction 44"},
        {WithConsts(193), Unsupported, "No const space available for const (Requires spill support)."},
        {WithConsts(9), Unsupported, "Pixel primary tasks have a fixed const size of 8 dwords", Type::Pixel},
        {fillsAllTemps, Unsupported,
         "Failed to map variables to hardware registers. Insufficient space available in temps.", Type::Vertex},
        {After(fillsAllTemps, I(Poll, kNone, C64(0), Imm(0))), Unsupported,
         "Failed to find space for compiler generated temp"},
        {{I(Mov, T(0), Imm(0)), I(Mov, T64(1), P64(0)), I(Mov, T64(0), P64(0))},
         Unsupported,
         "Unable to map virtual registers to hardware registers. Alignment requirements of registers 0 and 1 "
         "conflict."},
        {{I(Load, T(0), C64(0), Imm(4)), I(Mov, P64(0), T64(1))}, Unsupported, "Error mapping temp 1 to HW registers"},
        {{I(Not, T(0), Reg<PSCRegType::PrimID>(0))}, Unsupported, "PRIMID only defined for PSC_PROGTYPE_STREAMOUT"},
        {{I(Not, T(0), Reg<PSCRegType::DrawID>(0))}, Unsupported, "register type unrecognised", Type::RepeatUpdate},
        {{I(Not, T(0), Reg<PSCRegType::None>(0))}, Unsupported, "Cannot make a const load from a register type 16"},
        {{I(Mov, T64(0), Reg<PSCRegType::Immediate, PSCSize::Any>(0))}, Unsupported, "Unsupported const load type."},
        {{I(Branch, L(7))}, Misuse, "Label L7 not defined within input"},
        {{I(Label, kNone, L(1)), I(Label, kNone, L(1))}, Misuse, "Duplicate labels are not permitted"},
        {{I(Lock)}, Misuse, "Critical section mutex not release by end of program"},
        {{I(Lock), I(Lock)}, Misuse, "Trying to double-lock a mutex"},
        {{I(Release)}, Misuse, "Releasing a mutex not currently held"},
        {{I(Lock), I(Exec, kNone, C(0), Imm(0))}, Misuse, "EXEC cannot be used within a mutex"},
        {{Predicated(I(End))}, Misuse, "Predicated halt, but predicate hasn't been set correctly"},
        {{Predicated(I(Load, T(0), C64(0), Imm(4)))},
         Misuse,
         "Predicated DOUTD, but predicate hasn't been set correctly"},
        {{I(Mad, T(0))}, Misuse, "MAD dest must be a 64 bit register"},
        {{I(Add, P64(1), P64(0), P64(0))}, Misuse, "64bit ADD/SUB dest must be aligned"},
        {{I(Xor, T(0), P(0), P(1))}, Unsupported, "LOPS with 2 ptemps not implemented yet"},
        {{I(Cmp, kNone, T(0), Reg<PSCRegType::Comparison>(0), T(0))}, Misuse, "Unknown comparison operation for CMP"},
        {{I(Mov, T(0), Imm64(0))}, Misuse, "Cannot mix reg sizes during a MOV"},
        {{I(Load, T(0), C64(0), Imm(20))}, Misuse, "Compiler splitting of LDs are not yet supported"},
        {{With(kInvalidateAndWait, I(Invalidate))}, Unsupported, "Waiting for INVAL not currently supported"},
        {{With(kCoherent, I(DMA, Imm(0), T64(0), Imm(1)))},
         Unsupported,
         "Support for ORing in coherency bits into DMA src0 temp/ptemp is not implemented"},
        {{I(Iter, Imm(0), Reg<PSCRegType::IterationState>(0))},
         Misuse,
         "ITER state 0 outside declared issues (num: 0)"},
        {{I(Exec, kNone, C(0), C(1))}, Misuse, "Exec src1 must be an immediate value for number of USC temps required"},
        {{With(kFenceCompute, I(Fence))}, Misuse, "CFENCE instruction only available on COMPUTE programs"},
        {{I(RawDOUTD)}, Misuse, "Raw DOUTD instruction used without setting the RAW flag"},
        {{With(kMovToShared, I(Mov, Imm(0), P64(0), P64(4)))}, Misuse, "Special MOV sources must be contiguous"},
        {{I(IDFetch, Imm(0), Imm(1))}, Misuse, "ID fetches not supported on program type 5"},
        {{I(IDFetch, Imm(3), Imm(0x90))}, Unsupported, "VTX IDFetch internal alignment checks failed", Type::Vertex},
        {{I(IDFetch, Imm(0), Imm(1))}, Misuse, "WG iteration to non-local memory not supported", Type::Compute},
        {{I(IDFetch, Imm(0), Imm(4))}, Unsupported, "TDM IDFetch too many loads", Type::Transfer},
        {{Fetch(0, 32)}, Misuse, "VtxFetch trying to access uninitialised vertex stream", Type::Vertex},
        {{With(kFetchRobust, Fetch(0, 0, 0, 3))},
         Misuse,
         "VtxFetch trying to use unsupported component size for robustness",
         Type::Vertex},
        {{I(StreamOut, Imm(0), Imm(0), Imm(0), Imm(0))},
         Misuse,
         "STMP instruction can only be used in STREAMOUT shader"},
    };
    for (const auto& sCase : kCases) {
        // Leaves a full output behind, so that the check for no output below shows the failing
        // compile cleared it. It also proves that 192 constants still fit, next to the row that
        // refuses 193.
        ASSERT_EQ(Compile(WithConsts(192), {}), Ok);
        EXPECT_EQ(Compile(sCase.program, {sCase.eType}), sCase.eResult) << sCase.pszMessage;
        // Demands exactly one message, so a second one that follows from the first error fails the
        // test too.
        EXPECT_THAT(m_messages, testing::ElementsAre(std::string("PSC ERROR: ") + sCase.pszMessage));
        // Adds both sizes, so either one left over fails the check.
        EXPECT_EQ(m_sOutput.ImageDwords() + m_sOutput.uConstLoadCount, 0u);
        EXPECT_EQ(s_iLiveBlocks, 0) << sCase.pszMessage;
    }
}

// The expected names are the full set: an allocation with a new name must be added to the list.
TEST_F(Errors, EveryFailedAllocationIsNamedAndLeaksNothing)
{
    // The label, the branch and the constant each bring allocations with names of their own, so a
    // program without one of them would no longer reach every name in the list.
    const Program program = {I(Label, kNone, L(0)), I(Not, T(0), Imm(1)), I(WaitIdle), I(Branch, L(0))};
    std::set<std::string> messages;
    // The allowance is set again before every compile, since the compile uses it up. With 0 the
    // first allocation fails, with 1 the second, and so on until none does and the loop ends.
    // Several allocations may share a name, which the set merges.
    for (int iFailing = 0; s_iAllocationsLeft = iFailing, Compile(program, {}) != Ok; ++iFailing) {
        EXPECT_EQ(s_iLiveBlocks, 0);
        // Cuts off the common start of the message by length alone; a message that starts
        // differently leaves a remainder that matches no expected name.
        messages.insert(m_messages.at(0).substr(std::string_view("PSC ERROR: No space for ").size()));
    }
    // The allowance is static and outlives this test, so a count left in it could make a later
    // compile fail.
    s_iAllocationsLeft = -1;
    EXPECT_THAT(messages, testing::UnorderedElementsAre("variable table", "HW instructions", "storing label",
                                                        "const load building list", "storing branch request",
                                                        "realloced HW code", "output code", "const load array"));
}

} // namespace
