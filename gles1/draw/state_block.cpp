/*
 * Collects the chosen groups of geometry state on the stack, copies them as one block into the
 * geometry buffer and links that block into the control stream. WriteStateBlock is the entry
 * point: emit flags choose the groups, and their words come from the PrimitiveState, the context
 * or the current surface. Depth-bias entries and pixel states go into buffers of their own and the
 * block holds an index to them, so they are written before it.
 */
#include "gles1/draw/state_block.h"

#include "common/services/arithmetic.h"
#include "gles1/draw/buffer_writes.h"
#include "gles1/draw/dce_commands.h"
#include "gles1/draw/depth_stencil.h"
#include "platform/hw/geometry_state.h"
#include "platform/hw/isp_state.h"

using hw::StateGroup;

namespace {

// Groups have to be added in the order of their header bits.
class StateBlock {
public:
    // The header starts with no group bits. The other words stay unset and are not read, because
    // Words() ends at m_uCount.
    StateBlock() { m_auWords[0] = 0; }

    template <typename Words>
    void Add(StateGroup eGroup, const Words& words)
    {
        static_assert(sizeof(Words) % kDwordBytes == 0);
        m_auWords[0] |= ToUnderlying(eGroup);
        std::memcpy(&m_auWords[m_uCount], &words, sizeof(Words));
        m_uCount += sizeof(Words) / kDwordBytes;
    }

    std::span<const uint32_t> Words() const { return {m_auWords, m_uCount}; }

private:
    // The header and the groups of the fullest block have to fit, so a new or wider group counts
    // against this.
    static constexpr size_t kMaxDwords = 28;

    uint32_t m_auWords[kMaxDwords];
    // Starts past the header, so that the first group lands in word 1.
    size_t m_uCount = 1;
};

// The offset's units are steps of the configuration's depth, which the hardware counts in its own format.
float ConstantDepthBias(const GLES1Context& gc, const RenderSurface& sSurface)
{
    const uint32_t uBits = CurrentFramebufferConfig(gc).uDepthBits == 16 ? 16 : 24;
    const auto inStepsOf = [&](uint32_t uFormatBits) {
        // A 16-bit configuration on a Unorm24 surface shifts by 24 - 16 = 8, so an offset of 2
        // units becomes 256 * 2 = 512, and the constant bias 512 * 0x1p-23 = 0x1p-14.
        return static_cast<float>(1u << ((uFormatBits - uBits) % 32)) * gc.sPolygon.fOffsetUnits;
    };
    switch (DepthFormatOf(sSurface)) {
    case hw::DepthFormat::Unorm24: return inStepsOf(24) * 0x1p-23f;
    case hw::DepthFormat::Unorm16: return inStepsOf(16) * 0x1p-15f;
    default: return inStepsOf(24);
    }
}

// Draws with an unchanged offset share the entry that uDepthBiasIndex names; a new one is appended
// when the units or the factor differ.
bool UpdateDepthBiasEntry(GLES1Context& gc, RenderSurface& sSurface)
{
    const PolygonState& sPolygon = gc.sPolygon;
    if (sSurface.fDepthBiasUnits == sPolygon.fOffsetUnits && sSurface.fDepthBiasFactor == sPolygon.fOffsetFactor)
        return true;

    const hw::DepthBiasEntry sEntry{ConstantDepthBias(gc, sSurface), sPolygon.fOffsetFactor, 0.0f, 0};
    const std::optional<uint32_t> uIndex = AppendTableEntry(gc, CBufKind::DEPTHBIAS, sEntry);
    if (!uIndex)
        return false;
    // Recorded after the append has succeeded: were the offsets stored first, a failed append
    // would make the next call return true with an old index.
    sSurface.uDepthBiasIndex = *uIndex;
    sSurface.fDepthBiasUnits = sPolygon.fOffsetUnits;
    sSurface.fDepthBiasFactor = sPolygon.fOffsetFactor;
    return true;
}

// The enable bits that go out in the flags word also decide which optional groups are added.
// GLES_EMITFLAG_STENCIL sets the stencil bit here; those for depth bias and scissor come in with
// sWords.
bool AddISPGroups(GLES1Context& gc, StateBlock& sBlock, EmitFlags uGroups, const ISPWords& sWords)
{
    RenderSurface& sSurface = *gc.psRenderSurface;
    const uint32_t uFlags = sWords.uFlags | hw::ISPFlags::StencilEnable(uGroups.Any(GLES_EMITFLAG_STENCIL));

    sBlock.Add(StateGroup::ISPFlags, uFlags);
    sBlock.Add(StateGroup::ISPPass, sWords.uPass);
    if (hw::ISPFlags::StencilEnable.Test(uFlags))
        sBlock.Add(StateGroup::ISPStencil, sWords.uStencil);
    if (hw::ISPFlags::DepthBiasEnable.Test(uFlags)) {
        // Has to come before the index is read, since it may move uDepthBiasIndex to a new entry.
        if (!UpdateDepthBiasEntry(gc, sSurface))
            return false;
        sBlock.Add(StateGroup::DepthBiasIndex, sSurface.uDepthBiasIndex);
    }
    if (hw::ISPFlags::ScissorEnable.Test(uFlags))
        sBlock.Add(StateGroup::ScissorIndex, sSurface.uScissorIndex);
    return true;
}

bool AddPixelStateGroup(GLES1Context& gc, StateBlock& sBlock, const PrimitiveState& sState)
{
    const std::optional<DeviceAddress> uEntry =
        AppendToBuffer(gc, CBufKind::PIXEL_STATE_FRAG_BUFFER, sState.sPixelState);
    if (!uEntry)
        return false;
    // The index counts whole pixel states: with 16 bytes to a state, a low address word of 0x2340
    // gives 0x234.
    sBlock.Add(StateGroup::PixelStateIndex,
               hw::PixelStateIndex::AddressIn16Bytes(Low32(*uEntry) / sizeof(hw::PixelState)) |
                   hw::PixelStateIndex::HasCoefficientProgram(sState.bHasCoefficientProgram));
    return true;
}

} // namespace

// Running out of fragment space returns before anything is linked, and the local block is dropped.
// With no groups at all, a lone zero header is still written and linked.
DrawResult WriteStateBlock(GLES1Context& gc, EmitFlags uGroups, const PrimitiveState& sState)
{
    StateBlock sBlock;
    if (uGroups.Any(GLES_EMITFLAG_DEPTHBIAS | GLES_EMITFLAG_STENCIL) && !AddISPGroups(gc, sBlock, uGroups, sState.sISP))
        return DrawResult::NoFragmentSpace;
    if (uGroups.Any(GLES_EMITFLAG_PIXEL_CONSTANTS))
        sBlock.Add(StateGroup::PixelConstantData, Low32(sState.uPixelConstantData & hw::PDSKick::kDataAddressMask));
    if (uGroups.Any(GLES_EMITFLAG_PIXEL_STATE) && !AddPixelStateGroup(gc, sBlock, sState))
        return DrawResult::NoFragmentSpace;
    if (uGroups.Any(GLES_EMITFLAG_REGION_CLIP))
        sBlock.Add(StateGroup::RegionClip, gc.psRenderSurface->auRegionClip);
    if (uGroups.Any(GLES_EMITFLAG_VIEWPORT))
        sBlock.Add(StateGroup::Viewport, gc.sViewport.sTransform);
    if (uGroups.Any(GLES_EMITFLAG_WCLAMP))
        sBlock.Add(StateGroup::WClamp, hw::kWClampWord);
    if (uGroups.Any(GLES_EMITFLAG_VERTEX_OUTPUTS))
        sBlock.Add(StateGroup::VertexOutputs, sState.auVertexOutputs);
    if (uGroups.Any(GLES_EMITFLAG_VARYING_CONTROL))
        sBlock.Add(StateGroup::VaryingControl, hw::kVaryingControlWord);
    if (uGroups.Any(GLES_EMITFLAG_FACE))
        sBlock.Add(StateGroup::Face, sState.uFace);
    if (uGroups.Any(GLES_EMITFLAG_STREAM_OUT))
        sBlock.Add(StateGroup::StreamOut, hw::kStreamOutWords);

    // Copied once complete, as the link needs the block's address and its final length in dwords,
    // header included: vertex outputs and face alone make 1 + 3 + 1 = 5.
    const std::optional<DeviceAddress> uAddress = AppendToBuffer(gc, CBufKind::GEOM_STATE, sBlock.Words());
    const bool bLinked = uAddress && WriteDCEStateLink(gc, Low32(sBlock.Words().size()), *uAddress);
    return bLinked ? DrawResult::Ok : DrawResult::NoGeometrySpace;
}
