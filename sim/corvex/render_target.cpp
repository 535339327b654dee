/*
 * Makes and frees render target setups and end-of-tile programs, both in blocks from the context's
 * allocator. No end-of-tile code is compiled: the program is a small record of values taken from
 * the input. Both creating functions ask for an injected fault first and report it just as they
 * report a lack of memory.
 */
#include "platform/corvex/render_target.h"

#include "platform/corvex/compile.h"
#include "sim/corvex/context.h"
#include "sim/services/faults.h"
#include "sim/shader/code_format.h"

void ZOLCorvexCreateMRTDesc(uint32_t uTarget, uint32_t uChannelCount, PackMode ePackMode, uint32_t uFlags,
                            uint32_t uDataType, CorvexMRTDesc* psDesc)
{
    *psDesc = {uTarget, uChannelCount, ePackMode, uFlags, uDataType};
}

// The only render target lives in the first output register, which a zeroed record describes.
CorvexRenderTargetSetup* ZOLCorvexCreateRenderTargetSetup(CorvexContext* hContext, const CorvexMRTDesc*, uint32_t,
                                                          uint32_t, uint32_t, uint32_t, uint32_t)
{
    return sim::InjectedError(__func__) ? nullptr : hContext->CopyOne(CorvexRenderTargetSetup{});
}

void ZOLCorvexDestroyRenderTargetSetup(CorvexContext* hContext, CorvexRenderTargetSetup* hSetup)
{
    hContext->Free(hSetup);
}

uint32_t ZOLCorvexGenerateEndOfTileProgram(CorvexContext* hContext, const CorvexRenderTargetSetup*, uint32_t,
                                           const EndOfTileInput* psInput, EndOfTileProgram* psProgram)
{
    if (sim::InjectedError(__func__))
        return ToUnderlying(CorvexError::OutOfMemory);

    // The magic number leads the values copied from the input, and this record's bytes are the
    // whole program, so uses of EndOfTileCode elsewhere depend on its layout.
    const sim::shader::EndOfTileCode code{sim::shader::kEndOfTileMagic, psInput->uPBEAddressLow, psInput->uPBEWord1,
                                          psInput->uPBEAccumMode};
    *psProgram = {sizeof(code), reinterpret_cast<uint8_t*>(hContext->CopyOne(code)), 0};
    // After a failed copy the program has a size but a null pCode. Cleaning it up still works,
    // because Free skips null.
    return ToUnderlying(psProgram->pCode ? CorvexError::None : CorvexError::OutOfMemory);
}

void ZOLCorvexCleanupEndOfTileProgram(CorvexContext* hContext, EndOfTileProgram* psProgram)
{
    hContext->Free(psProgram->pCode);
    *psProgram = {};
}

// This back end packs every format by its own number, whatever the variant.
int32_t ZOLCorvexPixToPackFormat(PixelFormat eFormat, uint32_t)
{
    // The format numbered zero has no pack format and gives -1.
    return eFormat == PixelFormat{} ? -1 : static_cast<int32_t>(eFormat);
}
