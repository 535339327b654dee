/*
 * Sets up FBC compression for a texture's storage. InitFBCStateDescriptor clears the headers at
 * the start of the memory, builds a two-word table entry from the texture's format, mode and
 * addresses, and then puts a token for that entry in place of the memory's device address. The
 * order matters: the entry needs the real address, which the token overwrites.
 */
#include "gles1/texture/fbc_storage.h"

#include <cstring>

#include "common/services/device_memory.h"
#include "common/services/log.h"
#include "common/texlayout/texture_words.h"
#include "platform/hw/fbc_table.h"

namespace {

namespace Word0 = hw::FBCEntryWord0;

// The selectors of red, green and blue, and the code for that order.
struct ChannelOrder {
    std::array<uint8_t, 3> auSelector;
    uint8_t uCode;
};

constexpr ChannelOrder kAlphaLastOrders[] = {
    {{2, 1, 0}, 0}, {{1, 2, 0}, 1}, {{2, 0, 1}, 2}, {{0, 2, 1}, 3}, {{0, 1, 2}, 4}, {{1, 0, 2}, 5},
};
constexpr ChannelOrder kAlphaFirstOrders[] = {
    {{3, 2, 1}, 8}, {{3, 1, 2}, 9}, {{2, 3, 1}, 10}, {{2, 1, 3}, 11}, {{1, 2, 3}, 12}, {{1, 3, 2}, 13},
};
// The code of selectors {0, 1, 2} in kAlphaLastOrders, used when a format has no hardware entry.
constexpr uint32_t kRGBAOrderCode = 4;

// Looks the swizzle up in both tables and ORs the answers. This works because a table without a
// match gives 0: selectors 1, 2, 3 with alpha One give 0 | 12 = 12.
uint32_t GetChannelOrderCode(const HWTextureFormatEntry& sFormat)
{
    const auto [eRed, eGreen, eBlue, eAlpha] = sFormat.aeSwizzle;
    const std::array auSelector{ToUnderlying(eRed), ToUnderlying(eGreen), ToUnderlying(eBlue)};
    const auto Find = [&](std::span<const ChannelOrder> asOrders, hw::ChannelSelector eStoredAlpha) -> uint32_t {
        // A constant alpha fits either table, so formats without stored alpha still find their
        // colour order.
        if (eAlpha != eStoredAlpha && eAlpha != hw::ChannelSelector::One && eAlpha != hw::ChannelSelector::Zero)
            return 0;
        for (const ChannelOrder& sOrder : asOrders) {
            if (sOrder.auSelector == auSelector)
                return sOrder.uCode;
        }
        return 0;
    };

    // No set of selectors is in both tables.
    return Find(kAlphaLastOrders, hw::ChannelSelector::Channel3) |
           Find(kAlphaFirstOrders, hw::ChannelSelector::Channel0);
}

// The compressor shares the sampler's codes for the formats that can be rendered to.
uint32_t GetFBCFormatCode(PixelFormat eFormat, const HWTextureFormatEntry& sFormat)
{
    const bool bRenderable = GetPixelFormatFlags(eFormat).uFlags.None(PixelFormatFlag::Compressed);
    return bRenderable ? ToUnderlying(sFormat.eHWFormat) : Word0::kNoFormat;
}

uint64_t MakeFormatFields(PixelFormat eFormat)
{
    const HWTextureFormatEntry* const psFormat = FindHWTextureFormat(eFormat);
    if (!psFormat)
        return Word0::Format(Word0::kNoFormat) | Word0::ChannelOrder(kRGBAOrderCode);
    return Word0::Format(GetFBCFormatCode(eFormat, *psFormat)) | Word0::ChannelOrder(GetChannelOrderCode(*psFormat));
}

std::array<uint64_t, 2> MakeTableEntry(const TextureObject& sTexture)
{
    const uint32_t uMode = sTexture.sFBC.uMode;
    const hw::CompressionClass eClass = GetFBCModeClass(uMode);
    const bool bPackedTiles = uMode == kFBCModePackedTiles;
    // The compressed data starts right after the headers. The address is stored shifted, so any
    // bits below kFBCAddressShift would be lost.
    const uint64_t uDataAddress = sTexture.psMemory->uDevVAddr + sTexture.sFBC.uHeaderBytes;
    // ExtendedMode marks a mode whose number differs from that of its class; packed tiles have a
    // flag of their own and are left out.
    const uint64_t uWord0 = Word0::ShiftedAddress(uDataAddress >> hw::kFBCAddressShift) |
                            MakeFormatFields(sTexture.ePixelFormat) | Word0::PackedTiles(bPackedTiles) |
                            Word0::ExtendedMode(uMode != ToUnderlying(eClass) && !bPackedTiles);

    // With a single plane the second word stays 0.
    if (GetPixelFormatFlags(sTexture.ePixelFormat).uFlags.None(PixelFormatFlag::SecondPlaneAddress))
        return {uWord0 | Word0::CompressionClass(eClass) | Word0::SinglePlane(true), 0};

    // The second plane's address is known only through the EGL image; without one it is 0. Such
    // entries use the FourRows class whatever the mode's own class is.
    const uint64_t uChromaAddress = sTexture.psImageTarget ? sTexture.psImageTarget->uFBCChromaDevAddr : 0;
    return {uWord0 | Word0::CompressionClass(hw::CompressionClass::FourRows), uChromaAddress >> hw::kFBCAddressShift};
}

bool ClearHeaders(const TextureObject& sTexture)
{
    // Starts as true, so the headers are cleared if the query leaves it unset.
    bool bNeeded = true;
    ZOLSRVIsCPUMappingNeeded(sTexture.psMemory->hMemDesc, &bNeeded);
    if (!bNeeded)
        return true;

    const CPUMapping mapping(*sTexture.psMemory);
    if (mapping)
        std::memset(mapping.Get(), 0, sTexture.sFBC.uHeaderBytes);
    // False only when a needed mapping failed, which the caller treats as fatal.
    return static_cast<bool>(mapping);
}

} // namespace

void InitFBCStateDescriptor(GLES1Context& gc, TextureObject& sTexture)
{
    if (!ClearHeaders(sTexture))
        NJ_FATAL("%s: Failed to initialize texture FBC headers.", __func__);

    TextureFBCState& sFBC = sTexture.sFBC;
    std::memcpy(sFBC.sEntry.psValue, MakeTableEntry(sTexture).data(), hw::kFBCEntryBytes);
    // From here on uDevVAddr is a token and no longer an address. Running this again on the same
    // memory would build an entry from the token.
    sTexture.psMemory->uDevVAddr = hw::MakeFBCToken(sFBC.sEntry.uIndex);
    sFBC.uLastClearValue = 0;
    // Comes after the entry is written, so that a cached older entry with this index is not used
    // in its place.
    InvalidateFBCDCCache(gc, sFBC.sEntry.uIndex);
}
