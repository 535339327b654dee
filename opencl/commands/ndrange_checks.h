// The checks of a kernel launch, shared by its enqueue and its recording.
#pragma once

#include "opencl/commands/ndrange.h"
#include "opencl/programs/work_sizes.h"

// A launch's range after the hints that override it. It points into itself, so it stays where it is made.
class OCL_CheckedRange {
public:
    explicit OCL_CheckedRange(const OCL_NDRange& sRange) : m_range(sRange) {}
    OCL_CheckedRange(const OCL_CheckedRange&) = delete;
    OCL_CheckedRange& operator=(const OCL_CheckedRange&) = delete;

    // The kernel is valid.
    cl_int Check(const OCL_CommandQueue& sQueue, OCL_Kernel& sKernel);

    const OCL_NDRange& Range() const { return m_range; }
    uint32_t LocalMemoryDwords() const { return m_uLocalMemoryDwords; }
    bool IsEmpty() const;

private:
    cl_int CheckGlobalSizes(const OCL_Kernel& sKernel);
    cl_int CheckLocalSizes(const OCL_Kernel& sKernel);

    OCL_NDRange m_range;
    std::array<size_t, 3> m_auGlobalOverride{};
    std::array<size_t, 3> m_auLocalOverride{};
    uint32_t m_uLocalMemoryDwords = 0;
};

// Global sizes, offsets and the last global id reach the kernel as 32-bit constants.
cl_int OCL_CheckRangeFitsIn32Bits(const OCL_NDRange& sRange);

// Refuses a launch whose work-groups together would spill more local memory than any buffer may hold.
cl_int OCL_CheckSpillLimit(const OCL_NDRangePayload& sLaunch);
