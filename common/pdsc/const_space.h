// Hands out the const registers of a program and keeps the list of loads that fill them. Private to the compiler.
#pragma once

#include <bitset>

#include "common/pdsc/compile_error.h"
#include "platform/hw/pds_words.h"

namespace psc {

constexpr PSCConstLoad Literal32(uint32_t uValue)
{
    return {.eKind = PSCConstLoadKind::Literal32, .uValue = uValue};
}

constexpr PSCConstLoad Literal64(uint64_t uValue)
{
    return {.eKind = PSCConstLoadKind::Literal64, .uValue = uValue};
}

constexpr PSCConstLoad CallerValue(uint32_t uId)
{
    return {.eKind = PSCConstLoadKind::CallerValue, .uId = uId};
}

// The load that gives an operand its value; of kind None for an operand that needs none.
PSCConstLoad LoadOf(const PSCOperand& sOperand);

class ConstSpace {
public:
    ConstSpace(const PSCContext& sContext, uint32_t uBase);

    // The register that holds the load, which is shared with an equal earlier one: a dword's number, or a pair's for
    // loads of more than a dword.
    uint32_t Get(const PSCConstLoad& sLoad);

    // Places loads one behind the other in fresh registers, and answers the number of the first dword.
    uint32_t Add(std::initializer_list<PSCConstLoad> asLoad);

    uint32_t Base() const { return m_uBase; }
    uint32_t DwordsUsed() const { return m_uUsed; }
    const List<PSCConstLoad>& Loads() const { return m_loads; }

private:
    uint32_t AllocateSlot(uint32_t uDwords);

    List<PSCConstLoad> m_loads;
    std::bitset<hw::pds::kConstCount> m_taken;
    uint32_t m_uUsed = 0;
    uint32_t m_uBase;
};

} // namespace psc
