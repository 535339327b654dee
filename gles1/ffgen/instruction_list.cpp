/*
 * Builds a singly linked list of instruction records in the scratch pool, in the order of the
 * emitter calls. The emitters for single operations turn their operands into one record, mostly
 * through CorvexEmit, and CorvexAppendInst links it at the tail. CorvexBeginList comes first
 * because it adds the preamble. A failed allocation is remembered in bFailed, so the caller can
 * test it once after the last emitter.
 */
#include "gles1/ffgen/instruction_list.h"

#include <new>

bool CorvexBeginList(CorvexInstructionList& list)
{
    CorvexAppendInst(list, MakePreamble());
    return !list.bFailed;
}

void CorvexAppendInst(CorvexInstructionList& list, const CorvexInstruction& instruction)
{
    // After one failure nothing more is added, so the list can be cut short but never lacks an
    // instruction in the middle.
    void* pvBlock = list.bFailed ? nullptr : CorvexPoolAlloc(list.scratch, sizeof(instruction));
    if (!pvBlock) {
        list.bFailed = true;
        return;
    }

    auto* psCopy = new (pvBlock) CorvexInstruction(instruction);
    // The source record may carry a link of its own, which must not end up in this list.
    psCopy->psNext = nullptr;
    (list.psTail ? list.psTail->psNext : list.psHead) = psCopy;
    list.psTail = psCopy;
}

void CorvexEmit(CorvexInstructionList& list, CorvexOpcode eOpcode, const Operand& dest, Sources sources)
{
    CorvexAppendInst(list, MakeInstruction(list.hCorvex, eOpcode, dest, sources));
}

void CorvexEmitMov(CorvexInstructionList& list, const Operand& dest, const Operand& source, CorvexPredicate ePredicate)
{
    // Writes to an index register need an opcode of their own.
    const CorvexOpcode eOpcode = dest.Type() == CorvexRegisterType::Index ? CorvexOpcode::MovIndex : CorvexOpcode::Mov;
    CorvexInstruction instruction = MakeInstruction(list.hCorvex, eOpcode, dest, {source});
    instruction.ePredicate = ePredicate;
    CorvexAppendInst(list, instruction);
}

void CorvexEmitAdd(CorvexInstructionList& list, const Operand& dest, const Operand& a, const Operand& b)
{
    CorvexEmit(list, CorvexOpcode::Add, dest, {a, b});
}

void CorvexEmitSub(CorvexInstructionList& list, const Operand& dest, const Operand& a, const Operand& b)
{
    CorvexEmit(list, CorvexOpcode::Sub, dest, {a, b});
}

void CorvexEmitMul(CorvexInstructionList& list, const Operand& dest, const Operand& a, const Operand& b)
{
    CorvexEmit(list, CorvexOpcode::Mul, dest, {a, b});
}

void CorvexEmitMad(CorvexInstructionList& list, const Operand& dest, const Operand& a, const Operand& b,
                   const Operand& addend)
{
    CorvexEmit(list, CorvexOpcode::Mad, dest, {a, b, addend});
}

void CorvexEmitDot(CorvexInstructionList& list, uint32_t uSize, const Operand& dest, const Operand& a, const Operand& b)
{
    // Any size other than four gives a three-channel product.
    CorvexEmit(list, uSize == kCorvexChannels ? CorvexOpcode::Dot4 : CorvexOpcode::Dot3, dest, {a, b});
}

void CorvexEmitRcp(CorvexInstructionList& list, const Operand& dest, const Operand& source)
{
    CorvexEmit(list, CorvexOpcode::Rcp, dest, {source});
}

void CorvexEmitRsq(CorvexInstructionList& list, const Operand& dest, const Operand& source)
{
    CorvexEmit(list, CorvexOpcode::Rsq, dest, {source});
}

void CorvexEmitExp2(CorvexInstructionList& list, const Operand& dest, const Operand& source)
{
    CorvexEmit(list, CorvexOpcode::Exp2, dest, {source});
}

void CorvexEmitLog2(CorvexInstructionList& list, const Operand& dest, const Operand& source)
{
    CorvexEmit(list, CorvexOpcode::Log2, dest, {source});
}

void CorvexEmitMaxZero(CorvexInstructionList& list, const Operand& dest, const Operand& source)
{
    // The larger of the source and zero, so -0.5 becomes 0 and 0.25 stays.
    CorvexEmit(list, CorvexOpcode::Max, dest, {source, Builtin::kZero});
}

void CorvexEmitMatrixTransform(CorvexInstructionList& list, uint32_t uSize, const Operand& dest, const Operand& vector,
                               const Operand& firstRow)
{
    // Each row writes one channel of dest. In place, row 0 would overwrite x before row 1 reads
    // it, so the rows read a copy in kScratchTemp instead.
    const bool bInPlace = dest.IsSameRegister(vector);
    if (bInPlace)
        CorvexEmitMov(list, kScratchTemp, vector);
    for (uint32_t uRow = 0; uRow < uSize; ++uRow)
        CorvexEmitDot(list, uSize, dest.Channel(uRow), bInPlace ? kScratchTemp : vector, firstRow.Offset(uRow));
}

void CorvexEmitCompare(CorvexInstructionList& list, const Operand& a, CorvexCompareCode eCode, const Operand& b)
{
    CorvexEmit(list, CorvexOpcode::Compare, kPredicate, {a, CompareCode(eCode), b});
}

void CorvexEmitIf(CorvexInstructionList& list, const Operand& a, CorvexCompareCode eCode, const Operand& b)
{
    // This overwrites the predicate, so the result of an earlier CorvexEmitCompare is lost.
    CorvexEmitCompare(list, a, eCode, b);
    CorvexEmit(list, CorvexOpcode::If, kUnused, {kPredicate});
}

void CorvexEmitElse(CorvexInstructionList& list)
{
    CorvexEmit(list, CorvexOpcode::Else);
}

void CorvexEmitEndIf(CorvexInstructionList& list)
{
    CorvexEmit(list, CorvexOpcode::EndIf);
}
