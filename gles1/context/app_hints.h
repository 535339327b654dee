// The tuning switches of a context, read from the services' application hints once, when the context is made.
#pragma once

#include <cstdint>
#include <memory>

enum class LogDestination : uint32_t { Console = 1, File = 2, Socket = 3 };

// The parsed DefaultLogSetup hint.
struct LogSetup {
    bool bWithPid = false;
    bool bExclusive = false; // The destination was written with a leading '!'.
    LogDestination eDestination = LogDestination::File;
    uint32_t uPort = 12000;
    const char* pszHost = "localhost";
    std::unique_ptr<char[]> pszHostCopy; // What pszHost points at when the hint names a host.
    std::unique_ptr<char[]> pszFilePath;
};

// The bits of TQEnables. Each sends one kind of texture transfer through the transfer queue in place of the CPU.
inline constexpr uint32_t kTQEnableUpload = 1u << 0;
inline constexpr uint32_t kTQEnableTexImage = 1u << 1;
inline constexpr uint32_t kTQEnableTexSubImage = 1u << 2;
inline constexpr uint32_t kTQEnableCopyTexImage = 1u << 3;
inline constexpr uint32_t kTQEnableCopyTexSubImage = 1u << 4;
inline constexpr uint32_t kTQEnableStorageCopy = 1u << 6;
inline constexpr uint32_t kTQEnableReadBack = 1u << 7;

// Each field is named for its key and starts at the key's default.
struct GLES1AppHints {
    LogSetup sLog;
    uint32_t uExternalZBufferMode = 3;
    bool bFBODepthDiscard = false;
    bool bOptimisedValidation = true;
    uint32_t uTQEnables = 0xDF;
    uint32_t uFlushBehaviour = 0;
    uint32_t uFinishBehaviour = 0;
    uint32_t uDefaultVertexBufferSize = 200 * 1024;
    uint32_t uMaxVertexBufferSize = 800 * 1024;
    uint32_t uDefaultIndexBufferSize = 200 * 1024;
    uint32_t uDefaultPDSVertBufferSize = 50 * 1024;
    uint32_t uDefaultVDMBufferSize = 20 * 1024;
    uint32_t uDefaultPPPBufferSize = 20 * 1024;
    uint32_t uMaxGhostedBOMem = 400 * 1024;
    bool bVUPInvariance = false;
    bool bEnableCompilerOptimisations = true;
    bool bEnableCompilerExtractConstantCalcs = false;
    bool bUseU8Accum = false;
    bool bEnableSparseTextureAlloc = true;
    bool bDisableFBCDC = false;
    bool bDumpUniqueFilename = false;
    uint32_t uUseCacheCoherentMemoryType = 0;
    uint32_t uMaxAnisoLevel = 16;
    bool bAllowZOLTC = true;
    bool bDisablePBEFlip = false;
    bool bEnableStaticTextureState = true;
    bool bEnableStaticPDS = true;
    bool bDisableDeferredRender = false;
    bool bUseBGObjForClear = false;
    bool bDisableFBCDCTilePacking = false;
};

// False when the hints contradict each other.
bool GLESReadAppHints(GLES1AppHints& sHints);
void FreeAppHintStrings(GLES1AppHints& sHints);
