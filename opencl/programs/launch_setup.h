// The kernel's half of a launch: the choice between the kernel and one of its variants, and the capture of the
// arguments. It runs on the thread that enqueues or records.
#pragma once

#include "opencl/programs/work_sizes.h"

struct OCL_Command;
struct OCL_NDRangePayload;
struct OCL_RecordedLaunch;

// Exactly one of the command and the recorded launch is given. After a failure the payload and the command may hold
// some of their references, which go with them.
cl_int OCL_SetupNDRangeKernel(OCL_Command* psCommand, OCL_RecordedLaunch* psRecorded, OCL_NDRangePayload& sPayload,
                              OCL_Kernel& sKernel, const OCL_NDRange& sRange, uint32_t uLocalMemoryDwords);
