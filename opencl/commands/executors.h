// The executors of the transfer, map and SVM commands. Each takes the lock of the memory objects that it moves.
#pragma once

#include "opencl/commands/command.h"

// The payload is an OCL_CopyRegion.
cl_int OCL_FlushWriteBuffer(OCL_Command& sCommand);
cl_int OCL_FlushReadBuffer(OCL_Command& sCommand);
cl_int OCL_FlushFillBuffer(OCL_Command& sCommand);
cl_int OCL_FlushCopyBuffer(OCL_Command& sCommand);
cl_int OCL_FlushCopyBufferToImage(OCL_Command& sCommand);
cl_int OCL_FlushCopyImageToBuffer(OCL_Command& sCommand);
cl_int OCL_FlushCopyImage(OCL_Command& sCommand);
cl_int OCL_FlushFillImage(OCL_Command& sCommand);
cl_int OCL_FlushWriteImage(OCL_Command& sCommand);
cl_int OCL_FlushReadImage(OCL_Command& sCommand);

// The payload is an OCL_MipmapRegion.
cl_int OCL_GenMipLevels(OCL_Command& sCommand);

// These need no payload.
cl_int OCL_FlushMigrateMemObjects(OCL_Command& sCommand);
cl_int OCL_FlushSVMMigrateMem(OCL_Command& sCommand);

// Each has a payload of its own.
cl_int OCL_FlushMapBuffer(OCL_Command& sCommand);
cl_int OCL_FlushMapImage(OCL_Command& sCommand);
cl_int OCL_FlushUnmapImage(OCL_Command& sCommand);
cl_int OCL_FlushSVMMap(OCL_Command& sCommand);
cl_int OCL_FlushSVMUnmap(OCL_Command& sCommand);
cl_int OCL_FlushSVMMemcpy(OCL_Command& sCommand);
cl_int OCL_FlushSVMMemFill(OCL_Command& sCommand);
cl_int OCL_FlushSVMFree(OCL_Command& sCommand);
