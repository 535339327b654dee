// Clears that cost nothing because the tiles start out with the clear values. The caller holds the current surface's
// mutex, and nothing has been drawn in the frame.
#pragma once

#include "platform/flags.h"

#include <cstdint>

struct GLES1Context;

enum class ClearPlane : uint32_t { Colour = 0x1, Depth = 0x2, Stencil = 0x4 };
NJ_DECLARE_FLAGS(ClearPlane);
using ClearMask = Flags<ClearPlane>;

// Gives a new frame the context's clear values, for the planes that it does not load.
void InitClearWords(GLES1Context& gc);

// Folds what it can and takes that out of the mask.
void ApplyStartOfFrameClear(GLES1Context& gc, ClearMask& uMask);

// Keeps the clear value and the headers of a compressed colour texture in step with a colour clear.
void SetFBCDCTextureClearColor(GLES1Context& gc);
