// The two DMA engines: PCIe between host memory and an allocation, AXI between two allocations.
#pragma once

#include "platform/flags.h"
#include "platform/services/types.h"

enum class DmaMode : uint32_t {
    HostToDevice = 0x1,
    Synchronous = 0x2,
    DeviceToHost = 0x4,
    AxiWithinDevice = 0x8,
    AxiToDevice = 0x10,
    AxiFromDevice = 0x20,
    Compute = 0x40, // set in every transfer of the OpenCL library
};
NJ_DECLARE_FLAGS(DmaMode);

struct ZOLSRVDmaDesc {
    void* pvHost; // stands for the side whose allocation is null
    ZOLSRVMemInfo* psSource;
    uint64_t uSourceOffset;
    ZOLSRVMemInfo* psDest;
    uint64_t uDestOffset;
    uint64_t uSize;
};
static_assert(sizeof(ZOLSRVDmaDesc) == 48);

extern "C" {
ZOLSRV_ERROR ZOLSRVCreateDmaTransferContext(ZOLSRV_CONNECTION hConnection, ZOLSRV_DMA_CONTEXT* phContext);
ZOLSRV_ERROR ZOLSRVCreateAXIDmaTransferContext(ZOLSRV_CONNECTION hConnection, ZOLSRV_DMA_CONTEXT* phContext);
void ZOLSRVDestroyDmaTransferContext(ZOLSRV_DMA_CONTEXT hContext); // of either engine
ZOLSRV_ERROR ZOLSRVDmaDeviceParams(ZOLSRV_DMA_CONTEXT hContext, uint32_t* puAddressAlign, uint32_t* puSizeAlign);

// Without a place for the fence it returns when the transfer is done.
ZOLSRV_ERROR ZOLSRVDmaTransfer(ZOLSRV_CONNECTION hConnection, ZOLSRV_DMA_CONTEXT hContext, Flags<DmaMode> uMode,
                               uint32_t uCount, const ZOLSRVDmaDesc* pasDescs, ZOLSRV_FENCE hCheckFence,
                               ZOLSRV_FENCE* phFence, const char* pszName);
}
