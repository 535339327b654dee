// Ownership of what the shader-compiler back end and the linker return, and the compile call of every generator.
#pragma once

#include "gles1/ffgen/shader_gen_options.h"
#include "gles1/linker/linker.h"
#include "platform/corvex/compile.h"

#include <memory>
#include <span>

// The parameter record together with the arrays that it points at.
struct CompileParams : CorvexCompileParams {
    std::array<CorvexConstantRange, 2> asRanges;
    uint8_t bRangeIsTextureState;
};

struct HwProgramDeleter {
    CorvexContext* hCorvex = nullptr;
    void operator()(CorvexHwProgram* psHw) const;
};

// The record comes from malloc, like those of the linker. It does not own the parameters that it refers to.
using HwProgramPtr = std::unique_ptr<CorvexHwProgram, HwProgramDeleter>;

// A program and the parameters that it was compiled with.
struct CompiledProgram {
    std::unique_ptr<CompileParams> psParams;
    HwProgramPtr psHw;

    explicit operator bool() const { return psHw != nullptr; }
};

// A zeroed record, or null.
HwProgramPtr NewHwProgram(CorvexContext* hCorvex);

// Parameters with what all generators share already set, or null.
std::unique_ptr<CompileParams> NewCompileParams(CorvexProgramType eType, const ShaderGenOptions& options);

// Both records; tests false after a failure, which is logged under the caller's name.
CompiledProgram NewCompiledProgram(const char* pszCaller, CorvexContext* hCorvex, CorvexProgramType eType,
                                   const ShaderGenOptions& options);

CorvexError Compile(CompiledProgram& program, const CorvexInstruction* psFirst, std::span<const float> afBuiltins);

// False for a failure, which is logged under the caller's name.
bool CheckCompileResult(const char* pszCaller, CorvexError eResult);

// Null on failure. The result needs neither input, except that it refers to the parameters of one.
HwProgramPtr LinkPrograms(const USCLinkAllocator& allocator, const CompiledProgram& first,
                          const CompiledProgram& second);

// Logs constants that the driver would not load: any in memory, and any outside the given buffers.
void CheckConstantBuffers(const char* pszCaller, const CorvexHwProgram& hw,
                          std::span<const CorvexConstantBuffer> aeSupported);
