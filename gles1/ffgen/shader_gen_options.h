// The options that a context hands to every shader generator. They are fixed when the context is created.
#pragma once

#include "platform/corvex/instruction.h"

struct ScratchAllocator;

struct ShaderGenOptions {
    bool bVUPInvariance = false;
    bool bEnableCompilerOptimisations = false;
    bool bEnableCompilerExtractConstantCalcs = false;
    bool bFullPrecision = true;
    bool bUseBGObjForClear = false;
    CorvexPackRounding eRounding = CorvexPackRounding::Nearest;
    ScratchAllocator* psScratch = nullptr;
};
