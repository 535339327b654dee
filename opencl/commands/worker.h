// The worker of a command queue: it decides when a flushed command may run, runs it, and sees that it ends.
#pragma once

#include "opencl/commands/command.h"

// The task that a flush makes of a command. It owns one hold on the command, and drops it when it answers ZOLSRV_OK.
// On an in-order queue it waits in place; on an out-of-order queue it answers ZOLSRV_ERROR_RETRY instead.
ZOLSRV_ERROR OCL_CommandWorker(OCL_Command& sCommand);
