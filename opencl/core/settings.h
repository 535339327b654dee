// The library's application hints. They are read once, during start-up, and never change afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/services/device.h"

enum class WorkItemOrdering : uint32_t { Linear = 0, TwodMorton = 2, ThreedMorton = 3 };

// Each field is named for its key, and its initial value is the hint's default.
struct OCL_Settings {
    bool bDumpShaderAnalysis = false;
    bool bIntCoords = false;
    bool bUseFastRelaxedMath = false;
    bool bUseDMA = true;
    uint32_t uDMAMinRead = 4096;
    uint32_t uDMAMinWrite = 256;
    bool bDisableFBCDC = false;
    WorkItemOrdering eWorkItemOrdering = WorkItemOrdering::Linear;
    bool bDumpELF = false;
    CacheCoherency eUseCacheCoherentMemoryType{}; // by default what the device supports
    uint32_t uMaxMemPow2 = 0;
    std::optional<std::string> szLocalWGS;
    std::optional<std::string> szGlobalWGS;
    uint32_t uMaxTempsPerInstance = 254;
    bool bMultipleCommandsPerKick = true;
    bool bPrintDimensions = false;
    bool bMultiMCUAtomics = false;
    bool bEnableKernelBlobCache = true;
    bool bEnableRecompile = true;
    bool bRecompileArgs = true;
    bool bRecompileAlias = true;
    bool bRecompileGlobalSize = true;
    bool bRecompileLocalMemory = true;
    bool bRecompileImageDim = true;
    bool bRecompileConstantMemory = true;
    bool bEnableCoefficientUpdate = true;
    bool bDumpRecompile = false;
    bool bImmediateRecompile = false;
    bool bDisableWGOptimisation = false;
    bool bDisableLocalMemorySpilling = false;
    bool bForceWGP = false;
    bool bForceSafetyReadback = false;
    uint32_t uWGExecuteCount = 16;
    uint32_t uEnqueuesBeforeFlush = 1;
    bool bEnableMCUFlushKernel = false;
    bool bTmpAttrNoOverlap = false;
    bool bEnableAllocGttMem = false; // by default whether the device has GTT memory
    bool bEnableAllocInvMem = false; // follows bEnableAllocGttMem
    bool bEnableMapHostAlloc = true;
    bool bEnableSupportFP64 = false;
    bool bEnablePartitionMem = false;
};

// The connection is the default device's. False when a text cannot be copied.
bool OCL_ReadAppHints(ZOLSRV_CONNECTION hConnection, OCL_Settings& sSettings);
