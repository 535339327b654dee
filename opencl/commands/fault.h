// Finding out that the GPU has faulted, and ending the commands that the fault has hit.
#pragma once

#include "opencl/commands/command.h"

struct OCL_GPUFault {
    uint32_t uKickNumber = 0; // every kick up to this one may have been hit; 0 when there is no fault
    uint32_t uReason = 0;
};

bool OCL_HasFaultBlockError(OCL_Device& sDevice);

// The fault that may have hit the kick, if there is one.
std::optional<OCL_GPUFault> OCL_CheckDeviceFault(OCL_Device& sDevice, uint32_t uKickNumber);

// Ends the command with an error, unless it came after the fault or the GPU has finished it.
void OCL_ReportGPUFault(OCL_Command& sCommand, const OCL_GPUFault& sFault);
