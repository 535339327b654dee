// The instruction list of the transform-and-lighting generator, and its one-instruction emitters.
//
// The records live in the scratch allocator. An emitter that finds no memory marks the list as failed and later ones
// do nothing, so a generator asks once, before it compiles.
#pragma once

#include "gles1/ffgen/operand.h"
#include "gles1/ffgen/scratch_allocator.h"

struct CorvexInstructionList {
    CorvexContext* hCorvex;
    ScratchAllocator& scratch;
    CorvexInstruction* psHead = nullptr;
    CorvexInstruction* psTail = nullptr;
    bool bFailed = false;
};

// Any emitter may overwrite it.
inline constexpr Operand kScratchTemp = Temp(0);

// Starts the list; false when there is no memory.
bool CorvexBeginList(CorvexInstructionList& list);
void CorvexAppendInst(CorvexInstructionList& list, const CorvexInstruction& instruction);
void CorvexEmit(CorvexInstructionList& list, CorvexOpcode eOpcode, const Operand& dest = kUnused, Sources sources = {});

// dest = the operation on the sources, in the channels that dest names.
void CorvexEmitMov(CorvexInstructionList& list, const Operand& dest, const Operand& source,
                   CorvexPredicate ePredicate = CorvexPredicate::Always);
void CorvexEmitAdd(CorvexInstructionList& list, const Operand& dest, const Operand& a, const Operand& b);
void CorvexEmitSub(CorvexInstructionList& list, const Operand& dest, const Operand& a, const Operand& b);
void CorvexEmitMul(CorvexInstructionList& list, const Operand& dest, const Operand& a, const Operand& b);
void CorvexEmitMad(CorvexInstructionList& list, const Operand& dest, const Operand& a, const Operand& b,
                   const Operand& addend);
void CorvexEmitDot(CorvexInstructionList& list, uint32_t uSize, const Operand& dest, const Operand& a,
                   const Operand& b);
void CorvexEmitRcp(CorvexInstructionList& list, const Operand& dest, const Operand& source);
void CorvexEmitRsq(CorvexInstructionList& list, const Operand& dest, const Operand& source);
void CorvexEmitExp2(CorvexInstructionList& list, const Operand& dest, const Operand& source);
void CorvexEmitLog2(CorvexInstructionList& list, const Operand& dest, const Operand& source);
void CorvexEmitMaxZero(CorvexInstructionList& list, const Operand& dest, const Operand& source);

// dest = the square matrix of uSize rows from firstRow on, times the vector. dest may be the vector's own register.
void CorvexEmitMatrixTransform(CorvexInstructionList& list, uint32_t uSize, const Operand& dest, const Operand& vector,
                               const Operand& firstRow);

// Sets the predicate to whether a compares with b as the code says.
void CorvexEmitCompare(CorvexInstructionList& list, const Operand& a, CorvexCompareCode eCode, const Operand& b);
// Compares, and opens a block that runs where the comparison holds.
void CorvexEmitIf(CorvexInstructionList& list, const Operand& a, CorvexCompareCode eCode, const Operand& b);
void CorvexEmitElse(CorvexInstructionList& list);
void CorvexEmitEndIf(CorvexInstructionList& list);
