// Carries out the entries of a compute control stream. One walker serves one kick, on its context's thread.
#pragma once

#include "platform/services/types.h"
#include "sim/pds/interpreter.h"

#include <optional>
#include <vector>

namespace sim {

struct ComputeStream {
    DeviceAddress uBase;
    uint32_t uSize;
    uint32_t uStartOffset;
    std::optional<uint32_t> uWriteOffset; // without one the stream stops at its first end word
};

class StreamWalker final : private PDSListener {
public:
    explicit StreamWalker(const ComputeStream& sStream);

    // Answers the offset of the last end word. Throws a DeviceFault for what the hardware would not survive.
    uint32_t Run();

private:
    struct Entry;

    uint32_t NextWord();
    DeviceAddress NextAddress(uint32_t uFirstWord);
    bool ReachedWriteOffset();
    void FollowLink(uint32_t uFirstWord);
    Entry ReadEntry(uint32_t uFirstWord);
    void RunEntry(const Entry& sEntry);
    void RunTask(const Entry& sEntry, DeviceAddress uCode);

    void Write(hw::pds::Target eTarget, uint32_t uDestDword, std::span<const uint32_t> auData) override;
    void Execute(const PDSTask& sTask) override { m_tasks.push_back(sTask); }
    void ComputeFence() override {}

    ComputeStream m_stream;
    DeviceAddress m_uPosition;
    std::optional<DeviceAddress> m_uReturnAddress;
    std::vector<uint32_t> m_sharedRegisters;
    std::vector<PDSTask> m_tasks;
};

} // namespace sim
