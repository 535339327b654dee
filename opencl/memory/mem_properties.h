// The property lists of buffers and images.
#pragma once

#include <optional>
#include <span>

#include "opencl/core/objects.h"

struct OCL_MemProperties {
    std::span<const cl_mem_properties> list; // with its terminator; empty when the application gave none
    std::optional<int> iFd;                  // a dma-buf to import
    bool bExportable = false;
    cl_bitfield uAllocHints = 0;
    cl_mem_properties eTiling = CL_IMAGE_TILING_OPTIMAL_EXT; // 0 for a list that does not mention it
};

enum class PropertyTarget { Buffer, Image };

cl_int OCL_ParseMemProperties(const cl_mem_properties* pList, PropertyTarget eTarget, OCL_MemProperties& sProperties);
