// Queues and the life of their jobs: built, kicked, complete, back in the pool.
#pragma once

#include "common/services/rm_types.h"

const char* JobKindName(JobKind eKind);

// These take the resource manager's mutex.

// Null when out of memory. The owner is null for a device-wide queue.
RMQueue* RM_CreateQueue(const RMDevice& device, JobKind eKind, uint32_t uClientId, RMClientState* psOwner);
void RM_DestroyQueue(const RMDevice& device, RMQueue* psQueue);
void RM_RegisterContext(RMClientState& client);
// Drops every task and fence that the context holds; it need not have been registered.
void RM_ReleaseContext(RMClientState& client);
// Abandons a job that will never be kicked. Accepts null.
void RM_CompleteJob(const RMDevice& device, RMJob* psJob);
void RM_FreeCompletedJobsLocked(const RMDevice& device, RMQueue& queue);
// Forgets a circular buffer that is about to be freed.
void RM_ForgetBuffer(const RMDevice& device, const CBUFBuffer& buffer);

// The caller of these holds the mutex.

// Null when the pool is exhausted. It may let go of the mutex while it waits for a job to come free.
RMJob* RM_InsertJob_NoLock(RMClientState& client, RMQueue& queue, RMJobOwner* psOwner);
// When the job completes, the buffer's read offset moves to its write offset at the last space check.
void RM_RecordJobBuffer(RMJob& job, CBUFBuffer& buffer);
void RM_RetireQueueJobs(const RMDevice& device, RMQueue& queue);
void RM_FreeCompletedJobs(const RMDevice& device, RMQueue& queue);
void RM_ReclaimCompletedJobs(const RMDevice& device);
// Marks a kicked job complete when its fence has signalled.
bool RM_IsJobBusy(const RMDevice& device, RMJob& job);
// The newest job that went to the GPU; null once it has been freed.
RMJob* RM_GetLastKickedJob(const RMQueue& queue);

// The job takes its kick numbers and goes to the end of its queue's kicked list.
void RM_MoveJobToKicked(RMContext& rm, RMJob& job, JobState eState);
// The job is complete, and the space it used in the circular buffers is free.
void RM_FinishJob(RMJob& job);

enum class RMLock { Keep, DropWhileWaiting };

// Waits for the prerequisites of an unkicked job; null stands for the context's last job of that kind.
void RM_WaitForJob(RMClientState& client, RMJob* psJob, JobKind eKind, RMLock eLock);
