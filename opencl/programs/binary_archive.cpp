/*
 * Moves the parts of a program binary to and from a byte archive. The writer runs the same calls
 * twice, once without a buffer to measure and once to fill one, so its position must advance alike
 * in both. The reader draws its bytes through Take, which throws rather than pass the end.
 */
#include "opencl/programs/binary_archive.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "opencl/programs/compiled_program.h"
#include "opencl/programs/corvex_lease.h"

#include <algorithm>

// Padding is skipped and not written, which is why the buffer must be zeroed. Position 5 becomes 8
// for a four-byte word.
void BinaryWriter::Align(size_t uSize)
{
    m_uPosition = AlignUp(m_uPosition, uSize);
}

void BinaryWriter::Put(const void* pvBytes, size_t uSize)
{
    if (m_pBuffer && uSize != 0)
        std::memcpy(m_pBuffer + m_uPosition, pvBytes, uSize);
    m_uPosition += uSize;
}

void BinaryWriter::String(const char* pszText)
{
    // Null is stored as an empty string, and so is read back as one.
    const std::string_view text = pszText ? pszText : "";
    Put(text.data(), text.size() + 1);
}

void BinaryWriter::HardwareProgram(const CorvexHwProgram& sHw)
{
    const CorvexLease corvex;
    if (!corvex.Get())
        throw std::bad_alloc();
    m_uPosition += ZOLCorvexWriteHWBinary(corvex.Get(), &sHw, m_pBuffer ? m_pBuffer + m_uPosition : nullptr);
}

ByteSpan BinaryReader::Take(size_t uSize)
{
    // Compared with what is left, since adding uSize to the position could overflow.
    if (uSize > Rest().size())
        throw MalformedBinary{};
    return m_bytes.subspan(std::exchange(m_uPosition, m_uPosition + uSize), uSize);
}

void BinaryReader::Align(size_t uSize)
{
    Take(AlignUp(m_uPosition, uSize) - m_uPosition);
}

void BinaryReader::Get(void* pvBytes, size_t uSize)
{
    std::ranges::copy(Take(uSize), static_cast<uint8_t*>(pvBytes));
}

uint32_t BinaryReader::NextCount()
{
    uint32_t uCount = 0;
    Words(uCount);
    return uCount;
}

void* BinaryReader::Allocate(size_t uCount, size_t uElementSize, size_t uLeastBytesEach) const
{
    // With 40 bytes left and at least 4 for each element, a count above 10 is refused before
    // anything is allocated.
    if (uCount > Rest().size() / uLeastBytesEach)
        throw MalformedBinary{};
    if (uCount == 0)
        return nullptr;
    void* pvBlock = OCL_CallocCallback(uCount * uElementSize);
    if (!pvBlock)
        throw std::bad_alloc();
    return pvBlock;
}

void BinaryReader::String(char*& pszText)
{
    const ByteSpan rest = Rest();
    // If no terminator is found, the count is one more than the bytes left, and Allocate throws.
    Block(pszText, std::ranges::find(rest, 0) - rest.begin() + 1);
}

// The back end takes no size, so the length that its block begins with is checked here.
void BinaryReader::HardwareProgram(CorvexHwProgram& sHw)
{
    if (Rest().size() < sizeof(uint32_t))
        throw MalformedBinary{};
    const ByteSpan block = Take(std::max<size_t>(LoadUnaligned<uint32_t>(Rest().data()), sizeof(uint32_t)));

    const CorvexLease corvex;
    if (!corvex.Get())
        throw std::bad_alloc();
    // The back end must use up exactly the block, or the next read would start in the wrong place.
    if (ZOLCorvexReadHWBinary(corvex.Get(), block.data(), &sHw) != block.size())
        throw MalformedBinary{};
}
