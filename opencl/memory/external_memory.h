// Moves allocations between services connections, by way of a dma-buf.
#pragma once

#include "opencl/memory/device_memory.h"

// Imports the allocation into the connection, through the default device's General heap.
ZOLSRV_ERROR OCL_TransferMemInfo(ZOLSRV_CONNECTION hConnection, const ZOLSRVMemInfo& sAllocation, MemAllocFlags uFlags,
                                 ZOLSRVMemInfo*& psImported);

// Makes another party's allocation the result of the request.
bool OCL_ImportMemInfo(const ZOLSRVMemInfo& sAllocation, OCL_DeviceMemInfo& sInfo);
