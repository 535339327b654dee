/*
 * Turns kernel code in device memory into functions that the process can call. At checks the
 * header, then looks for a cached kernel with the same bytes; on a miss it builds a KernelCode,
 * which copies the bytes, and has Load pass the object through an in-memory file to the dynamic
 * loader. Callers share ownership with the cache, so a kernel that drops out of it stays loaded
 * until its last holder lets go.
 */
#include "sim/compute/kernel_code.h"

#include "common/services/host_memory.h"
#include "sim/services/address_space.h"
#include "sim/services/faults.h"
#include "sim/services/immortal.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <list>

namespace sim {
namespace {

// Each entry keeps a descriptor open.
constexpr size_t kCachedKernels = 64;

struct CodeCache {
    std::mutex sMutex;
    std::list<std::shared_ptr<KernelCode>> kernels; // the most recently used first
};

} // namespace

std::shared_ptr<KernelCode> KernelCode::At(DeviceAddress uAddress)
{
    const auto sHeader = ReadDevice<KernelCodeHeader>(uAddress);
    if (sHeader.uMagic != kKernelCodeMagic)
        ThrowFault("no kernel code at 0x%lx", uAddress);
    // The header counts too, so kernels that differ only in it get separate entries: an object of
    // 5000 bytes makes a key of 5016.
    const size_t uSize = sizeof(sHeader) + sHeader.uObjectSize;
    const std::string_view bytes(reinterpret_cast<const char*>(Resolve(uAddress, uSize)), uSize);

    auto& [sMutex, kernels] = Immortal<CodeCache>();
    // Held through Load as well, so that threads which ask for the same new code at once load it a
    // single time.
    const std::lock_guard lock(sMutex);
    const auto it = std::ranges::find_if(kernels, [&](const auto& psCode) { return psCode->m_bytes == bytes; });
    if (it != kernels.end()) {
        kernels.splice(kernels.begin(), kernels, it);
        return kernels.front();
    }

    const auto psCode = std::make_shared<KernelCode>(bytes);
    // Comes before the insertion: if loading throws, the cache is unchanged and the destructor
    // releases what was opened.
    psCode->Load();
    kernels.push_front(psCode);
    // With 65 entries the last one goes, which is the least recently used and never the new one.
    if (kernels.size() > kCachedKernels)
        kernels.pop_back();
    return psCode;
}

KernelCode::KernelCode(std::string_view bytes)
    : bUsesBarrier(LoadUnaligned<KernelCodeHeader>(bytes.data()).bUsesBarrier),
      uPrivateBytes(LoadUnaligned<KernelCodeHeader>(bytes.data()).uPrivateBytes), m_bytes(bytes)
{}

// The loader knows the object by its descriptor's path, so that number must not be reused while it is loaded.
KernelCode::~KernelCode()
{
    if (m_hLibrary)
        dlclose(m_hLibrary);
    if (m_iFile >= 0)
        close(m_iFile);
}

void KernelCode::Load()
{
    const std::string_view object = std::string_view(m_bytes).substr(sizeof(KernelCodeHeader));
    m_iFile = memfd_create("kernel", MFD_CLOEXEC);
    if (m_iFile < 0 || write(m_iFile, object.data(), object.size()) != static_cast<ssize_t>(object.size()))
        ThrowFault("cannot store kernel code");
    // RTLD_NOW makes an unresolved function fail here instead of in the middle of a launch.
    m_hLibrary = dlopen(("/proc/self/fd/" + std::to_string(m_iFile)).c_str(), RTLD_NOW);
    if (!m_hLibrary)
        ThrowFault("cannot load kernel code: %s", dlerror());

    psEnvironment = static_cast<KernelEnvironment*>(dlsym(m_hLibrary, KERNEL_ENVIRONMENT_SYMBOL));
    pfnSetup = reinterpret_cast<void (*)()>(dlsym(m_hLibrary, KERNEL_SETUP_SYMBOL));
    pfnItem = reinterpret_cast<void (*)()>(dlsym(m_hLibrary, KERNEL_ITEM_SYMBOL));
    if (!psEnvironment || !pfnSetup || !pfnItem)
        ThrowFault("kernel code lacks an entry point");
}

} // namespace sim
