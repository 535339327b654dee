// Command buffers: commands recorded into a dependency graph, finalised into levels and then executed many times. The
// mutex guards the graph and changes of the state; a finalised buffer's levels are read-only.
#pragma once

#include "opencl/commands/ndrange.h"
#include "opencl/commands/queue.h"
#include "opencl/memory/recorded_transfer.h"

#include <variant>

// A node without work is a barrier, or a launch that has nothing to do.
struct OCL_RecordedBarrier {};
struct OCL_RecordedNothing {};
using OCL_RecordedCommand = std::variant<OCL_RecordedNothing, OCL_RecordedBarrier, std::unique_ptr<OCL_RecordedLaunch>,
                                         std::unique_ptr<OCL_RecordedTransferCommand>>;

// Execution only keeps levels apart, so a node needs to remember no more of its edges than its level.
struct OCL_GraphNode {
    OCL_RecordedCommand sCommand;
    uint32_t uLevel = 0; // one more than the highest level that it waits for
};

// A node's index is its sync point. Node 0 is the root, alone on level 0.
struct OCL_CommandGraph {
    std::vector<OCL_GraphNode> asNodes = std::vector<OCL_GraphNode>(1);
    uint32_t uLevelCount = 0;
    uint32_t uBarrierLevel = 0; // of the last barrier
};

// The commands of one level run side by side, after those of the level before.
struct OCL_CommandBufferLevel {
    std::vector<const OCL_RecordedLaunch*> apsLaunches;
    OCL_KickNeeds sNeeds;
    OCL_LaunchMemory psStream;
    OCL_LaunchMemory psStreamOffsets;
    std::vector<const OCL_RecordedTransferCommand*> apsTransfers;
    std::vector<const OCL_RecordedTransferCommand*> apsCPUCommands;
};

// Recorded launches use an image through its shadow, and every other command uses the bytes of its objects. An
// execution begins with each image whose first user is a launch in its shadow and with every other image in its bytes;
// from there, levels of copies between the recorded ones keep the two in step.
struct OCL_ShadowedImageUse {
    OCL_Ref<OCL_MemObject> psImage;
    bool bStartsInShadow = false;
    bool bEndsInShadow = false; // the shadow holds the newest texels when the execution ends
};

struct OCL_ShadowPlan {
    std::vector<OCL_ShadowedImageUse> asImages; // those that recorded launches use through their shadows
    std::vector<OCL_Ref<OCL_MemObject>> apsBytesUsed;
    std::vector<std::unique_ptr<OCL_RecordedTransferCommand>> apsCopies; // of the copy levels
};

struct OCL_CommandBuffer : _cl_command_buffer_khr {
    OCL_RefCount sRefCount;
    OCL_Ref<OCL_CommandQueue> psQueue;
    std::vector<cl_command_buffer_properties_khr> auProperties; // with the terminator; empty when none were given
    bool bSimultaneousUse = false;
    std::atomic<cl_command_buffer_state_khr> eState = CL_COMMAND_BUFFER_STATE_RECORDING_KHR;

    OCL_Mutex hMutex;
    uint32_t uPendingCount = 0;
    OCL_CommandGraph sGraph;
    std::vector<OCL_CommandBufferLevel> asLevels;
    OCL_ShadowPlan sShadowPlan; // made with the levels
};

void OCL_DropReference(OCL_CommandBuffer& sBuffer);
bool OCL_IsCommandBufferValid(cl_command_buffer_khr hBuffer);

// The arguments that end every recording entry point.
struct OCL_SyncPoints {
    cl_uint uCount;
    const cl_sync_point_khr* puWaitList;
    cl_sync_point_khr* puSyncPoint;
};

// The checks that every recording entry point begins with.
cl_int OCL_ValidateRecording(cl_command_buffer_khr hBuffer, cl_command_queue hQueue, const OCL_SyncPoints& sSyncPoints,
                             const cl_mutable_command_khr* phMutable);

// Makes the buffer's shadow plan from levels sorted out of its graph, and adds the copy levels to them. It throws when
// the host is out of memory.
void OCL_PlanShadowCopies(OCL_CommandBuffer& sBuffer, std::vector<OCL_CommandBufferLevel>& asLevels);

cl_int OCL_RecordCommandBufferCommand(OCL_CommandBuffer& sBuffer, OCL_RecordedCommand sCommand,
                                      const OCL_SyncPoints& sSyncPoints);
