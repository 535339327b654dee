/*
 * Fills a GLES1AppHints from the services' hint store. Each numeric or boolean lookup offers the
 * field's present value as the default, so the caller must pass a struct that already holds its
 * defaults. The log setup arrives as one string and is split by consuming prefixes from its front.
 * Strings taken from it are copied to the heap and stay with the struct until FreeAppHintStrings
 * or its destructor releases them.
 */
#include "gles1/context/app_hints.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "gles1/context/limits.h"
#include "platform/services/app_hints.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

// Holds the hint state for one round of reading and frees it on every return path. Copying is
// disabled because two readers would free the same state.
class HintReader {
public:
    HintReader() { ZOLSRVCreateAppHintState(HintModule::GLES1, nullptr, &m_hState); }
    HintReader(const HintReader&) = delete;
    ~HintReader() { ZOLSRVFreeAppHintState(HintModule::GLES1, m_hState); }

    // The value that is there is the default.
    template <typename T>
    void Read(const char* pszKey, T& value) const
    {
        // The default is copied first because the same variable also receives the result. T should
        // be bool or a 32-bit unsigned type, as anything but bool is read as U32.
        const T defaultValue = value;
        ZOLSRVGetAppHint(m_hState, pszKey, std::is_same_v<T, bool> ? HintType::Bool : HintType::U32, &defaultValue,
                         &value);
    }

    // Taking the array by reference makes the compiler reject a buffer of any other size.
    void ReadString(const char* pszKey, char (&szValue)[kHintStringSize]) const
    {
        ZOLSRVGetAppHint(m_hState, pszKey, HintType::String, "", szValue);
    }

private:
    ZOLSRV_HINT_STATE m_hState = nullptr;
};

// Only the front of the view moves, so text that ended at a terminator still does.
// ParseSocketAddress needs this for strtol.
bool Consume(std::string_view& text, std::string_view prefix)
{
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// Returns null when the allocation fails. string_view::copy writes no terminator, so the last
// character keeps what TryNewArray put there.
std::unique_ptr<char[]> CopyString(std::string_view text)
{
    std::unique_ptr<char[]> pszCopy = TryNewArray<char>(text.size() + 1);
    if (pszCopy)
        text.copy(pszCopy.get(), text.size());
    return pszCopy;
}

// [host:]port, where the text runs up to a terminator.
void ParseSocketAddress(LogSetup& sLog, std::string_view text)
{
    // "box:9000" gives host "box" and port 9000, while "9000" alone leaves the host at localhost.
    if (const size_t uColon = text.find(':'); uColon != text.npos) {
        sLog.pszHostCopy = CopyString(text.substr(0, uColon));
        // The pointer refers to the heap block and not to the unique_ptr, so it remains valid when
        // the LogSetup is moved.
        sLog.pszHost = sLog.pszHostCopy.get();
        text.remove_prefix(uColon + 1);
    }
    sLog.uPort = static_cast<uint32_t>(std::strtol(text.data(), nullptr, 10));
}

// [pid:][nopid:] followed by console, [!]socket[:[host:]port] or [!]file[:path].
LogSetup ParseLogSetup(const char* pszText)
{
    std::string_view text = pszText;
    // For example, "pid:!socket:box:9000" sets bWithPid and bExclusive and selects the socket
    // destination at box, port 9000. "nopid:" only needs skipping, since the flag is false
    // already.
    LogSetup sLog{.bWithPid = Consume(text, "pid:")};
    Consume(text, "nopid:");
    if (text.starts_with("console")) {
        sLog.eDestination = LogDestination::Console;
        return sLog;
    }

    // Held back until a known destination follows, so unrecognised text leaves the defaults in
    // place.
    const bool bExclusive = Consume(text, "!");
    if (Consume(text, "socket")) {
        sLog.eDestination = LogDestination::Socket;
        sLog.bExclusive = bExclusive;
        if (Consume(text, ":"))
            ParseSocketAddress(sLog, text);
    } else if (Consume(text, "file")) {
        // The destination is not set here because File is already the default.
        sLog.bExclusive = bExclusive;
        if (Consume(text, ":"))
            sLog.pszFilePath = CopyString(text);
    }
    return sLog;
}

} // namespace

bool GLESReadAppHints(GLES1AppHints& sHints)
{
    const HintReader reader;

    char szLogSetup[kHintStringSize] = "";
    reader.ReadString("DefaultLogSetup", szLogSetup);
    sHints.sLog = ParseLogSetup(szLogSetup);

    reader.Read("ExternalZBufferMode", sHints.uExternalZBufferMode);
    reader.Read("FBODepthDiscard", sHints.bFBODepthDiscard);
    reader.Read("OptimisedValidation", sHints.bOptimisedValidation);
    reader.Read("TQEnables", sHints.uTQEnables);
    reader.Read("FlushBehaviour", sHints.uFlushBehaviour);
    reader.Read("FinishBehaviour", sHints.uFinishBehaviour);
    reader.Read("DefaultVertexBufferSize", sHints.uDefaultVertexBufferSize);
    reader.Read("MaxVertexBufferSize", sHints.uMaxVertexBufferSize);
    reader.Read("DefaultIndexBufferSize", sHints.uDefaultIndexBufferSize);
    reader.Read("DefaultPDSVertBufferSize", sHints.uDefaultPDSVertBufferSize);
    reader.Read("DefaultVDMBufferSize", sHints.uDefaultVDMBufferSize);
    reader.Read("DefaultPPPBufferSize", sHints.uDefaultPPPBufferSize);
    reader.Read("MaxGhostedBOMem", sHints.uMaxGhostedBOMem);
    reader.Read("VUPInvariance", sHints.bVUPInvariance);
    reader.Read("EnableCompilerOptimisations", sHints.bEnableCompilerOptimisations);
    reader.Read("EnableCompilerExtractConstantCalcs", sHints.bEnableCompilerExtractConstantCalcs);
    reader.Read("UseU8Accum", sHints.bUseU8Accum);
    reader.Read("DisableFBCDC", sHints.bDisableFBCDC);

    // Only the transfer queue can write compressed storage.
    if (!sHints.bDisableFBCDC && !(sHints.uTQEnables & kTQEnableUpload)) {
        // The default of 0xDF includes the upload bit, so this happens when the TQEnables hint
        // clears it, as 0xDE does. The hints read below then keep their defaults.
        NJ_ERROR("FBCDC requires TQ upload to be enabled");
        return false;
    }

    reader.Read("EnableSparseTextureAlloc", sHints.bEnableSparseTextureAlloc);
    reader.Read("DumpUniqueFilename", sHints.bDumpUniqueFilename);
    reader.Read("UseCacheCoherentMemoryType", sHints.uUseCacheCoherentMemoryType);
    reader.Read("MaxAnisoLevel", sHints.uMaxAnisoLevel);
    // A hint of 0 becomes 1, and a value above kMaxAnisotropy is cut to it.
    sHints.uMaxAnisoLevel = std::clamp(sHints.uMaxAnisoLevel, 1u, kMaxAnisotropy);
    reader.Read("AllowZOLTC", sHints.bAllowZOLTC);
    reader.Read("DisablePBEFlip", sHints.bDisablePBEFlip);
    reader.Read("EnableStaticTextureState", sHints.bEnableStaticTextureState);
    reader.Read("EnableStaticPDS", sHints.bEnableStaticPDS);
    reader.Read("DisableDeferredRender", sHints.bDisableDeferredRender);
    reader.Read("UseBGObjForClear", sHints.bUseBGObjForClear);
    reader.Read("DisableFBCDCTilePacking", sHints.bDisableFBCDCTilePacking);
    return true;
}

// Assigning a fresh LogSetup releases both copies and points pszHost back at its literal, so no
// dangling pointer remains and a second call does no harm.
void FreeAppHintStrings(GLES1AppHints& sHints)
{
    sHints.sLog = {};
}
