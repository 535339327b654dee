// Which jobs use a resource: recording, busy tests and deferred destruction. Each function takes the resource manager's
// mutex unless it says otherwise.
#pragma once

#include "common/services/rm_types.h"

// False when the use could not be recorded.
bool RM_AddResourceUse(RMClientState& client, RMJob& job, RMResource& resource, ResourceAccess eAccess);

bool RM_IsResourceBusy(const RMDevice& device, const RMResource& resource,
                       ResourceAccess eMask = ResourceAccess::ReadWrite);
bool RM_IsResourceBusy3D(const RMDevice& device, const RMResource& resource,
                         ResourceAccess eMask = ResourceAccess::ReadWrite);

// Kicks the context's unkicked jobs that use the resource. False when the host is out of memory.
bool RM_GetResourceUnKickedItems(RMClientState& client, const RMResource& resource, uint32_t uTag);

// Hands all uses to a ghost that has none, and leaves the resource idle.
void RM_MoveResourceUses(const RMDevice& device, RMResource& from, RMResource& ghost);

void RM_RemoveResource(const RMDevice& device, RMResource& resource);
void RM_DeferDestroy(const RMDevice& device, RMResource& resource);
void RM_DeferDestroyIfSet(const RMDevice& device, RMResource* psResource);

// Calls the destroy callbacks without the mutex. True when nothing is pending afterwards.
bool RM_ProcessDeferredDestroys(RMClientState& client);

// The caller of these holds the mutex.
bool RM_AddResourceUse_NoLock(RMClientState& client, RMJob& job, RMResource& resource, ResourceAccess eAccess);
RMUseHeader* RM_FindUseHeader(const RMResource& resource, const RMQueue& queue);
bool RM_ResourceHasUnkickedUse(const RMResource& resource, ResourceAccess eMask = ResourceAccess::ReadWrite);
bool RM_HasBusyUse(const RMDevice& device, const RMUseHeader& header, ResourceAccess eMask = ResourceAccess::ReadWrite);
// Counts only the jobs that the GPU has been given, which end without any further call of their owners.
bool RM_HasRunningUse(const RMDevice& device, const RMUseHeader& header);
void RM_DropResourceUses_NoLock(const RMDevice& device, RMResource& resource);
void RM_DropQueueUses(RMContext& rm, RMResource& resource, const RMQueue& queue);
void RM_DropJobUses(RMContext& rm, RMJob& job);
