// The two entries that start a kernel: the one that loads its constants into the shared registers, and the dispatch.
#pragma once

#include "common/pdsc/pdsgen.h"
#include "opencl/commands/cdm_words.h"
#include "opencl/core/objects.h"
#include "platform/cvxwriter.h"

// A PDS program that copies a block of constants into the shared registers. Generating it takes the PSC
// mutex.
class OCL_SharedUpdateProgram {
public:
    bool Generate(uint32_t uConstantDwords);

    // The data segment, and behind it the code. The room for them is aligned like a program.
    uint32_t SizeInDwords() const;
    uint32_t DataDwords() const;

    // Which of the program's constant loads holds the source address, for a parent kernel to patch.
    uint32_t SourceAddressLoadIndex() const;

    // Writes the program to puProgram, which is at that offset of the PDS heap, and its entry to puEntry. Answers the
    // address behind the entry.
    uint32_t* Write(DeviceAddress uConstants, uint32_t* puProgram, DeviceAddress uProgramOffset,
                    uint32_t* puEntry) const;

private:
    uint32_t m_uConstantDwords = 0;
    std::unique_ptr<PSCOutput> m_psOutput;
};

// For one work-item; OCL_SetKickRange gives it the range of a launch.
OCL_KickParameters OCL_GetKickParameters(const OCL_Kernel& sKernel, uint32_t uLocalMemoryDwords);
void OCL_SetKickRange(OCL_KickParameters& sParameters, const OCL_WorkSizes& sSizes);
