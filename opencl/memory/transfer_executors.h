// The executors of reads, writes, copies and fills, which choose between the transfer queue, DMA and the CPU. The
// payload of each is an OCL_TransferPayload.
#pragma once

#include "opencl/commands/command.h"

cl_int OCL_FlushWriteBuffer(OCL_Command& sCommand);
cl_int OCL_FlushReadBuffer(OCL_Command& sCommand);
cl_int OCL_FlushFillBuffer(OCL_Command& sCommand);
cl_int OCL_FlushCopyBuffer(OCL_Command& sCommand);
cl_int OCL_FlushWriteImage(OCL_Command& sCommand);
cl_int OCL_FlushReadImage(OCL_Command& sCommand);
cl_int OCL_FlushFillImage(OCL_Command& sCommand);
cl_int OCL_FlushCopyImage(OCL_Command& sCommand);
cl_int OCL_FlushCopyImageAndBuffer(OCL_Command& sCommand); // in either direction
