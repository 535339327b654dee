// The transfer queue as the OpenCL library reaches it: whole requests, submitted to a transfer context. A request and
// the records it points at are copied before a call returns.
#pragma once

#include "platform/services/types.h"
#include "platform/transfer_queue.h"

using TYXTransferContext = struct TYXTransferContextRecord*;

struct TYXTransferContextSetup {
    uint64_t uReserved0 = 0;
    ZOLSRV_MEM_CONTEXT hMemContext = nullptr;
    uint32_t uReserved16 = 0;
    char cClientAPI = 'C';
    uint64_t auReserved24[3] = {};
};

// The meaning of BuiltAtSubmission and of the two Prepared bits is the services' own.
enum class TQRequestFlag : uint32_t {
    BuiltAtSubmission = 0x4,
    Protected = 0x8,
    Fill = 0x800,
    PreparedA = 0x1000,
    PreparedB = 0x4000,
};
NJ_DECLARE_FLAGS(TQRequestFlag);

struct OCL_TQRequest {
    Flags<TQRequestFlag> uFlags;
    uint32_t uReserved4 = 0;
    uint32_t uSourceCount = 0; // 0 for a fill
    const TQSource* pasSources = nullptr;
    uint32_t auFillColour[4] = {}; // floats, or integers for an integer format
    TQRect sDestRect;
    TQSurface sDest;
    ZOLSRV_FENCE hCheckFence = kNoFence; // stays the caller's
    uint32_t auReserved172[15] = {};
};
static_assert(sizeof(OCL_TQRequest) == 232);
static_assert(offsetof(OCL_TQRequest, uSourceCount) == 8 && offsetof(OCL_TQRequest, pasSources) == 16);
static_assert(offsetof(OCL_TQRequest, auFillColour) == 24 && offsetof(OCL_TQRequest, sDestRect) == 40);
static_assert(offsetof(OCL_TQRequest, sDest) == 56 && offsetof(OCL_TQRequest, hCheckFence) == 168);

extern "C" {
ZOLSRV_ERROR TYXCreateTransferContext(ZOLSRV_CONNECTION hConnection, const TYXTransferContextSetup* psSetup,
                                      TYXTransferContext* phContext);

ZOLSRV_ERROR TYXDestroyTransferContext(TYXTransferContext hContext);

// Whether the transfer queue can perform the request.
bool TYXQueueValidate(const OCL_TQRequest* psRequest);

// The requests of one device run in the order of their submission. phUpdateFence may be null.
// ZOLSRV_ERROR_TRANSFER_PENDING also means that the request is queued.
ZOLSRV_ERROR TYXQueueTransfer(TYXTransferContext hContext, const OCL_TQRequest* psRequest, ZOLSRV_FENCE* phUpdateFence,
                              const char* pszFenceName);
}
