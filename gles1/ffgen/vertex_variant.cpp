// Vertex variants: a transform-and-lighting program behind the code that unpacks the current arrays.
#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "gles1/context/context.h"
#include "gles1/draw/schedule.h"
#include "gles1/ffgen/variant_upload.h"
#include "gles1/ffgen/vertex_unpack.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// The colour and the position, in front of the texture coordinates.
constexpr uint32_t kDrawTextureFixedStreams = 2;
constexpr uint32_t kInputUsageBits = 32;

bool DrawsTexture(const GLES1Context& gc)
{
    return gc.sDraw.uPrimitiveType == PrimitiveType::DrawTexture;
}

VertexVariantKey CurrentKey(const GLES1Context& gc)
{
    VertexVariantKey auWords{};
    if (DrawsTexture(gc))
        std::fill_n(auWords.begin(), kDrawTextureFixedStreams + gc.sDraw.sUnits.uEnabledUnitCount,
                    AttribFormat::Floats(4));
    else
        std::ranges::transform(gc.sDraw.sStreams.Active(), auWords.begin(), &VertexStream::uTypeWord);
    return auWords;
}

std::optional<VUPFormat> UnpackFormat(AttribType eType)
{
    switch (eType) {
    case AttribType::Byte: return VUPFormat::S8;
    case AttribType::UnsignedByte: return VUPFormat::U8;
    case AttribType::Short: return VUPFormat::S16;
    case AttribType::UnsignedShort: return VUPFormat::U16;
    case AttribType::Float: return VUPFormat::F32;
    case AttribType::HalfFloat: return VUPFormat::F16;
    case AttribType::Fixed: return VUPFormat::Fixed;
    }
    return std::nullopt;
}

// asOperations has room for them.
bool ListStreamOperations(const FFShader& shader, const VertexStream& stream, std::vector<VUPOperation>& asOperations)
{
    const std::optional<VUPFormat> eFormat = UnpackFormat(AttribFormat::Type.Get<AttribType>(stream.uTypeWord));
    if (!eFormat) {
        NJ_ERROR("CreateVertexUnpackCode: Bad stream type (%x)", AttribFormat::Type.Get(stream.uTypeWord));
        return false;
    }

    const auto [uFirst, uWanted] = shader.asInputRegs[stream.uAttribute];
    const uint32_t uSupplied = AttribFormat::Components.Get(stream.uTypeWord);
    const uint32_t uUsage = shader.psVertexProgram->sCompiled.psHw->auInputUsage[0];
    const auto add = [&](const VUPOperation& operation) {
        if ((uUsage >> operation.uDestComponent % kInputUsageBits & 1) != 0)
            asOperations.push_back(operation);
    };

    // From the last to the first, so that no component is overwritten before it is widened.
    if (eFormat != VUPFormat::F32) {
        for (uint32_t i = uSupplied; i-- > 0;)
            add({VUPKind::Unpack, uFirst + i, uFirst + i, *eFormat, AttribFormat::Normalised.Test(stream.uTypeWord)});
    }
    for (uint32_t i = uSupplied; i < uWanted; ++i) {
        const bool bIsW = i == kCorvexChannels - 1 && stream.uAttribute != kAttribWeight;
        add({.eKind = VUPKind::Pad,
             .uDestComponent = uFirst + i,
             .ePadding = bIsW ? VUPPadding::One : VUPPadding::Zero});
    }
    return true;
}

// Leaves the program empty when the arrays can be used as they are.
bool CreateVertexUnpackCode(const GLES1Context& gc, const FFShader& shader, CompiledProgram& unpack)
{
    const auto asStreams = gc.sDraw.sStreams.Active();
    std::vector<VUPOperation> asOperations;
    if (!TryAllocating([&] { asOperations.reserve(kCorvexChannels * asStreams.size()); })) {
        NJ_ERROR("CreateVertexUnpackCode: Failed to allocate host memory for VUP operations");
        return false;
    }
    for (const VertexStream& stream : asStreams) {
        if (!ListStreamOperations(shader, stream, asOperations))
            return false;
    }
    if (asOperations.empty())
        return true;

    unpack = CreateVertexUnpackPaddingCode({gc.sProgram.hCorvex, asOperations}, gc.sProgram.sOptions);
    return static_cast<bool>(unpack);
}

bool BuildProgram(const GLES1Context& gc, const FFShader& shader, USCVertexVariant& variant)
{
    CompiledProgram unpack;
    if (!DrawsTexture(gc) && !CreateVertexUnpackCode(gc, shader, unpack)) {
        NJ_ERROR("SetupUSCVertexShader: Failed create vertex unpack/padding code");
        return false;
    }

    const CompiledProgram& transform = shader.psVertexProgram->sCompiled;
    if (unpack && !(variant.psLinked = LinkPrograms(gc.sProgram.sLinkAllocator, unpack, transform))) {
        NJ_ERROR("SetupUSCVertexShader: Failed to link vertex shader");
        return false;
    }
    variant.psHw = unpack ? variant.psLinked.get() : transform.psHw.get();
    variant.uTempCount = variant.psHw->uTempCount;
    variant.uOutputSize = AlignUp(variant.psHw->uAttributeCount, kCorvexChannels);
    return true;
}

DrawResult AddVariant(GLES1Context& gc, FFShader& shader, const VertexVariantKey& auKey)
{
    auto& apsVariants = shader.apsVertexVariants;
    auto psVariant = TryNew<USCVertexVariant>();
    if (!psVariant || !TryAllocating([&] { apsVariants.reserve(apsVariants.size() + 1); })) {
        NJ_ERROR("SetupUSCVertexShader: Failed to allocate host memory for vertex shader variant");
        return DrawResult::OutOfMemory;
    }
    psVariant->auStreamWords = auKey;
    if (!BuildProgram(gc, shader, *psVariant))
        return DrawResult::Failed;

    const UploadResult eUpload =
        UploadVariant(gc, *gc.psSharedState->psUSCVertexCodeHeap, shader, *psVariant, DestroyVertexVariants);
    if (eUpload != UploadResult::Ok) {
        NJ_ERROR("SetupUSCVertexShader: Failed to allocate code block for vertex %s",
                 eUpload == UploadResult::NoCodeBlock ? "shader" : "secondary upload task");
        gc.sProgram.psCurrentVertexVariant = nullptr;
        return DrawResult::NoVertexUSCCode;
    }

    gc.sProgram.psCurrentVertexVariant = apsVariants.emplace_back(std::move(psVariant)).get();
    return DrawResult::Ok;
}

} // namespace

DrawResult SetupUSCVertexShader(GLES1Context& gc, bool& bChanged)
{
    FFShader& shader = *gc.sProgram.psCurrentVertexShader;
    const VertexVariantKey auKey = CurrentKey(gc);
    for (const auto& psVariant : shader.apsVertexVariants) {
        if (psVariant->auStreamWords == auKey) {
            bChanged = std::exchange(gc.sProgram.psCurrentVertexVariant, psVariant.get()) != psVariant.get();
            return DrawResult::Ok;
        }
    }
    bChanged = true;
    return AddVariant(gc, shader, auKey);
}

void DestroyVertexVariants(GLES1Context& gc)
{
    if (gc.psRenderSurface && ScheduleTA(gc, *gc.psRenderSurface, ScheduleTAFlag::WaitForTA) != ScheduleResult::Ok) {
        NJ_ERROR("DestroyVertexVariants: Kicking the TA failed");
        return;
    }
    for (FFShader& shader : gc.sProgram.sVertexShaderList)
        shader.apsVertexVariants.clear();
    gc.sProgram.psCurrentVertexVariant = nullptr;
}
