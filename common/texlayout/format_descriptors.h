// Works out a format's descriptor from its row, at compile time. Private to this folder.
#pragma once

#include "common/texlayout/format_rows.h"

namespace format_rows {

struct Channel {
    char cName = 0;
    uint8_t uBits = 0;
    uint8_t uContainerBits = 0;
};

// Gives 0 when there are no digits, which is how the bare letters of compressed rows get a width
// of 0. The number must fit in 8 bits.
constexpr uint8_t TakeNumber(std::string_view& sText)
{
    unsigned uNumber = 0;
    for (; !sText.empty() && sText[0] >= '0' && sText[0] <= '9'; sText.remove_prefix(1))
        uNumber = uNumber * 10 + (sText[0] - '0');
    return static_cast<uint8_t>(uNumber);
}

constexpr bool Take(std::string_view& sText, char cWanted)
{
    const bool bFound = sText.starts_with(cWanted);
    // The bool counts as 0 or 1 character, so a miss leaves the text as it was.
    sText.remove_prefix(bFound);
    return bFound;
}

// The text must not be empty, as its first character is read unchecked. R10:16 gives 10 bits in a
// container of 16, while R8 has no colon and gets a container of 8. The space is taken too, so
// that the next call starts at a letter.
constexpr Channel TakeChannel(std::string_view& sText)
{
    Channel sChannel{sText[0]};
    sText.remove_prefix(1);
    sChannel.uBits = TakeNumber(sText);
    sChannel.uContainerBits = Take(sText, ':') ? TakeNumber(sText) : sChannel.uBits;
    Take(sText, ' ');
    return sChannel;
}

constexpr Flags<ChannelBit> IdentityOf(char cName)
{
    switch (cName) {
    case 'R': return ChannelBit::Red | ChannelBit::Colour;
    case 'G': return ChannelBit::Green | ChannelBit::Colour;
    case 'B': return ChannelBit::Blue | ChannelBit::Colour;
    case 'A': return ChannelBit::Alpha;
    case 'L': return ChannelBit::Luminance;
    case 'I': return ChannelBit::Intensity;
    case 'D': return ChannelBit::Depth;
    case 'S': return ChannelBit::Stencil;
    case 'Y': return ChannelBit::Y;
    case 'U': return ChannelBit::U;
    case 'V': return ChannelBit::V;
    // The exponent takes alpha's place but is no channel of the colour.
    default: return {};
    }
}

constexpr ChannelKind KindOf(char cName, Number eNumber)
{
    // Tested before the number, so that D32FloatS8X24 gets a float depth beside an integer
    // stencil.
    if (cName == 'S')
        return ChannelKind::Integer;
    switch (eNumber) {
    case Typeless: return ChannelKind::None;
    case UInt:
    case SInt: return ChannelKind::Integer;
    case Float:
    case UFloat: return ChannelKind::Float;
    case SharedExponent: return cName == 'E' ? ChannelKind::SharedExponent : ChannelKind::SharedExponentMantissa;
    case ExtendedRange: return ChannelKind::ExtendedRange;
    default: return ChannelKind::Normalised;
    }
}

constexpr void AddChannel(PixelFormatDescriptor& sDescriptor, const Channel& sChannel, Number eNumber)
{
    const bool bSigned = eNumber == SNorm || eNumber == SInt || eNumber == Float || eNumber == BlockSignedNorm;
    Flags<ChannelBit> uWord = IdentityOf(sChannel.cName);
    // A channel without an identity, such as _ or E, gets no sign bit either, so its word stays
    // empty.
    uWord.Assign(ChannelBit::Signed, bSigned && uWord.Any() && sChannel.cName != 'S');

    const uint8_t i = sDescriptor.uChannelCount++;
    sDescriptor.auChannelWord[i] = uWord;
    sDescriptor.aeChannelKind[i] = KindOf(sChannel.cName, eNumber);
    sDescriptor.auSignificantBits[i] = sChannel.uBits;
    sDescriptor.auContainerBits[i] = sChannel.uContainerBits;
    if (sChannel.cName == 'D')
        sDescriptor.uFlags |= DescriptorFlag::Depth;
}

constexpr PixelFormatDescriptor DescriptorOf(const Row& sRow)
{
    PixelFormatDescriptor sDescriptor;
    uint8_t uBits = 0;
    for (std::string_view sText = sRow.sChannels; !sText.empty();) {
        const Channel sChannel = TakeChannel(sText);
        // Padding adds to the size without making a channel: BGRX8 has 32 bits and three channels.
        // An empty channel does count: XRGB8 has four, and its red is the second.
        uBits += sChannel.uContainerBits;
        if (sChannel.cName != 'X')
            AddChannel(sDescriptor, sChannel, sRow.eNumber);
    }

    const Storage& sStorage = sRow.sStorage;
    sDescriptor.uBitsPerPixel = sStorage.uBitsPerPixel.value_or(uBits);
    // The division rounds down, so the 12 bits of NV12 give 1 byte and the 20 bits of
    // YUV422Split10 give 2.
    sDescriptor.uBytesPerPixel = sStorage.uBlockBytes ? sStorage.uBlockBytes : sDescriptor.uBitsPerPixel / 8;
    sDescriptor.uPlaneCount = sStorage.uPlanes;
    sDescriptor.eChromaSubsampling = sStorage.eChroma;
    sDescriptor.uFlags.Assign(DescriptorFlag::Packed, sRow.uFlags.Any(Flag::Packed));
    sDescriptor.uFlags.Assign(DescriptorFlag::SRGB, sRow.uFlags.Any(Flag::SRGB));
    sDescriptor.uFlags.Assign(DescriptorFlag::Compressed, sStorage.uBlockBytes != 0);
    return sDescriptor;
}

// A table indexed by format number, with an empty entry for format 0.
template <typename Entry>
constexpr std::array<Entry, kLastPixelFormat + 1> MakeTable(Entry (*pfnEntryOf)(const Row&))
{
    // Each row lands at its own format's number, so the order of the rows does not matter. If two
    // rows named the same format, the later one would win.
    std::array<Entry, kLastPixelFormat + 1> asTable{};
    for (const Row& sRow : kRows)
        asTable[ToUnderlying(sRow.eFormat)] = pfnEntryOf(sRow);
    return asTable;
}

} // namespace format_rows
