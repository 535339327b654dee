// Finds the texture units that take part in a draw, makes their textures resident and gathers their state words. The
// draw holds the texture lock, and records its uses of the textures before it lets go.
#pragma once

struct GLES1Context;
struct TextureSlot;

// Asks for new programs when the set of units, or the kind of a unit's texture, has changed.
void ValidateTextureUnits(GLES1Context& gc);

// Samples one white texel.
TextureSlot DummyTextureSlot(const GLES1Context& gc);
