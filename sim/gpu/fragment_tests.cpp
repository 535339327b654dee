/*
 * Runs the stencil and depth tests for fragments, keeping the draw's pass and stencil words from
 * construction. Run compares stencil first and depth second, and exactly one of three stencil
 * operations follows: for a stencil failure, a depth failure or a pass. A fragment that fails
 * either test leaves the stored depth as it was.
 */
#include "sim/gpu/fragment_tests.h"

using namespace hw;

namespace sim {
namespace {

// The three bits of a function say whether less, equal and greater pass.
bool Compare(CompareFunc eFunc, uint32_t uIncoming, uint32_t uStored)
{
    const CompareFunc eOutcome = uIncoming < uStored    ? CompareFunc::Less
                                 : uIncoming == uStored ? CompareFunc::Equal
                                                        : CompareFunc::Greater;
    return ToUnderlying(eFunc) & ToUnderlying(eOutcome);
}

uint32_t Operate(StencilOp eOp, uint32_t uStencil, uint32_t uReference)
{
    switch (eOp) {
    case StencilOp::Keep: break;
    case StencilOp::Zero: return 0;
    case StencilOp::Replace: return uReference;
    // The comparison adds 1 or 0, so 255 stays 255, and Decrement likewise stops at 0.
    case StencilOp::Increment: return uStencil + (uStencil < UINT8_MAX);
    case StencilOp::Decrement: return uStencil - (uStencil > 0);
    case StencilOp::Invert: return ~uStencil;
    // 255 becomes 256, which UpdateStencil's narrowing turns into 0; DecrementWrap takes 0 to 255
    // the same way.
    case StencilOp::IncrementWrap: return uStencil + 1;
    case StencilOp::DecrementWrap: return uStencil - 1;
    }
    return uStencil;
}

} // namespace

FragmentTests::FragmentTests(const GeometryState& sState) : m_uPass(sState.uISPPass)
{
    // With stencil off the word stays kNeutral, so Run needs no separate path.
    if (ISPFlags::StencilEnable.Test(sState.uISPFlags)) {
        sState.Require(StateGroup::ISPStencil);
        m_uStencil = sState.uISPStencil;
    }
}

void FragmentTests::UpdateStencil(uint8_t& uStencil, StencilOp eOp) const
{
    const uint32_t uMask = Stencil::WriteMask.Get(m_uStencil);
    const uint32_t uResult = Operate(eOp, uStencil, ISPPass::StencilReference.Get(m_uPass));
    // Bits outside the write mask survive: stored 0xAB, result 0x0C and mask 0x0F give 0xAC.
    uStencil = static_cast<uint8_t>((uStencil & ~uMask) | (uResult & uMask));
}

bool FragmentTests::Run(TilePixel& sPixel, uint32_t uDepth) const
{
    const uint32_t uMask = Stencil::CompareMask.Get(m_uStencil);
    if (!Compare(Stencil::Compare.Get<CompareFunc>(m_uStencil), ISPPass::StencilReference.Get(m_uPass) & uMask,
                 sPixel.uStencil & uMask)) {
        UpdateStencil(sPixel.uStencil, Stencil::StencilFailOp.Get<StencilOp>(m_uStencil));
        return false;
    }
    if (!Compare(ISPPass::DepthCompare.Get<CompareFunc>(m_uPass), uDepth, sPixel.uDepth)) {
        UpdateStencil(sPixel.uStencil, Stencil::DepthFailOp.Get<StencilOp>(m_uStencil));
        return false;
    }
    UpdateStencil(sPixel.uStencil, Stencil::DepthPassOp.Get<StencilOp>(m_uStencil));
    // Disabling depth writes leaves the stencil update above in force.
    if (!ISPPass::DepthWriteDisable.Test(m_uPass))
        sPixel.uDepth = uDepth;
    return true;
}

} // namespace sim
