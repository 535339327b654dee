/*
 * Writes a finished tile to its render target. StoreColour reads the end-of-tile program for the
 * target address, the pack code and the on-chip format, while the registers supply orientation,
 * layout, stride and extent. Each pixel is decoded from its on-chip form, has its channels
 * selected, is encoded in the stored format and is then copied to the place that Orient and
 * IndexOf give it. State that is not modelled raises a fault.
 */
#include "sim/gpu/pixel_back_end.h"

#include "common/texlayout/twiddle_address.h"
#include "platform/hw/fbc_table.h"
#include "platform/hw/pbe_state.h"
#include "sim/formats/texel_codec.h"
#include "sim/gpu/programs.h"
#include "sim/gpu/stored_texel.h"
#include "sim/services/faults.h"
#include "sim/transfer/device_address.h"

#include <algorithm>
#include <optional>

using namespace hw;

namespace sim {
namespace {

// The tile's colours lie in the output registers as four bytes or four halves, as the texture unit's codes have them.
const TexelCodec& OnChipCodec(uint32_t uAccumMode)
{
    // Both codecs are built on the first call and shared afterwards, so returning a reference is
    // sound.
    static const TexelCodec bytes = TexelCodec::ForPositions(FindTextureFormat(TextureFormat::U8x4), false);
    static const TexelCodec halves = TexelCodec::ForPositions(FindTextureFormat(TextureFormat::Half16x4), false);
    // Every mode other than Bytes is read as halves.
    return uAccumMode == ToUnderlying(PBEAccumMode::Bytes) ? bytes : halves;
}

shader::EndOfTileCode ReadEndOfTileProgram(const PixelRegisterBlock& sRegisters)
{
    // Two steps lead to the code: the register locates an event state in the PDS heap, and that
    // state holds an offset into the USC heap. The magic word confirms that a known program lies
    // there before its fields are used.
    const auto sEvent = ReadDevice<PixelEventState>(InPDSHeap(sRegisters.uPixelEventStateAddr));
    const auto sCode = ReadDevice<shader::EndOfTileCode>(HeapBase(HeapId::USC) +
                                                         (sEvent.uCodeAddress & PixelEventState::kCodeAddressMask));
    if (sCode.uMagic != shader::kEndOfTileMagic)
        ThrowFault("No end-of-tile program at offset 0x%x", sEvent.uCodeAddress);
    return sCode;
}

DeviceAddress TargetAddress(const shader::EndOfTileCode& sCode)
{
    // The emit words split the address. The high part is widened before the shift so that its bits
    // are not lost, and the flag tells ResolveFBCToken whether the value is a token or a plain
    // address.
    return ResolveFBCToken(uint64_t{PBEEmit::AddressHigh.Get(sCode.uPBEWord1)} << 32 | sCode.uPBEAddressLow |
                           FBCToken::IsToken(PBEEmit::AddressIsFBC.Get(sCode.uPBEWord1)));
}

// Flips, and then rotates.
TexelPosition Orient(uint32_t x, uint32_t y, const Tile& tile, uint64_t uState)
{
    // Positions mirror about the last row and column, so results stay in range. In a 32 by 32
    // tile, (3, 5) turned by 90 goes to (26, 3); with FlipY, y first becomes 26 and the result is
    // (5, 3). Swapping the two steps would change the picture.
    const uint32_t uLastX = tile.Width() - 1, uLastY = tile.Height() - 1;
    if (PBEState::FlipY.Test(uState))
        y = uLastY - y;
    switch (PBEState::Rotation.Get<PBERotation>(uState)) {
    case PBERotation::By90: return {uLastY - y, x};
    case PBERotation::By180: return {uLastX - x, uLastY - y};
    case PBERotation::By270: return {y, uLastX - x};
    default: return {x, y};
    }
}

uint64_t IndexOf(TexelPosition sAt, const PixelRegisterBlock& sRegisters)
{
    const uint64_t uState = sRegisters.ui64PBEState;
    switch (const auto eLayout = PBEState::Layout.Get<PBELayout>(uState)) {
    // The result counts pixels, and the caller scales it to bytes. With a stride of 64, position
    // (3, 2) has index 131.
    case PBELayout::Linear: return sAt.y * (PBEStride::PixelsMinus1.Get(sRegisters.ui64PBEStride) + 1) + sAt.x;
    case PBELayout::Twiddled:
        // The state word holds the logarithms of the sides, so a twiddled target always has
        // power-of-two sides.
        return TwiddleAddressXFirst(1u << PBEState::WidthLog2.Get(uState), 1u << PBEState::HeightLog2.Get(uState),
                                    sAt.x, sAt.y);
    default: ThrowFault("Rendering into layout %u is not modelled", static_cast<uint32_t>(eLayout));
    }
}

} // namespace

TexelCodec PackCodec(uint32_t uPBEWord1)
{
    const auto ePack = PBEEmit::PackCode.Get<PBEPack>(uPBEWord1);
    const bool bIntegers = !PBEEmit::Normalise.Test(uPBEWord1);
    const TexelCodec codec = TexelCodec::ForPositions(FindPBEPack(ePack), bIntegers);
    // Colours travel through StoreColour as floats, so an integer codec is refused along with an
    // unknown pack code.
    if (!codec.IsValid() || codec.IsInteger())
        ThrowFault("Pack code %u is not modelled%s", static_cast<uint32_t>(ePack), bIntegers ? " for integers" : "");
    return codec;
}

Colour SelectChannels(const Colour& afColour, uint64_t uState)
{
    const auto Select = [&](auto field) {
        const uint64_t uSelector = field.Get(uState);
        // Selectors 0 to 3 pick a colour channel, kPBESelectOne gives 1, and any other value gives
        // 0.
        return uSelector < afColour.size() ? afColour[uSelector] : uSelector == kPBESelectOne;
    };
    return {Select(PBEState::Channel0Select), Select(PBEState::Channel1Select), Select(PBEState::Channel2Select),
            Select(PBEState::Channel3Select)};
}

void StoreColour(const Tile& tile, const PixelRegisterBlock& sRegisters)
{
    const uint64_t uState = sRegisters.ui64PBEState;
    // These checks come before the end-of-tile program is read, so a register block that was not
    // set up faults with a clear message.
    if (!PBEState::Enable.Test(uState))
        ThrowFault("A render's pixel back end is not set up");
    if (PBEState::Gamma.Test(uState))
        ThrowFault("Rendering into sRGB images is not modelled");

    const shader::EndOfTileCode sCode = ReadEndOfTileProgram(sRegisters);
    const TexelCodec& onChip = OnChipCodec(sCode.uPBEAccumMode);
    const TexelCodec stored = PackCodec(sCode.uPBEWord1);
    const uint32_t uBytes = stored.Bytes();
    const DeviceRange target(TargetAddress(sCode));

    // Compression rounds the extent up to whole tiles, which the frame need not fill.
    const uint32_t uWidth = std::min(tile.Width(), PBEExtent::LastX.Get<uint32_t>(sRegisters.ui64PBEExtent) + 1);
    // The extent registers hold the last coordinate, hence the added 1.
    const uint32_t uHeight = std::min(tile.Height(), PBEExtent::LastY.Get<uint32_t>(sRegisters.ui64PBEExtent) + 1);

    // Most pixels repeat the one before, and so its packed bytes.
    std::optional<TileColour> auPackedFrom;
    // The buffer is as large as one tile colour, so a packed pixel must not be larger than that.
    std::array<uint8_t, sizeof(TileColour)> auPacked{};
    for (uint32_t y = 0; y < uHeight; ++y) {
        for (uint32_t x = 0; x < uWidth; ++x) {
            // The empty optional equals no colour, so the first pixel is always packed.
            if (const TileColour& auColour = tile.At(x, y).auColour; auColour != auPackedFrom) {
                const Colour afColour = onChip.Decode(reinterpret_cast<const uint8_t*>(auColour.data())).Floats();
                stored.Encode(Texel::FromFloats(SelectChannels(afColour, uState)), auPacked.data());
                auPackedFrom = auColour;
            }
            // The copy runs for every pixel, even when packing was skipped, because only the bytes
            // repeat and not the position.
            std::memcpy(target.At(IndexOf(Orient(x, y, tile, uState), sRegisters) * uBytes, uBytes), auPacked.data(),
                        uBytes);
        }
    }
}

} // namespace sim
