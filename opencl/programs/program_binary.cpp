/*
 * Turns a compiled program into a flat binary and back. One set of Transfer templates serves both
 * the writer and the reader, so the order of their calls is the file format, and a change to it
 * alters both directions at once. Writing finalises the kernels, measures the output in a first
 * pass and fills the buffer in a second. Reading checks the optional checksum and the signature,
 * transfers the fields, and then tests the indices and offsets before the program is handed out.
 */
#include "opencl/programs/program_binary.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "opencl/programs/binary_archive.h"
#include "opencl/programs/compiler_module.h"

#include <algorithm>

namespace {

// Checksums already stored in binaries depend on this seed, so a different one would make them all
// fail.
constexpr uint64_t kChecksumSeed = 1777777777;
constexpr size_t kChecksumSize = sizeof(uint64_t);
constexpr uint32_t kBitsPerWord = 32;

// The functions from here to TransferProgram are the file format.
void TransferConstantLoad(auto& archive, OCL_ConstantLoad& sLoad)
{
    using enum OCL_ConstantKind;
    // The kind goes first because the reader needs it to know which fields follow.
    archive.Words(sLoad.eKind);
    switch (sLoad.eKind) {
    case Argument:
    case ImageProperty:
    case SpilledConstantBuffer: return archive.Words(sLoad.uIndex, sLoad.uComponent);
    case CompileTimeStatic:
    case SamplerState:
    case WorkItem:
    case GlobalBuffer: return archive.Words(sLoad.uIndex);
    // These kinds store the component before the index, the reverse of the cases above; swapping
    // them would misread existing binaries.
    case TempSpillAddress:
    case LocalSpillAddress:
    case ConstantSpillAddress: return archive.Words(sLoad.uComponent, sLoad.uIndex);
    case DeviceEnqueue: return archive.Words(sLoad.uIndex, sLoad.uComponent, sLoad.uSubComponent);
    default: return;
    }
}

void TransferConstants(auto& archive, OCL_CompiledKernel& sKernel)
{
    for (OCL_SpilledConstant& sConstant :
         archive.CountedElements(sKernel.psSpilledConstants, sKernel.uSpilledConstantCount)) {
        archive.Words(sConstant.uTag);
        archive.CountedBlock(sConstant.pData, sConstant.uSize);
    }
    // The counts must precede the loads, since the reader sizes the array by the two it has just
    // read.
    archive.Words(sKernel.uValue3552, sKernel.uInRegisterConstantCount, sKernel.uInMemoryConstantCount,
                  sKernel.uRuntimeSlotCount);
    // Widened before the addition: with a 64-bit size_t, counts of 0xFFFFFFFF and 1 give
    // 0x100000000 instead of wrapping to 0.
    const size_t uLoadCount = size_t{sKernel.uInRegisterConstantCount} + sKernel.uInMemoryConstantCount;
    for (OCL_ConstantLoad& sLoad : archive.Elements(sKernel.psConstantLoads, uLoadCount))
        TransferConstantLoad(archive, sLoad);
}

void TransferArgument(auto& archive, OCL_KernelArgInfo& sArg)
{
    archive.Words(sArg.uWord0, sArg.uWord1, sArg.uElementSize, sArg.uElementCount);
    archive.Raw(sArg.bIsPointer);
    archive.Raw(sArg.bByValue);
    archive.Raw(sArg.bUsed);
    archive.Words(sArg.eKind, sArg.eAddressSpace, sArg.uAccessQualifier, sArg.uTypeQualifier);
    archive.String(sArg.pszTypeName);
    archive.String(sArg.pszName);
}

void TransferKernel(auto& archive, OCL_CompiledKernel& sKernel)
{
    archive.String(sKernel.pszInternalName);
    archive.String(sKernel.pszKernelName);
    archive.Raw(sKernel.auRequiredGroupSize);
    archive.CountedBlock(sKernel.puList, sKernel.uListCount);
    // The length is not stored but derived from the list count, which the line above has already
    // transferred: 32 entries take one word, 33 take two.
    archive.Block(sKernel.puListBits, DivCeil(sKernel.uListCount, kBitsPerWord));
    archive.Raw(sKernel.sInputRegisters);
    archive.Words(sKernel.uBarrierValue);
    archive.Raw(sKernel.bLimitsWorkGroup);
    archive.Raw(sKernel.acVecTypeHint);
    archive.Raw(sKernel.auGroupSizeHint);
    // The constant loads come before the arguments and samplers that they refer to, so their
    // indices cannot be checked while they are read. IsProgramSound does it once everything is
    // there.
    TransferConstants(archive, sKernel);
    for (char*& pszFormat : archive.CountedElements(sKernel.ppszPrintfFormats, sKernel.uPrintfFormatCount))
        archive.String(pszFormat);
    for (OCL_KernelArgInfo& sArg : archive.CountedElements(sKernel.psArgs, sKernel.uArgCount))
        TransferArgument(archive, sArg);
    archive.Raw(sKernel.bChildKernel);
    archive.Words(sKernel.uOptions);
    archive.Raw(sKernel.uFlagByte);
    archive.Words(sKernel.uValue3512);
    archive.CountedBlock(sKernel.piSamplers, sKernel.uSamplerCount);
    archive.Raw(sKernel.bNonUniformGroups);
    archive.Raw(sKernel.bSingleWorkGroup);
    archive.String(sKernel.pszIntermediateText);
    archive.HardwareProgram(sKernel.sHw);
}

// Everything behind the signature.
void TransferProgram(auto& archive, auto& sCompiled)
{
    // The program's type is deduced because the writer passes a const one and the reader one to
    // fill.
    archive.Words(sCompiled.uHeaderWord, sCompiled.eBinaryType);
    archive.CountedBlock(sCompiled.pIntermediate, sCompiled.uIntermediateSize);
    for (OCL_CompiledKernel& sKernel : archive.CountedElements(sCompiled.psKernels, sCompiled.uKernelCount))
        TransferKernel(archive, sKernel);
    for (OCL_NamedRecord& sRecord : archive.CountedElements(sCompiled.psNamedRecords, sCompiled.uNamedRecordCount)) {
        archive.String(sRecord.pszName);
        archive.Words(sRecord.auValues[0], sRecord.auValues[1], sRecord.auValues[2]);
    }
    archive.CountedBlock(sCompiled.pGlobalData, sCompiled.uGlobalDataSize);
    archive.CountedBlock(sCompiled.puRelocations, sCompiled.uRelocationCount);
}

// With a null buffer nothing is stored and only the size is counted. Any other buffer must have
// room for the size that such a pass returned for the same program.
size_t OCL_WriteProgramBinary(const OCL_CompiledProgram& sCompiled, uint8_t* pBuffer)
{
    BinaryWriter writer(pBuffer);
    writer.Block(kProgramBinarySignature.data(), kProgramBinarySignature.size());
    TransferProgram(writer, sCompiled);
    return writer.Position();
}

// A value is loaded by its elements, or by its words when the elements are wider.
bool IsComponentInside(const OCL_KernelArgInfo& sArg, uint32_t uComponent)
{
    if (sArg.eKind != OCL_KernelArgKind::Plain || sArg.bIsPointer || sArg.IsLocal())
        return true;
    // Four elements of 8 bytes make 4 * 2 = 8 components, so 7 passes and 8 does not; sixteen of 1
    // byte make 16. The product is taken in 64 bits so that large counts cannot wrap it.
    return uComponent < uint64_t{sArg.uElementCount} * DivCeil<uint32_t>(sArg.uElementSize, sizeof(uint32_t));
}

bool IsLoadSound(const OCL_ConstantLoad& sLoad, const OCL_CompiledKernel& sKernel, const OCL_CompiledProgram& sCompiled)
{
    using enum OCL_ConstantKind;
    switch (sLoad.eKind) {
    case Argument:
        // The index is tested first, as the argument is looked up with it.
        return sLoad.uIndex < sKernel.uArgCount && IsComponentInside(sKernel.psArgs[sLoad.uIndex], sLoad.uComponent);
    case ImageProperty: return sLoad.uIndex < sKernel.uArgCount;
    case SamplerState: return sLoad.uIndex < sKernel.uSamplerCount;
    case SpilledConstantBuffer: return sLoad.uIndex < sKernel.uSpilledConstantCount;
    // The index names a kernel of the whole program, not something of this kernel, which is why
    // the program is passed down.
    case DeviceEnqueue: return sLoad.uIndex < sCompiled.uKernelCount;
    default: return true;
    }
}

bool IsKernelSound(const OCL_CompiledKernel& sKernel, const OCL_CompiledProgram& sCompiled)
{
    const auto isLoadSound = [&](const OCL_ConstantLoad& sLoad) { return IsLoadSound(sLoad, sKernel, sCompiled); };
    const auto isSamplerSound = [&](int32_t iSource) {
        // A negative source refers to no argument and passes. Any other must be the index of an
        // argument that is a sampler.
        return iSource < 0 ||
               (static_cast<uint32_t>(iSource) < sKernel.uArgCount && sKernel.psArgs[iSource].IsSampler());
    };
    // The last condition wants a zero within the type hint's fixed array, so that reading it as a
    // C string ends inside it.
    return std::ranges::all_of(sKernel.Constants(), isLoadSound) &&
           std::ranges::all_of(sKernel.Samplers(), isSamplerSound) && std::ranges::count(sKernel.acVecTypeHint, 0) != 0;
}

// Whether every index and offset lies inside what it refers to. The global-variable buffer is a word longer than the
// data, which leaves room for an address in the last word.
bool IsProgramSound(const OCL_CompiledProgram& sCompiled)
{
    const auto isRelocationSound = [&](uint32_t uOffset) {
        // With 16 bytes of data, 12 is the highest offset that passes. An address of two words put
        // there ends at byte 20, the end of the longer buffer.
        return RangeFits(uOffset, sizeof(uint32_t), sCompiled.uGlobalDataSize);
    };
    return std::ranges::all_of(sCompiled.Relocations(), isRelocationSound) &&
           std::ranges::all_of(sCompiled.Kernels(),
                               [&](const auto& sKernel) { return IsKernelSound(sKernel, sCompiled); });
}

// After false the program may be partly filled and must be thrown away. Only malformed input is
// caught here; a failed allocation goes on to the caller's TryAllocating.
bool OCL_DecodeCompiledProgram(ByteSpan binary, OCL_CompiledProgram& sCompiled)
{
    try {
        BinaryReader reader(binary);
        // Must stay ahead of the comparison, which takes the first 20 bytes of the span and relies
        // on this read having failed for a shorter one.
        reader.Block(sCompiled.pSignature, kProgramBinarySignature.size());
        if (!std::ranges::equal(binary.first(kProgramBinarySignature.size()), BytesOf(kProgramBinarySignature)))
            return false;
        TransferProgram(reader, sCompiled);
        return IsProgramSound(sCompiled);
    } catch (const MalformedBinary&) {
        return false;
    }
}

// Kernels that already have code are skipped. The first failure ends the loop, and those finalised
// before it stay so.
bool FinaliseAllKernels(OCL_CompiledProgram& sCompiled)
{
    for (uint32_t i = 0; i < sCompiled.uKernelCount; ++i) {
        if (!sCompiled.psKernels[i].IsFinalised() && OCL_FinaliseKernel(sCompiled, i) != OCL_CompilerResult::Success) {
            NJ_ERROR("Unable to finalise the requested kernel");
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<uint8_t> OCL_CreateProgramBinary(OCL_CompiledProgram& sCompiled, Checksum eChecksum)
{
    if (!OCL_GetCompilerModule() || !FinaliseAllKernels(sCompiled))
        return {};

    const size_t uStart = eChecksum == Checksum::With ? kChecksumSize : 0;
    std::vector<uint8_t> binary;
    const bool bWritten = TryAllocating([&] {
        // Both passes must see the same program, so finalising has to be over by now. The
        // checksum's space is left free at the front.
        binary.resize(uStart + OCL_WriteProgramBinary(sCompiled, nullptr));
        OCL_WriteProgramBinary(sCompiled, binary.data() + uStart);
    });
    if (!bWritten) {
        NJ_ERROR("Out of memory to create the binary");
        return {};
    }
    // The hash covers everything behind itself: with a checksum the signature starts at byte 8 and
    // hashing starts there too.
    if (eChecksum == Checksum::With)
        StoreUnaligned(binary.data(), Lookup3Hash(std::span(binary).subspan(uStart), kChecksumSeed));
    return binary;
}

bool OCL_HasValidChecksum(ByteSpan binary)
{
    // The size is tested first, because the load and the subspan both need 8 bytes.
    return binary.size() >= kChecksumSize &&
           LoadUnaligned<uint64_t>(binary.data()) == Lookup3Hash(binary.subspan(kChecksumSize), kChecksumSeed);
}

// The checksum argument must be the one that the binary was created with, since it decides where
// the signature is looked for.
CompiledProgramPtr OCL_ReadProgramBinary(ByteSpan binary, Checksum eChecksum)
{
    if (eChecksum == Checksum::With) {
        if (!OCL_HasValidChecksum(binary)) {
            NJ_ERROR("Binary checksum invalid");
            return nullptr;
        }
        binary = binary.subspan(kChecksumSize);
    }

    const CompiledProgramPtr psCompiled = OCL_NewCompiledProgram();
    bool bDecoded = false;
    // The flag stays false both when memory runs out and when the decoder refuses the data, but
    // only the first is logged here. Either way the partly filled program is not returned.
    if (!psCompiled || !TryAllocating([&] { bDecoded = OCL_DecodeCompiledProgram(binary, *psCompiled); }))
        NJ_ERROR("Out of memory to read the binary");
    return bDecoded ? psCompiled : nullptr;
}
