// What a context keeps for generating, compiling and caching its shaders. Only the thread that holds the context
// current touches it.
#pragma once

#include "gles1/ffgen/scratch_allocator.h"
#include "gles1/ffgen/shader.h"
#include "gles1/ffgen/shader_gen_options.h"
#include "gles1/ffgen/special_objects.h"
#include "gles1/linker/linker.h"

struct ProgramState {
    CorvexContext* hCorvex = nullptr;
    USCLinkAllocator sLinkAllocator{};
    PSCContext sPSCContext;
    std::unique_ptr<ScratchAllocator> psScratch;
    ShaderGenOptions sOptions;

    HashTable sFFTNLTable;
    HashTable sFFTBTable;
    HashTable sPDSFragVariantTable;
    HashTable sClearAccumVariantTable;

    FFShaderList sVertexShaderList;
    FFShaderList sFragmentShaderList;
    uint32_t uNextShaderId = 0;

    FFShader* psCurrentVertexShader = nullptr;
    FFShader* psCurrentFragmentShader = nullptr;
    USCVertexVariant* psCurrentVertexVariant = nullptr;
    USCFragmentVariant* psCurrentFragmentVariant = nullptr;

    SpecialObjectCode sSpecial;
};

// Makes the compiler context, and takes the generator options from the hints. psScratch has to be there.
bool InitProgramState(GLES1Context& gc);

// Frees all shaders and special code, which the GPU has to be done with. The compiler context stays, for the
// render-target set-ups that framebuffers still hold; the caller destroys it last.
void FreeProgramState(GLES1Context& gc);

// The destroy callbacks of the four tables; the first argument is the GLES1Context.
void DestroyFFTNLShader(void* pvContext, void* pvShader);
void DestroyFFBShader(void* pvContext, void* pvShader);
void DestroyPDSFragVariant(void* pvContext, void* pvVariant);
void DestroySpecialObjectVariant(void* pvContext, void* pvVariant);

// The resource manager's callback for code variants, which are never handed to it.
void DestroyUSCCodeVariantGhostRM(RMClientState& client, RMResource& resource);

// Waits for the geometry that may run them, then frees every vertex variant to make room in the code heap.
void DestroyVertexVariants(GLES1Context& gc);
