// The whole interface of the resource manager.
#pragma once

#include "common/services/fence.h"
#include "common/services/rm_kick.h"
#include "common/services/rm_queue.h"
#include "common/services/rm_resource.h"
#include "common/services/rm_task.h"
#include "common/services/rm_wait.h"
