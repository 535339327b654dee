#include "gles1/linker/elf_object.h"

#include "common/services/arithmetic.h"

#include <algorithm>

namespace {

// Keeps a damaged header from asking for gigabytes of padding.
constexpr uint64_t kLargestAlignment = 0x10000;

class ELFStringTable {
public:
    // A string that is there already, even as the tail of a longer one, is not stored again.
    uint32_t Add(const std::string& text)
    {
        if (m_bytes.empty())
            m_bytes.push_back('\0');
        const std::string_view terminated(text.c_str(), text.size() + 1);
        const size_t uOffset = std::min(m_bytes.find(terminated), m_bytes.size());
        if (uOffset == m_bytes.size())
            m_bytes.append(terminated);
        return static_cast<uint32_t>(uOffset);
    }

    // Null for a table that received nothing.
    ELFSection* CreateSection(ELFObject& object, const std::string& name, ELFStringTable& sectionNames) const
    {
        if (m_bytes.empty())
            return nullptr;
        ELFSection& section = object.AddSection(name, {.sh_name = sectionNames.Add(name), .sh_type = SHT_STRTAB});
        section.data.assign(m_bytes.begin(), m_bytes.end());
        section.header.sh_size = m_bytes.size();
        return &section;
    }

private:
    std::string m_bytes;
};

ELFSection* ELFFindSection(ELFObject& object, const std::string& name)
{
    for (std::list<ELFSection>& list : object.lists) {
        if (const auto found = std::ranges::find(list, name, &ELFSection::name); found != list.end())
            return &*found;
    }
    return nullptr;
}

// Global beats weak beats local beats undefined.
uint32_t Rank(const ELFSymbol& symbol)
{
    if (!symbol.psSection && symbol.uSectionIndex == SHN_UNDEF)
        return 0;
    switch (symbol.Binding()) {
    case STB_LOCAL: return 1;
    case STB_WEAK: return 2;
    case STB_GLOBAL: return 3;
    default: return 0;
    }
}

bool IsLocal(const ELFSymbol& symbol)
{
    return symbol.Binding() == STB_LOCAL;
}

ELFSymbol& MergeSymbol(std::list<ELFSymbol>& symbols, const ELFSymbol& symbol)
{
    if (IsLocal(symbol))
        return symbols.emplace_front(symbol);
    const auto known = std::ranges::find(symbols, symbol.name, &ELFSymbol::name);
    if (known == symbols.end())
        return *symbols.insert(std::ranges::find_if_not(symbols, IsLocal), symbol);
    if (Rank(symbol) > Rank(*known))
        *known = symbol;
    return *known;
}

void AppendContents(ELFSection& merged, ELFSection& section)
{
    const uint64_t uAlignment = std::max<uint64_t>(section.header.sh_addralign, 1);
    if (uAlignment > kLargestAlignment)
        throw ELFMalformed{};
    section.uMergedOffset = AlignUp(merged.header.sh_size, uAlignment);
    merged.header.sh_size = section.uMergedOffset + section.header.sh_size;
    merged.header.sh_addralign = std::max(merged.header.sh_addralign, uAlignment);
    if (ELFHasContents(merged.header.sh_type)) {
        merged.data.resize(section.uMergedOffset);
        merged.data.insert(merged.data.end(), section.data.begin(), section.data.end());
    }
    for (ELFRelocation relocation : section.relocations) {
        relocation.uOffset += section.uMergedOffset;
        relocation.psSymbol = relocation.psSymbol ? relocation.psSymbol->psMerged : nullptr;
        merged.relocations.push_back(relocation);
    }
}

ELFSection& Counterpart(ELFObject& merged, ELFSection& section)
{
    section.psMerged = ELFFindSection(merged, section.name);
    if (!section.psMerged) {
        section.psMerged = &merged.AddSection(section.name, section.header);
        section.psMerged->header.sh_size = 0;
    }

    const uint32_t uType = section.header.sh_type;
    const uint32_t uMergedType = section.psMerged->header.sh_type;
    if (ELFListOf(uType) != ELFListOf(uMergedType) || ELFHasContents(uType) != ELFHasContents(uMergedType))
        throw ELFMalformed{};
    // The relocations of both parts must refer to one merged symbol table.
    if (section.psLink) {
        ELFSection*& psMergedLink = section.psMerged->psLink;
        if (psMergedLink && psMergedLink != section.psLink->psMerged)
            throw ELFMalformed{};
        psMergedLink = section.psLink->psMerged;
    }
    return *section.psMerged;
}

void MergeObject(ELFObject& merged, ELFObject& object)
{
    for (ELFSection& table : object.lists[ELFSymbolTables]) {
        ELFSection& mergedTable = Counterpart(merged, table);
        for (ELFSymbol& symbol : table.symbols)
            symbol.psMerged = &MergeSymbol(mergedTable.symbols, symbol);
    }
    for (ELFSection& section : object.lists[ELFOtherSections])
        AppendContents(Counterpart(merged, section), section);
}

void FinishSymbolTable(ELFSection& table, const ELFIdentity& identity)
{
    table.symbols.emplace_front();
    uint32_t uIndex = 0;
    for (ELFSymbol& symbol : table.symbols) {
        if (symbol.psSection) {
            symbol.uValue += symbol.psSection->uMergedOffset;
            symbol.psSection = symbol.psSection->psMerged;
        }
        symbol.uIndex = uIndex++;
        if (IsLocal(symbol))
            table.header.sh_info = uIndex;
    }
    table.header.sh_entsize = identity.SymbolSize();
    table.header.sh_size = table.header.sh_entsize * table.symbols.size();
}

void AddRelocationSections(ELFObject& object)
{
    const uint64_t uEntrySize = object.identity.RelaSize();
    for (ELFSection& section : object.lists[ELFOtherSections]) {
        if (section.relocations.empty())
            continue;
        ELFSection& relocations = object.AddSection(
            ".rela" + section.name,
            {.sh_type = SHT_RELA, .sh_size = uEntrySize * section.relocations.size(), .sh_entsize = uEntrySize});
        // A section of the same name may have brought a link to a table of another kind; then none of the
        // relocations names a symbol.
        if (section.psLink && ELFListOf(section.psLink->header.sh_type) == ELFSymbolTables)
            relocations.psLink = section.psLink;
        relocations.psTarget = &section;
    }
}

void AddStringTables(ELFObject& object)
{
    ELFStringTable sectionNames, symbolNames, dynamicNames;
    for (std::list<ELFSection>& list : object.lists) {
        for (ELFSection& section : list) {
            section.header.sh_name = sectionNames.Add(section.name);
            for (ELFSymbol& symbol : section.symbols)
                symbol.uNameOffset =
                    (section.header.sh_type == SHT_SYMTAB ? symbolNames : dynamicNames).Add(symbol.name);
        }
    }
    ELFSection* psSymbolNames = symbolNames.CreateSection(object, ".strtab", sectionNames);
    ELFSection* psDynamicNames = dynamicNames.CreateSection(object, ".dynstr", sectionNames);
    object.psSectionNames = sectionNames.CreateSection(object, ".shstrtab", sectionNames);

    for (std::list<ELFSection>& list : object.lists) {
        for (ELFSection& section : list) {
            if (section.header.sh_type == SHT_SYMTAB)
                section.psLink = psSymbolNames;
            else if (section.header.sh_type == SHT_DYNSYM || section.header.sh_type == SHT_DYNAMIC)
                section.psLink = psDynamicNames;
        }
    }
}

void ReplaceText(ELFObject& object, std::span<const uint8_t> code)
{
    ELFSection* psText = ELFFindSection(object, ".text");
    if (psText && ELFListOf(psText->header.sh_type) == ELFOtherSections) {
        psText->data.assign(code.begin(), code.end());
        psText->header.sh_size = code.size();
    }
}

} // namespace

std::vector<uint8_t> ELFMergeImages(std::span<const uint8_t> firstImage, std::span<const uint8_t> secondImage,
                                    std::optional<std::span<const uint8_t>> firstText)
try {
    ELFObject first{}, second{};
    ELFReadImage(firstImage, first);
    ELFReadImage(secondImage, second);
    if (firstText)
        ReplaceText(first, *firstText);

    ELFObject merged{first.identity};
    MergeObject(merged, first);
    MergeObject(merged, second);
    for (ELFSection& table : merged.lists[ELFSymbolTables])
        FinishSymbolTable(table, merged.identity);
    AddRelocationSections(merged);
    AddStringTables(merged);
    return ELFWriteImage(merged);
} catch (const ELFMalformed&) {
    return {};
} catch (const std::bad_alloc&) {
    return {};
}
