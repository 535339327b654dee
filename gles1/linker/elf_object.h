// The ELF images that describe compiled programs: read into objects, merged, and written again. Both classes and both
// byte orders are handled. Nothing here keeps state.
#pragma once

#include <array>
#include <cstdint>
#include <elf.h>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Empty when an image cannot be read or the host is out of memory. When glue was laid out between the programs, the
// first one's code with that glue replaces the first image's ".text".
std::vector<uint8_t> ELFMergeImages(std::span<const uint8_t> firstImage, std::span<const uint8_t> secondImage,
                                    std::optional<std::span<const uint8_t>> firstText);

// Thrown by the reader and the merger.
struct ELFMalformed {};

struct ELFSection;

struct ELFSymbol {
    std::string name;
    uint32_t uIndex = 0;
    uint32_t uNameOffset = 0;
    ELFSection* psSection = nullptr;
    uint16_t uSectionIndex = 0; // as read; it counts when there is no section
    uint64_t uValue = 0;
    uint64_t uSize = 0;
    uint8_t uInfo = 0;
    uint8_t uVisibility = 0;
    ELFSymbol* psMerged = nullptr;

    uint8_t Binding() const { return ELF64_ST_BIND(uInfo); }
};

struct ELFRelocation {
    uint64_t uOffset;
    uint32_t uType;
    const ELFSymbol* psSymbol;
    int64_t iAddend;
};

struct ELFSection {
    std::string name;
    Elf64_Shdr header{};
    uint32_t uIndex = 0;
    std::vector<uint8_t> data;
    std::list<ELFSymbol> symbols;
    std::vector<ELFRelocation> relocations; // those that apply to this section

    ELFSection* psLink = nullptr;   // a string or symbol table; for a section with relocations, theirs
    ELFSection* psTarget = nullptr; // of a relocation section
    ELFSection* psMerged = nullptr;
    uint64_t uMergedOffset = 0;
};

// In the order in which an object's sections are walked.
enum ELFSectionList { ELFStringTables, ELFSymbolTables, ELFRelocationSections, ELFOtherSections, ELFListCount };

constexpr ELFSectionList ELFListOf(uint32_t uType)
{
    switch (uType) {
    case SHT_STRTAB: return ELFStringTables;
    case SHT_SYMTAB:
    case SHT_DYNSYM: return ELFSymbolTables;
    case SHT_RELA:
    case SHT_REL: return ELFRelocationSections;
    default: return ELFOtherSections;
    }
}

constexpr bool ELFHasContents(uint32_t uType)
{
    return uType != SHT_NULL && uType != SHT_NOBITS;
}

// Whether a section's link word names another section.
constexpr bool ELFHasLink(uint32_t uType)
{
    return ELFListOf(uType) == ELFSymbolTables || ELFListOf(uType) == ELFRelocationSections || uType == SHT_DYNAMIC ||
           uType == SHT_HASH || uType == SHT_GROUP || uType == SHT_SYMTAB_SHNDX;
}

struct ELFIdentity {
    bool b64Bit;
    bool bBigEndian;
    uint8_t uOSABI;
    uint8_t uABIVersion;
    uint16_t uType;
    uint16_t uMachine;
    uint32_t uVersion;

    uint32_t AddressSize() const { return b64Bit ? sizeof(Elf64_Addr) : sizeof(Elf32_Addr); }
    uint32_t SymbolSize() const { return b64Bit ? sizeof(Elf64_Sym) : sizeof(Elf32_Sym); }
    uint32_t RelaSize() const { return b64Bit ? sizeof(Elf64_Rela) : sizeof(Elf32_Rela); }
    uint32_t SectionHeaderSize() const { return b64Bit ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr); }
};

struct ELFObject {
    ELFIdentity identity;
    std::array<std::list<ELFSection>, ELFListCount> lists; // each newest first
    const ELFSection* psSectionNames = nullptr;

    ELFSection& AddSection(std::string name, const Elf64_Shdr& header)
    {
        return lists[ELFListOf(header.sh_type)].emplace_front(ELFSection{std::move(name), header});
    }
};

// The ten values of a section header in their order, for the reader and the writer alike.
template <typename Stream, typename Header>
void ELFTransferSectionHeader(Stream& stream, Header& header)
{
    stream.Value(header.sh_name);
    stream.Value(header.sh_type);
    stream.Address(header.sh_flags);
    stream.Address(header.sh_addr);
    stream.Address(header.sh_offset);
    stream.Address(header.sh_size);
    stream.Value(header.sh_link);
    stream.Value(header.sh_info);
    stream.Address(header.sh_addralign);
    stream.Address(header.sh_entsize);
}

// Likewise a symbol, whose order depends on the class.
template <typename Stream>
void ELFTransferSymbol(Stream& stream, ELFSymbol& symbol, bool b64Bit)
{
    const auto transferExtent = [&] {
        stream.Address(symbol.uValue);
        stream.Address(symbol.uSize);
    };
    stream.Value(symbol.uNameOffset);
    if (!b64Bit)
        transferExtent();
    stream.Value(symbol.uInfo);
    stream.Value(symbol.uVisibility);
    stream.Value(symbol.uSectionIndex);
    if (b64Bit)
        transferExtent();
}

void ELFReadImage(std::span<const uint8_t> image, ELFObject& object);

// Gives the sections their indices and offsets on the way.
std::vector<uint8_t> ELFWriteImage(ELFObject& object);
