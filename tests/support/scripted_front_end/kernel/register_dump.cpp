// The code of every scripted kernel. The first two shared registers hold the address of a buffer and the third a count;
// it copies that many of the following registers into the buffer.
#include "common/services/export.h"
#include "sim/compute/kernel_abi.h"

#include <cstring>

extern "C" {
[[gnu::visibility("default")]] KernelEnvironment cvx_environment;
}

NJ_EXPORT void cvx_setup()
{
    const unsigned* puShared = cvx_environment.puShared;
    if (void* pvBuffer = cvx_environment.pfnTranslate(static_cast<unsigned long>(puShared[0]) << 32 | puShared[1]))
        std::memcpy(pvBuffer, puShared + 3, puShared[2] * sizeof(unsigned));
}

NJ_EXPORT void cvx_item() {}
