// Turns a fresh allocation into frame-buffer-compressed storage. The callers' lock on the storage applies.
#pragma once

#include "gles1/texture/texture_object.h"

// Clears the headers and fills the texture's table entry. From then on the allocation's device address is the entry's
// token, because the hardware reaches compressed storage only through the table.
void InitFBCStateDescriptor(GLES1Context& gc, TextureObject& sTexture);
