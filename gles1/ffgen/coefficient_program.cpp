// The PDS programs that load a fragment shader's interpolation coefficients, and the context's cache of them.
#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/cache_insert.h"
#include "gles1/context/context.h"

#include <algorithm>

namespace {

// With both constants, 18 coefficients make 6 components, which round up to 2 units of four in
// WritePDSCoefficientLoadingProgram.
constexpr uint32_t kCoefficientsPerComponent = 3;
constexpr uint32_t kCoefficientsPerUnit = 4;

// The common result of the cached and uncached paths: where the image starts and how many dwords
// of data precede its code.
struct PlacedProgram {
    uint64_t uAddress;
    uint32_t uDataSegmentDwords;
};

// Identifies a program by the shader's code address and its list of iterations, so two shaders
// with equal iterations still get separate entries, each with its own owner. Three coefficients
// make 2 + 2 * 3 = 8 words. The count must not exceed kPDSMaxCoefficients, which sizes the array.
class CoefficientKey {
public:
    explicit CoefficientKey(const USCFragmentVariant& variant)
    {
        const PDSCoefficientInput& input = variant.sCoefficients;
        Add(Low32(variant.uCodeAddress));
        Add(input.uCount);
        for (uint32_t i = 0; i < input.uCount; ++i) {
            Add(input.auIterationState[i]);
            Add(input.auDestination[i]);
        }
        m_uHash = HashTableHashKey(Words());
    }

    // Covers only the words that were added, as the rest of the array is uninitialised. It points
    // into the key, so the key has to outlive its use.
    HashKey Words() const { return {m_auWords.data(), m_uCount}; }
    uint32_t Hash() const { return m_uHash; }

private:
    void Add(uint32_t uWord) { m_auWords[m_uCount++] = uWord; }

    std::array<uint32_t, 2 + 2 * kPDSMaxCoefficients> m_auWords;
    uint32_t m_uCount = 0;
    uint32_t m_uHash;
};

// The code goes directly after the data segment, and readers find it from uDataSegmentDwords
// alone.
void WriteImage(const PSCOutput& program, uint32_t* puImage)
{
    WriteCoefficientLoadingDataSegment(program.ConstLoads(), puImage);
    std::ranges::copy(program.Code(), puImage + program.uDataSegmentDwords);
}

// Null when the program cannot be kept.
const PDSFragVariant* AddToCache(GLES1Context& gc, USCFragmentVariant& owner, const CoefficientKey& key,
                                 const PSCOutput& program)
{
    HashTable& table = gc.sProgram.sPDSFragVariantTable;
    // A full table is treated like a failed allocation: the caller then places the program in the
    // fragment buffer instead.
    auto psVariant = table.uEntryCount < HashTable::kEntryLimit ? TryNew<PDSFragVariant>() : nullptr;
    if (!psVariant)
        return nullptr;

    psVariant->psCodeBlock =
        AllocateCodeBlock(gc, *gc.psSharedState->psPDSFragmentCodeHeap, program.ImageDwords() * sizeof(uint32_t));
    if (!psVariant->psCodeBlock)
        return nullptr;
    WriteImage(program, WordsOf(psVariant->psCodeBlock));
    psVariant->uDataSegmentDwords = program.uDataSegmentDwords;

    // The variant is linked to its owner only after the insertion succeeds. On the earlier exits
    // the unique_ptr destroys it, and no list is left pointing at it.
    if (!(psVariant->psEntry = InsertIntoCache(gc, table, key.Hash(), key.Words(), psVariant.get()))) {
        NJ_ERROR("WritePDSCoefficientLoadingProgram: Failed to allocate hash compare structure");
        return nullptr;
    }
    psVariant->psOwner = &owner;
    owner.sPDSVariants.PushFront(*psVariant);
    // From here the table's entry holds the variant, and DestroyPDSFragVariant takes ownership
    // back.
    return psVariant.release();
}

DrawResult WriteUncached(GLES1Context& gc, const PSCOutput& program, PlacedProgram& placed)
{
    uint32_t* puImage = CBUF_GetBufferSpace(gc.apsBuffers, program.ImageDwords(), CBufKind::PDS_FRAG);
    if (!puImage) {
        NJ_ERROR("WritePDSCoefficientLoadingProgram: CBUF_GetBufferSpace failed");
        return DrawResult::NoFragmentSpace;
    }
    WriteImage(program, puImage);
    placed = {CBUF_GetBufferDeviceAddress(gc.apsBuffers, puImage, CBufKind::PDS_FRAG), program.uDataSegmentDwords};
    CBUF_UpdateBufferPos(gc.apsBuffers, program.ImageDwords(), CBufKind::PDS_FRAG);
    return DrawResult::Ok;
}

// Looks in the cache first and generates a program only on a miss. If caching is off or the new
// program cannot be kept, the image goes into the fragment buffer and is generated again next
// time.
DrawResult PlaceProgram(GLES1Context& gc, USCFragmentVariant& variant, PlacedProgram& placed)
{
    const bool bCache = gc.sAppHints.bEnableStaticPDS;
    const CoefficientKey key(variant);
    const auto* psCached = bCache ? static_cast<const PDSFragVariant*>(
                                        HashTableLookup(gc.sProgram.sPDSFragVariantTable, key.Hash(), key.Words()))
                                  : nullptr;

    if (!psCached) {
        const auto psProgram = PDSGENCoefficientLoadingCode(gc.sProgram.sPSCContext, variant.sCoefficients);
        if (!psProgram) {
            NJ_ERROR("WritePDSCoefficientLoadingProgram: Failed to generate PSC output");
            return DrawResult::NoPDSProgram;
        }
        if (!bCache || !(psCached = AddToCache(gc, variant, key, *psProgram)))
            return WriteUncached(gc, *psProgram, placed);
    }
    placed = {psCached->psCodeBlock->uDevAddr, psCached->uDataSegmentDwords};
    return DrawResult::Ok;
}

} // namespace

// Places the program for the current fragment variant and records its sizes in the surface's pixel
// word. A failure returns before the surface is changed.
DrawResult WritePDSCoefficientLoadingProgram(GLES1Context& gc)
{
    using namespace hw::PixelSizes;
    USCFragmentVariant& variant = *gc.sProgram.psCurrentFragmentVariant;
    RenderSurface& surface = *gc.psRenderSurface;
    uint64_t& uSizes = surface.uPDSPixelWord1;

    const bool bPresent = variant.sCoefficients.uCount != 0;
    PlacedProgram placed{};
    if (bPresent) {
        if (const DrawResult eResult = PlaceProgram(gc, variant, placed); eResult != DrawResult::Ok)
            return eResult;
        CoefficientsIn4s.Set(
            uSizes, DivCeil(variant.psHw->uCoefficientCount / kCoefficientsPerComponent, kCoefficientsPerUnit));
        CoefficientProgramIn16Bytes.Set(uSizes, placed.uAddress / hw::kPDSUnitBytes);
    }
    // This stands outside the condition so that a shader without coefficients gets size 0 from the
    // zeroed placement. Otherwise the size is rounded up: 6 dwords are 24 bytes, or two 16-byte
    // units.
    CoefficientDataIn16Bytes.Set(uSizes, DivCeil(placed.uDataSegmentDwords * sizeof(uint32_t), hw::kPDSUnitBytes));

    surface.bCoeffProgramPresent = bPresent;
    // The pixel state is emitted again only if the word or the presence of a program differs from
    // the last recorded values.
    if (bPresent != gc.sDraw.bLastCoeffProgramPresent || uSizes != gc.sDraw.uLastPDSPixelWord1)
        gc.uEmitDirtyFlags |= GLES_EMITFLAG_PIXEL_STATE;
    return DrawResult::Ok;
}

void DestroyPDSFragVariant(void*, void* pvVariant)
{
    const std::unique_ptr<PDSFragVariant> psVariant(static_cast<PDSFragVariant*>(pvVariant));
    // The variant has to leave its owner's list before the unique_ptr deletes it at the end of the
    // function. An owner is set only once the variant is in the cache.
    if (psVariant->psOwner)
        psVariant->psOwner->sPDSVariants.Remove(*psVariant);
}
