#include "gles1/texture/binding.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "gles1/context/entry_point.h"
#include "gles1/draw/framebuffer.h"
#include "gles1/draw/schedule.h"
#include "gles1/texture/ghost.h"
#include "gles1/texture/level.h"

namespace {

constexpr TextureTargetIndex kTargets[] = {TextureTargetIndex::Texture2D, TextureTargetIndex::CubeMap,
                                           TextureTargetIndex::External};

NamesArray& TextureNames(const GLES1Context& gc)
{
    return SharedNames(gc, NameType::Texture);
}

TextureSampler MakeDefaultSampler(TextureTargetIndex eTarget)
{
    using namespace hw::Sampler;
    TextureSampler sSampler{.uMinControl = MaxLod(kMaxLodWholeChain), .uMagControl = MagLinear(true)};
    if (eTarget == TextureTargetIndex::External) {
        sSampler.auWords[0] = WrapS(hw::WrapMode::ClampToEdge) | WrapT(hw::WrapMode::ClampToEdge);
        sSampler.uMinControl |= MinLinear(true);
    } else {
        sSampler.uMinControl |= MipLinear(true);
    }
    return sSampler;
}

// A named texture comes with a reference for the binding. Null, with a GL error raised, on failure.
TextureObject* AcquireTexture(GLES1Context& gc, TextureTargetIndex eTarget, GLuint uName)
{
    if (uName == 0)
        return gc.sTexture.apsDefault[ToUnderlying(eTarget)];

    auto* const psTexture = static_cast<TextureObject*>(
        RetrieveOrInsertNamedItem(gc, TextureNames(gc), uName, ToUnderlying(eTarget), CreateTextureObject));
    if (!psTexture) {
        NJ_ERROR("BindTexture: Failed to Create Texture Object, or to insert it into NamesArray");
        SetError(gc, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    if (psTexture->eTarget != eTarget) {
        SetError(gc, GL_INVALID_OPERATION);
        NamedItemRelease(gc, TextureNames(gc), *psTexture);
        return nullptr;
    }
    return psTexture;
}

void DestroyDefaultTextures(GLES1Context& gc)
{
    gc.sTexture.aapsBound = {};
    for (TextureObject*& psDefault : gc.sTexture.apsDefault) {
        if (psDefault)
            DestroyTextureObject(gc, std::exchange(psDefault, nullptr));
    }
}

// Other contexts keep their bindings, and other framebuffers their attachments.
void UnbindEverywhere(GLES1Context& gc, GLuint uName)
{
    const auto HasName = [&](const TextureObject* psTexture) {
        return psTexture && psTexture->uName == uName && HoldsName(TextureNames(gc), psTexture, uName);
    };

    for (uint32_t uUnit = 0; uUnit < kMaxTextureUnits; ++uUnit) {
        for (const TextureTargetIndex eTarget : kTargets) {
            if (HasName(&gc.sTexture.Bound(uUnit, eTarget)))
                BindTexture(gc, uUnit, eTarget, 0);
        }
    }

    DetachNameFromFramebuffer(gc, *gc.sFramebuffer.psBound, NameType::Texture, uName);
}

} // namespace

bool CreateTextureState(GLES1Context& gc)
{
    for (const TextureTargetIndex eTarget : kTargets) {
        auto* const psDefault = static_cast<TextureObject*>(CreateTextureObject(gc, 0, ToUnderlying(eTarget)));
        if (!psDefault) {
            NJ_ERROR("Couldn't create default texture");
            DestroyDefaultTextures(gc);
            return false;
        }
        psDefault->uRefCount = 1;
        gc.sTexture.apsDefault[ToUnderlying(eTarget)] = psDefault;
    }
    gc.sTexture.aapsBound.fill(gc.sTexture.apsDefault);
    return true;
}

bool FreeTextureState(GLES1Context& gc)
{
    bool bAllUnbound = true;
    for (uint32_t uUnit = 0; uUnit < kMaxTextureUnits; ++uUnit) {
        for (const TextureTargetIndex eTarget : kTargets) {
            if (gc.sTexture.aapsBound[uUnit][ToUnderlying(eTarget)] && !BindTexture(gc, uUnit, eTarget, 0)) {
                NJ_ERROR("FreeTextureState: BindTexture %u,%u failed", uUnit, ToUnderlying(eTarget));
                bAllUnbound = false;
            }
        }
    }
    DestroyDefaultTextures(gc);
    return bAllUnbound;
}

NamedItem* CreateTextureObject(GLES1Context& gc, GLuint uName, uint32_t uTargetIndex)
{
    auto psTexture = TryNew<TextureObject>();
    if (!psTexture)
        return nullptr;

    psTexture->uName = uName;
    psTexture->eTarget = static_cast<TextureTargetIndex>(uTargetIndex);
    psTexture->sSampler = MakeDefaultSampler(psTexture->eTarget);
    psTexture->sFBC.bAllowed = !gc.sAppHints.bDisableFBCDC;
    InitResource(gc, psTexture->sResource, ResourceSubKind::Texture, uName);

    if (psTexture->eTarget == TextureTargetIndex::External) {
        psTexture->eConsistency = TextureConsistency::Complete;
        psTexture->psExternal = TryNew<ExternalTextureState>();
        if (!psTexture->psExternal)
            return nullptr;
    }

    psTexture->asLevels = TryNewArray<TextureLevel>(psTexture->FaceCount() * kMaxTextureLevels);
    if (!psTexture->asLevels)
        return nullptr;
    for (uint32_t uIndex = 0; TextureLevel & sLevel : psTexture->Levels()) {
        sLevel.psTexture = psTexture.get();
        sLevel.uIndex = uIndex++;
        InitResource(gc, sLevel.sResource, ResourceSubKind::TextureLevel, sLevel.uIndex);
    }
    return psTexture.release();
}

void DestroyTextureObjectCallback(GLES1Context& gc, NamedItem& sItem, bool)
{
    DestroyTextureObject(gc, static_cast<TextureObject*>(&sItem));
}

void DestroyTextureObject(GLES1Context& gc, TextureObject* psTexture)
{
    const std::unique_ptr<TextureObject> psOwned(psTexture);

    FlushRenderSurfacesUsingTexture(gc, *psTexture);
    for (TextureLevel& sLevel : psTexture->Levels())
        RM_WaitResourceNotNeededByAny(gc, sLevel.sResource);

    const SharedObjectsLock lock(gc);
    for (TextureLevel& sLevel : psTexture->Levels()) {
        RM_RemoveResource(gc, sLevel.sResource);
        FreeHostCopy(gc, sLevel);
    }
    DropTextureStorage(gc, *psTexture, psTexture->psBoundSurface ? BusyTest::AnyQueue : BusyTest::Render);
    RM_RemoveResource(gc, psTexture->sResource);
}

bool BindTexture(GLES1Context& gc, uint32_t uUnit, TextureTargetIndex eTarget, GLuint uName)
{
    TextureObject* const psTexture = AcquireTexture(gc, eTarget, uName);
    if (!psTexture)
        return false;

    TextureObject* const psOld = std::exchange(gc.sTexture.aapsBound[uUnit][ToUnderlying(eTarget)], psTexture);
    if (psOld != psTexture)
        gc.uDirtyFlags |= GLES_DIRTYFLAG_TEXTURE_STATE;
    if (const SharedObjectsLock lock(gc); psTexture->psImageTarget || gc.sTexture.uBoundImageTargetCount != 0)
        RecountBoundImageTargets(gc);
    if (psOld->uName != 0)
        NamedItemRelease(gc, TextureNames(gc), *psOld);
    return true;
}

TextureObject& GetActiveUnitTexture(const GLES1Context& gc, TextureTargetIndex eTarget)
{
    return gc.sTexture.Bound(gc.uActiveTexture, eTarget);
}

void RecountBoundImageTargets(GLES1Context& gc)
{
    uint32_t uCount = 0;
    for (const TextureState::PerTarget& apsUnit : gc.sTexture.aapsBound) {
        for (const TextureObject* psTexture : apsUnit)
            uCount += psTexture && psTexture->psImageTarget;
    }
    gc.sTexture.uBoundImageTargetCount = uCount;
}

NJ_EXPORT void glActiveTexture(GLenum texture)
{
    WithContext([&](GLES1Context& gc) {
        const uint32_t uUnit = texture - GL_TEXTURE0;
        if (uUnit >= kMaxTextureUnits)
            return SetError(gc, GL_INVALID_ENUM);
        gc.uActiveTexture = uUnit;
    });
}

NJ_EXPORT void glBindTexture(GLenum target, GLuint texture)
{
    WithContext([&](GLES1Context& gc) {
        const auto Bind = [&](TextureTargetIndex eTarget) { BindTexture(gc, gc.uActiveTexture, eTarget, texture); };
        switch (target) {
        case GL_TEXTURE_2D: return Bind(TextureTargetIndex::Texture2D);
        case GL_TEXTURE_CUBE_MAP_OES: return Bind(TextureTargetIndex::CubeMap);
        case GL_TEXTURE_EXTERNAL_OES: return Bind(TextureTargetIndex::External);
        default: return SetError(gc, GL_INVALID_ENUM);
        }
    });
}

NJ_EXPORT void glGenTextures(GLsizei n, GLuint* textures)
{
    WithContext([&](GLES1Context& gc) {
        if (n < 0)
            return SetError(gc, GL_INVALID_VALUE);
        if (n != 0 && textures && !GenerateNames(TextureNames(gc), std::span(textures, n)))
            SetError(gc, GL_OUT_OF_MEMORY);
    });
}

NJ_EXPORT void glDeleteTextures(GLsizei n, const GLuint* textures)
{
    WithContext([&](GLES1Context& gc) {
        if (!textures || n == 0)
            return;
        if (n < 0)
            return SetError(gc, GL_INVALID_VALUE);

        const std::span auNames(textures, n);
        for (const GLuint uName : auNames) {
            if (uName != 0)
                UnbindEverywhere(gc, uName);
        }
        DeleteNamedItems(gc, TextureNames(gc), auNames);
        gc.uDirtyFlags |= GLES_DIRTYFLAG_TEXTURE_STATE;
    });
}
