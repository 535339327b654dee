// Samplers: immutable records that the context's registry knows. A launch holds a reference on each that it uses.
#pragma once

#include "opencl/core/objects.h"
#include "opencl/core/ref_count.h"

#include <cfloat>
#include <vector>

struct SamplerSettings {
    cl_bool bNormalizedCoords = CL_TRUE;
    cl_addressing_mode uAddressingMode = CL_ADDRESS_CLAMP;
    cl_filter_mode uFilterMode = CL_FILTER_NEAREST;
    cl_filter_mode uMipFilterMode = CL_FILTER_NEAREST;
    float fLODMin = 0.0f;
    float fLODMax = FLT_MAX;

    bool operator==(const SamplerSettings&) const = default;
};

struct OCL_Sampler : _cl_sampler {
    OCL_Context* psContext = nullptr;
    SamplerSettings sSettings;
    OCL_RefCount sRefCount;
    std::vector<cl_sampler_properties> properties; // with the terminator; empty when none were given
};

bool OCL_IsSamplerValid(OCL_Sampler* psSampler);
void OCL_DropReference(OCL_Sampler& sSampler);
