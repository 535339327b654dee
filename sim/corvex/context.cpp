/*
 * Builds and destroys the context and frees everything a hardware program owns, all through the
 * allocator pair that the caller hands over at creation. Creation returns null on an injected
 * fault as well as when memory runs out.
 */
#include "sim/corvex/context.h"

#include "platform/corvex/compile.h"
#include "sim/services/faults.h"

CorvexContext* ZOLCorvexCreateContext(void* pvUserData, CorvexAllocFn pfnAlloc, CorvexFreeFn pfnFree, void*,
                                      CorvexMessageFn, void*, void*, void*)
{
    // The first copy lives on the stack, because the context's own block has to come from the
    // allocator that it holds.
    const CorvexContext context{pvUserData, pfnAlloc, pfnFree};
    return sim::InjectedError(__func__) ? nullptr : context.CopyOne(context);
}

void ZOLCorvexDestroyContext(CorvexContext* hContext)
{
    hContext->Free(hContext);
}

void ZOLCleanupCorvexHw(CorvexContext* hContext, CorvexHwProgram* psHw)
{
    for (const CorvexConstantTable& table : psHw->Tables()) {
        for (const CorvexBufferUse& buffer : table.asBuffers) {
            hContext->Free(buffer.psInRegisters);
            hContext->Free(buffer.psInMemory);
        }
    }
    while (CorvexCodeRange* psRange = psHw->psRanges) {
        // The head moves on before the block is freed, since psNext lies inside that block.
        psHw->psRanges = psRange->psNext;
        hContext->Free(psRange);
    }
    // The reset afterwards keeps psParams, which is not freed here, and drops the freed pointers.
    for (void* pvBlock :
         std::initializer_list<void*>{psHw->psInputLoads, psHw->pSecondaryCode, psHw->pCode, psHw->psTables,
                                      psHw->pELFImage, psHw->puCodeIndexList, psHw->puExtraEntries})
        hContext->Free(pvBlock);
    *psHw = {.psParams = psHw->psParams};
}
