// The control stream of one queue priority and the kick that is being put together in it. Everything here runs under
// the device's kick mutex, except the creation, which takes it, and the destruction at teardown.
#pragma once

#include "common/services/circular_buffer.h"
#include "opencl/commands/cdm_words.h"
#include "opencl/commands/command.h"
#include "platform/compute.h"
#include "platform/transfer_request.h"

#include <span>

class OCL_SharedUpdateProgram;

inline constexpr uint32_t kKickTrackerCount = 5; // one for each queue priority

// What the kernels of one kick ask of the hardware between them.
struct OCL_KickNeeds {
    void Merge(const OCL_KickNeeds& sOther);

    bool bBarriers = false;
    bool bAtomics = false;
    bool bExtraConstants = false;
    uint32_t uTempRegisters = 0;
    uint32_t uSharedRegisters = 0;
    uint32_t uSharedRegisterLoad = 0;
    CDMExtent auGroupSize = {1, 1, 1};
};

struct OCL_KickTracker {
    CBUFBuffer& Stream() const { return *sBuffers[CBufKind::CDM_CTRL]; }
    CBUFBuffer& PDSData() const { return *sBuffers[CBufKind::PDS_VERT]; }

    OCL_Device* psDevice = nullptr; // null until the tracker is made
    CBufArray sBuffers{};
    TYX_COMPUTE_CONTEXT hComputeContext = nullptr;
    TYXTransferContext hTransferContext = nullptr;
    std::vector<std::shared_ptr<const OCL_SharedUpdateProgram>> apsSharedUpdatePrograms; // by the dwords they load

    // Since the last queue kick.
    std::vector<OCL_CommandHold> asCommands;
    std::vector<uint32_t> auJobIds;
    std::vector<OCL_Command*> apsDeferred; // of out-of-order queues: the kick writes their completion words
    OCL_KickNeeds sNeeds;
    bool bPartlyKicked = false; // an internal kick has taken some of the work already

    bool bKicking = false; // an internal kick is under way
};

// With a queue: gives it the tracker of its priority, making that on first use. Without: makes the default one.
bool OCL_CreateKickTracker(OCL_CommandQueue* psQueue, OCL_Device& sDevice);

// Both skip what was never made or is gone already. The first answers false on failure and leaves the message to its
// caller; the second destroys the compute context and the buffers.
bool OCL_DestroyTrackerTransferContext(OCL_KickTracker& sTracker);
void OCL_DestroyKickTracker(OCL_KickTracker& sTracker);

// Room in one of the two buffers, or null after a message.
uint32_t* OCL_ReserveCDMSpace(OCL_KickTracker& sTracker, CBufKind eKind, size_t uDwords,
                              Reservation eReservation = Reservation::Normal);

// These append to the stream, and answer false after a message when it has no room.
bool OCL_WriteCDMWords(OCL_KickTracker& sTracker, std::span<const uint32_t> words,
                       Reservation eReservation = Reservation::Normal);
bool OCL_WriteCDMFence(OCL_KickTracker& sTracker, CDMFence eFence);
bool OCL_WriteCDMCall(OCL_KickTracker& sTracker, DeviceAddress uTarget);

// Makes the work written so far finish on every core, and then completes the commands' sync objects.
bool OCL_WriteCDMCompletion(OCL_KickTracker& sTracker, std::span<OCL_Command* const> commands);
bool OCL_FillCDMEventRuntimeInfo(OCL_KickTracker& sTracker, std::span<OCL_Command* const> commands);

// Enters a command into the next kick. It comes before the command's words, whose memory the kick then keeps.
void OCL_AddCommandToKick(OCL_KickTracker& sTracker, OCL_Command& sCommand);

// A job id for the client events, with that many more reserved behind it.
uint32_t OCL_AllocClientEventJobId(uint32_t uExtraIds = 0);
