// Blocking waits on GPU work. They kick nothing, take the resource manager's mutex, and return false on a time-out.
#pragma once

#include "common/services/rm_types.h"

// Every device-wide queue and every queue of the context's share group. It holds the mutex throughout.
bool WaitForHWQueue(RMClientState& client);

// The jobs that the queue has kicked so far.
bool WaitForSingleHWQueue(RMClientState& client, RMQueue& queue);

bool ResourceNotNeededBy(RMClientState& client, const RMResource& resource, RMQueue& queue);
bool RM_WaitResourceNotNeededByAny(RMClientState& client, const RMResource& resource);

// Until the jobs that use the resource and have been kicked are done; those still being built are passed over. Only
// this wait may be made while holding a lock that the owner of such a job needs to kick it: the owner's flush kicks
// them, and nothing else does. The caller kicks its own first.
bool RM_WaitResourceKickedUses(RMClientState& client, const RMResource& resource);

// Until the jobs that every queue the client shares has kicked so far are done; jobs kicked meanwhile, and those still
// being built, are passed over. For storage that others reach through resources of their own: like the wait above, it
// may be made while holding such a lock.
bool RM_WaitKickedJobs(RMClientState& client);
