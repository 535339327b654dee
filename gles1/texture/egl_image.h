// Textures and renderbuffers as the sources and the targets of EGL images. Runs on the thread of the current context.
#pragma once

#include "gles1/texture/storage.h"

ImageSourceResult GLESGetImageSource(GLES1Context& gc, uint32_t eEGLTarget, GLuint uName, uint32_t uLevel,
                                     EGLImageSourceInfo& sSource);

// Brings the image of which the texture is the source up to date with it.
void UpdateEGLImage(GLES1Context& gc, TextureObject& sTexture);

// Waits for the transfers into a texture that shares its storage with an image. The image's other users have resources
// of their own, on which those jobs are not recorded.
void PublishImageWrites(GLES1Context& gc, const TextureObject& sTexture);

// Ends the texture's use of an image as its storage. With Keep the image's texels become level 0; if that fails, the
// link stays.
void ReleaseImageFromTexture(GLES1Context& gc, TextureObject& sTexture, OldContents eContents);

// Ends either relation before the texture is respecified. False when that needed memory that was not there.
bool DetachTextureFromEGLImage(GLES1Context& gc, TextureObject& sTexture, OldContents eContents);
