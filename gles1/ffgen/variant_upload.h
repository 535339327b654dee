// The upload of a variant's code, which vertex and fragment variants share.
#pragma once

#include "gles1/ffgen/shader.h"

enum class UploadResult { Ok, NoSecondaryCodeBlock, NoCodeBlock };

// Uploads the code of variant.psHw, and its secondary code unless the shader has that already. A failed allocation is
// tried once more, after pfnMakeRoom when there is one.
UploadResult UploadVariant(GLES1Context& gc, UCHMemHeap& heap, FFShader& shader, USCShaderVariant& variant,
                           void (*pfnMakeRoom)(GLES1Context&));
