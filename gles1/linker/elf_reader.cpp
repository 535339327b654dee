#include "gles1/linker/elf_object.h"

#include "common/services/arithmetic.h"

#include <algorithm>
#include <cstring>

namespace {

using Bytes = std::span<const uint8_t>;

void Require(bool bHolds)
{
    if (!bHolds)
        throw ELFMalformed{};
}

Bytes Slice(Bytes bytes, uint64_t uOffset, uint64_t uSize)
{
    Require(RangeFits(uOffset, uSize, bytes.size()));
    return bytes.subspan(uOffset, uSize);
}

class Cursor {
public:
    Cursor(const ELFIdentity& identity, Bytes bytes) : m_identity(identity), m_bytes(bytes) {}

    uint64_t Read(uint32_t uSize)
    {
        const Bytes bytes = Slice(m_bytes, 0, uSize);
        m_bytes = m_bytes.subspan(uSize);
        uint64_t uValue = 0;
        for (uint32_t i = 0; i < uSize; ++i)
            uValue = uValue << 8 | bytes[m_identity.bBigEndian ? i : uSize - 1 - i];
        return uValue;
    }

    template <typename T>
    void Value(T& value)
    {
        value = static_cast<T>(Read(sizeof(T)));
    }

    uint64_t ReadAddress() { return Read(m_identity.AddressSize()); }
    void Address(uint64_t& uValue) { uValue = ReadAddress(); }

private:
    const ELFIdentity& m_identity;
    Bytes m_bytes;
};

std::string StringAt(const ELFSection& table, uint32_t uOffset)
{
    Require(uOffset < table.data.size());
    const auto first = table.data.begin() + uOffset;
    return {first, std::find(first, table.data.end(), 0)};
}

class Reader {
public:
    Reader(Bytes image, ELFObject& object) : m_image(image), m_object(object), m_identity(object.identity) {}

    void ELFParseHeader()
    {
        const Bytes ident = Slice(m_image, 0, EI_NIDENT);
        Require(std::memcmp(ident.data(), ELFMAG, SELFMAG) == 0 && ident[EI_VERSION] == EV_CURRENT);
        Require(ident[EI_CLASS] == ELFCLASS32 || ident[EI_CLASS] == ELFCLASS64);
        Require(ident[EI_DATA] == ELFDATA2LSB || ident[EI_DATA] == ELFDATA2MSB);
        m_identity = {ident[EI_CLASS] == ELFCLASS64, ident[EI_DATA] == ELFDATA2MSB, ident[EI_OSABI],
                      ident[EI_ABIVERSION]};

        Cursor cursor(m_identity, m_image.subspan(EI_NIDENT));
        cursor.Value(m_identity.uType);
        cursor.Value(m_identity.uMachine);
        cursor.Value(m_identity.uVersion);
        cursor.Address(m_header.e_entry);
        cursor.Address(m_header.e_phoff);
        cursor.Address(m_header.e_shoff);
        cursor.Value(m_header.e_flags);
        for (Elf64_Half* puHalf : {&m_header.e_ehsize, &m_header.e_phentsize, &m_header.e_phnum, &m_header.e_shentsize,
                                   &m_header.e_shnum, &m_header.e_shstrndx})
            cursor.Value(*puHalf);
    }

    void ELFReadSections()
    {
        if (m_header.e_shoff == 0)
            return;

        // Counts that do not fit the file header are kept in the first section header.
        const Elf64_Shdr first = ELFReadSectionHeader(0);
        const uint64_t uCount = m_header.e_shnum != 0 ? m_header.e_shnum : first.sh_size;
        for (uint64_t uIndex = 0; uIndex < uCount; ++uIndex)
            m_sections.push_back(&m_object.AddSection({}, ELFReadSectionHeader(uIndex)));
        for (ELFSection* psSection : m_sections)
            ELFReadSectionData(*psSection);

        const ELFSection& names = SectionAt(m_header.e_shstrndx == SHN_XINDEX ? first.sh_link : m_header.e_shstrndx);
        for (ELFSection* psSection : m_sections) {
            psSection->name = StringAt(names, psSection->header.sh_name);
            if (ELFHasLink(psSection->header.sh_type) && psSection->header.sh_link != 0)
                psSection->psLink = &SectionAt(psSection->header.sh_link);
        }
        for (ELFSection& table : m_object.lists[ELFSymbolTables])
            ReadSymbols(table);
        for (const ELFSection& section : m_object.lists[ELFRelocationSections])
            ReadRelocations(section);
    }

private:
    ELFSection& SectionAt(uint64_t uIndex) const
    {
        Require(uIndex < m_sections.size());
        return *m_sections[uIndex];
    }

    Bytes Contents(const ELFSection& section) const
    {
        return Slice(m_image, section.header.sh_offset, section.header.sh_size);
    }

    template <typename ReadEntry>
    void ForEachEntry(const ELFSection& section, ReadEntry readEntry) const
    {
        const uint64_t uEntrySize = section.header.sh_entsize;
        for (Bytes rest = Contents(section); uEntrySize != 0 && rest.size() >= uEntrySize;
             rest = rest.subspan(uEntrySize))
            readEntry(Cursor(m_identity, rest.first(uEntrySize)));
    }

    Elf64_Shdr ELFReadSectionHeader(uint64_t uIndex) const
    {
        Require(m_header.e_shoff <= m_image.size());
        Cursor cursor(m_identity,
                      Slice(m_image, m_header.e_shoff + uIndex * m_header.e_shentsize, m_header.e_shentsize));
        Elf64_Shdr header;
        ELFTransferSectionHeader(cursor, header);
        return header;
    }

    void ELFReadSectionData(ELFSection& section) const
    {
        const ELFSectionList eList = ELFListOf(section.header.sh_type);
        if ((eList == ELFStringTables || eList == ELFOtherSections) && ELFHasContents(section.header.sh_type))
            section.data.assign(Contents(section).begin(), Contents(section).end());
    }

    void ReadSymbols(ELFSection& table) const
    {
        ForEachEntry(table, [&](Cursor cursor) {
            ELFSymbol& symbol = table.symbols.emplace_back();
            ELFTransferSymbol(cursor, symbol, m_identity.b64Bit);
            symbol.uVisibility = ELF64_ST_VISIBILITY(symbol.uVisibility);
            if (table.psLink)
                symbol.name = StringAt(*table.psLink, symbol.uNameOffset);
            if (symbol.uSectionIndex != SHN_UNDEF &&
                symbol.uSectionIndex < std::min<size_t>(m_sections.size(), SHN_LORESERVE))
                symbol.psSection = m_sections[symbol.uSectionIndex];
        });
    }

    void ReadRelocations(const ELFSection& section) const
    {
        // The target takes the link, and the merge and the writer read it as the relocations' symbol table.
        Require(!section.psLink || ELFListOf(section.psLink->header.sh_type) == ELFSymbolTables);
        ELFSection& target = SectionAt(section.header.sh_info);
        if (ELFListOf(target.header.sh_type) != ELFOtherSections || !ELFHasContents(target.header.sh_type))
            return;

        std::vector<const ELFSymbol*> symbols;
        if (section.psLink) {
            for (const ELFSymbol& symbol : section.psLink->symbols)
                symbols.push_back(&symbol);
        }
        std::vector<ELFRelocation> relocations;
        ForEachEntry(section, [&](Cursor cursor) {
            const uint64_t uOffset = cursor.ReadAddress();
            const uint64_t uInfo = cursor.ReadAddress();
            const uint64_t uAddend = section.header.sh_type == SHT_RELA ? cursor.ReadAddress() : 0;
            const bool b64Bit = m_identity.b64Bit;
            const uint64_t uSymbol = b64Bit ? ELF64_R_SYM(uInfo) : ELF32_R_SYM(uInfo);
            Require(uSymbol == 0 || uSymbol < symbols.size());
            relocations.push_back({uOffset, Low32(b64Bit ? ELF64_R_TYPE(uInfo) : ELF32_R_TYPE(uInfo)),
                                   uSymbol ? symbols[uSymbol] : nullptr,
                                   b64Bit ? static_cast<int64_t>(uAddend) : static_cast<int32_t>(uAddend)});
        });
        if (relocations.empty())
            return;
        // The target keeps one link for all its relocations, so those of several sections share one symbol table.
        Require(target.relocations.empty() || target.psLink == section.psLink);
        target.psLink = section.psLink;
        target.relocations.insert(target.relocations.end(), relocations.begin(), relocations.end());
    }

    Bytes m_image;
    ELFObject& m_object;
    ELFIdentity& m_identity;
    Elf64_Ehdr m_header{};
    std::vector<ELFSection*> m_sections;
};

} // namespace

void ELFReadImage(std::span<const uint8_t> image, ELFObject& object)
{
    Reader reader(image, object);
    reader.ELFParseHeader();
    reader.ELFReadSections();
}
