// What the draw path keeps in a context between draws. Only the thread that holds the context current touches it.
#pragma once

#include "common/pdsc/pdsgen.h"
#include "common/texlayout/pixel_formats.h"
#include "gles1/context/limits.h"
#include "gles1/draw/vertex_stream.h"
#include "platform/hw/texture_state.h"
#include "platform/render.h"

#include <array>
#include <cstdint>
#include <span>

enum class TextureTargetIndex : uint32_t;
struct TextureObject;

// The GL modes, then the two kinds of the driver's own.
enum class PrimitiveType : uint32_t {
    Points,
    Lines,
    LineLoop,
    LineStrip,
    Triangles,
    TriangleStrip,
    TriangleFan,
    Sprites,
    DrawTexture,
};

constexpr bool IsPoints(PrimitiveType eType)
{
    return eType == PrimitiveType::Points || eType == PrimitiveType::Sprites;
}

constexpr bool IsTriangles(PrimitiveType eType)
{
    return eType >= PrimitiveType::Triangles && eType <= PrimitiveType::TriangleFan;
}

// The state words of one enabled texture unit.
struct TextureSlot {
    TextureObject* psTexture = nullptr; // null when the dummy texture stands in
    hw::ImageWords auImageWords{};
    hw::SamplerWords auSamplerWords{};
};

// What the fragment program has to know of a unit's texture.
struct SampledTextureKind {
    PixelFormatDataClass eDataClass{};
    bool bCubeMap = false;
    uint32_t uLayerCount = 0; // 0 unless it is one layer of an image
    uint32_t uLayerIndex = 0;

    friend bool operator==(const SampledTextureKind&, const SampledTextureKind&) = default;
};

// The units that are enabled and have a usable texture. A slot is a position among them, lowest unit first.
struct EnabledTextureUnits {
    uint32_t uEnabledUnitCount = 0;
    uint32_t uEnabledUnitMask = 0;
    std::array<uint32_t, kMaxTextureUnits> auEnabledUnit{};          // by slot
    std::array<TextureSlot, kMaxTextureUnits> asSlots{};             // by slot
    std::array<TextureTargetIndex, kMaxTextureUnits> auUnitTarget{}; // by unit
    std::array<SampledTextureKind, kMaxTextureUnits> asUnitKind{};   // by unit

    std::span<const uint32_t> Units() const { return {auEnabledUnit.data(), uEnabledUnitCount}; }
};

struct ISPWords {
    uint32_t uFlags = 0;   // hw::ISPFlags
    uint32_t uPass = 0;    // hw::ISPPass
    uint32_t uStencil = 0; // hw::Stencil

    friend bool operator==(const ISPWords&, const ISPWords&) = default;
};

// Where a PDS program of the vertex stage lies, and the sizes that its kick names.
struct VertexPDSProgram {
    uint64_t uCodeAddress = 0;
    uint64_t uDataAddress = 0;
    uint32_t uDataDwords = 0;
    uint32_t uTemps = 0;
};

struct DrawState {
    // Validated.
    PrimitiveType uPrimitiveType = PrimitiveType::Points;
    uint32_t uEnabledArrays = 0;
    BufferObject* psElementBuffer = nullptr;
    uint64_t uElementStorageAddress = 0;
    VertexStreams sStreams;
    EnabledTextureUnits sUnits;
    uint64_t uTextureGeneration = 0; // of the share group, when the units were validated
    ISPWords sISP;
    uint32_t uISPFaceWord = 0;

    // Emitted.
    bool bResourceUsesRecorded = false; // the frame's jobs know all that the validated state reads
    PrimitiveType uLastEmittedPrimitiveType = PrimitiveType::Points;
    uint64_t uDrawTextureVertices = 0; // device address
    uint64_t uLastPDSPixelWord0 = 0;
    uint64_t uLastPDSPixelWord1 = 0;
    bool bLastCoeffProgramPresent = false;
    PDSVertexInput sVertexFetch; // kept only to spare each draw the clearing of so large a record
    VertexPDSProgram sVertexProgram;
    VertexPDSProgram sVertexSecondary;

    KickCommand sKickCommand{};
};
