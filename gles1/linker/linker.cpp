#include "gles1/linker/linker.h"

#include "gles1/linker/code_layout.h"
#include "gles1/linker/elf_object.h"
#include "platform/corvex/hw_program.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace {

using Mode = CorvexExecutionMode;

void ReleaseProgram(const USCLinkAllocator& allocator, CorvexHwProgram& program)
{
    for (const CorvexConstantTable& table : std::span(program.psTables, program.psTables ? program.uTableCount : 0)) {
        for (const CorvexBufferUse& use : table.asBuffers) {
            USCLinkFree(allocator, use.psInRegisters);
            USCLinkFree(allocator, use.psInMemory);
        }
    }
    while (program.psRanges)
        USCLinkFree(allocator, std::exchange(program.psRanges, program.psRanges->psNext));
    for (void* pvBlock :
         std::initializer_list<void*>{program.psInputLoads, program.psTables, program.pSecondaryCode, program.pCode,
                                      program.puCodeIndexList, program.puExtraEntries, program.pELFImage, &program})
        USCLinkFree(allocator, pvBlock);
}

// One link. The linked record owns every block from the moment it is allocated.
class Link {
public:
    Link(const USCLinkAllocator& allocator, const CorvexHwProgram& first, const CorvexHwProgram& second,
         CorvexHwProgram& linked)
        : m_allocator(allocator), m_first(first), m_second(second), m_linked(linked)
    {}

    LinkResult Run()
    {
        MergeFlags();
        LinkResult eResult = LayOutLinkedCode(m_allocator, m_linked, m_placement, m_first, m_second);
        if (eResult == LinkResult::Ok)
            eResult = LinkSecondaryCode(m_allocator, m_linked, m_first, m_second);
        if (eResult != LinkResult::Ok)
            return eResult;

        MergeCounts();
        MergeTempCounts();
        MergeSharedRegisters();
        CopyBlocks();
        MergeELFImages();
        if (!JoinArrays() || !JoinRangeLists() || !JoinTables())
            return LinkResult::OutOfMemory;

        if ((eResult = TakeType()) != LinkResult::Ok || (eResult = CopyIndexList()) != LinkResult::Ok)
            return eResult;
        return PatchUSCProgramEnd(m_linked, MoveCodeIndex(m_first.uEndIndex, m_placement.uFirstOffset),
                                  MoveCodeIndex(m_second.uEndIndex, m_placement.uSecondOffset));
    }

private:
    using Count = uint32_t CorvexHwProgram::*;

    uint32_t Larger(Count puCount) const { return std::max(m_first.*puCount, m_second.*puCount); }
    uint32_t Sum(Count puCount) const { return m_first.*puCount + m_second.*puCount; }

    template <typename T>
    bool CopyArray(T*& pDest, std::span<const T> head, std::span<const T> tail = {}) const
    {
        pDest = USCLinkAlloc<T>(m_allocator, head.size() + tail.size());
        if (pDest)
            std::ranges::copy(tail, std::ranges::copy(head, pDest).out);
        return pDest || (head.empty() && tail.empty());
    }

    void MergeFlags()
    {
        m_linked.uFlags = (m_first.uFlags | m_second.uFlags).Without(CorvexHwFlag::SharedProperty) |
                          (m_first.uFlags & m_second.uFlags & CorvexHwFlag::SharedProperty);
    }

    void MergeCounts()
    {
        using P = CorvexHwProgram;
        for (const Count puCount : {&P::uAttributeCount, &P::uSecondaryTempCount, &P::uWord88})
            m_linked.*puCount = Larger(puCount);
        for (const Count puCount : {&P::uPrologueStepCount, &P::uInputLoadCount, &P::uTableCount, &P::uConstantCount,
                                    &P::uExtraEntryCount, &P::uWord3404})
            m_linked.*puCount = Sum(puCount);
        const bool bCompute = m_first.uProgramType == CorvexProgramType::Compute;
        m_linked.uCoefficientCount = bCompute ? Larger(&P::uCoefficientCount) : Sum(&P::uCoefficientCount);
    }

    void MergeTempCounts()
    {
        const uint32_t uPrologueTemps = m_placement.bPrologue ? 1 : 0;
        m_linked.uTempCount = std::max(Larger(&CorvexHwProgram::uTempCount), uPrologueTemps);

        // The temporaries that each sample gets come in whole granules.
        const uint32_t uGranule = m_second.uTempGranule;
        if (m_second.uProgramType == CorvexProgramType::Pixel && m_second.uExitMode != Mode::PerPixel && uGranule != 0)
            m_linked.uTempCount += (uGranule - (m_linked.uTempCount - m_linked.uModeSwitchValue) % uGranule) % uGranule;

        uint32_t uBefore = m_first.uTempsBeforeModeSwitch;
        uint32_t uAfter = Larger(&CorvexHwProgram::uTempsAfterModeSwitch);
        if (m_linked.uFlags.None(CorvexHwFlag::ModeSwitch)) {
            uBefore = m_linked.uTempCount;
        } else if (m_second.uFlags.Any(CorvexHwFlag::ModeSwitch)) {
            uBefore = Larger(&CorvexHwProgram::uTempsBeforeModeSwitch);
            uAfter = m_second.uTempsAfterModeSwitch;
        } else if (m_first.uFlags.None(CorvexHwFlag::ModeSwitch)) {
            // The switch is the linker's own, at the seam.
            if (m_first.uExitMode == Mode::PerPixel && m_second.uEntryMode >= Mode::SelectedSamples)
                uAfter = m_second.uTempsAfterModeSwitch;
            else
                uBefore = 0;
        }
        m_linked.uTempsBeforeModeSwitch = std::max(uBefore, uPrologueTemps);
        m_linked.uTempsAfterModeSwitch = uAfter;
    }

    void MergeSharedRegisters()
    {
        const bool bFirstIsLower = m_first.uSharedRegisterBase <= m_second.uSharedRegisterBase;
        const CorvexHwProgram& lower = bFirstIsLower ? m_first : m_second;
        const CorvexHwProgram& higher = bFirstIsLower ? m_second : m_first;
        const uint32_t uHigherEnd = higher.uSharedRegisterBase + higher.uSharedRegisterCount;
        m_linked.uSharedRegisterBase = lower.uSharedRegisterBase;
        m_linked.uSharedRegisterCount =
            higher.uSharedRegisterCount == 0 ? lower.uSharedRegisterCount : uHigherEnd - lower.uSharedRegisterBase;
    }

    // What describes the inputs comes from the first part, what describes the outputs from the second.
    void CopyBlocks()
    {
        m_linked.uWord16 = m_first.uWord16;
        m_linked.auInputUsage = m_first.auInputUsage;
        m_linked.auBlock3108 = m_first.auBlock3108;

        m_linked.uTempGranule = m_second.uTempGranule;
        m_linked.auBlock120 = m_second.auBlock120;
        m_linked.auWords384 = m_second.auWords384;
        m_linked.auOutputRegister = m_second.auOutputRegister;
        m_linked.auBlock2470 = m_second.auBlock2470;
        m_linked.uByte1440 = m_first.uByte1440 | m_second.uByte1440;
    }

    // The image only describes the code, so the link goes on without one.
    void MergeELFImages()
    {
        if (!m_first.pELFImage || !m_second.pELFImage)
            return;
        const bool bHasGlue = m_linked.uCodeSize != Sum(&CorvexHwProgram::uCodeSize);
        const std::span<const uint8_t> firstText = m_linked.Code().first(m_linked.uCodeSize - m_second.uCodeSize);
        const std::vector<uint8_t> image =
            ELFMergeImages({m_first.pELFImage, m_first.uELFImageSize}, {m_second.pELFImage, m_second.uELFImageSize},
                           bHasGlue ? std::optional(firstText) : std::nullopt);
        if (CopyArray<uint8_t>(m_linked.pELFImage, image))
            m_linked.uELFImageSize = static_cast<uint32_t>(image.size());
    }

    bool JoinArrays()
    {
        return CopyArray<uint64_t>(m_linked.puExtraEntries, {m_first.puExtraEntries, m_first.uExtraEntryCount},
                                   {m_second.puExtraEntries, m_second.uExtraEntryCount}) &&
               CopyArray(m_linked.psInputLoads, m_first.InputLoads(), m_second.InputLoads());
    }

    bool CopyRangeList(CorvexCodeRange**& ppsLink, const CorvexCodeRange* psRange, uint32_t uOffset) const
    {
        for (; psRange; psRange = psRange->psNext) {
            if (!CopyArray<CorvexCodeRange>(*ppsLink, {psRange, 1}))
                return false;
            (*ppsLink)->uPosition += uOffset;
            ppsLink = &(*ppsLink)->psNext;
            *ppsLink = nullptr;
        }
        return true;
    }

    bool JoinRangeLists()
    {
        CorvexCodeRange** ppsLink = &m_linked.psRanges;
        return CopyRangeList(ppsLink, m_first.psRanges, m_placement.uFirstOffset) &&
               CopyRangeList(ppsLink, m_second.psRanges, m_placement.uSecondOffset);
    }

    bool CopyProgramTable(CorvexConstantTable& dest, const CorvexConstantTable& source, uint32_t uSourceBase) const
    {
        std::ranges::copy(source.auHead, dest.auHead);
        for (uint32_t uBuffer = 0; uBuffer < kCorvexConstantBufferCount; ++uBuffer) {
            const CorvexBufferUse& from = source.asBuffers[uBuffer];
            CorvexBufferUse& to = dest.asBuffers[uBuffer];
            to = {from.uRegisterCount, nullptr, from.uMemoryCount, nullptr, from.uReserved};
            if (!CopyArray(to.psInRegisters, from.InRegisters()) ||
                !CopyArray<CorvexConstantPlacement>(to.psInMemory, {from.psInMemory, from.uMemoryCount}))
                return false;
            for (CorvexConstantPlacement& placement : std::span(to.psInRegisters, to.uRegisterCount))
                placement.uHwWord += static_cast<uint16_t>(uSourceBase - m_linked.uSharedRegisterBase);
        }
        return true;
    }

    bool JoinTables()
    {
        CorvexConstantTable* psTable = USCLinkAlloc<CorvexConstantTable>(m_allocator, m_linked.uTableCount);
        if (!psTable)
            return m_linked.uTableCount == 0;
        std::uninitialized_value_construct_n(psTable, m_linked.uTableCount);
        m_linked.psTables = psTable;

        for (const CorvexHwProgram* psPart : {&m_first, &m_second}) {
            for (const CorvexConstantTable& source : psPart->Tables()) {
                if (!CopyProgramTable(*psTable++, source, psPart->uSharedRegisterBase))
                    return false;
            }
        }
        return true;
    }

    LinkResult TakeType()
    {
        m_linked.uProgramType = m_first.uProgramType;
        if (m_first.uProgramType != m_second.uProgramType)
            return LinkResult::TypeMismatch;
        switch (m_linked.uProgramType) {
        case CorvexProgramType::Vertex: m_linked.psParams = m_second.psParams; return LinkResult::Ok;
        case CorvexProgramType::Pixel:
        case CorvexProgramType::Compute: m_linked.psParams = m_first.psParams; return LinkResult::Ok;
        }
        return LinkResult::UnsupportedType;
    }

    LinkResult CopyIndexList()
    {
        const bool bFromFirst = m_first.uCodeIndex != kCorvexNoIndex;
        if (bFromFirst && m_second.uCodeIndex != kCorvexNoIndex)
            return LinkResult::TwoCodeIndices;
        const CorvexHwProgram& source = bFromFirst ? m_first : m_second;
        const uint32_t uOffset = bFromFirst ? m_placement.uFirstOffset : m_placement.uSecondOffset;

        m_linked.uCodeIndex = MoveCodeIndex(source.uCodeIndex, uOffset);
        m_linked.uCodeIndexCount = source.uCodeIndexCount;
        if (!CopyArray<uint32_t>(m_linked.puCodeIndexList, {source.puCodeIndexList, source.uCodeIndexCount}))
            return LinkResult::OutOfMemory;
        for (uint32_t& uIndex : std::span(m_linked.puCodeIndexList, m_linked.uCodeIndexCount))
            uIndex = MoveCodeIndex(uIndex, uOffset);
        return LinkResult::Ok;
    }

    const USCLinkAllocator& m_allocator;
    const CorvexHwProgram& m_first;
    const CorvexHwProgram& m_second;
    CorvexHwProgram& m_linked;
    CodePlacement m_placement;
};

} // namespace

LinkResult LinkUSCPrograms(const USCLinkAllocator& allocator, const CorvexHwProgram& first,
                           const CorvexHwProgram& second, CorvexHwProgram*& psLinked)
{
    psLinked = nullptr;
    CorvexHwProgram* psProgram = USCLinkAlloc<CorvexHwProgram>(allocator, 1);
    if (!psProgram)
        return LinkResult::OutOfMemory;
    std::construct_at(psProgram);

    const LinkResult eResult = Link(allocator, first, second, *psProgram).Run();
    if (eResult == LinkResult::Ok)
        psLinked = psProgram;
    else
        ReleaseProgram(allocator, *psProgram);
    return eResult;
}
