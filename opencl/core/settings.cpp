/*
 * Fills an OCL_Settings from the platform's application hints. One hint state is opened for the
 * whole run, and each field goes in holding its default and keeps it when its key is absent. Plain
 * flags and numbers are read through a table; a hint with a second key, a text value or a default
 * that depends on the device has its own code. Settings that depend on another hint are forced
 * after the reads, so that order has to stay.
 */
#include "opencl/core/settings.h"

#include <string_view>
#include <variant>

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "platform/services/app_hints.h"

namespace {

// Owns the hint state for its lifetime. Copying is deleted because two readers with the same state
// would free it twice.
class HintReader {
public:
    HintReader() { ZOLSRVCreateAppHintState(HintModule::OpenCL, nullptr, &m_hState); }
    HintReader(const HintReader&) = delete;
    HintReader& operator=(const HintReader&) = delete;
    ~HintReader() { ZOLSRVFreeAppHintState(HintModule::OpenCL, m_hState); }

    // The value is also the default. Each answers whether the key was present.
    bool Read(const char* pszKey, bool& bValue) const { return ReadScalar(pszKey, HintType::Bool, bValue); }
    bool Read(const char* pszKey, uint32_t& uValue) const { return ReadScalar(pszKey, HintType::U32, uValue); }
    // Takes the array by reference with its exact size, so a buffer of another length does not
    // compile.
    bool Read(const char* pszKey, char (&szValue)[kHintStringSize]) const
    {
        return ZOLSRVGetAppHint(m_hState, pszKey, HintType::String, "", szValue);
    }

private:
    // eType has to agree with T, since it tells the services what kind of value to store. The bool
    // and uint32_t overloads of Read fix that pairing.
    template <typename T>
    bool ReadScalar(const char* pszKey, HintType eType, T& value) const
    {
        // The value is both default and destination, so the default is copied first and the two
        // pointers never name the same object.
        const T defaultValue = value;
        return ZOLSRVGetAppHint(m_hState, pszKey, eType, &defaultValue, &value);
    }

    ZOLSRV_HINT_STATE m_hState = nullptr;
};

// Ties a key to a field through a member pointer, whose type later selects the Read overload. Key
// and field name may differ, as with OCL_DMAMinRead and uDMAMinRead.
struct PlainHint {
    const char* pszKey;
    std::variant<bool OCL_Settings::*, uint32_t OCL_Settings::*> pField;
};

// A new bool or uint32_t hint without special rules needs only a field and a row here. No two rows
// share a field, so their order does not matter.
constexpr PlainHint kPlainHints[] = {
    {"DumpShaderAnalysis", &OCL_Settings::bDumpShaderAnalysis},
    {"IntCoords", &OCL_Settings::bIntCoords},
    {"UseFastRelaxedMath", &OCL_Settings::bUseFastRelaxedMath},
    {"UseDMA", &OCL_Settings::bUseDMA},
    {"OCL_DMAMinRead", &OCL_Settings::uDMAMinRead},
    {"OCL_DMAMinWrite", &OCL_Settings::uDMAMinWrite},
    {"DumpELF", &OCL_Settings::bDumpELF},
    {"MaxMemPow2", &OCL_Settings::uMaxMemPow2},
    {"MaxTempsPerInstance", &OCL_Settings::uMaxTempsPerInstance},
    {"MultipleCommandsPerKick", &OCL_Settings::bMultipleCommandsPerKick},
    {"PrintDimensions", &OCL_Settings::bPrintDimensions},
    {"MultiMCUAtomics", &OCL_Settings::bMultiMCUAtomics},
    {"EnableKernelBlobCache", &OCL_Settings::bEnableKernelBlobCache},
    {"EnableRecompile", &OCL_Settings::bEnableRecompile},
    {"RecompileArgs", &OCL_Settings::bRecompileArgs},
    {"RecompileAlias", &OCL_Settings::bRecompileAlias},
    {"RecompileGlobalSize", &OCL_Settings::bRecompileGlobalSize},
    {"RecompileLocalMemory", &OCL_Settings::bRecompileLocalMemory},
    {"RecompileImageDim", &OCL_Settings::bRecompileImageDim},
    {"RecompileConstantMemory", &OCL_Settings::bRecompileConstantMemory},
    {"EnableCoefficientUpdate", &OCL_Settings::bEnableCoefficientUpdate},
    {"DumpRecompile", &OCL_Settings::bDumpRecompile},
    {"ImmediateRecompile", &OCL_Settings::bImmediateRecompile},
    {"DisableWGOptimisation", &OCL_Settings::bDisableWGOptimisation},
    {"OCL_DisableLocalMemorySpilling", &OCL_Settings::bDisableLocalMemorySpilling},
    {"OCL_ForceWGP", &OCL_Settings::bForceWGP},
    {"OCL_ForceSafetyReadback", &OCL_Settings::bForceSafetyReadback},
    {"OCL_WGExecuteCount", &OCL_Settings::uWGExecuteCount},
    {"OCL_EnqueuesBeforeFlush", &OCL_Settings::uEnqueuesBeforeFlush},
    {"EnableMCUFlushKernel", &OCL_Settings::bEnableMCUFlushKernel},
    {"TmpAttrNoOverlap", &OCL_Settings::bTmpAttrNoOverlap},
    {"EnableMapHostAlloc", &OCL_Settings::bEnableMapHostAlloc},
    {"OCLEnableSupportFP64", &OCL_Settings::bEnableSupportFP64},
    {"EnablePartitionMem", &OCL_Settings::bEnablePartitionMem},
};

// The comparison is exact, including case: "twodmorton" is logged as invalid and gives Linear. An
// absent key gives Linear without a log.
WorkItemOrdering ReadWorkItemOrdering(const HintReader& hints)
{
    char szText[kHintStringSize] = "";
    if (!hints.Read("WorkItemOrdering", szText))
        return WorkItemOrdering::Linear;

    const std::string_view text = szText;
    if (text == "TwodMorton")
        return WorkItemOrdering::TwodMorton;
    if (text == "ThreedMorton")
        return WorkItemOrdering::ThreedMorton;
    if (text != "Linear")
        NJ_ERROR("Invalid value given for 'WorkItemOrdering'. Defaulting to 'Linear'");
    return WorkItemOrdering::Linear;
}

// An absent key counts as success and leaves the optional as it was, while a present but empty
// text still sets it. Only a failed copy answers false.
bool ReadText(const HintReader& hints, const char* pszKey, std::optional<std::string>& text)
{
    char szText[kHintStringSize] = "";
    if (!hints.Read(pszKey, szText) || TryAllocating([&] { text = szText; }))
        return true;
    NJ_ERROR("Init %s: Could not allocate memory of size: (%zu)", pszKey, std::strlen(szText) + 1);
    return false;
}

void ReadMemoryHints(const HintReader& hints, ZOLSRV_CONNECTION hConnection, OCL_Settings& sSettings)
{
    // The device's own support is the default. It passes through a uint32_t because Read has no
    // overload for the enum.
    auto uCoherency = static_cast<uint32_t>(ZOLSRVGetCacheCoherencySupport(hConnection));
    hints.Read("UseCacheCoherentMemoryType", uCoherency);
    sSettings.eUseCacheCoherentMemoryType = static_cast<CacheCoherency>(uCoherency);

    uint32_t uAllocGtt = ZOLCheckConnectionFlag(hConnection, kConnectionHasGttMemory);
    hints.Read("EnableAllocGttMem", uAllocGtt);
    // Only the low byte of the number decides: 1 and 255 turn the setting on, 256 leaves it off.
    sSettings.bEnableAllocGttMem = static_cast<uint8_t>(uAllocGtt) != 0;

    // GPU-only memory is reached through staging copies in GTT memory, so the GTT hint overrules this one either way.
    uint32_t uAllocGpuOnly = 0;
    hints.Read("EnableAllocInvMem", uAllocGpuOnly);
    sSettings.bEnableAllocInvMem = sSettings.bEnableAllocGttMem;
}

} // namespace

bool OCL_ReadAppHints(ZOLSRV_CONNECTION hConnection, OCL_Settings& sSettings)
{
    const HintReader hints;
    // The lambda is instantiated for both kinds of member pointer, so each field reaches the Read
    // overload of its own type.
    for (const PlainHint& sHint : kPlainHints)
        std::visit([&](auto pField) { hints.Read(sHint.pszKey, sSettings.*pField); }, sHint.pField);

    // The second key is consulted only when the first is absent, so DisableFBCDC wins if both are
    // given.
    if (!hints.Read("DisableFBCDC", sSettings.bDisableFBCDC))
        hints.Read("OCL_DisableFBCDC", sSettings.bDisableFBCDC);
    sSettings.eWorkItemOrdering = ReadWorkItemOrdering(hints);
    ReadMemoryHints(hints, hConnection, sSettings);

    // RecompileLocalMemory is independent of this switch.
    if (!sSettings.bEnableRecompile) {
        // Has to follow the table loop, or the hints would set these again. With EnableRecompile
        // off, an explicit RecompileArgs of 1 still ends as false.
        sSettings.bRecompileArgs = sSettings.bRecompileAlias = sSettings.bRecompileGlobalSize = false;
        sSettings.bRecompileImageDim = sSettings.bRecompileConstantMemory = false;
    }
    // A failure on LocalWGS skips GlobalWGS. By then the other fields have already been
    // overwritten, so a false answer does not mean that sSettings is untouched.
    return ReadText(hints, "LocalWGS", sSettings.szLocalWGS) && ReadText(hints, "GlobalWGS", sSettings.szGlobalWGS);
}
