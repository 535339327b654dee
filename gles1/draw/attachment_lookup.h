// What an attachment's storage is: the texture that owns an attached level, and the EGL image whose storage it shares.
// Read under the texture lock, or by a context that shares with no one; these look at fields only and call nothing.
#pragma once

struct Attachment;
struct EGLImageSourceInfo;
struct TextureObject;

// The texture that owns an attached level; null for a renderbuffer or an empty slot.
TextureObject* AttachedTexture(const Attachment* psAttachment);

// The EGL image that supplies the attachment's storage, or null.
EGLImageSourceInfo* StorageImageOf(const Attachment& sAttachment);

// The EGL image whose storage the attachment shares, as its source or its target, or null. The caller holds the
// texture lock, or copies what it finds under it.
const EGLImageSourceInfo* SharedImageOf(const Attachment* psAttachment);
const EGLImageSourceInfo* SharedImageOf(const TextureObject& sTexture);

// Whether another API can see the attachment through an EGL image, as its source or its target.
bool IsSharedThroughImage(const Attachment* psAttachment);
