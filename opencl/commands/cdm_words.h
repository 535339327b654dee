// Encoders of compute control-stream entries, and the entries that each device encodes once. They only write memory.
#pragma once

#include "platform/hw/cdm_stream.h"
#include "platform/services/types.h"

#include <array>
#include <optional>

// A PDS program as an entry names it. The addresses are offsets in the PDS heap.
struct CDMProgram {
    DeviceAddress uCodeAddress = 0;
    DeviceAddress uDataAddress = 0;
    uint32_t uDataDwords = 0;
};

using CDMExtent = std::array<uint32_t, 3>;

// A long-form kernel or fence entry.
struct CDMKernelDescriptor {
    hw::CDM::EntryKind eKind = hw::CDM::EntryKind::Kernel;
    CDMProgram sProgram;
    bool bTask = false;
    bool bAllCores = false;
    bool bFlushProgram = false;
    bool bFlushCaches = false;
    bool bSingleWorkGroup = false;
    uint32_t uOrdering = 0;
    uint32_t uInputRegisters = 0;
    uint32_t uSharedRegisters = 0;
    uint32_t uTempRegisters = 0;
    uint32_t uCoefficientDwords = 0;
    uint32_t uResidentItems = 0;
    CDMExtent auGroupCount = {1, 1, 1};
    CDMExtent auGroupSize = {1, 1, 1};
    std::optional<DeviceAddress> uEventAddress;
    std::optional<CDMExtent> auLastGroupSize;
};

// What the dispatch entry of a launch is made from.
struct OCL_KickParameters {
    CDMProgram sProgram;
    uint32_t uSharedRegisters = 0;
    uint32_t uLocalMemoryDwords = 0;
    uint32_t uOrdering = 0;
    bool bSingleWorkGroup = false;
    CDMExtent auGroupSize = {1, 1, 1};
    CDMExtent auGroupCount = {1, 1, 1};
    std::optional<CDMExtent> auLastGroupSize;
};

inline constexpr uint32_t kMaxDispatchDwords = hw::CDM::kPlainEntryDwords + 1;

using CDMPlainEntry = std::array<uint32_t, hw::CDM::kPlainEntryDwords>;
using CDMEventEntry = std::array<uint32_t, hw::CDM::kPlainEntryDwords + hw::CDM::kEventDwords>;

// Read-only once the device is built.
struct OCL_CDMEntries {
    CDMPlainEntry auIntermediateFence{};
    CDMPlainEntry auFinalFence{};
    CDMPlainEntry auSharedFree{};
    CDMPlainEntry auMCUFlush{};
    CDMEventEntry auEventUpdate{};
};

enum class CDMFence : bool { Intermediate, Final };
enum class CDMInternalKernel : bool { LoadShareds, FlushMCU };

// Each answers the address behind the words it wrote.
uint32_t* OCL_EncodeCDMKernelWords(const CDMKernelDescriptor& sKernel, uint32_t* puDest);
uint32_t* OCL_WriteCDMKernelDispatch(const OCL_KickParameters& sParameters, uint32_t* puDest);
uint32_t* OCL_EncodeCDMStreamWords(hw::CDM::LinkKind eKind, DeviceAddress uTarget, uint32_t* puDest);
uint32_t* OCL_EncodeCDMInternalKernel(uint32_t* puDest, uint32_t uLoadedDwords, const CDMProgram& sProgram,
                                      CDMInternalKernel eKind);
uint32_t* OCL_PreEncodeCDMInternalKernel(uint32_t* puDest, const CDMProgram& sFenceProgram, CDMFence eFence);
uint32_t* OCL_EncodeCDMEventUpdate(const CDMEventEntry& auTemplate, DeviceAddress uSlot, uint32_t* puDest);
uint32_t* OCL_EncodeCDMStreamEnd(bool bExtraConstants, uint32_t* puDest);

constexpr uint32_t OCL_CDMStreamEndDwords(bool bExtraConstants)
{
    return 1 + (bExtraConstants ? hw::CDM::kLinkDwords : 0);
}

// Without the MCU flush kernel in the static stream, the event update flushes the caches itself.
OCL_CDMEntries OCL_EncodeDeviceCDMEntries(const CDMProgram& sFence, const CDMProgram& sEventUpdate,
                                          const CDMProgram& sMCUFlush, bool bMCUFlushKernel);

// The stream that every launch calls: the MCU flush if it is enabled, the shared-free entry and the end word.
void OCL_EncodeStaticControlStream(const OCL_CDMEntries& sEntries, bool bMCUFlushKernel, uint32_t* puDest);
