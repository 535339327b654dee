// Kernel code loaded into the process. It is cached by content, because the driver reuses the addresses of its code
// heap. The cache has a mutex of its own.
#pragma once

#include "platform/services/types.h"
#include "sim/compute/kernel_abi.h"

#include <memory>
#include <mutex>
#include <string>

namespace sim {

class KernelCode {
public:
    // Faults unless the address holds a kernel's code.
    static std::shared_ptr<KernelCode> At(DeviceAddress uAddress);

    explicit KernelCode(std::string_view bytes);
    KernelCode(const KernelCode&) = delete;
    KernelCode& operator=(const KernelCode&) = delete;
    ~KernelCode();

    // The environment and the kernel's local variables exist once, so a launch holds this from start to end.
    std::mutex sLaunchMutex;
    KernelEnvironment* psEnvironment = nullptr;
    void (*pfnSetup)() = nullptr;
    void (*pfnItem)() = nullptr;
    bool bUsesBarrier = false;
    uint32_t uPrivateBytes = 0; // of each work-item

private:
    void Load();

    std::string m_bytes;
    int m_iFile = -1;
    void* m_hLibrary = nullptr;
};

} // namespace sim
