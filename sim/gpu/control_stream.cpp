/*
 * Replays a geometry control stream from device memory and turns its draws into entries of the
 * scene. The root word leads to a list of pointers, these to segments, and the segments to
 * commands, which run in order. State links and kicks only change what the walker holds; a draw
 * then uses the state, vertex program and shared registers as they stand, so the state and program
 * it needs must come first. A terminating state block must end the stream and gives the scene its
 * size.
 */
#include "sim/gpu/control_stream.h"

#include "sim/gpu/control.h"
#include "sim/gpu/primitive_setup.h"
#include "sim/gpu/recorder.h"
#include "sim/gpu/vertex_stage.h"
#include "sim/services/faults.h"

#include <algorithm>
#include <cinttypes>
#include <numeric>
#include <optional>

using namespace hw;

namespace sim {
namespace {

constexpr uint64_t kQword = sizeof(uint64_t);
constexpr uint64_t kDword = sizeof(uint32_t);

template <typename Index>
std::vector<uint32_t> ReadIndicesOf(const IndexedDrawArguments& sArguments)
{
    const uint64_t uBytes = uint64_t{sArguments.uIndexCount} * sizeof(Index);
    if (uBytes > sArguments.uIndexBytes)
        ThrowFault("A draw has more indices than its index buffer");
    const uint8_t* pIndex = Resolve(sArguments.uIndexAddress + sArguments.uFirstIndex * sizeof(Index), uBytes);

    std::vector<uint32_t> auIndex(sArguments.uIndexCount);
    for (uint32_t& uIndex : auIndex) {
        // Fills only the low bytes of a zeroed element, which widens the index on a little-endian
        // host; memcpy also copes with an unaligned address.
        std::memcpy(&uIndex, pIndex, sizeof(Index));
        uIndex += sArguments.uBaseVertex;
        pIndex += sizeof(Index);
    }
    return auIndex;
}

template <typename Arguments>
Arguments ReadArguments(DeviceAddress uBlock)
{
    const auto sArguments = ReadDevice<Arguments>(uBlock);
    // The header tells whether the address leads to the expected kind of block, and it is checked
    // before any vertex or index count is used. Draws of several instances, or of none, are
    // refused.
    if (sArguments.uHeader != Arguments::kHeader || sArguments.uInstanceCount != 1)
        ThrowFault("No draw arguments at 0x%" PRIx64, uBlock);
    return sArguments;
}

std::vector<uint32_t> ReadIndices(DeviceAddress uBlock)
{
    const auto sArguments = ReadArguments<IndexedDrawArguments>(uBlock);
    switch (sArguments.eIndexFormat) {
    case IndexFormat::U8: return ReadIndicesOf<uint8_t>(sArguments);
    case IndexFormat::U16: return ReadIndicesOf<uint16_t>(sArguments);
    case IndexFormat::U32: return ReadIndicesOf<uint32_t>(sArguments);
    }
    ThrowFault("Unknown index format 0x%x", static_cast<uint32_t>(sArguments.eIndexFormat));
}

std::vector<uint32_t> CountIndices(DeviceAddress uBlock)
{
    // Far beyond any buffer of vertices; a count that large is garbage.
    constexpr uint32_t kMaxVertices = 1u << 26;
    const auto sArguments = ReadArguments<DrawArguments>(uBlock);
    if (sArguments.uVertexCount > kMaxVertices)
        ThrowFault("A draw of %u vertices is not modelled", sArguments.uVertexCount);
    std::vector<uint32_t> auIndex(sArguments.uVertexCount);
    std::iota(auIndex.begin(), auIndex.end(), sArguments.uFirstVertex);
    return auIndex;
}

// Answers the distinct indices, and replaces each index by its position among them.
std::vector<uint32_t> Compact(std::vector<uint32_t>& auIndex)
{
    // Lets a vertex that several indices share be shaded once: 7, 3, 7, 9 gives the distinct 3, 7,
    // 9, and the list becomes 1, 0, 1, 2. The search finds an exact match, since auDistinct holds
    // every value of auIndex.
    std::vector<uint32_t> auDistinct = auIndex;
    std::ranges::sort(auDistinct);
    auDistinct.erase(std::unique(auDistinct.begin(), auDistinct.end()), auDistinct.end());
    for (uint32_t& uIndex : auIndex)
        uIndex = static_cast<uint32_t>(std::ranges::lower_bound(auDistinct, uIndex) - auDistinct.begin());
    return auDistinct;
}

class StreamWalker {
public:
    explicit StreamWalker(Scene& sScene) : m_sScene(sScene) {}

    void Walk(uint64_t uRoot)
    {
        for (uint64_t i = 0; i < RootStream::SegmentCount.Get(uRoot); ++i) {
            const auto uPointer = ReadDevice<uint64_t>(RootStream::PointerListAddress.Get(uRoot) + i * kQword);
            // The list entry is an address in qwords. The segment word it leads to holds an
            // offset, again in qwords, from the base of the control stream heap.
            const auto uSegment = ReadDevice<uint64_t>(uPointer * kQword);
            DeviceAddress uNext =
                HeapBase(HeapId::ControlStream) + StreamSegment::AddressInQwords.Get(uSegment) * kQword;
            const DeviceAddress uEnd = uNext + StreamSegment::SizeInQwords.Get(uSegment) * kQword;
            while (uNext < uEnd)
                uNext += RunCommand(uNext);
        }
        if (!HasTerminated())
            ThrowFault("A control stream has no terminating state block");
        // The extent holds the last pixel, not the count: a MaxX of 639 makes a width of 640.
        m_sScene.uWidth = ScreenExtent::MaxX.Get(m_sState.auTerminate[0]) + 1;
        m_sScene.uHeight = ScreenExtent::MaxY.Get(m_sState.auTerminate[0]) + 1;
    }

private:
    bool HasTerminated() const { return m_sState.uReceived.Any(StateGroup::Terminate); }

    // Answers the command's size.
    uint64_t RunCommand(DeviceAddress uAddress)
    {
        // Checked before each command, so the terminating block must be the last command of the
        // whole stream, not just of its segment.
        if (HasTerminated())
            ThrowFault("A control stream goes on behind its terminating state block");
        // Only the first word is read until the opcode is known, as a state link is no longer than
        // that.
        const auto uWord = ReadDevice<uint64_t>(uAddress);
        switch (DCEOpcode.Get<DCEOp>(uWord)) {
        case DCEOp::StateLink: LinkState(uWord); return sizeof(uWord);
        case DCEOp::PDSKick: KickPDS(ReadDevice<DCECommand>(uAddress)); return sizeof(DCECommand);
        case DCEOp::Draw: DrawPrimitives(ReadDevice<DCECommand>(uAddress)); return sizeof(DCECommand);
        }
        ThrowFault("Unknown control-stream word 0x%016" PRIx64 " at 0x%" PRIx64, uWord, uAddress);
    }

    void LinkState(uint64_t uWord)
    {
        const uint64_t uBytes = StateLink::DwordCount.Get(uWord) * kDword;
        m_sState.Apply({Resolve(StateLink::AddressInDwords.Get(uWord) * kDword, uBytes), uBytes});
    }

    void KickPDS(const DCECommand& sKick)
    {
        const auto& [uKind, uSizes, uDataOffset] = sKick.auWords;
        const DeviceAddress uCode = InPDSHeap(PDSKick::CodeAddressIn16Bytes.Get(uSizes) * kPDSUnitBytes);
        const DeviceAddress uData = InPDSHeap(uDataOffset & PDSKick::kDataAddressMask);
        const uint32_t uDataDwords = PDSKick::DataSizeIn16Bytes.Get<uint32_t>(uSizes) * kPDSUnitDwords;
        // A constants kick yields the shared registers at once, while the other kind only selects
        // the vertex program. Either result stays for later draws until a kick of its own kind
        // replaces it.
        if (PDSKick::LoadsConstants.Test(uKind))
            m_auShared = LoadSharedRegisters({uCode, uData, uDataDwords}, PDSKick::SharedRegistersIn64s.Get(uSizes));
        else
            m_fetchProgram.emplace(uCode, uData, uDataDwords, pds::kVertexConstBase);
    }

    void DrawPrimitives(const DCECommand& sCommand)
    {
        const auto eTopology = Draw::PrimitiveTopology.Get<Topology>(sCommand.auWords[0]);
        const DeviceAddress uBlock = Draw::BlockAddressInQwords.Get(sCommand.auWords[1]) * kQword;
        const bool bIndexed = Draw::BlockSize.Get<DrawArgumentSize>(sCommand.auWords[1]) == DrawArgumentSize::Indexed;
        std::vector<uint32_t> auIndex = bIndexed ? ReadIndices(uBlock) : CountIndices(uBlock);
        // Comes before the checks below, so a draw that they refuse has still been handed to the
        // recorder.
        Recorder<DrawRecord>::Add({eTopology, static_cast<uint32_t>(auIndex.size()), bIndexed, m_sState});

        m_sState.Require(StateGroup::ISPFlags | StateGroup::ISPPass | StateGroup::VertexOutputs | StateGroup::Face);
        if (!m_fetchProgram)
            ThrowFault("A draw comes before its kick has selected a vertex program");
        // Compact rewrites auIndex here, so SetUpPrimitives gets positions among the shaded
        // vertices instead of the stream's own indices. Swapping the two steps would pick the
        // wrong vertices.
        SceneDraw sDraw{m_sState, ShadeVertices(*m_fetchProgram, m_auShared, Compact(auIndex))};
        SetUpPrimitives(sDraw, eTopology, auIndex);
        m_sScene.draws.push_back(std::move(sDraw));
    }

    Scene& m_sScene;
    GeometryState m_sState;
    std::optional<PDSProgram> m_fetchProgram;
    std::vector<uint32_t> m_auShared;
};

} // namespace

void RunGeometry(const TARegisterBlock& sRegisters, Scene& sScene)
{
    // A fresh walker for each kick, so no state, program or shared register of an earlier kick is
    // reused.
    StreamWalker(sScene).Walk(sRegisters.uRootStream);
}

std::vector<DrawRecord> TakeDraws()
{
    return Recorder<DrawRecord>::Take();
}

} // namespace sim
