// Creation, binding and destruction of texture objects. Names are guarded by the names array's own lock.
#pragma once

#include "gles1/context/names.h"
#include "gles1/texture/texture_state.h"

// Makes the three default textures and binds them on every unit. A failure leaves nothing behind.
bool CreateTextureState(GLES1Context& gc);
bool FreeTextureState(GLES1Context& gc);

// The create and destroy callbacks of the texture names array. uTargetIndex is a TextureTargetIndex.
NamedItem* CreateTextureObject(GLES1Context& gc, GLuint uName, uint32_t uTargetIndex);
void DestroyTextureObjectCallback(GLES1Context& gc, NamedItem& sItem, bool bTeardown);
void DestroyTextureObject(GLES1Context& gc, TextureObject* psTexture);

bool BindTexture(GLES1Context& gc, uint32_t uUnit, TextureTargetIndex eTarget, GLuint uName);
TextureObject& GetActiveUnitTexture(const GLES1Context& gc, TextureTargetIndex eTarget);

// Called whenever a binding or a texture's image target link has changed.
void RecountBoundImageTargets(GLES1Context& gc);
