/*
 * Copies images between rows and the twiddled order. The two public functions turn away unknown
 * formats, let ToUnits restate the sizes in units, and have Convert pick the Kernels class made
 * for that many bytes per unit. MoveImage then moves aligned 8 x 8 squares and finishes the right
 * and bottom edges unit by unit. Both directions share this code; the template argument decides
 * which side is written.
 */
#include "common/texlayout/twiddle.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/texlayout/pixel_formats.h"
#include "common/texlayout/twiddle_address.h"

namespace {

enum class Direction { Twiddle, UnTwiddle };

// An image measured in the units that are moved whole.
struct UnitImage {
    uint32_t uWidth;
    uint32_t uHeight;
    // The distance between the starts of two rows. Where it exceeds the width, the units in
    // between are skipped.
    uint32_t uPitch;
    uint32_t uUnitBytes;
    bool bYFirst = false;
};

UnitImage ToUnits(PixelFormat eFormat, uint32_t uWidth, uint32_t uHeight, uint32_t uPitch)
{
    const PixelFormatFlagsEntry& sFormat = GetPixelFormatFlags(eFormat);
    if (PixelFormatBlockInfo sBlock; QAVPixFmtsGetBlockSizeInfo(eFormat, sBlock)) {
        // 10 texels in blocks 4 wide make 3 blocks. The maximum keeps one block even for a size of
        // 0.
        const auto Blocks = [](uint32_t uTexels, uint32_t uSide) { return std::max(DivCeil(uTexels, uSide), 1u); };
        return {Blocks(uWidth, sBlock.uBlockWidth), Blocks(uHeight, sBlock.uBlockHeight),
                Blocks(uPitch, sBlock.uBlockWidth), sBlock.uBytesPerBlock,
                sFormat.uFlags.Any(PixelFormatFlag::BlocksYFirst)};
    }
    // A pair lies along a row, so the width and the pitch are divided and the height is not. At 16
    // bits per pixel, 5 texels become 3 units of 4 bytes. Fewer than 8 bits per pixel give a unit
    // of 0 bytes, for which Convert finds no kernel.
    const uint32_t uTexelsPerUnit = sFormat.uFlags.Any(PixelFormatFlag::PixelPairs) ? 2 : 1;
    return {DivCeil(uWidth, uTexelsPerUnit), uHeight, DivCeil(uPitch, uTexelsPerUnit),
            sFormat.uBitsPerPixel / 8 * uTexelsPerUnit};
}

using Halves = uint64_t __attribute__((vector_size(16)));

// Rows a0 a1 a2 a3 and b0 b1 b2 b3 become a0 a1 b0 b1 and a2 a3 b2 b3. Applying it again restores
// the rows, so one function serves both directions.
[[gnu::always_inline]] inline void ExchangeHalves(uint8_t* pDest, size_t uDestStep, const uint8_t* pSource,
                                                  size_t uSourceStep)
{
    const auto first = LoadUnaligned<Halves>(pSource), second = LoadUnaligned<Halves>(pSource + uSourceStep);
    StoreUnaligned(pDest, Halves{first[0], second[0]});
    StoreUnaligned(pDest + uDestStep, Halves{first[1], second[1]});
}

// The kernels for one direction and one size of unit.
template <Direction kDirection, size_t kUnit>
class Kernels {
    // Selects which side's pointer is const, so that a copy in the wrong direction does not
    // compile.
    static constexpr bool kTwiddle = kDirection == Direction::Twiddle;
    using TwiddledPointer = std::conditional_t<kTwiddle, uint8_t*, const uint8_t*>;
    using LinearPointer = std::conditional_t<kTwiddle, const uint8_t*, uint8_t*>;

    // An aligned square of any power-of-two side is one run of the twiddled image.
    static constexpr uint32_t kBlockSide = 8;
    // With blocks of side 8 the prefetch runs 128 units ahead of x.
    static constexpr uint32_t kBlocksAhead = 16;

public:
    // Sorts destination and source into a twiddled and a linear side, which is all that the rest
    // of the class deals with.
    static void Convert(const UnitImage& sImage, uint8_t* pDest, const uint8_t* pSource)
    {
        if constexpr (kTwiddle)
            Kernels(sImage, pDest, pSource).MoveImage();
        else
            Kernels(sImage, pSource, pDest).MoveImage();
    }

private:
    Kernels(const UnitImage& sImage, TwiddledPointer pTwiddled, LinearPointer pLinear)
        : m_sImage(sImage), m_pTwiddled(pTwiddled), m_pLinear(pLinear), m_uRowBytes(sImage.uPitch * kUnit)
    {}

    void MoveImage() const
    {
        if (m_sImage.bYFirst)
            return ReorderBlocks();

        // An image of 21 x 10 units has a block area of 16 x 8, moved as two blocks. The second
        // loop then moves units 16 to 20 of rows 0 to 7, and the whole of rows 8 and 9. With a
        // side below 8 the block area is empty and the second loop moves everything.
        const uint32_t uBlocksWidth = AlignDown(m_sImage.uWidth, kBlockSide);
        const uint32_t uBlocksHeight = AlignDown(m_sImage.uHeight, kBlockSide);
        for (uint32_t y = 0; y < uBlocksHeight; y += kBlockSide)
            MoveRow<kBlockSide>(0, uBlocksWidth, y);
        for (uint32_t y = 0; y < m_sImage.uHeight; ++y)
            MoveRow<1>(y < uBlocksHeight ? uBlocksWidth : 0, m_sImage.uWidth, y);
    }

    // Moves the squares of side kSide whose top left units are (uFirstX, y), (uFirstX + kSide, y) and so on.
    template <uint32_t kSide>
    void MoveRow(uint32_t uFirstX, uint32_t uEndX, uint32_t y) const
    {
        // Besides skipping empty rows, this keeps the subtraction for uXBits from wrapping when
        // the image is narrower than a block.
        if (uFirstX >= uEndX)
            return;
        // x and y occupy different bits of an index, so the part for y is added once and the loop
        // only changes the part for x.
        const TwiddledPointer pTwiddledRow = m_pTwiddled + Index(0, y) * kUnit;
        const size_t uRowBytes = m_uRowBytes;
        LinearPointer pLinear = m_pLinear + y * uRowBytes + uFirstX * kUnit;

        // Subtracting the mask of the index bits that belong to x carries over the bits of y, and so counts in x alone.
        const size_t uXBits = Index(std::bit_ceil(m_sImage.uWidth) - kSide, 0);
        size_t uXIndex = Index(uFirstX, 0);
        // The remainder keeps the index within the rounded width. Near the end of a row the
        // prefetch thus wraps to the row's start, which costs a little time but changes no data.
        size_t uXIndexAhead = Index((uFirstX + kBlocksAhead * kSide) % std::bit_ceil(m_sImage.uWidth), 0);
        for (uint32_t x = uFirstX; x < uEndX; x += kSide, pLinear += kSide * kUnit) {
            if constexpr (kSide == kBlockSide) {
                PrefetchBlock(pTwiddledRow + uXIndexAhead * kUnit);
                uXIndexAhead = (uXIndexAhead - uXBits) & uXBits;
            }
            MoveSquare<kSide>(pTwiddledRow + uXIndex * kUnit, pLinear, uRowBytes);
            uXIndex = (uXIndex - uXBits) & uXBits;
        }
    }

    // The processor foresees the linear side's rows, but not the jumps from block to block on the twiddled side.
    [[gnu::always_inline]] static void PrefetchBlock(TwiddledPointer pBlock)
    {
        constexpr size_t kCacheLine = 64;
        // A block of 4-byte units takes 256 bytes, hence four prefetches. The second argument asks
        // for write access when the twiddled side is the destination.
        for (size_t i = 0; i < kBlockSide * kBlockSide * kUnit; i += kCacheLine)
            __builtin_prefetch(pBlock + i, kTwiddle);
    }

    // Splits the square into quarters in twiddled order: top left, top right, bottom left, bottom
    // right. With 2-byte units and a side of 8, a quarter is 32 bytes, so the top right one starts
    // at byte 32 of the twiddled side and byte 8 of the linear row. The two sides must not
    // overlap, as __restrict promises.
    template <uint32_t kSide>
    [[gnu::always_inline]] static void MoveSquare(TwiddledPointer __restrict pTwiddled,
                                                  LinearPointer __restrict pLinear, size_t uRowBytes)
    {
        constexpr size_t kHalf = kSide / 2;
        constexpr size_t kQuarterBytes = kHalf * kHalf * kUnit;
        if constexpr (kSide == 1) {
            Move<kUnit>(pTwiddled, pLinear);
        } else if constexpr (kSide == 2) {
            // Two neighbours in a row are also adjacent in the twiddled order, so one copy takes
            // both.
            Move<2 * kUnit>(pTwiddled, pLinear);
            Move<2 * kUnit>(pTwiddled + 2 * kUnit, pLinear + uRowBytes);
        } else if constexpr (kSide == 4 && kUnit == 4) {
            MoveTwoRows(pTwiddled, pLinear, uRowBytes);
            MoveTwoRows(pTwiddled + 2 * kQuarterBytes, pLinear + 2 * uRowBytes, uRowBytes);
        } else {
            MoveSquare<kHalf>(pTwiddled, pLinear, uRowBytes);
            MoveSquare<kHalf>(pTwiddled + kQuarterBytes, pLinear + kHalf * kUnit, uRowBytes);
            MoveSquare<kHalf>(pTwiddled + 2 * kQuarterBytes, pLinear + kHalf * uRowBytes, uRowBytes);
            MoveSquare<kHalf>(pTwiddled + 3 * kQuarterBytes, pLinear + kHalf * (uRowBytes + kUnit), uRowBytes);
        }
    }

    // Two rows of four 32-bit units become two 2 x 2 squares, and back, by the same exchange of halves.
    [[gnu::always_inline]] static void MoveTwoRows(TwiddledPointer pTwiddled, LinearPointer pLinear, size_t uRowBytes)
    {
        if constexpr (kTwiddle)
            ExchangeHalves(pTwiddled, sizeof(Halves), pLinear, uRowBytes);
        else
            ExchangeHalves(pLinear, uRowBytes, pTwiddled, sizeof(Halves));
    }

    // memcpy accepts any alignment, so units of 3 or 6 bytes need no treatment of their own.
    template <size_t kBytes>
    [[gnu::always_inline]] static void Move(TwiddledPointer pTwiddled, LinearPointer pLinear)
    {
        if constexpr (kTwiddle)
            std::memcpy(pTwiddled, pLinear, kBytes);
        else
            std::memcpy(pLinear, pTwiddled, kBytes);
    }

    // Here the "linear" side is twiddled too, with the y bit first.
    void ReorderBlocks() const
    {
        for (uint32_t y = 0; y < m_sImage.uHeight; ++y) {
            for (uint32_t x = 0; x < m_sImage.uWidth; ++x) {
                // In a 4 x 4 image, unit (1, 0) has index 1 with x first and index 2 with y first.
                const size_t uYFirst = TwiddleAddressYFirst(m_sImage.uWidth, m_sImage.uHeight, x, y);
                Move<kUnit>(m_pTwiddled + Index(x, y) * kUnit, m_pLinear + uYFirst * kUnit);
            }
        }
    }

    // Counts units, not bytes; callers multiply by kUnit, in size_t so that the product is not cut
    // to 32 bits.
    size_t Index(uint32_t x, uint32_t y) const { return TwiddleAddressXFirst(m_sImage.uWidth, m_sImage.uHeight, x, y); }

    const UnitImage m_sImage;
    const TwiddledPointer m_pTwiddled;
    const LinearPointer m_pLinear;
    const size_t m_uRowBytes;
};

template <Direction kDirection, size_t... kUnits>
bool ConvertWithOneOf(const UnitImage& sImage, void* pvDest, const void* pvSource)
{
    const auto Run = [&](auto pfnConvert) {
        pfnConvert(sImage, static_cast<uint8_t*>(pvDest), static_cast<const uint8_t*>(pvSource));
        return true;
    };
    // Turns the unit size known at run time into a template argument. Run returns true, so the
    // fold stops at the first match; without a match nothing is written and the result is false.
    return ((sImage.uUnitBytes == kUnits && Run(Kernels<kDirection, kUnits>::Convert)) || ...);
}

// False when there are no kernels for the image's unit.
template <Direction kDirection>
bool Convert(const UnitImage& sImage, void* pvDest, const void* pvSource)
{
    // A format with another unit size needs its size added to this list.
    return ConvertWithOneOf<kDirection, 1, 2, 3, 4, 6, 8, 12, 16>(sImage, pvDest, pvSource);
}

// ToUnits has no way to report failure, so both public functions ask here first.
bool IsKnown(PixelFormat eFormat)
{
    PixelFormatDescriptor sDescriptor;
    return QAVPixFmtsGetDescriptor(eFormat, sDescriptor);
}

} // namespace

bool QAVTwiddleTexture(PixelFormat eFormat, uint32_t uWidth, uint32_t uHeight, uint32_t uPitch, void* pvDest,
                       const void* pvSource)
{
    if (!IsKnown(eFormat))
        return false;
    const UnitImage sImage = ToUnits(eFormat, uWidth, uHeight, uPitch);
    if (Convert<Direction::Twiddle>(sImage, pvDest, pvSource))
        return true;
    NJ_ERROR("QAVTwiddleTexture: Unsupported format with byte depth %u", sImage.uUnitBytes);
    return false;
}

// Here pvDest holds the rows and uPitch describes it, while pvSource is twiddled.
bool QAVUnTwiddleTexture(PixelFormat eFormat, uint32_t uWidth, uint32_t uHeight, uint32_t uPitch, void* pvDest,
                         const void* pvSource)
{
    if (!IsKnown(eFormat))
        return false;
    if (Convert<Direction::UnTwiddle>(ToUnits(eFormat, uWidth, uHeight, uPitch), pvDest, pvSource))
        return true;
    NJ_ERROR("QAVTwiddleTexture: Unsupported format fmt %d", static_cast<int>(eFormat));
    return false;
}
