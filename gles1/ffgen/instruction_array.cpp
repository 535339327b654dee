/*
 * Fills a fixed array with linked instruction records, from the preamble that the constructor adds
 * to the end that Finish adds.
 */
#include "gles1/ffgen/instruction_array.h"

#include "common/services/host_memory.h"

InstructionArray::InstructionArray(size_t uCapacity)
    : m_asRecords(TryNewUninitialisedArray<CorvexInstruction>(uCapacity)), m_uCapacity(m_asRecords ? uCapacity : 0)
{
    Append(MakePreamble());
}

void InstructionArray::Append(const CorvexInstruction& instruction)
{
    // A failed allocation has capacity 0, so this test also keeps the constructor's preamble from
    // being written through null.
    if (m_uCount == m_uCapacity) {
        m_bOverflowed = true;
        return;
    }

    CorvexInstruction& copy = m_asRecords[m_uCount] = instruction;
    copy.psNext = nullptr;
    if (m_uCount != 0)
        m_asRecords[m_uCount - 1].psNext = &copy;
    ++m_uCount;
}

void InstructionArray::Emit(CorvexOpcode eOpcode, const Operand& dest, Sources sources)
{
    Append(MakeInstruction(eOpcode, dest, sources));
}

const CorvexInstruction* InstructionArray::Finish()
{
    Emit(CorvexOpcode::End);
    return m_bOverflowed ? nullptr : m_asRecords.get();
}
