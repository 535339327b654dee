// The objects that the library draws of its own accord: the rectangle of a clear, and the background that gives a tile
// its first colours. The caller of the three set-up functions holds the current surface's mutex.
#pragma once

#include "common/pdsc/psc.h"
#include "gles1/draw/draw_result.h"
#include "gles1/ffgen/code_block.h"
#include "platform/hw/pixel_state.h"

// What a context makes once for them.
struct SpecialObjectCode {
    CodeBlock psClearVertexCode;
    CodeBlock psClearPDSVertexCode;
    std::unique_ptr<PSCOutput> psClearPDSVertexOutput;
    CodeBlock psClearPDSSACode; // the data segment, then the code
    uint32_t uClearPDSSADataSize = 0;
    ZOLSRVMemInfo* psClearStaticConsts = nullptr;
    uint32_t uClearStaticConstCount = 0;

    // Loads two constant words, which is all that most backgrounds need.
    CodeBlock psDummyPixelSACode;
    std::unique_ptr<PSCOutput> psDummyPixelSAOutput;
};

bool InitAccumCodeBlocks(GLES1Context& gc);
bool InitClearCodeBlocks(GLES1Context& gc);
// Frees what InitClearCodeBlocks has made, however far it got; it may be called again.
void FreeSpecialUSCCodeBlocks(GLES1Context& gc);

// Sets the clear's programs in the pixel words, and gives the address of the constant program's data.
DrawResult SetupFragmentShaderForClear(GLES1Context& gc, hw::PixelState& sPixelState, uint64_t& uConstantData);
DrawResult SetupVerticesAndShaderForClear(GLES1Context& gc, float fDepth);

enum class BackgroundSource { RenderBuffer, PreviousBuffer, ClearColour };

DrawResult SetupBGObject(GLES1Context& gc, BackgroundSource eSource, hw::BackgroundObject& sObject);
