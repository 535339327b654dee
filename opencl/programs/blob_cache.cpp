/*
 * Keeps compiled programs in the binary cache under a hash of what they are built from. A load or
 * a presence check that finds a damaged entry overwrites it with a small marker, so the next
 * lookup stops at the size test.
 */
#include "opencl/programs/blob_cache.h"

#include "opencl/core/build_identity.h"
#include "opencl/programs/blob_store.h"
#include "opencl/programs/program_binary.h"

namespace {

// Lists of variant keys and markers share the files' name space, and are told from programs by their size.
constexpr size_t kLargestNonProgram = 2048;

// Four bytes are well under kLargestNonProgram, so the marker reads as no program.
void MarkDamaged(uint64_t uKey)
{
    BinaryCacheStore(uKey, BytesOfValue(uint32_t{0}));
}

} // namespace

uint64_t OCL_BlobCacheKey(std::span<const OCL_CompiledProgram* const> programs, const OCL_CompileOptionsBlock& sBlock)
{
    // Each hash seeds the next, so the order of the programs and parts matters. A new driver
    // version or other settings lead to a different key.
    uint64_t uKey = 0;
    for (const OCL_CompiledProgram* psProgram : programs)
        uKey = Lookup3Hash(psProgram->Intermediate(), uKey);
    // The front end may apply specialisation values at the link, so they are part of what it is given.
    if (sBlock.uSpecConstCount != 0)
        uKey = Lookup3Hash({reinterpret_cast<const uint8_t*>(sBlock.psSpecConstValues),
                            sBlock.uSpecConstCount * sizeof(OCL_SpecConstValue)},
                           uKey);
    for (const ByteSpan part : {BytesOf(kProgramBinarySignature), BytesOf(sBlock.pszOptions),
                                BytesOfValue(sBlock.sSettings), BytesOf(kDriverVersion), BytesOf(kCoreIdentifier)})
        uKey = Lookup3Hash(part, uKey);
    return uKey;
}

CompiledProgramPtr OCL_LoadProgramFromBlobCache(uint64_t uKey)
{
    const std::vector<uint8_t> payload = BinaryCacheLoad(uKey);
    // A payload of 2048 bytes is still passed over; 2049 is the first size that is read.
    if (payload.size() <= kLargestNonProgram)
        return nullptr;

    // A payload that reaches the limit is not parsed and is marked like a damaged one.
    CompiledProgramPtr psCompiled =
        payload.size() < kBlobCacheLimit ? OCL_ReadProgramBinary(payload, Checksum::With) : nullptr;
    if (psCompiled)
        psCompiled->uCacheKey = uKey;
    else
        MarkDamaged(uKey);
    return psCompiled;
}

bool OCL_IsProgramInBlobCache(uint64_t uKey)
{
    const std::vector<uint8_t> payload = BinaryCacheLoad(uKey);
    if (payload.size() <= kLargestNonProgram)
        return false;
    // Only the checksum is tested, which spares building the program.
    const bool bIntact = OCL_HasValidChecksum(payload);
    if (!bIntact)
        MarkDamaged(uKey);
    return bIntact;
}

void OCL_StoreProgramToBlobCache(OCL_CompiledProgram& sCompiled, uint64_t uKey)
{
    const std::vector<uint8_t> binary = OCL_CreateProgramBinary(sCompiled, Checksum::With);
    if (!binary.empty())
        BinaryCacheStore(uKey, binary);
    // Set even when the binary came back empty and nothing was stored.
    sCompiled.uCacheKey = uKey;
}
