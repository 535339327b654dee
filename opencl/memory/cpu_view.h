// One side of a CPU transfer: host memory, or the bytes of a memory object wherever the CPU can best reach them. That
// is the application's memory, the object's mapping, a temporary mapping, or the staging copy of GPU-only memory. The
// caller holds the object's lock for as long as the view lasts.
#pragma once

#include "opencl/memory/copy_region.h"
#include "opencl/memory/mem_object.h"

class OCL_CPUView {
public:
    enum class Access { Read, Write };

    OCL_CPUView() = default;
    OCL_CPUView(const OCL_CPUView&) = delete;
    OCL_CPUView& operator=(const OCL_CPUView&) = delete;
    ~OCL_CPUView();

    // Does the cache work that is due. Without a queue the GPU cannot have touched the object yet.
    [[nodiscard]] bool Open(const OCL_CommandQueue* psQueue, const OCL_TransferSide& sSide, Access eAccess);

    OCL_MemObject* Object() const { return m_psObject; }
    uint8_t* Data() const { return m_pvData; }
    PitchSide Pitches() const { return m_ePitches; }
    bool IsStaged() const { return m_bStaged; }

    // Every range of a staged view must be announced. They cost nothing on the others.
    bool BeginRead(uint64_t uOffset, uint64_t uSize) const;
    bool BeginWrite(uint64_t uOffset, uint64_t uSize) const;
    bool EndWrite(uint64_t uOffset, uint64_t uSize) const;

private:
    uint8_t* FindBytes(OCL_MemObject& sObject);

    OCL_MemObject* m_psObject = nullptr;
    uint8_t* m_pvData = nullptr;
    CPUMapping m_temporaryMapping;
    PitchSide m_ePitches = PitchSide::Device;
    bool m_bStaged = false;
    bool m_bWritten = false;
};
