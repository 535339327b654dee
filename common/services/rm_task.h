// Tasks: shared holders of one fence. The caller of every function here holds the resource manager's mutex.
#pragma once

#include "common/services/rm_types.h"

#include <span>

enum class TaskListing { Listed, Detached };

// A task over the given ones, with two references: the creator's and the task list's. Null when out of memory.
RMTask* RMTask_Create(RMClientState& client, std::span<RMTask* const> tasks, TaskListing eListing);

bool RMTask_IsComplete(const RMDevice& device, RMTask* psTask);
void RMTask_MarkComplete(const RMDevice& device, RMTask& task);
void RMTask_Wait(const RMDevice& device, RMTask& task);

// Both accept null. Release also clears the pointer, and frees the task with its last reference.
RMTask* RMTask_Retain(RMTask* psTask);
void RMTask_Release(const RMDevice& device, RMTask*& psTask);

// Frees the complete tasks that only the list still holds.
void RMTask_FreeCompleted(const RMDevice& device);
// The same for complete and pending ones alike, when a queue or a context goes.
void RMTask_FreeUnreferenced(const RMDevice& device);

// A fence that signals when all the context's kicked work has finished.
ZOLSRV_FENCE RM_GetQueuesFence(RMClientState& client);
