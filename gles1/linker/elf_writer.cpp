#include "gles1/linker/elf_object.h"

namespace {

class Writer {
public:
    explicit Writer(const ELFIdentity& identity) : m_identity(identity) {}

    template <typename T>
    void Value(T value)
    {
        Write(value, sizeof(T));
    }

    void Address(uint64_t uValue) { Write(uValue, m_identity.AddressSize()); }
    void Bytes(std::span<const uint8_t> bytes) { image.insert(image.end(), bytes.begin(), bytes.end()); }

    std::vector<uint8_t> image;

private:
    void Write(uint64_t uValue, uint32_t uSize)
    {
        for (uint32_t i = 0; i < uSize; ++i)
            image.push_back(static_cast<uint8_t>(uValue >> 8 * (m_identity.bBigEndian ? uSize - 1 - i : i)));
    }

    const ELFIdentity& m_identity;
};

Elf64_Half FileHeaderSize(const ELFIdentity& identity)
{
    return identity.b64Bit ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
}

// Sections follow each other without gaps, whatever their alignment. Returns where they end.
uint64_t LayOutSections(std::span<ELFSection* const> sections, uint64_t uOffset)
{
    for (uint32_t uIndex = 1; uIndex < sections.size(); ++uIndex) {
        ELFSection& section = *sections[uIndex];
        section.uIndex = uIndex;
        section.header.sh_offset = uOffset;
        uOffset += ELFHasContents(section.header.sh_type) ? section.header.sh_size : 0;
    }
    for (ELFSection* psSection : sections) {
        if (psSection->psLink && ELFHasLink(psSection->header.sh_type))
            psSection->header.sh_link = psSection->psLink->uIndex;
        if (psSection->psTarget)
            psSection->header.sh_info = psSection->psTarget->uIndex;
    }
    return uOffset;
}

void WriteFileHeader(Writer& writer, const ELFObject& object, uint64_t uHeadersOffset, size_t uSectionCount,
                     Elf64_Shdr& firstHeader)
{
    const ELFIdentity& identity = object.identity;
    std::array<uint8_t, EI_NIDENT> ident{ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3};
    ident[EI_CLASS] = identity.b64Bit ? ELFCLASS64 : ELFCLASS32;
    ident[EI_DATA] = identity.bBigEndian ? ELFDATA2MSB : ELFDATA2LSB;
    // The file header's version word is kept as it came; this byte has only the one value that readers take.
    ident[EI_VERSION] = EV_CURRENT;
    ident[EI_OSABI] = identity.uOSABI;
    ident[EI_ABIVERSION] = identity.uABIVersion;
    writer.Bytes(ident);
    writer.Value(identity.uType);
    writer.Value(identity.uMachine);
    writer.Value(identity.uVersion);
    writer.Address(0); // no entry point
    writer.Address(0); // no program headers
    writer.Address(uHeadersOffset);
    writer.Value<Elf64_Word>(0);
    writer.Value(FileHeaderSize(identity));
    writer.Value<Elf64_Half>(identity.b64Bit ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr));
    writer.Value<Elf64_Half>(0);
    writer.Value(static_cast<Elf64_Half>(identity.SectionHeaderSize()));

    // Counts that do not fit go into the first section header.
    const uint32_t uNamesIndex = object.psSectionNames ? object.psSectionNames->uIndex : 0;
    firstHeader.sh_size = uSectionCount >= SHN_LORESERVE ? uSectionCount : 0;
    firstHeader.sh_link = uNamesIndex >= SHN_LORESERVE ? uNamesIndex : 0;
    writer.Value(static_cast<Elf64_Half>(firstHeader.sh_size ? 0 : uSectionCount));
    writer.Value(static_cast<Elf64_Half>(firstHeader.sh_link ? SHN_XINDEX : uNamesIndex));
}

void WriteContents(Writer& writer, ELFSection& section, bool b64Bit)
{
    writer.Bytes(section.data);
    for (ELFSymbol& symbol : section.symbols) {
        if (symbol.psSection)
            symbol.uSectionIndex = static_cast<uint16_t>(symbol.psSection->uIndex);
        ELFTransferSymbol(writer, symbol, b64Bit);
    }
    if (!section.psTarget)
        return;
    for (const ELFRelocation& relocation : section.psTarget->relocations) {
        const uint64_t uSymbol = relocation.psSymbol ? relocation.psSymbol->uIndex : 0;
        writer.Address(relocation.uOffset);
        writer.Address(b64Bit ? ELF64_R_INFO(uSymbol, relocation.uType) : ELF32_R_INFO(uSymbol, relocation.uType));
        writer.Address(static_cast<uint64_t>(relocation.iAddend));
    }
}

} // namespace

std::vector<uint8_t> ELFWriteImage(ELFObject& object)
{
    ELFSection nullSection;
    std::vector<ELFSection*> sections{&nullSection};
    for (const ELFSectionList eList : {ELFOtherSections, ELFStringTables, ELFSymbolTables, ELFRelocationSections}) {
        for (ELFSection& section : object.lists[eList])
            sections.push_back(&section);
    }
    const uint64_t uHeadersOffset = LayOutSections(sections, FileHeaderSize(object.identity));

    Writer writer(object.identity);
    WriteFileHeader(writer, object, uHeadersOffset, sections.size(), nullSection.header);
    for (ELFSection* psSection : sections)
        WriteContents(writer, *psSection, object.identity.b64Bit);
    for (const ELFSection* psSection : sections)
        ELFTransferSectionHeader(writer, psSection->header);
    return std::move(writer.image);
}
