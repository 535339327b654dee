// What a kick must wait for, and its booking afterwards. The caller holds the resource manager's mutex.
#pragma once

#include "common/services/rm_types.h"

#include <span>

struct RMKickSync {
    ZOLSRV_FENCE hCallerFence = kNoFence;  // never closed here
    ZOLSRV_FENCE hAcquireFence = kNoFence; // taken over, unless it is the caller's fence
    bool bNotKicked = false;               // the kick submits no work for this job
    bool bWaitPendingTask = false;         // also wait for the first surface task
    bool bWaitPartnerQueue = false;
    ZOLSRV_FENCE hCheckFence = kNoFence;  // the result of the preparation
    ZOLSRV_FENCE hUpdateFence = kNoFence; // the result of the kick
};

// Makes the job's task and the kick's check fence. After false the kick must not be made; RM_SubmitJob still follows.
bool RM_PrepareKickSync(RMClientState& client, RMJob& job, RMKickSync& sync, std::span<RMTask* const> extraTasks = {});

enum class KickOutcome { Submitted, Failed };

// Takes over the check and update fences. A job whose kick failed is completed by the CPU, after all before it.
void RM_SubmitJob(RMClientState& client, RMJob& job, RMKickSync& sync, KickOutcome eOutcome);
