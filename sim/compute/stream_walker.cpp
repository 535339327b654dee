#include "sim/compute/stream_walker.h"

#include "platform/hw/cdm_stream.h"
#include "sim/compute/kernel_runner.h"
#include "sim/services/address_space.h"
#include "sim/services/control.h"
#include "sim/services/device_queue.h"
#include "sim/services/faults.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <utility>

namespace sim {

using namespace hw::CDM;

namespace {

// More than any ring holds, so a stream that gets this far is a loop.
constexpr uint32_t kMaxEntries = 1u << 24;

using Extent = std::array<uint32_t, 3>;

Extent DecodeGroupSize(uint32_t uWord)
{
    return {GroupSize::X.Get(uWord) + 1, GroupSize::Y.Get(uWord) + 1, GroupSize::Z.Get(uWord) + 1};
}

// The release makes the work before the event visible to whoever reads the word.
void WriteEventWords(DeviceAddress uAddress, uint32_t uValue)
{
    const uint32_t uCores = TheMachine().uCoreCount;
    auto* puWords = reinterpret_cast<uint32_t*>(Resolve(uAddress, uCores * sizeof(uint32_t)));
    for (uint32_t& uWord : std::span(puWords, uCores))
        std::atomic_ref(uWord).store(uValue, std::memory_order_release);
}

} // namespace

struct StreamWalker::Entry {
    DeviceAddress uDataAddress = 0;
    DeviceAddress uCodeAddress = 0;
    uint32_t uDataDwords = 0;
    KernelLaunch sLaunch{};
    std::optional<DeviceAddress> uEventAddress;
    uint32_t uEventValue = 0;
};

StreamWalker::StreamWalker(const ComputeStream& sStream)
    : m_stream(sStream), m_uPosition(sStream.uBase + sStream.uStartOffset)
{}

uint32_t StreamWalker::Run()
{
    std::optional<uint32_t> uEndOffset;
    for (uint32_t uEntries = 0; !ReachedWriteOffset(); ++uEntries) {
        if (uEntries == kMaxEntries)
            ThrowFault("The compute stream at %#" PRIx64 " never ends", m_stream.uBase);

        const DeviceAddress uAddress = m_uPosition;
        const uint32_t uWord = NextWord();
        uEndOffset.reset();
        if (uWord == kEndWord && m_uReturnAddress) {
            m_uPosition = *std::exchange(m_uReturnAddress, std::nullopt);
        } else if (uWord == kEndWord) {
            uEndOffset = static_cast<uint32_t>(uAddress - m_stream.uBase);
            if (!m_stream.uWriteOffset)
                break;
        } else if (Kind.Get<EntryKind>(uWord) == EntryKind::Link) {
            FollowLink(uWord);
        } else if (Kind.Get<EntryKind>(uWord) != EntryKind::Control) {
            RunEntry(ReadEntry(uWord));
        } else if (uWord != kBarrierWord) {
            ThrowFault("Unknown compute stream word %#x at %#" PRIx64, uWord, uAddress);
        }
    }
    if (!uEndOffset)
        ThrowFault("The compute stream at %#" PRIx64 " was kicked without an end word", m_stream.uBase);
    return *uEndOffset;
}

bool StreamWalker::ReachedWriteOffset()
{
    if (m_uReturnAddress || !m_stream.uWriteOffset)
        return false;
    if (m_uPosition == m_stream.uBase + m_stream.uSize)
        m_uPosition = m_stream.uBase;
    return m_uPosition == m_stream.uBase + *m_stream.uWriteOffset;
}

uint32_t StreamWalker::NextWord()
{
    if (!m_uReturnAddress && m_uPosition - m_stream.uBase >= m_stream.uSize)
        ThrowFault("The compute stream at %#" PRIx64 " runs out of its buffer", m_stream.uBase);
    return ReadDevice<uint32_t>(std::exchange(m_uPosition, m_uPosition + sizeof(uint32_t)));
}

DeviceAddress StreamWalker::NextAddress(uint32_t uFirstWord)
{
    return DeviceAddress{AddressHigh.Get(uFirstWord)} << 32 | (NextWord() & kAddressLowMask);
}

void StreamWalker::FollowLink(uint32_t uFirstWord)
{
    const auto eKind = Link.Get<LinkKind>(uFirstWord);
    const DeviceAddress uTarget = NextAddress(uFirstWord);
    if (eKind == LinkKind::Call && uTarget == kExtraConstantsRoutine)
        return;
    if (eKind == LinkKind::Call && !m_uReturnAddress)
        m_uReturnAddress = m_uPosition;
    else if (eKind != LinkKind::Jump)
        ThrowFault("Unsupported compute stream link %#x", uFirstWord);
    m_uPosition = uTarget;
}

StreamWalker::Entry StreamWalker::ReadEntry(uint32_t uFirstWord)
{
    if (Word0::ShortForm.Test(uFirstWord) || Word0::HasSecondEvent.Test(uFirstWord))
        ThrowFault("Unsupported form of compute entry %#x", uFirstWord);

    Entry sEntry;
    sEntry.uDataDwords = Word0::PDSDataQuads.Get(uFirstWord) * 4;
    sEntry.uDataAddress = HeapBase(HeapId::PDS) + (NextWord() & kProgramAddressMask);
    sEntry.uCodeAddress = HeapBase(HeapId::PDS) + (NextWord() & kProgramAddressMask);

    KernelLaunch& sLaunch = sEntry.sLaunch;
    for (uint32_t& uCount : sLaunch.auGroupCount)
        uCount = NextWord() + 1;
    sLaunch.uLocalMemoryDwords = Resources::CoefficientBlocks.Get(NextWord()) * kCoefficientBlockDwords;
    sLaunch.auGroupSize = DecodeGroupSize(NextWord());

    if (Word0::HasEvent.Test(uFirstWord)) {
        const uint32_t uWord = NextWord();
        if (EventKind.Get(uWord) != kEventWriteEachCore)
            ThrowFault("Unsupported compute event %#x", uWord);
        sEntry.uEventAddress = NextAddress(uWord);
        sEntry.uEventValue = NextWord();
    }
    sLaunch.auLastGroupSize = Word0::HasLastGroup.Test(uFirstWord) ? DecodeGroupSize(NextWord()) : sLaunch.auGroupSize;
    return sEntry;
}

void StreamWalker::RunEntry(const Entry& sEntry)
{
    m_tasks.clear();
    PDSProgram(sEntry.uCodeAddress, sEntry.uDataAddress, sEntry.uDataDwords).Run(PDSInputs{}, *this);
    for (const PDSTask& sTask : m_tasks)
        RunTask(sEntry, HeapBase(HeapId::USC) + sTask.uCodeOffset);
    if (sEntry.uEventAddress)
        WriteEventWords(*sEntry.uEventAddress, sEntry.uEventValue);
}

// A kernel uses up its shared registers, so the next one cannot pass by luck with constants that were not loaded.
void StreamWalker::RunTask(const Entry& sEntry, DeviceAddress uCode)
{
    if (ExecutionEnabled() && ReadDevice<uint64_t>(uCode) != kMCUFlushCode[0]) {
        KernelLaunch sLaunch = sEntry.sLaunch;
        sLaunch.uCodeAddress = uCode;
        sLaunch.sharedRegisters = m_sharedRegisters;
        RunKernel(sLaunch);
    }
    m_sharedRegisters.clear();
}

// The other targets receive the ids of work-items, which the kernel runner counts itself.
void StreamWalker::Write(hw::pds::Target eTarget, uint32_t uDestDword, std::span<const uint32_t> auData)
{
    if (eTarget != hw::pds::Target::Shared)
        return;
    m_sharedRegisters.resize(std::max(m_sharedRegisters.size(), uDestDword + auData.size()));
    std::ranges::copy(auData, m_sharedRegisters.begin() + uDestDword);
}

} // namespace sim
