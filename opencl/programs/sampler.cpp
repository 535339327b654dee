/*
 * Creates samplers, shares them between callers and frees them after their last reference. Both
 * create calls check the settings first, and end in HandOut with either a new sampler or one that
 * the context already lists. The reference count covers every user, while the count of live
 * objects follows only what the API hands out, retains and releases. The last release queues the
 * deletion, which takes the sampler off the context's list before freeing it.
 */
#include "opencl/programs/sampler.h"

#include "opencl/core/api_trace.h"
#include "opencl/core/context.h"
#include "opencl/core/entry_points.h"
#include "opencl/core/info.h"

#include <bitset>

namespace {

// The range test on the addressing mode works because the CL_ADDRESS values are consecutive. The
// mip filter and the LOD limits are accepted only at their defaults, so a list that names
// CL_SAMPLER_LOD_MIN with 0 passes and one with 1 is refused.
bool AreSettingsValid(const SamplerSettings& sSettings)
{
    constexpr SamplerSettings kDefaults;
    return sSettings.bNormalizedCoords <= CL_TRUE && sSettings.uAddressingMode >= CL_ADDRESS_NONE &&
           sSettings.uAddressingMode <= CL_ADDRESS_MIRRORED_REPEAT &&
           (sSettings.uFilterMode == CL_FILTER_NEAREST || sSettings.uFilterMode == CL_FILTER_LINEAR) &&
           sSettings.uMipFilterMode == kDefaults.uMipFilterMode && sSettings.fLODMin == kDefaults.fLODMin &&
           sSettings.fLODMax == kDefaults.fLODMax;
}

// Stores the value without judging it; AreSettingsValid does that once the whole list has been
// read. False means only that the name is unknown.
bool ApplyProperty(SamplerSettings& sSettings, cl_sampler_properties uName, cl_sampler_properties uValue)
{
    switch (uName) {
    case CL_SAMPLER_NORMALIZED_COORDS: sSettings.bNormalizedCoords = static_cast<cl_bool>(uValue); return true;
    case CL_SAMPLER_ADDRESSING_MODE: sSettings.uAddressingMode = static_cast<cl_addressing_mode>(uValue); return true;
    case CL_SAMPLER_FILTER_MODE: sSettings.uFilterMode = static_cast<cl_filter_mode>(uValue); return true;
    case CL_SAMPLER_MIP_FILTER_MODE: sSettings.uMipFilterMode = static_cast<cl_filter_mode>(uValue); return true;
    case CL_SAMPLER_LOD_MIN: sSettings.fLODMin = static_cast<float>(uValue); return true;
    case CL_SAMPLER_LOD_MAX: sSettings.fLODMax = static_cast<float>(uValue); return true;
    default: return false;
    }
}

// Answers the list with its terminator, or nothing when it is malformed.
std::optional<std::span<const cl_sampler_properties>> ParseProperties(const cl_sampler_properties* puProperties,
                                                                      SamplerSettings& sSettings)
{
    // No list is not an error: the empty span leaves the defaults in force, whereas nullopt makes
    // the caller fail.
    if (!puProperties)
        return std::span<const cl_sampler_properties>();
    // One bit for each property name, which works because the names are consecutive numbers.
    std::bitset<CL_SAMPLER_LOD_MAX - CL_SAMPLER_NORMALIZED_COORDS + 1> seen;
    size_t i = 0;
    for (; puProperties[i] != 0; i += 2) {
        // ApplyProperty has to come first, since only a name it knows gives an index within the
        // bitset. A repeated name has then already overwritten the setting, which does no harm
        // because the caller drops the settings on failure.
        if (!ApplyProperty(sSettings, puProperties[i], puProperties[i + 1]) ||
            seen[puProperties[i] - CL_SAMPLER_NORMALIZED_COORDS])
            return std::nullopt;
        seen.set(puProperties[i] - CL_SAMPLER_NORMALIZED_COORDS);
    }
    // The index stands on the terminator here, so one pair gives i = 2 and a span of three
    // elements.
    return std::span(puProperties, i + 1);
}

// The caller must already own the reference that goes out with the handle. The live object counted
// here is taken off again by QAV_clReleaseSampler.
cl_sampler HandOut(OCL_Sampler* psSampler, cl_int* piErrorCode)
{
    OCL_IncrementLiveObjects();
    OCL_SetErrorCode(piErrorCode, CL_SUCCESS);
    return psSampler;
}

// Until HandOut the smart pointer owns the sampler, so each failure frees it.
cl_sampler CreateSampler(OCL_Context& sContext, const SamplerSettings& sSettings,
                         std::span<const cl_sampler_properties> properties, cl_int* piErrorCode)
{
    auto psSampler = TryNew<OCL_Sampler>();
    if (!psSampler || !TryAllocating([&] { psSampler->properties.assign(properties.begin(), properties.end()); })) {
        NJ_ERROR("Unable to allocate memory for sampler");
        return OCL_Fail(piErrorCode, CL_OUT_OF_HOST_MEMORY);
    }
    // The fields are filled in before the insertion, because a search of the list can find the
    // sampler from then on and compares its settings.
    psSampler->psContext = &sContext;
    psSampler->sSettings = sSettings;
    if (!sContext.sSamplers.Insert(psSampler.get())) {
        NJ_ERROR("Failed to append sampler to list");
        return OCL_Fail(piErrorCode, CL_OUT_OF_HOST_MEMORY);
    }
    return HandOut(psSampler.release(), piErrorCode);
}

ZOLSRV_ERROR OCL_FreeUnusedSampler(OCL_Sampler& sSampler)
{
    // Removal comes before deletion, or the list would keep a dangling pointer that validation
    // could still find. When removal fails, the sampler stays whole for another attempt.
    if (!sSampler.psContext->sSamplers.Remove(&sSampler)) {
        NJ_ERROR("Failed to remove sampler from context's sampler list.");
        return ZOLSRV_ERROR_RETRY;
    }
    delete &sSampler;
    return ZOLSRV_OK;
}

// Shared by the API's release and by OCL_DropReference. It leaves the count of live objects alone,
// because a reference dropped through the latter was not added to that count here.
cl_int ReleaseSampler(OCL_Sampler& sSampler)
{
    if (sSampler.sRefCount.Decrement() != 0)
        return CL_SUCCESS;
    return OCL_QueueFreeUnusedObject(&sSampler, OCL_TaskFunction<OCL_FreeUnusedSampler>);
}

bool CheckContext(cl_context hContext)
{
    const bool bValid = OCL_IsContextValid(hContext);
    if (!bValid)
        NJ_ERROR("Invalid context");
    return bValid;
}

OCL_Sampler* ValidSampler(cl_sampler hSampler)
{
    if (OCL_IsSamplerValid(FromHandle(hSampler)))
        return FromHandle(hSampler);
    NJ_ERROR("Invalid sampler");
    return nullptr;
}

} // namespace

bool OCL_IsSamplerValid(OCL_Sampler* psSampler)
{
    if (!psSampler) {
        NJ_ERROR("Invalid NULL sampler handle.");
        return false;
    }
    const OCL_Registration eFound = OCL_FindInContexts(&OCL_Context::sSamplers, psSampler);
    if (eFound == OCL_Registration::Absent)
        NJ_ERROR("OCL_IsSamplerValid was not able to validate given pointer.");
    // A sampler that is still listed but no longer live is refused as well, without the message
    // for an unknown pointer.
    return eFound == OCL_Registration::Live;
}

void OCL_DropReference(OCL_Sampler& sSampler)
{
    ReleaseSampler(sSampler);
}

cl_sampler QAV_clCreateSampler(cl_context hContext, cl_bool bNormalizedCoords, cl_addressing_mode uAddressingMode,
                               cl_filter_mode uFilterMode, cl_int* piErrorCode)
{
    const APITrace trace(TraceId::CreateSampler);
    if (!CheckContext(hContext))
        return OCL_Fail(piErrorCode, CL_INVALID_CONTEXT);
    // The fields not named here keep their defaults, which are the only values that
    // AreSettingsValid accepts for them.
    const SamplerSettings sSettings{bNormalizedCoords, uAddressingMode, uFilterMode};
    if (!AreSettingsValid(sSettings))
        return OCL_Fail(piErrorCode, CL_INVALID_VALUE);
    return CreateSampler(*FromHandle(hContext), sSettings, {}, piErrorCode);
}

cl_sampler QAV_clCreateSamplerWithProperties(cl_context hContext, const cl_sampler_properties* puProperties,
                                             cl_int* piErrorCode)
{
    const APITrace trace(TraceId::CreateSamplerWithProperties);
    if (!CheckContext(hContext))
        return OCL_Fail(piErrorCode, CL_INVALID_CONTEXT);
    SamplerSettings sSettings;
    const auto properties = ParseProperties(puProperties, sSettings);
    if (!properties || !AreSettingsValid(sSettings))
        return OCL_Fail(piErrorCode, CL_INVALID_VALUE);

    // A sampler whose count has reached 0 is on its way out.
    OCL_Context& sContext = *FromHandle(hContext);
    OCL_Sampler* psShared = sContext.sSamplers.FindIf([&](OCL_Sampler& sSampler) {
        // The settings are compared first, so that only the sampler which ends the search gains a
        // reference. The other order would leave an extra one on each live sampler passed over.
        return sSampler.sSettings == sSettings && sSampler.sRefCount.IncrementIfAlive();
    });
    return psShared ? HandOut(psShared, piErrorCode) : CreateSampler(sContext, sSettings, *properties, piErrorCode);
}

cl_int QAV_clRetainSampler(cl_sampler hSampler)
{
    const APITrace trace(TraceId::RetainSampler);
    OCL_Sampler* psSampler = ValidSampler(hSampler);
    if (!psSampler)
        return CL_INVALID_SAMPLER;
    psSampler->sRefCount.Increment();
    OCL_IncrementLiveObjects();
    return CL_SUCCESS;
}

cl_int QAV_clReleaseSampler(cl_sampler hSampler)
{
    const APITrace trace(TraceId::ReleaseSampler);
    OCL_Sampler* psSampler = ValidSampler(hSampler);
    if (!psSampler)
        return CL_INVALID_SAMPLER;
    // If this was the last reference, the sampler may be gone afterwards, so nothing below may use
    // it.
    if (const cl_int iError = ReleaseSampler(*psSampler))
        return iError;
    OCL_DecrementLiveObjects();
    return CL_SUCCESS;
}

cl_int QAV_clGetSamplerInfo(cl_sampler hSampler, cl_sampler_info uName, size_t uSize, void* pvValue, size_t* puSizeOut)
{
    const APITrace trace(TraceId::GetSamplerInfo);
    const OCL_Sampler* psSampler = ValidSampler(hSampler);
    return psSampler ? OCL_GetInfo(*psSampler, {uName, uSize, pvValue, puSizeOut}) : CL_INVALID_SAMPLER;
}
