// Resolves a program's const loads against its generator's input. A load that a writer does not know is logged, and
// the writing goes on.
#include "common/pdsc/pdsgen.h"

#include <algorithm>
#include <cstdio>

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"

namespace {

using Kind = PSCConstLoadKind;

template <typename T>
void Store(uint32_t* puData, const PSCConstLoad& sLoad, const T& value)
{
    // The type of the value sets how many bytes are written, so it has to match the dwords
    // reserved for the load's kind. The store is an unaligned one because a 64-bit load can sit on
    // an odd dword: byte offset 12 is dword 3.
    StoreUnaligned(puData + sLoad.uOffset / sizeof(uint32_t), value);
}

bool WriteLiteral(const PSCConstLoad& sLoad, uint32_t* puData)
{
    // uValue is wide enough for both kinds, so a 32-bit literal is narrowed first; otherwise the
    // store would run into the next dword.
    if (sLoad.eKind == Kind::Literal32)
        Store(puData, sLoad, Low32(sLoad.uValue));
    else if (sLoad.eKind == Kind::Literal64)
        Store(puData, sLoad, sLoad.uValue);
    else
        return false;
    return true;
}

// The loads that kick and secondary-attribute programs have in common.
void WriteTaskLoad(const PSCConstLoad& sLoad, uint64_t uUSCCodeAddress, uint32_t* puData, const char* pszWriter)
{
    if (WriteLiteral(sLoad, puData))
        return;
    // On either error nothing is stored, and the load's dwords keep what the buffer held before.
    if (sLoad.eKind != Kind::CallerValue)
        NJ_ERROR("Unknown constant type for shared upload task");
    else if (sLoad.uId != PSCConstId::kUSCCodeAddress)
        NJ_ERROR("%s: Unknown 32bit PDS const", pszWriter);
    else
        Store(puData, sLoad, sLoad.Resolve32(Low32(uUSCCodeAddress)));
}

uint32_t VertexCallerValue(const PDSVertexInput& sInput, uint32_t uId)
{
    if (uId == PSCConstId::kUSCCodeAddress)
        return sInput.uUSCCodeAddress;
    if (uId == PSCConstId::kVertexBaseValue)
        return sInput.uBaseValue;
    // The caller still resolves and stores the 0 returned here, so the dword is written even for
    // an unknown id.
    NJ_ERROR("PDSGENVertexShaderDataSegment: Unknown 32bit PDS const");
    return 0;
}

void WriteVertexLoad(const PSCConstLoad& sLoad, const PDSVertexInput& sInput, uint32_t* puData)
{
    switch (sLoad.eKind) {
    case Kind::CallerValue: return Store(puData, sLoad, sLoad.Resolve32(VertexCallerValue(sInput, sLoad.uId)));
    case Kind::VertexBufferAddress:
        return Store(puData, sLoad, sLoad.Resolve64(sInput.asStream[sLoad.uId].uBaseAddress));
    // Fills all four dwords of the load: the base address in the first pair and the size in the
    // second.
    case Kind::StreamRobustness: {
        const PDSVertexStream& sStream = sInput.asStream[sLoad.uId];
        return Store(puData, sLoad, std::array<uint64_t, 2>{sStream.uBaseAddress, sStream.uSize});
    }
    case Kind::CallerAddress:
        // An id below kFirstVertexStream wraps to a huge unsigned number, so the one comparison
        // rejects ids on both sides of the range.
        if (const uint32_t uStream = sLoad.uId - PSCConstId::kFirstVertexStream; uStream < sInput.asStream.size())
            return Store(puData, sLoad, sLoad.Resolve64(sInput.asStream[uStream].uBaseAddress));
        return NJ_ERROR("PDSGENVertexShaderDataSegment: Unknown 64bit PDS const");
    default: WriteLiteral(sLoad, puData);
    }
}

} // namespace

uint32_t* PDSGENKickUSCCodeDataSegment(const PDSKickUSCInput& sInput, uint32_t* puData)
{
    // Unlike the other writers here, this one also places the code, directly behind the data
    // segment. With 4 data dwords and 6 code words it returns puData + 10.
    const PSCOutput& sProgram = *sInput.psOutput;
    for (const PSCConstLoad& sLoad : sProgram.ConstLoads())
        WriteTaskLoad(sLoad, sInput.uUSCCodeAddress, puData, __func__);
    return std::ranges::copy(sProgram.Code(), puData + sProgram.uDataSegmentDwords).out;
}

uint32_t* PDSGENShaderSADataSegment(const PSCOutput& sProgram, const PDSSAInput& sInput, uint32_t* puData)
{
    for (const PSCConstLoad& sLoad : sProgram.ConstLoads()) {
        // Only meaningful for a CallerAddress load; for other kinds the difference may have
        // wrapped, and it goes unused.
        const uint32_t uBuffer = sLoad.uId - PSCConstId::kFirstUploadBuffer;
        if (sLoad.eKind != Kind::CallerAddress)
            WriteTaskLoad(sLoad, sInput.uUSCCodeAddress, puData, __func__);
        else if (uBuffer < kPDSMaxBufferDMAs)
            Store(puData, sLoad, sLoad.Resolve64(sInput.asBufferDMA[uBuffer].uSourceAddress));
        else
            NJ_ERROR("PDSGENShaderSADataSegment: Unknown 64 bit PDS const");
    }
    // The step is the size of the whole data segment, not the end of the last load written, so the
    // result does not depend on which loads were resolved.
    return puData + sProgram.uDataSegmentDwords;
}

uint32_t* PDSGENShaderSADataSegment(const PDSSAInput& sInput, uint32_t* puData)
{
    // psOutput must be set here, as it is dereferenced without a test.
    return PDSGENShaderSADataSegment(*sInput.psOutput, sInput, puData);
}

uint32_t* PDSGENVertexShaderDataSegment(const PSCOutput& sProgram, const PDSVertexInput& sInput, uint32_t* puData)
{
    for (const PSCConstLoad& sLoad : sProgram.ConstLoads())
        WriteVertexLoad(sLoad, sInput, puData);
    return puData + sProgram.uDataSegmentDwords;
}

uint32_t* PDSGENVertexShaderDataSegment(const PDSVertexInput& sInput, uint32_t* puData)
{
    // Without a program nothing is written and the result is null, not puData, so a caller must
    // check it before using it as the next write position.
    return sInput.psOutput ? PDSGENVertexShaderDataSegment(*sInput.psOutput, sInput, puData) : nullptr;
}

void WriteCoefficientLoadingDataSegment(std::span<const PSCConstLoad> asConstLoad, uint32_t* puData)
{
    // Takes a bare list of loads and resolves 64-bit literals only, since there is no generator
    // input to look anything up in. Other kinds are reported on standard output and leave their
    // dwords untouched.
    for (const PSCConstLoad& sLoad : asConstLoad) {
        if (sLoad.eKind == Kind::Literal64)
            Store(puData, sLoad, sLoad.uValue);
        else
            std::puts("WriteCoefficientLoadingDataSegment: Unhandled constant load");
    }
}
