// Owners of a device allocation and of a CPU mapping.
#pragma once

#include "platform/services/memory.h"

#include <memory>
#include <utility>

struct DeviceMemoryDeleter {
    void operator()(ZOLSRVMemInfo* psMemInfo) const { ZOLSRVFreeDeviceMemMIW(psMemInfo); }
};
using DeviceMemory = std::unique_ptr<ZOLSRVMemInfo, DeviceMemoryDeleter>;

// Null on failure.
inline DeviceMemory SubAllocDeviceMemory(ZOLSRV_HEAP hHeap, uint64_t uSize, uint64_t uAlign, MemAllocFlags uFlags,
                                         const char* pszName)
{
    ZOLSRVMemInfo* psMemInfo = nullptr;
    // The result is wrapped only after success, so a failed call never gives the deleter anything
    // to free.
    if (ZOLSRVSubAllocDeviceMemMIW(kNoPreAllocation, hHeap, uSize, uAlign, uFlags, pszName, &psMemInfo) != ZOLSRV_OK)
        return nullptr;
    return DeviceMemory(psMemInfo);
}

// Tests false when the memory could not be mapped.
class CPUMapping {
public:
    CPUMapping() = default;

    explicit CPUMapping(ZOLSRV_MEMDESC hMemDesc)
    {
        // The handle is stored only after success and so doubles as the mapped flag; the address
        // alone proves nothing.
        if (ZOLSRVAcquireCPUMapping(hMemDesc, &m_pvAddress) == ZOLSRV_OK)
            m_hMemDesc = hMemDesc;
    }

    explicit CPUMapping(ZOLSRVMemInfo& memInfo)
    {
        if (ZOLSRVAcquireCPUMappingMIW(&memInfo, &m_pvAddress) == ZOLSRV_OK)
            m_hMemDesc = memInfo.hMemDesc;
    }

    // The member initialisers have already run here, so the assignment's Reset finds a null handle
    // and releases nothing.
    CPUMapping(CPUMapping&& other) noexcept { *this = std::move(other); }
    ~CPUMapping() { Reset(); }

    CPUMapping& operator=(CPUMapping&& other) noexcept
    {
        // The mapping held so far is released first, or its handle would be overwritten and never
        // released. The source loses its handle but keeps a stale address, which Get hides by
        // testing the handle.
        Reset();
        m_hMemDesc = std::exchange(other.m_hMemDesc, nullptr);
        m_pvAddress = other.m_pvAddress;
        return *this;
    }

    explicit operator bool() const { return m_hMemDesc != nullptr; }

    template <typename T = uint8_t>
    T* Get() const
    {
        return m_hMemDesc ? static_cast<T*>(m_pvAddress) : nullptr;
    }

    // Leaves the mapping open, for a record that releases it by itself.
    template <typename T = uint8_t>
    T* Detach()
    {
        // Clearing the handle disarms the destructor, so whoever receives the pointer now owes the
        // release. With nothing mapped the result is null.
        return std::exchange(m_hMemDesc, nullptr) ? static_cast<T*>(m_pvAddress) : nullptr;
    }

    void Reset()
    {
        if (m_hMemDesc)
            ZOLSRVReleaseCPUMapping(std::exchange(m_hMemDesc, nullptr));
    }

private:
    ZOLSRV_MEMDESC m_hMemDesc = nullptr;
    void* m_pvAddress = nullptr;
};
