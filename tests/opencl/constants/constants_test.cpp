// What launches put into the shared registers, seen through kernels that the scripted front end makes.
#include "sim/services/address_space.h"
#include "tests/support/cl/command_fixture.h"
#include "tests/support/scripted_front_end/script.h"

namespace {

using enum OCL_ConstantKind;

// A test describes its kernel in the script, calls Build, launches, and reads the registers back
// from m_out. The script is shared state reached through a static function, so edits apply to
// whatever is built next.
class Constants : public CommandTest {
protected:
    static scripted::Kernel& Script() { return scripted::TheScript().kernels.front(); }

    // The buffer gets one word for each scripted constant and one in front, so the constants must
    // be in the script before this is called. Each call replaces m_out and sets it as argument 0.
    cl_kernel Build()
    {
        const cl_kernel kernel = BuildKernel("scripted", "k", "-cl-std=CL2.0");
        m_out = NewBuffer(Words(1 + Script().constants.size()));
        SetArgs(kernel, m_out);
        return kernel;
    }

    // Skips the first word, so that index i is the register loaded by constants[i].
    Words Registers()
    {
        const Words words = Read<cl_uint>(m_out);
        return {words.begin() + 1, words.end()};
    }

    // Expects the high half in the first register and the low half in the second: {0x1, 0x2000}
    // gives 0x100002000.
    static DeviceAddress Address(const Words& registers) { return DeviceAddress{registers[0]} << 32 | registers[1]; }

    cl_mem m_out = nullptr;
};

TEST_F(Constants, WorkItemValuesAndDirectArguments)
{
    // Argument loads pick a component of the values set below. 0x1100002222 has 0x2222 as
    // component 0 and 0x11 as component 1; the four bytes of 0x01FE0304, lowest first, are 04, 03,
    // FE and 01, so component 2 is 0xFE. A local argument yields its size, 160.
    const std::pair<OCL_ConstantLoad, cl_uint> cases[] = {
        {{WorkItem, 0, 0, 0}, 2},      {{WorkItem, 1, 0, 0}, 100},          {{WorkItem, 5, 0, 0}, 16},
        {{WorkItem, 7, 0, 0}, 4},      {{WorkItem, 10, 0, 0}, 7},           {{WorkItem, 12, 0, 0}, 1},
        {{WorkItem, 17, 0, 0}, 9},     {{WorkItem, 19, 0, 0}, 4},           {{WorkItem, 20, 0, 0}, 0xFFFFFFFF},
        {{WorkItem, 24, 0, 0}, 10},    {{WorkItem, 27, 0, 0}, 8},           {{WorkItem, 40, 0, 0}, 1},
        {{Argument, 1, 0, 0}, 0x2222}, {{Argument, 1, 1, 0}, 0x11},         {{Argument, 2, 2, 0}, 0xFE},
        {{Argument, 3, 0, 0}, 160},    {{CompileTimeStatic, 77, 0, 0}, 77},
    };
    Words expected;
    for (const auto& [load, uValue] : cases) {
        Script().constants.push_back(load);
        expected.push_back(uValue);
    }
    Script().furtherArgs = {scripted::ValueArg(8), scripted::ValueArg(1, 4),
                            scripted::PointerArg(OCL_AddressSpace::Local)};
    Script().edit = [](OCL_CompiledKernel& sKernel) { sKernel.sHw.sCompute.uSlotWidth = 64; };
    const cl_kernel kernel = Build();
    SetArgs(kernel, m_out, cl_ulong{0x1100002222}, cl_uint{0x01FE0304});
    EXPECT_CL(clSetKernelArg(kernel, 3, 160, nullptr));

    // 100 is no multiple of 16, so the last group of a row has 100 - 96 = 4 items. Such launches
    // need the CL2.0 option that Build passes.
    const size_t auOffset[] = {0, 9}, auGlobal[] = {100, 16}, auLocal[] = {16, 16};
    ASSERT_CL(clEnqueueNDRangeKernel(Queue(), kernel, 2, auOffset, auGlobal, auLocal, 0, nullptr, nullptr));
    EXPECT_EQ(Registers(), expected);
}

TEST_F(Constants, SpillBufferFitsTheLocalArgumentsOfItsOwnLaunch)
{
    constexpr size_t kBytesPerSpilledDword = 488 * 8;
    Script().furtherArgs = {scripted::PointerArg(OCL_AddressSpace::Local)};
    Script().constants = {{LocalSpillAddress, 0, 0, 0}, {LocalSpillAddress, 0, 1, 0}, {WorkItem, 25, 0, 0}};
    Script().edit = [](OCL_CompiledKernel& sKernel) {
        sKernel.sHw.uFlags |= CorvexHwFlag::SpillsLocalArgs;
        sKernel.sHw.sCompute.uSpilledLocalBytes = 4;
    };
    const cl_kernel kernel = Build();

    // A recorded launch keeps its buffer, so that can still be looked at afterwards.
    const cl_command_buffer_khr buffer = CreateCommandBuffer(Queue());
    const size_t uOne = 1, uMany = 1 << 20;
    // 4000 bytes are 1000 dwords; with the 4 spilled bytes set above the launch needs 1001.
    EXPECT_CL(clSetKernelArg(kernel, 1, 4000, nullptr));
    EXPECT_CL(CL_EXTENSION(clCommandNDRangeKernelKHR)(buffer, nullptr, nullptr, kernel, 1, nullptr, &uOne, &uOne, 0,
                                                      nullptr, nullptr, nullptr));
    EXPECT_CL(CL_EXTENSION(clFinalizeCommandBufferKHR)(buffer));
    cl_event event = nullptr;
    // The same arguments with a million work-groups are refused by the enqueue itself, which
    // leaves the event null.
    EXPECT_EQ(clEnqueueNDRangeKernel(Queue(), kernel, 1, nullptr, &uMany, &uOne, 0, nullptr, &event),
              CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(event, nullptr);

    // Changed only after recording: the recorded launch must still use 4000, or the register would
    // not hold 1001.
    EXPECT_CL(clSetKernelArg(kernel, 1, 4, nullptr));
    Execute(buffer);
    const Words registers = Registers();
    EXPECT_EQ(registers[2], 1001u);
    EXPECT_GE(sim::FindMemory(Address(registers)).size(), 1001 * kBytesPerSpilledDword);
}

TEST_F(Constants, LaunchThatCannotBeWrittenEndsWithAnError)
{
    sim::CaptureMessages();
    constexpr auto kLiteral = static_cast<int32_t>(0x80000000);
    const struct {
        std::vector<OCL_ConstantLoad> constants;
        std::vector<int32_t> samplers;
        const char* pszMessage;
    } cases[] = {
        {{{OCL_ConstantKind{5}, 0, 0, 0}}, {}, "Unhandled constant type: 5"},
        {{{WorkItem, 13, 0, 0}}, {}, "Unhandled ComputeConstant_Enqueue: 13"},
        {{{Argument, 0, 2, 0}}, {}, "Unknown component value: 2"},
        {{}, {kLiteral | 0x30}, "Invalid in-kernel filtering mode definition!"},
        {{}, {kLiteral | 0x1A}, "Invalid in-kernel addressing mode definition!"},
        {{}, {kLiteral | 0x16}, "OCL_SubmitComputeTask: Failed to finalise kernel object."},
    };
    // Both lists are replaced for each case, so nothing from the previous one remains. The enqueue
    // is accepted, and the failure shows in the event and the log.
    for (const auto& c : cases) {
        Script().constants = c.constants;
        Script().samplers = c.samplers;
        EXPECT_EQ(Wait(Launch(Queue(), Build(), 1)), CL_OUT_OF_RESOURCES) << c.pszMessage;
        EXPECT_TRUE(WasLogged(c.pszMessage));
    }

    // 0x17 differs from the refused 0x16 only in its lowest bit, and the launch completes, so
    // earlier failures have left nothing behind.
    Script().samplers = {kOCLDefaultSampler, kLiteral | 0x17};
    EXPECT_EQ(Wait(Launch(Queue(), Build(), 1)), CL_COMPLETE);
}

} // namespace
