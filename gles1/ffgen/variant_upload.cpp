#include "gles1/ffgen/variant_upload.h"

UploadResult UploadVariant(GLES1Context& gc, UCHMemHeap& heap, FFShader& shader, USCShaderVariant& variant,
                           void (*pfnMakeRoom)(GLES1Context&))
{
    const auto upload = [&](std::span<const uint8_t> code) {
        if (CodeBlock psBlock = UploadCode(gc, heap, code))
            return psBlock;
        if (pfnMakeRoom)
            pfnMakeRoom(gc);
        return UploadCode(gc, heap, code);
    };

    const CorvexHwProgram& hw = *variant.psHw;
    if (hw.uSecondaryInstructionCount != 0) {
        if (!shader.psSecondaryCodeBlock && !(shader.psSecondaryCodeBlock = upload(hw.SecondaryCode())))
            return UploadResult::NoSecondaryCodeBlock;
        variant.psSecondaryCodeBlock = shader.psSecondaryCodeBlock.get();
    }

    if (!(variant.psCodeBlock = upload(hw.Code())))
        return UploadResult::NoCodeBlock;
    variant.uCodeAddress = variant.psCodeBlock->uDevAddr + hw.uEntryOffset;
    return UploadResult::Ok;
}
