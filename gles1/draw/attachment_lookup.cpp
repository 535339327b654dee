/*
 * Finds the texture and the EGL image behind a framebuffer attachment. uAttachmentType decides
 * whether the Attachment is cast to a TextureLevel or a RenderBufferObject, so it must match the
 * object's real type.
 */
#include "gles1/draw/attachment_lookup.h"

#include "gles1/draw/framebuffer_state.h"
#include "gles1/texture/texture_object.h"

TextureObject* AttachedTexture(const Attachment* psAttachment)
{
    return psAttachment && psAttachment->IsTextureLevel() ? static_cast<const TextureLevel*>(psAttachment)->psTexture
                                                          : nullptr;
}

EGLImageSourceInfo* StorageImageOf(const Attachment& sAttachment)
{
    const TextureObject* psTexture = AttachedTexture(&sAttachment);
    // A null texture is taken to mean a renderbuffer, so a level needs its psTexture set. Only an
    // image that supplies the storage counts here, not one made from it.
    return psTexture ? psTexture->psImageTarget : static_cast<const RenderBufferObject&>(sAttachment).psStorageImage;
}

const EGLImageSourceInfo* SharedImageOf(const TextureObject& sTexture)
{
    // The target wins when both are set.
    return sTexture.psImageTarget ? sTexture.psImageTarget : sTexture.psImageSource;
}

const EGLImageSourceInfo* SharedImageOf(const Attachment* psAttachment)
{
    if (!psAttachment)
        return nullptr;
    if (const TextureObject* psTexture = AttachedTexture(psAttachment))
        return SharedImageOf(*psTexture);
    const auto& sRenderBuffer = static_cast<const RenderBufferObject&>(*psAttachment);
    return sRenderBuffer.psStorageImage ? sRenderBuffer.psStorageImage : sRenderBuffer.psSourceImage;
}

bool IsSharedThroughImage(const Attachment* psAttachment)
{
    return SharedImageOf(psAttachment) != nullptr;
}
