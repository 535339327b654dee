// A program that is built in one array, for the generators that know beforehand how long it can get.
#pragma once

#include "gles1/ffgen/operand.h"

#include <memory>

class InstructionArray {
public:
    // Starts with the preamble. Test the array for a failed allocation before using it.
    explicit InstructionArray(size_t uCapacity);
    explicit operator bool() const { return m_asRecords != nullptr; }

    void Append(const CorvexInstruction& instruction);
    void Emit(CorvexOpcode eOpcode, const Operand& dest = kUnused, Sources sources = {});

    // Appends the end and returns the first instruction, or null when the program did not fit.
    const CorvexInstruction* Finish();

private:
    std::unique_ptr<CorvexInstruction[]> m_asRecords;
    size_t m_uCapacity;
    size_t m_uCount = 0;
    bool m_bOverflowed = false;
};
