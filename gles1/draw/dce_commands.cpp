/*
 * Packs control stream commands into 64-bit words and appends them to the circular buffers. The
 * kicks and the state link word are only built and returned, and WriteDCECommand or
 * WriteDCEStateLink puts such words into DCE_CTRL. A draw takes two steps: its argument block goes
 * into SIG_ARG, and then a command that carries the block's address goes into DCE_CTRL.
 */
#include "gles1/draw/dce_commands.h"

#include "common/services/arithmetic.h"
#include "gles1/draw/buffer_writes.h"
#include "platform/hw/pixel_state.h"
#include "platform/hw/register_pairs.h"

#include <algorithm>

using namespace hw;

namespace {

constexpr uint32_t kPDSUnitDwords = kPDSUnitBytes / kDwordBytes;
constexpr uint32_t kSharedRegisterUnit = 64;

constexpr uint64_t kPDSKick = DCEOpcode(DCEOp::PDSKick) | PDSKick::kFixedBits;

// Code address and data size both count in PDS units of four dwords. The size is rounded up, so
// five dwords of data take two units.
uint64_t ProgramWord(const VertexPDSProgram& sProgram)
{
    return PDSKick::CodeAddressIn16Bytes(sProgram.uCodeAddress / kPDSUnitBytes) |
           PDSKick::DataSizeIn16Bytes(DivCeil(sProgram.uDataDwords, kPDSUnitDwords));
}

// The block is appended first because the command needs its address. When the block finds no room,
// no command is written.
template <typename Arguments>
bool WriteDraw(GLES1Context& gc, Topology eTopology, const Arguments& sArguments, DrawArgumentSize eSize)
{
    // The command names the block twice: by its start, and by the first byte behind the 64-bit
    // header, where the arguments proper begin.
    constexpr size_t kBehindHeader = offsetof(Arguments, uHeader) + sizeof(uint64_t);
    const std::optional<DeviceAddress> uBlock = AppendToBuffer(gc, CBufKind::SIG_ARG, sArguments);
    return uBlock &&
           WriteDCECommand(gc, {DCEOpcode(DCEOp::Draw) | Draw::PrimitiveTopology(eTopology),
                                Draw::BlockSize(eSize) | Draw::BlockAddressInQwords(DivCeil(*uBlock, sizeof(uint64_t))),
                                Draw::kArgumentsFixedBits |
                                    Draw::ArgumentsAddressInDwords((*uBlock + kBehindHeader) / kDwordBytes)});
}

} // namespace

// Sizes a group of vertices so that about ten groups fill the cache, then gives the batch what is
// left beyond nine. With 11 outputs a vertex takes 16 dwords, 115 would fit, and a group is 112.
// Ten groups of 1792 dwords fit, so the result is a batch of 112 and a second size of 112.
std::optional<VertexCAMSize> CalculateVertexCAMSize(uint32_t uOutputs)
{
    constexpr uint32_t kCacheDwords = 18432;
    constexpr uint32_t kHeaderDwords = 5;
    constexpr uint32_t kLineDwords = 64;
    constexpr uint32_t kMaxBatch = 128;
    constexpr uint32_t kGroupGranule = 4;
    constexpr uint32_t kReservedGroups = 9;
    constexpr uint32_t kTooFew = 2;

    const uint32_t uVertexDwords = uOutputs + kHeaderDwords;
    const uint32_t uFitting = std::min(kCacheDwords / ((kReservedGroups + 1) * uVertexDwords), kMaxBatch);
    const uint32_t uGroup = std::max(AlignDown(uFitting, kGroupGranule), kGroupGranule);
    const uint32_t uGroups = kCacheDwords / AlignUp(uVertexDwords * uGroup, kLineDwords);
    // This happens when a vertex takes more than 1536 dwords, as even the smallest group of four
    // then fits only twice.
    if (uGroups <= kTooFew)
        return std::nullopt;

    // With fewer groups than are reserved the difference wraps, which selects the largest batch.
    uint32_t uBatch = uGroups == kReservedGroups ? uGroup : (uGroups - kReservedGroups) * uGroup;
    // A capped batch stays a multiple of the group.
    if (uBatch >= kMaxBatch)
        uBatch = AlignDown(kMaxBatch, uGroup);
    // A full group of 128 is expressed as 0. Four outputs, for example, give a batch of 128 and a
    // second size of 0.
    return VertexCAMSize{uBatch, uGroup == kMaxBatch ? 0 : uGroup};
}

// The batch size is stored less one, so it must not be 0; CalculateVertexCAMSize yields at least
// 4.
DCECommand VertexProgramKick(const VertexPDSProgram& sProgram, uint32_t uOutputs, VertexCAMSize sCAMSize,
                             uint32_t uVertexRegisters)
{
    return {kPDSKick | PDSKick::kVertexFixedBits | PDSKick::VertexOutputCount(uOutputs) |
                PDSKick::BatchSizeMinus1(sCAMSize.uBatchSize - 1) | PDSKick::SecondBatchSize(sCAMSize.uSecondSize),
            ProgramWord(sProgram) | PDSKick::TempsInPairs(RegisterPairs(sProgram.uTemps)) |
                PDSKick::VertexRegistersInPairs(RegisterPairs(uVertexRegisters)),
            sProgram.uDataAddress & PDSKick::kDataAddressMask};
}

DCECommand VertexConstantsKick(const VertexPDSProgram& sProgram, uint32_t uSharedRegisters)
{
    return {kPDSKick | PDSKick::LoadsConstants(true),
            ProgramWord(sProgram) | PDSKick::SharedRegistersIn64s(DivCeil(uSharedRegisters, kSharedRegisterUnit)),
            sProgram.uDataAddress & PDSKick::kDataAddressMask};
}

uint64_t StateLinkWord(uint32_t uDwords, uint64_t uDevAddr)
{
    return DCEOpcode(DCEOp::StateLink) | StateLink::DwordCount(uDwords) |
           StateLink::AddressInDwords(DivCeil(uDevAddr, kDwordBytes));
}

bool WriteDCECommand(GLES1Context& gc, const DCECommand& sCommand)
{
    return AppendToBuffer(gc, CBufKind::DCE_CTRL, sCommand).has_value();
}

bool WriteDCEStateLink(GLES1Context& gc, uint32_t uDwords, uint64_t uDevAddr)
{
    return AppendToBuffer(gc, CBufKind::DCE_CTRL, StateLinkWord(uDwords, uDevAddr)).has_value();
}

bool WriteDCEDraw(GLES1Context& gc, Topology eTopology, const DrawArguments& sArguments)
{
    return WriteDraw(gc, eTopology, sArguments, DrawArgumentSize::NonIndexed);
}

bool WriteDCEDraw(GLES1Context& gc, Topology eTopology, const IndexedDrawArguments& sArguments)
{
    return WriteDraw(gc, eTopology, sArguments, DrawArgumentSize::Indexed);
}

// Changes three fields of the word in place. Sizes are rounded up, so 65 shared registers count as
// two blocks of 64.
void SetPixelConstantSizes(uint64_t& uSizes, uint32_t uSharedRegisters, uint32_t uDataDwords, uint32_t uTemps)
{
    PixelSizes::SharedRegistersIn64s.Set(uSizes, DivCeil(uSharedRegisters, kSharedRegisterUnit));
    PixelSizes::ConstantDataIn16Bytes.Set(uSizes, DivCeil(uDataDwords, kPDSUnitDwords));
    PixelSizes::ConstantTempsInPairs.Set(uSizes, RegisterPairs(uTemps));
}
