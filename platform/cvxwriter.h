// The OpenCL compiler front end, libcvxwriter: its entry points and the records that it reads and fills. It may be
// called from several threads. Every block that it leaves in a record comes from malloc and becomes the driver's.
#pragma once

#include "platform/corvex/hw_program.h"
#include "platform/flags.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

enum class OCL_KernelArgKind : uint32_t {
    Image1D = 0,
    Image1DBuffer = 1,
    Image1DArray = 2,
    Image2D = 3,
    Image2DArray = 4,
    Image3D = 5,
    Sampler = 6,
    DeviceQueue = 7,
    DeviceEvent = 8,
    Plain = 9, // buffers, local memory and values
    NDRange = 10,
    Block = 11,
    BlockContext = 12,
};

enum class OCL_AddressSpace : uint32_t { Private = 0, Global = 1, Constant = 2, Local = 3 };

struct OCL_KernelArgInfo {
    uint32_t uWord0; // this and the next mean something to the front end alone
    uint32_t uWord1;
    uint32_t uElementSize;
    uint32_t uElementCount;
    bool bIsPointer;
    bool bByValue; // with bIsPointer: a structure, which the kernel reads through the address of a device copy
    bool bUsed;
    uint32_t uReserved20;
    OCL_KernelArgKind eKind;
    OCL_AddressSpace eAddressSpace;
    uint32_t uAccessQualifier; // CL_KERNEL_ARG_ACCESS_*
    uint64_t uTypeQualifier;   // CL_KERNEL_ARG_TYPE_* bits
    char* pszTypeName;
    char* pszName;
    uint64_t auReserved64[2];

    bool IsImage() const { return eKind <= OCL_KernelArgKind::Image3D; }
    bool IsSampler() const { return eKind == OCL_KernelArgKind::Sampler; }
    bool IsLocal() const { return eAddressSpace == OCL_AddressSpace::Local; }
    bool IsStructure() const { return eKind == OCL_KernelArgKind::Plain && bIsPointer && bByValue; }
};
static_assert(sizeof(OCL_KernelArgInfo) == 80 && offsetof(OCL_KernelArgInfo, bIsPointer) == 16);
static_assert(offsetof(OCL_KernelArgInfo, eKind) == 24 && offsetof(OCL_KernelArgInfo, pszTypeName) == 48);

enum class OCL_ConstantKind : uint32_t {
    Ignored = 0,
    Argument = 1,
    CompileTimeStatic = 2,
    ImageProperty = 3,
    SamplerState = 4,
    SpilledConstantBuffer = 6,
    TempSpillAddress = 7,
    LocalSpillAddress = 8,
    ConstantSpillAddress = 9,
    WorkItem = 10,
    DeviceEnqueue = 11,
    GlobalBuffer = 12, // the index, not the component, picks the half
};

// Which half of an address a constant is.
enum class OCL_AddressHalf : uint32_t { High = 0, Low = 1 };

// The component of an ImageProperty constant.
enum class OCL_ImageProperty : uint32_t {
    StateAddress = 0,
    DataType = 1,
    ChannelOrder = 2,
    ArraySize = 3,
    MipLevels = 4,
    PackFormat0 = 5,
    PackFormat4 = 6,
    PackFormat5 = 7,
};

// The index of a WorkItem constant. The Y and Z values follow each X, and the low half follows each high half.
enum class OCL_WorkItemConstant : uint32_t {
    Dimensions = 0,
    GlobalSizeX = 1,
    LocalSizeX = 4,
    NonUniformLocalSizeX = 7,
    GroupCountX = 10,
    GroupOffsetX = 13,
    GlobalOffsetX = 16,
    SlotsPerWorkGroup = 19,
    BarrierEnable = 20,
    PrintfAddressHigh = 21,
    PrintfAddressLow = 22,
    PrintfSize = 23,
    AllocatedCoefficients = 24,
    LocalSpillSize = 25,
    TextureStateBase = 26,
    MaxChildKernels = 27,
    ChildSignalHigh = 28,
    DeviceQueueHigh = 30,
    DeviceQueueReadOffsetHigh = 32,
    DeviceQueueWriteOffsetHigh = 34,
    DevicePDSDataHigh = 36,
    DevicePDSDataWriteOffsetHigh = 38,
    ChildPDSDataOffset = 40,
    DeviceSharedHigh = 41,
    DeviceSharedWriteOffsetHigh = 43,
};

// The component of a DeviceEnqueue constant.
enum class OCL_ChildConstant : uint32_t {
    ControlStream = 0,
    PDSData = 1,
    Shareds = 2,
    PDSDataSize = 3,
    SharedSize = 4,
    ControlStreamSize = 5,
    DMAAddressOffset = 6,
};

// What one shared register has to hold when the kernel starts.
struct OCL_ConstantLoad {
    OCL_ConstantKind eKind;
    uint32_t uIndex;
    uint32_t uComponent;
    uint32_t uSubComponent;
};
static_assert(sizeof(OCL_ConstantLoad) == 16);

// A constant array that the kernel reads from a buffer of its own.
struct OCL_SpilledConstant {
    uint32_t uTag;
    uint32_t uSize;
    uint8_t* pData;
};
static_assert(sizeof(OCL_SpilledConstant) == 16);

// What the kernel's code depends on.
enum class OCL_KernelOption : uint32_t {
    LocalId = 0x1,
    GlobalSize = 0x2,
    LocalSize = 0x4,
    GroupId = 0x8,
    GlobalOffset = 0x10,
    GroupCount = 0x40,
    LocalMemory = 0x80,
    ImageWidth = 0x100,
    ImageHeight = 0x200,
};
NJ_DECLARE_FLAGS(OCL_KernelOption);

inline constexpr uint16_t kOCLNoRegister = 0xFFFF;

struct OCL_InputRegisters {
    std::array<uint16_t, 3> auLocalId;
    std::array<uint16_t, 3> auGroupId;
    std::array<uint16_t, 3> auReservedSlots;
};

// An entry of a kernel's sampler table is an argument index, this value, or a literal sampler with the top bit set.
inline constexpr int32_t kOCLDefaultSampler = -1;

struct OCL_CompiledKernel {
    char* pszInternalName;
    char* pszKernelName;
    uint32_t uArgCount;
    OCL_KernelArgInfo* psArgs;
    OCL_InputRegisters sInputRegisters;
    uint8_t uFlagByte; // the front end's own, like the list and the two values named for their offsets
    alignas(8) uint32_t uListCount;
    uint32_t* puListBits;
    uint32_t* puList;
    CorvexHwProgram sHw; // has no code until the kernel is finalised
    int32_t* piSamplers;
    uint32_t uValue3512;
    uint32_t uSamplerCount;
    bool bNonUniformGroups; // the driver may choose a local size that does not divide the global size
    bool bSingleWorkGroup;  // one work-group to a slot, which also makes the spill buffer smaller
    std::array<uint32_t, 3> auRequiredGroupSize;
    OCL_ConstantLoad* psConstantLoads; // the in-register ones first; number i lands in shared register i
    uint32_t uInRegisterConstantCount;
    uint32_t uInMemoryConstantCount;
    uint32_t uValue3552;
    uint32_t uRuntimeSlotCount;
    uint32_t uBarrierValue;
    bool bLimitsWorkGroup; // a whole work-group is resident at once; uBarrierValue is valid
    char* pszIntermediateText;
    char** ppszPrintfFormats;
    uint32_t uPrintfFormatCount;
    OCL_SpilledConstant* psSpilledConstants;
    uint32_t uSpilledConstantCount;
    std::array<char, 16> acVecTypeHint;
    std::array<uint32_t, 3> auGroupSizeHint;
    bool bChildKernel;
    Flags<OCL_KernelOption> uOptions;

    // The rest is zero in an entry that was read from a binary.
    CorvexSymbolicDebug* psSymbolicDebug;
    std::array<void*, 4> apvFrontEndBlocks;
    uint8_t auReserved3680[2416];

    bool IsFinalised() const { return sHw.pCode != nullptr; }
    std::span<const OCL_KernelArgInfo> Args() const { return {psArgs, uArgCount}; }
    std::span<const int32_t> Samplers() const { return {piSamplers, uSamplerCount}; }
    std::span<const char* const> PrintfFormats() const { return {ppszPrintfFormats, uPrintfFormatCount}; }
    std::span<const OCL_SpilledConstant> SpilledConstants() const
    {
        return {psSpilledConstants, uSpilledConstantCount};
    }
    std::span<const OCL_ConstantLoad> InRegisterConstants() const
    {
        return {psConstantLoads, uInRegisterConstantCount};
    }

    std::span<const OCL_ConstantLoad> Constants() const
    {
        return {psConstantLoads, size_t{uInRegisterConstantCount} + uInMemoryConstantCount};
    }
};
static_assert(sizeof(OCL_CompiledKernel) == 6096);
static_assert(offsetof(OCL_CompiledKernel, sInputRegisters) == 32 && offsetof(OCL_CompiledKernel, uFlagByte) == 50);
static_assert(offsetof(OCL_CompiledKernel, uListCount) == 56 && offsetof(OCL_CompiledKernel, sHw) == 80);
static_assert(offsetof(OCL_CompiledKernel, piSamplers) == 3504);
static_assert(offsetof(OCL_CompiledKernel, auRequiredGroupSize) == 3524);
static_assert(offsetof(OCL_CompiledKernel, psConstantLoads) == 3536);
static_assert(offsetof(OCL_CompiledKernel, bLimitsWorkGroup) == 3564);
static_assert(offsetof(OCL_CompiledKernel, psSpilledConstants) == 3592);
static_assert(offsetof(OCL_CompiledKernel, acVecTypeHint) == 3604 && offsetof(OCL_CompiledKernel, uOptions) == 3636);

// Four characters each: BEXE, BOBJ and BLIB.
enum class OCL_BinaryType : uint32_t { None = 0, Executable = 0x45584542, Object = 0x4A424F42, Library = 0x42494C42 };

struct OCL_NamedRecord {
    char* pszName;
    std::array<uint32_t, 3> auValues;
};
static_assert(sizeof(OCL_NamedRecord) == 24);

struct OCL_CompiledProgram {
    uint8_t* pSignature;
    uint32_t uKernelCount;
    OCL_CompiledKernel* psKernels;
    uint8_t* pIntermediate;
    uint32_t uIntermediateSize;
    uint64_t uCacheKey;
    bool bVariant;
    uint32_t uNamedRecordCount;
    OCL_NamedRecord* psNamedRecords;
    uint32_t uGlobalDataSize;
    uint32_t uRelocationCount;
    uint8_t* pGlobalData;
    uint32_t* puRelocations; // where the global data holds offsets that have to become device addresses
    uint64_t uReserved88;
    OCL_BinaryType eBinaryType;
    char* pszBuildLog;
    uint32_t uHeaderWord;
    uint8_t auReserved116[36];

    std::span<OCL_CompiledKernel> Kernels() const { return {psKernels, uKernelCount}; }
    std::span<const uint8_t> Intermediate() const { return {pIntermediate, uIntermediateSize}; }
    std::span<const OCL_NamedRecord> NamedRecords() const { return {psNamedRecords, uNamedRecordCount}; }
    std::span<const uint32_t> Relocations() const { return {puRelocations, uRelocationCount}; }
};
static_assert(sizeof(OCL_CompiledProgram) == 152 && offsetof(OCL_CompiledProgram, uCacheKey) == 40);
static_assert(offsetof(OCL_CompiledProgram, uNamedRecordCount) == 52);
static_assert(offsetof(OCL_CompiledProgram, eBinaryType) == 96 && offsetof(OCL_CompiledProgram, uHeaderWord) == 112);

struct OCL_SpecConstant {
    uint32_t uId;
    uint32_t uSize;
};

// A constant that the application never set holds zeros.
struct OCL_SpecConstValue {
    uint32_t uId;
    uint32_t uSet; // nonzero once the application set the value, which may be zero
    uint64_t uValue;
};
static_assert(sizeof(OCL_SpecConstValue) == 16);

enum class OCL_CompileFlag : uint32_t { KeepIntermediateText = 1u << 7 };
NJ_DECLARE_FLAGS(OCL_CompileFlag);

enum class OCL_CompileSwitch : uint32_t {
    IntCoords = 1u << 4,
    MultiMCUAtomics = 1u << 6,
    CoefficientUpdate = 1u << 8,
    DumpRecompile = 1u << 9,
    Addresses32Bit = 1u << 13,
    ContextFlag = 1u << 16,
    DoublePrecision = 1u << 17,
};
NJ_DECLARE_FLAGS(OCL_CompileSwitch);

// The part of the options block that decides what code comes out, and so goes into the cache key.
struct OCL_CompileSettings {
    uint32_t uSharedRegisterLimit;
    uint32_t uMaxTempsPerInstance;
    Flags<OCL_CompileFlag> uFlags;
    uint32_t uReserved12;
    Flags<OCL_CompileSwitch> uSwitches;
};
static_assert(sizeof(OCL_CompileSettings) == 20);

struct OCL_CompileOptionsBlock {
    OCL_CompileSettings sSettings;
    uint32_t uHeaderCount;
    const char* const* ppszHeaderNames;
    const char* const* ppHeaderSources;
    const uint32_t* puHeaderLengths;
    const void* pvInput; // source text or IL; for a link, an array of pointers to compiled programs
    uint32_t uSpecConstCount;
    const OCL_SpecConstValue* psSpecConstValues;
    uint32_t uInputSize; // bytes; for a link, the number of programs
    const char* pszOptions;
    OCL_CompiledProgram* psOutput; // zeroed; has to be freed whatever the result

    std::span<const OCL_CompiledProgram* const> LinkInputs() const
    {
        return {static_cast<const OCL_CompiledProgram* const*>(pvInput), uInputSize};
    }
};
static_assert(sizeof(OCL_CompileOptionsBlock) == 96 && offsetof(OCL_CompileOptionsBlock, pvInput) == 48);
static_assert(offsetof(OCL_CompileOptionsBlock, uInputSize) == 72 && offsetof(OCL_CompileOptionsBlock, psOutput) == 88);

// The shape of one launch. Unused dimensions hold sizes of 1.
struct OCL_WorkSizes {
    uint32_t uDimensions;
    std::array<uint64_t, 3> auLocal;
    std::array<uint64_t, 3> auGlobal;
    std::array<uint64_t, 3> auOffset;
    std::array<uint64_t, 3> auReserved;
    uint64_t uTotalGroups;
    std::array<uint64_t, 3> auLastGroup;
    uint32_t uNonUniform; // 1 when the last work-group of some dimension is partial
};

enum class OCL_SpecialisationKind : uint32_t {
    None = 0,
    Value = 1,
    NotAliased = 2,
    ImageSize = 3,
    LocalSize = 4,
    ConstantContents = 5,
};

// What a recompiled kernel may assume of one argument, provided that both flags are set.
struct OCL_ArgSpecialisation {
    const uint8_t* pValue; // the value, the buffer's contents, or the local size as 8 bytes
    uint32_t uLength;
    bool bSpecialise;
    bool bMatches;
    uint32_t uImageWidth;
    uint32_t uImageHeight;
    OCL_SpecialisationKind eKind;
    uint32_t uHash;

    bool Holds() const { return bSpecialise && bMatches; }
};

struct OCL_RecompileRequest {
    const OCL_ArgSpecialisation* psArgs;
    uint32_t uArgCount;
    bool bGlobalSizesMatch; // the local sizes always hold; the global sizes and offsets only with this
    OCL_WorkSizes sWorkSizes;
    const char* pszKernelName;
    uint32_t uNamedRecordCount;
    const OCL_NamedRecord* psNamedRecords;
    const OCL_CompiledKernel* psOrdinaryKernel;
};

enum class OCL_CompilerResult : int32_t {
    NotLoaded = -1, // the driver's own
    Success = 0,
    OutOfMemory = 1,
    BadProgram = 2,
    BackEndFailure = 3,
    BadOptions = 6,
};

extern "C" {
OCL_CompilerResult OCLCompileProgram(const OCL_CompileOptionsBlock* psBlock);
OCL_CompilerResult OCLLinkProgram(const OCL_CompileOptionsBlock* psBlock);
OCL_CompilerResult OCLBuildProgram(const OCL_CompileOptionsBlock* psBlock);

// The output already holds the program's intermediate code, and receives one finalised kernel.
OCL_CompilerResult OCLRecompileKernel(const OCL_CompileOptionsBlock* psBlock, const OCL_RecompileRequest* psRequest);

OCL_CompilerResult OCLFinaliseKernel(OCL_CompiledProgram* psProgram, uint32_t uKernelIndex);
OCL_CompilerResult OCLGetSPIRVSpecConstInfo(const void* pvIL, size_t uSize, uint32_t* puCount,
                                            OCL_SpecConstant** ppsConstants);
void OCLFreeSPIRVSpecConstInfo(OCL_SpecConstant* psConstants);
}
