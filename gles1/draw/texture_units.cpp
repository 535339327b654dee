/*
 * Works out, before a draw, which texture units can be sampled and packs them into consecutive
 * slots with copies of their image and sampler words. ValidateTextureUnits first kicks this
 * context's renders into the enabled textures, then has PrepareTexture classify the texture of
 * each enabled unit, and MakeSlot or DummyTextureSlot build its words. The results stay in
 * gc.sDraw.sUnits, where the next call finds the old mask and kinds to compare with; a difference
 * in either marks the vertex and fragment programs dirty.
 */
#include "gles1/draw/texture_units.h"

#include "common/services/arithmetic.h"
#include "gles1/context/context.h"
#include "gles1/draw/attachment_lookup.h"
#include "gles1/draw/framebuffer.h"
#include "gles1/draw/schedule.h"
#include "gles1/texture/residency.h"

#include <algorithm>

using namespace hw;

namespace {

// A unit samples one target even when several are enabled: external wins over cube map, and cube
// map over 2D.
std::optional<TextureTargetIndex> EnabledTarget(const GLES1Context& gc, uint32_t uUnit)
{
    if (gc.uEnables.Any(NthEnable(Enable::TextureExternal0, uUnit)))
        return TextureTargetIndex::External;
    if (gc.uEnables.Any(NthEnable(Enable::TextureCubeMap0, uUnit)))
        return TextureTargetIndex::CubeMap;
    if (gc.uEnables.Any(NthEnable(Enable::Texture2D0, uUnit)))
        return TextureTargetIndex::Texture2D;
    return std::nullopt;
}

// The dummy texel stands in for a texture that cannot be sampled: with GL_OUT_OF_MEMORY raised when there was no memory
// for it, without an error when it is the draw's own colour.
enum class TextureUse { Ignored, Sampled, Replaced, StoodIn };

// The texture whose storage the draw's own frame writes, as the colour of the bound framebuffer object. That frame
// took the storage's description when it opened and keeps it until its job has ended, so the draw neither renders the
// frame early nor moves, lays out anew or fills that storage: the colours of such a feedback loop are undefined, but
// what the job reads and writes must stay.
bool IsDrawnInto(const GLES1Context& gc, const TextureObject& sTexture)
{
    return !gc.sFramebuffer.IsDefaultBound() &&
           AttachedTexture(gc.sFramebuffer.psBound->apsAttachments[kColourSlot]) == &sTexture;
}

// This context's renders into the enabled textures are kicked before any words are taken.
void FlushRendersIntoUnits(GLES1Context& gc)
{
    for (uint32_t uUnit = 0; uUnit < kMaxTextureUnits; uUnit++) {
        if (const std::optional<TextureTargetIndex> eTarget = EnabledTarget(gc, uUnit)) {
            const TextureObject& sTexture = gc.sTexture.Bound(uUnit, *eTarget);
            // A texture with no framebuffer attachment is skipped. For the draw's own target the
            // current surface is passed as the exception, so that its open frame is not kicked.
            if (sTexture.uFramebufferAttachCount != 0)
                FlushRenderSurfacesUsingTexture(gc, sTexture, IsDrawnInto(gc, sTexture) ? gc.psRenderSurface : nullptr);
        }
    }
}

// An incomplete texture is as if its unit were disabled; a complete one is sampled as its storage is now.
TextureUse PrepareDrawnIntoTexture(const TextureObject& sTexture)
{
    if (!IsTextureComplete(sTexture))
        return TextureUse::Ignored;
    // Reads the stored consistency instead of calling CheckTextureConsistency and
    // TextureMakeResident, as the open frame's storage must not be touched.
    return sTexture.eConsistency == TextureConsistency::Complete && IsTextureReady(sTexture) ? TextureUse::Sampled
                                                                                             : TextureUse::StoodIn;
}

TextureUse PrepareTexture(GLES1Context& gc, TextureObject& sTexture)
{
    // Tested first, so that a texture of this sort gets neither the consistency check nor the
    // residency step below. With no pixel format there is nothing to sample.
    if (sTexture.eTarget == TextureTargetIndex::External || sTexture.psImageTarget) {
        if (sTexture.ePixelFormat == PixelFormat::None)
            return TextureUse::Ignored;
        sTexture.bResident = true;
        return TextureUse::Sampled;
    }
    if (IsDrawnInto(gc, sTexture))
        return PrepareDrawnIntoTexture(sTexture);
    if (CheckTextureConsistency(gc, sTexture) != TextureConsistency::Complete)
        return TextureUse::Ignored;
    if (TextureMakeResident(gc, sTexture))
        return TextureUse::Sampled;
    // The draw goes on after this error: the unit keeps its slot and samples the dummy texel.
    SetError(gc, GL_OUT_OF_MEMORY);
    return TextureUse::Replaced;
}

void RebuildSamplerWord(const GLES1Context& gc, TextureObject& sTexture)
{
    // Spans the bits from MinLod up to WrapS, which are cleared and built anew; those from WrapS
    // up are kept. The fields ORed in below have to lie inside it, or their old bits would mix
    // with the new ones.
    constexpr BitField<uint64_t, Sampler::MinLod.kShift, Sampler::WrapS.kShift - Sampler::MinLod.kShift> Filtering;
    TextureSampler& sSampler = sTexture.sSampler;

    uint64_t uMinControl = sSampler.uMinControl;
    // For a cube map with a mip chain that is limited to the base level, this replaces the whole
    // min control, not just its MaxLod field.
    if (sTexture.IsCubeMap() && sTexture.bHasMipChain && Sampler::MaxLod.Get(uMinControl) <= Sampler::kMaxLodBaseLevel)
        uMinControl = Sampler::MaxLod(Sampler::kMaxLodBaseLevel);

    uint64_t& uWord = sSampler.auWords[0];
    uWord = (uWord & ~Filtering.kMask) | uMinControl | sSampler.uMagControl | Sampler::LodBias(Sampler::kZeroLodBias);
    // The hint just switches anisotropy on; the ratio is the texture's. A ratio of 6 gives
    // FloorLog2(6) = 2, which stands for 4, if kMaxAnisotropy allows it. One below 2 leaves the
    // field as the controls set it.
    if (gc.sAppHints.uMaxAnisoLevel > 1 && sSampler.fMaxAnisotropy >= 2.0f) {
        const float fAnisotropy = std::min(sSampler.fMaxAnisotropy, float{kMaxAnisotropy});
        uWord |= Sampler::Log2Anisotropy(FloorLog2(static_cast<uint32_t>(fAnisotropy)));
    }
}

// Expects psExternal to be set and the slot to hold the external image words already. It changes
// the slot's copy, not the texture.
void AddYUVWords(const TextureObject& sTexture, TextureSlot& sSlot)
{
    const ExternalTextureState& sExternal = *sTexture.psExternal;
    const PixelFormat eFormat = sTexture.ePixelFormat;
    uint64_t& uSampler = sSlot.auSamplerWords[0];
    const bool bFiltered = Sampler::MagLinear.Test(uSampler) || Sampler::MinLinear.Test(uSampler);

    Sampler::MaxLod.Set(uSampler, Sampler::kMaxLodBaseLevel);
    ImageWord2::ColourSpace.Set(sSlot.auImageWords[2], sExternal.eColourSpace);
    // Narrow range sets these options just when the minifying or magnifying filter is linear; with
    // nearest filtering for both they are cleared.
    ImageWord3::YUVOption0.Set(sSlot.auImageWords[3], bFiltered && sExternal.abNarrowRange[0]);
    ImageWord3::YUVOption1.Set(sSlot.auImageWords[3], bFiltered && sExternal.abNarrowRange[1]);
    // Relies on the order of the PixelFormat enumerators: a format added between NV21 and YV12
    // would get a second plane address too.
    if (eFormat >= PixelFormat::NV21 && eFormat <= PixelFormat::YV12)
        ImageWord2::SecondPlaneAddress.Set(sSlot.auImageWords[2], PackImageAddress(sExternal.auChromaDevAddr[0]));
    // These two keep their chroma in two separate planes, so they need a third address.
    if (eFormat == PixelFormat::I420 || eFormat == PixelFormat::YV12)
        ImageWord3::ThirdPlaneAddress.Set(sSlot.auImageWords[3], PackImageAddress(sExternal.auChromaDevAddr[1]));
}

TextureSlot MakeSlot(const GLES1Context& gc, TextureObject& sTexture)
{
    // Has to run before the slot copies the sampler words, or the slot would carry the previous
    // ones.
    RebuildSamplerWord(gc, sTexture);
    TextureSlot sSlot{&sTexture, sTexture.auImageWords, sTexture.sSampler.auWords};
    // The external state's image words replace the texture's own, with the address filled in each
    // time a slot is made.
    if (sTexture.psImageTarget && sTexture.psExternal) {
        sSlot.auImageWords = sTexture.psExternal->auImageWords;
        ImageWord1::Address.Set(sSlot.auImageWords[1], PackImageAddress(sTexture.psExternal->uDevAddr));
        if (IsYUVFormat(sTexture.ePixelFormat))
            AddYUVWords(sTexture, sSlot);
    }
    return sSlot;
}

// What the programs depend on in a unit's texture. The layer fields keep their defaults unless the
// image has several layers, so a single-layer image compares equal to a plain texture of the same
// data class and cube-map flag.
SampledTextureKind KindOf(const TextureObject* psTexture)
{
    if (!psTexture)
        return {.eDataClass = PixelFormatDataClass::Luminance};

    SampledTextureKind sKind{QAVPixFmtsGetDataType(psTexture->ePixelFormat), psTexture->IsCubeMap()};
    if (const EGLImageSourceInfo* psImage = psTexture->psImageTarget; psImage && psImage->uLayerCount > 1) {
        sKind.uLayerCount = psImage->uLayerCount;
        sKind.uLayerIndex = psImage->uLayerIndex;
    }
    return sKind;
}

} // namespace

TextureSlot DummyTextureSlot(const GLES1Context& gc)
{
    constexpr uint64_t kOneRGBATexel =
        ImageWord0::Type(ImageType::Twiddled2D) | ImageWord0::Format(TextureFormat::U8x4) |
        ImageWord0::RedSelector(ChannelSelector::Channel0) | ImageWord0::GreenSelector(ChannelSelector::Channel1) |
        ImageWord0::BlueSelector(ChannelSelector::Channel2) | ImageWord0::AlphaSelector(ChannelSelector::Channel3);
    // Neither linear bit is set, so the texel is read with nearest filtering, at the base level.
    constexpr uint64_t kNearest = Sampler::MaxLod(Sampler::kMaxLodBaseLevel) | Sampler::LodBias(Sampler::kZeroLodBias);
    const DeviceAddress uTexel = gc.psSharedState->psTextureManager->psDummyTexture->uDevVAddr;
    // The null texture marks the slot as a dummy: KindOf gives it a fixed kind, and UseKeptBlocks
    // finds no image block for it.
    return {nullptr, {kOneRGBATexel, PackImageAddress(uTexel)}, {kNearest}};
}

// Slots are dense while units may have gaps: with units 0 and 2 in use, the mask is 0b101, the
// count is 2, and auEnabledUnit holds 0 and 2 for slots 0 and 1.
void ValidateTextureUnits(GLES1Context& gc)
{
    EnabledTextureUnits& sUnits = gc.sDraw.sUnits;
    const uint32_t uOldMask = std::exchange(sUnits.uEnabledUnitMask, 0);
    sUnits.uEnabledUnitCount = 0;
    bool bKindChanged = false;
    FlushRendersIntoUnits(gc);

    for (uint32_t uUnit = 0; uUnit < kMaxTextureUnits; uUnit++) {
        const std::optional<TextureTargetIndex> eTarget = EnabledTarget(gc, uUnit);
        if (!eTarget)
            continue;
        TextureObject& sTexture = gc.sTexture.Bound(uUnit, *eTarget);
        const TextureUse eUse = PrepareTexture(gc, sTexture);
        // An ignored unit takes no slot and keeps its old kind; if the last call had it in use,
        // the mask comparison below notices.
        if (eUse == TextureUse::Ignored)
            continue;

        const uint32_t uSlot = sUnits.uEnabledUnitCount++;
        sUnits.uEnabledUnitMask |= 1u << uUnit;
        sUnits.auEnabledUnit[uSlot] = uUnit;
        sUnits.auUnitTarget[uUnit] = *eTarget;
        sUnits.asSlots[uSlot] = eUse == TextureUse::Sampled ? MakeSlot(gc, sTexture) : DummyTextureSlot(gc);

        const SampledTextureKind sKind = KindOf(sUnits.asSlots[uSlot].psTexture);
        // Kinds are stored by unit, not by slot. The exchange runs for each unit in use, since |=
        // does not short-circuit, so a first change does not leave later kinds stale.
        bKindChanged |= std::exchange(sUnits.asUnitKind[uUnit], sKind) != sKind;
    }
    // Swapping a texture for another of the same kind on the same unit does not dirty the
    // programs.
    if (bKindChanged || sUnits.uEnabledUnitMask != uOldMask)
        gc.uDirtyFlags |= GLES_DIRTYFLAG_VERTEX_PROGRAM | GLES_DIRTYFLAG_FRAGMENT_PROGRAM;
}
