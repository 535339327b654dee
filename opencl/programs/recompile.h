// The building of kernel variants, and their way through the binary cache to later processes. A failure here never
// fails the caller, who goes on with the ordinary kernel.
#pragma once

#include "opencl/programs/variant_record.h"

// Gives a new kernel its variant record, with the variants that the cache holds for it, unless recompiling is off.
void OCL_CreateVariantRecord(OCL_Kernel& sKernel);

// The variant for a launch, or null. When there is none yet, one is asked for.
OCL_Ref<OCL_Kernel> OCL_RecompileGetKernel(OCL_Kernel& sKernel, const OCL_WorkSizes& sSizes, LaunchTiming eTiming);
