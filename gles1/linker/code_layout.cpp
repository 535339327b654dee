#include "gles1/linker/code_layout.h"

#include "platform/corvex/hw_program.h"

#include <algorithm>
#include <cstring>

namespace {

using Mode = CorvexExecutionMode;

constexpr uint32_t kWordSize = sizeof(uint32_t);
constexpr uint32_t kNoModeSwitchValue = 0xFFFFFFFF;
constexpr uint32_t kPrologueCapacity = 144; // in bytes: the head and eleven steps

constexpr uint32_t kControlKind = 12;
constexpr uint32_t kControlCodeE = 2; // the only value that this kind accepts
constexpr uint32_t kPrologueStepKind = 8;
constexpr uint32_t kKindWithEndInSecondWord = 11;

enum class ControlOp : uint32_t { Branch = 0, Continue = 6, PrologueHead = 7, SetMode = 11, EndSecondary = 12 };

USCDecodedInstruction Control(ControlOp eOp, uint32_t uValue = 0)
{
    return {.uKind = kControlKind, .uCodeD = ToUnderlying(eOp), .uCodeE = kControlCodeE, .uValueA = uValue};
}

// Always two words, so that its size is known before its distance is.
constexpr uint32_t kBranchWords = 2;

USCDecodedInstruction BuildLinkBranch(uint32_t uWords)
{
    USCDecodedInstruction branch = Control(ControlOp::Branch, uWords);
    branch.uEncodeVariant = kBranchWords;
    return branch;
}

USCDecodedInstruction SetMode(Mode eMode)
{
    USCDecodedInstruction instruction = Control(ControlOp::SetMode);
    instruction.uCodeK = eMode == Mode::PerSample;
    instruction.bFlagB = 1;
    return instruction;
}

USCDecodedInstruction PrologueStep(uint32_t uStep, uint32_t uStepCount)
{
    const bool bLast = uStep + 1 == uStepCount;
    return {.uKind = kPrologueStepKind,
            .uHeadCode = 1,
            .uSelClass = bLast ? 1 : kUSCNoSelector,
            .uHeadField3 = bLast,
            .sOpA = {4, 0},
            .sOpC = {3, uStep},
            .uCodeD = 3,
            .uCodeH = 1,
            .uCodeJ = 1};
}

// Appends code to a buffer; without one it only measures.
struct CodeWriter {
    uint8_t* pDest = nullptr;
    uint32_t uCapacity = UINT32_MAX;
    uint32_t uSize = 0;
    uint32_t uInstructionCount = 0;
    bool bFailed = false;

    void Append(const void* pvCode, uint32_t uBytes, uint32_t uInstructions)
    {
        bFailed |= uBytes > uCapacity - uSize;
        if (bFailed)
            return;
        if (pDest && uBytes != 0)
            std::memcpy(pDest + uSize, pvCode, uBytes);
        uSize += uBytes;
        uInstructionCount += uInstructions;
    }

    void EncodeLinkInstruction(const USCDecodedInstruction& instruction)
    {
        USCWords words{};
        const USCResult result = EncodeUSCInstruction(instruction, words);
        bFailed |= result.uError != USCNoError;
        Append(words.data(), result.uLength * kWordSize, 1);
    }

    LinkResult Result() const { return bFailed ? LinkResult::EncodeFailed : LinkResult::Ok; }
};

struct USCCodeBlock {
    std::span<const uint8_t> code;
    uint32_t uInstructionCount = 0;
    uint32_t uEntryOffset = 0;
    uint32_t* puPlacedAt = nullptr;
    Mode eEntryMode = Mode::Unspecified;
    Mode eExitMode = Mode::Unspecified;
    bool bModeSwitch = false;
    uint32_t uModeSwitchValue = kNoModeSwitchValue;
};

struct USCCodeLayout : CodeWriter {
    bool bModeSwitch = false;
    uint32_t uModeSwitchValue = kNoModeSwitchValue;

    void NoteModeSwitch(const USCCodeBlock& block)
    {
        bModeSwitch = true;
        uModeSwitchValue = block.uModeSwitchValue;
    }
};

USCCodeBlock DescribeBlock(const CorvexHwProgram& program, uint32_t& uPlacedAt)
{
    USCCodeBlock block{program.Code(), program.uInstructionCount, program.uEntryOffset, &uPlacedAt};
    if (program.uProgramType == CorvexProgramType::Pixel) {
        block.eEntryMode = program.uEntryMode;
        block.eExitMode = program.uExitMode;
        block.bModeSwitch = program.uFlags.Any(CorvexHwFlag::ModeSwitch);
        block.uModeSwitchValue = program.uModeSwitchValue;
    }
    return block;
}

bool RunsOnSamples(Mode eMode)
{
    return eMode == Mode::SelectedSamples || eMode == Mode::PerSample;
}

// The branch counts from its own first word; the continuation counts from its end, and comes before the mode it leads
// to.
LinkResult AppendGlue(USCCodeLayout& layout, const USCCodeBlock& from, const USCCodeBlock& to)
{
    if (from.eExitMode == to.eEntryMode) {
        if (to.uEntryOffset != 0)
            layout.EncodeLinkInstruction(BuildLinkBranch(kBranchWords + to.uEntryOffset / kWordSize));
        return LinkResult::Ok;
    }
    if (!RunsOnSamples(to.eEntryMode))
        return LinkResult::UnsupportedModeSwitch;

    CodeWriter modeSize;
    modeSize.EncodeLinkInstruction(SetMode(to.eEntryMode));
    layout.EncodeLinkInstruction(Control(ControlOp::Continue, (modeSize.uSize + to.uEntryOffset) / kWordSize));
    layout.EncodeLinkInstruction(SetMode(to.eEntryMode));
    layout.NoteModeSwitch(to);
    return LinkResult::Ok;
}

LinkResult ConcatenateCodeBlocks(USCCodeLayout& layout, std::span<const USCCodeBlock> blocks)
{
    for (size_t i = 0; i < blocks.size(); ++i) {
        const USCCodeBlock& block = blocks[i];
        if (i > 0 && AppendGlue(layout, blocks[i - 1], block) != LinkResult::Ok)
            return LinkResult::UnsupportedModeSwitch;
        if (block.puPlacedAt)
            *block.puPlacedAt = layout.uSize;
        if (block.bModeSwitch)
            layout.NoteModeSwitch(block);
        layout.Append(block.code.data(), static_cast<uint32_t>(block.code.size()), block.uInstructionCount);
    }
    if (!layout.bModeSwitch && RunsOnSamples(blocks.front().eEntryMode))
        layout.uModeSwitchValue = blocks.front().uModeSwitchValue;
    return layout.Result();
}

LinkResult WriteBlocks(const USCLinkAllocator& allocator, CorvexHwProgram& linked, std::span<const USCCodeBlock> blocks)
{
    USCCodeLayout measured;
    if (const LinkResult eResult = ConcatenateCodeBlocks(measured, blocks); eResult != LinkResult::Ok)
        return eResult;

    linked.uCodeSize = measured.uSize;
    linked.uInstructionCount = measured.uInstructionCount;
    linked.uEntryOffset = blocks.front().uEntryOffset;
    linked.uEntryMode = blocks.front().eEntryMode;
    linked.uExitMode = blocks.back().eExitMode;
    linked.uModeSwitchValue = measured.uModeSwitchValue;
    if (measured.bModeSwitch)
        linked.uFlags |= CorvexHwFlag::ModeSwitch;

    linked.pCode = USCLinkAlloc<uint8_t>(allocator, linked.uCodeSize);
    if (!linked.pCode && linked.uCodeSize != 0)
        return LinkResult::OutOfMemory;
    USCCodeLayout written{{linked.pCode}};
    return ConcatenateCodeBlocks(written, blocks);
}

void AppendSecondaryCode(CodeWriter& writer, const CorvexHwProgram& first, const CorvexHwProgram& second)
{
    for (const CorvexHwProgram* psPart : {&first, &second})
        writer.Append(psPart->pSecondaryCode, psPart->uSecondaryCodeSize, psPart->uSecondaryInstructionCount);
    if (first.uSecondaryCodeSize != 0 && second.uSecondaryCodeSize == 0)
        writer.EncodeLinkInstruction(Control(ControlOp::EndSecondary));
}

} // namespace

LinkResult LayOutLinkedCode(const USCLinkAllocator& allocator, CorvexHwProgram& linked, CodePlacement& placement,
                            const CorvexHwProgram& first, const CorvexHwProgram& second)
{
    const USCCodeBlock firstBlock = DescribeBlock(first, placement.uFirstOffset);
    const USCCodeBlock secondBlock = DescribeBlock(second, placement.uSecondOffset);

    // The prologue must run once for each pixel. Where there is no such place, the wish is passed on to a later link.
    const bool bBetween = firstBlock.eExitMode == Mode::PerPixel;
    const bool bInFront = firstBlock.eEntryMode == Mode::PerPixel || first.uFlags.Any(CorvexHwFlag::PrologueInFront);
    placement.bPrologue = second.uFlags.Any(CorvexHwFlag::WantsPrologue) && (bBetween || bInFront);
    if (!placement.bPrologue)
        return WriteBlocks(allocator, linked, std::array{firstBlock, secondBlock});

    uint8_t auPrologue[kPrologueCapacity];
    CodeWriter writer{auPrologue, kPrologueCapacity};
    writer.EncodeLinkInstruction(Control(ControlOp::PrologueHead, 1));
    for (uint32_t uStep = 0; uStep < second.uPrologueStepCount && !writer.bFailed; ++uStep)
        writer.EncodeLinkInstruction(PrologueStep(uStep, second.uPrologueStepCount));
    if (writer.bFailed)
        return writer.Result();

    linked.uFlags.Clear(CorvexHwFlag::WantsPrologue);
    const USCCodeBlock prologue{
        {auPrologue, writer.uSize}, writer.uInstructionCount, 0, nullptr, Mode::PerPixel, Mode::PerPixel};
    return WriteBlocks(allocator, linked,
                       bBetween ? std::array{firstBlock, prologue, secondBlock}
                                : std::array{prologue, firstBlock, secondBlock});
}

LinkResult LinkSecondaryCode(const USCLinkAllocator& allocator, CorvexHwProgram& linked, const CorvexHwProgram& first,
                             const CorvexHwProgram& second)
{
    CodeWriter measured;
    AppendSecondaryCode(measured, first, second);
    linked.uSecondaryCodeSize = measured.uSize;
    linked.uSecondaryInstructionCount = measured.uInstructionCount;
    if (measured.bFailed || measured.uSize == 0)
        return measured.Result();

    linked.pSecondaryCode = USCLinkAlloc<uint8_t>(allocator, measured.uSize);
    if (!linked.pSecondaryCode)
        return LinkResult::OutOfMemory;
    CodeWriter written{linked.pSecondaryCode};
    AppendSecondaryCode(written, first, second);
    return written.Result();
}

uint32_t MoveCodeIndex(uint32_t uIndex, uint32_t uByteOffset)
{
    return uIndex == kCorvexNoIndex ? uIndex : uIndex + uByteOffset / kWordSize;
}

LinkResult PatchUSCProgramEnd(CorvexHwProgram& linked, uint32_t uFirstEnd, uint32_t uSecondEnd)
{
    linked.uEndIndex = uSecondEnd != kCorvexNoIndex ? uSecondEnd : uFirstEnd;
    if (uFirstEnd == kCorvexNoIndex || uSecondEnd == kCorvexNoIndex)
        return LinkResult::Ok;
    const uint32_t uCodeWords = linked.uCodeSize / kWordSize;
    if (uFirstEnd >= uCodeWords)
        return LinkResult::EncodeFailed;

    uint8_t* pSeam = linked.pCode + size_t{uFirstEnd} * kWordSize;
    const size_t uAvailable = std::min(uCodeWords - uFirstEnd, kUSCMaxWords);
    USCWords words{};
    std::memcpy(words.data(), pSeam, uAvailable * kWordSize);

    USCDecodedInstruction instruction;
    const USCResult decoded = DecodeUSCInstruction({words.data(), uAvailable}, instruction);
    if (decoded.uError)
        return LinkResult::EncodeFailed;

    // Without its end flag the second word can equal the default, and the instruction must not shrink.
    if (instruction.uKind == kKindWithEndInSecondWord && instruction.bEnd)
        instruction.uEncodeVariant = 2;
    instruction.bEnd = 0;
    if (EncodeUSCInstruction(instruction, words).uLength != decoded.uLength)
        return LinkResult::EncodeFailed;
    std::memcpy(pSeam, words.data(), size_t{decoded.uLength} * kWordSize);
    return LinkResult::Ok;
}
