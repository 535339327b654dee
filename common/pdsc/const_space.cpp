/*
 * Turns operands into const loads and gives the loads their places in the const registers. LoadOf
 * describes where a value comes from; Get then reuses an equal load that is already placed, or
 * falls back to Add, which reserves a run of dwords and appends the loads to the list. The stored
 * byte offsets count from the start of this space, while the register numbers handed back include
 * the base.
 */
#include "common/pdsc/const_space.h"

#include "common/services/arithmetic.h"

namespace psc {
namespace {

using Kind = PSCConstLoadKind;

uint32_t DwordsOf(const PSCConstLoad& sLoad)
{
    switch (sLoad.eKind) {
    case Kind::Literal32:
    case Kind::CallerValue:
    case Kind::StreamValue: return 1;
    case Kind::Literal64:
    case Kind::CallerAddress:
    case Kind::VertexBufferAddress: return 2;
    case Kind::StreamRobustness: return 4;
    default: Unsupported("Unsupported const load type.");
    }
}

bool LoadsTheSame(const PSCConstLoad& a, const PSCConstLoad& b)
{
    // uOffset is left out of the comparison, since the load being looked for has no place yet.
    return a.eKind == b.eKind && a.uId == b.uId && a.iShift == b.iShift && a.uValue == b.uValue && a.uAdd == b.uAdd;
}

} // namespace

PSCConstLoad LoadOf(const PSCOperand& sOperand)
{
    if (sOperand.eType >= PSCRegType::None)
        Fail(PSCResult::Unsupported, "Cannot make a const load from a register type %d",
             static_cast<int>(sOperand.eType));
    if (sOperand.IsConstant() && !sOperand.Is32() && !sOperand.Is64())
        return {};

    switch (sOperand.eType) {
    case PSCRegType::Const:
        return {.eKind = sOperand.Is64() ? Kind::CallerAddress : Kind::CallerValue, .uId = sOperand.uRegister};
    case PSCRegType::Immediate: return sOperand.Is64() ? Literal64(sOperand.Value64()) : Literal32(sOperand.uRegister);
    case PSCRegType::IterationState: return {.eKind = Kind::StreamRobustness, .uId = sOperand.uRegister};
    case PSCRegType::VertexBuffer: return {.eKind = Kind::VertexBufferAddress, .uId = sOperand.uRegister};
    default: return {};
    }
}

ConstSpace::ConstSpace(const PSCContext& sContext, uint32_t uBase)
    : m_loads(sContext, "No space for const load building list"), m_uBase(uBase)
{}

uint32_t ConstSpace::Get(const PSCConstLoad& sLoad)
{
    // A load of four dwords is still numbered by pairs: at dword 4 it is register 2.
    const uint32_t uDwordsPerRegister = std::min(DwordsOf(sLoad), 2u);
    for (const PSCConstLoad& sEarlier : m_loads) {
        // A 64-bit load that Add placed behind a single dword straddles two pairs and cannot be shared.
        const uint32_t uDword = m_uBase + sEarlier.uOffset / sizeof(uint32_t);
        if (LoadsTheSame(sEarlier, sLoad) && uDword % uDwordsPerRegister == 0)
            return uDword / uDwordsPerRegister;
    }
    // A fresh run of two or more dwords starts on an even slot, so with an even base this division
    // leaves no remainder.
    return Add({sLoad}) / uDwordsPerRegister;
}

uint32_t ConstSpace::Add(std::initializer_list<PSCConstLoad> asLoad)
{
    uint32_t uDwords = 0;
    for (const PSCConstLoad& sLoad : asLoad)
        uDwords += DwordsOf(sLoad);

    // Reserving the sum in one go keeps the loads adjacent; slot by slot, a single dword could
    // land in an earlier gap.
    const uint32_t uFirst = AllocateSlot(uDwords);
    uint32_t uDword = uFirst;
    for (PSCConstLoad sLoad : asLoad) {
        sLoad.uOffset = static_cast<uint16_t>(uDword * sizeof(uint32_t));
        m_loads.Append(sLoad);
        uDword += DwordsOf(sLoad);
    }
    return m_uBase + uFirst;
}

// Runs start on a pair behind everything else; single dwords fill the gaps that this leaves.
uint32_t ConstSpace::AllocateSlot(uint32_t uDwords)
{
    // With slots 0 to 4 taken, a run of two starts at 6 and raises m_uUsed to 8. The next single
    // dword scans from 0 and finds slot 5.
    uint32_t uSlot = uDwords > 1 ? AlignUp(m_uUsed, 2) : 0;
    while (uSlot < m_uUsed && m_taken[uSlot])
        ++uSlot;
    if (uSlot + uDwords > hw::pds::kConstCount)
        Unsupported("No const space available for const (Requires spill support).");

    for (uint32_t i = 0; i < uDwords; ++i)
        m_taken[uSlot + i] = true;
    m_uUsed = std::max(m_uUsed, uSlot + uDwords);
    return uSlot;
}

} // namespace psc
