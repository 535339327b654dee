// Client arrays, the vertex array objects that bundle them, and the current values that stand in for disabled arrays.
// All of it belongs to one context and takes no lock.
#pragma once

#include "common/services/rm_types.h"
#include "gles1/context/dirty_flags.h"
#include "gles1/context/names.h"
#include "gles1/context/vector.h"
#include "platform/hw/bit_field.h"

#include <array>
#include <memory>
#include <optional>

struct BufferObject;

// A slot's number is also its bit in the enabled mask.
inline constexpr uint32_t kAttribPosition = 0;
inline constexpr uint32_t kAttribNormal = 1;
inline constexpr uint32_t kAttribColour = 2;
inline constexpr uint32_t kAttribTexCoord0 = 3;
inline constexpr uint32_t kAttribPointSize = 7;
inline constexpr uint32_t kAttribWeight = 8;
inline constexpr uint32_t kAttribMatrixIndex = 9;
inline constexpr uint32_t kNumAttribs = 10;

constexpr uint32_t AttribBit(uint32_t uAttrib)
{
    return 1u << uAttrib;
}

enum class AttribType : uint32_t { Byte, UnsignedByte, Short, UnsignedShort, Float, HalfFloat, Fixed };

// By AttribType. No array can be given as unsigned shorts or half floats.
inline constexpr auto kAttribTypeEnums =
    std::to_array<GLenum>({GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, 0, GL_FLOAT, 0, GL_FIXED});

namespace AttribFormat {
inline constexpr BitField<uint32_t, 0, 3> Type;
inline constexpr BitField<uint32_t, 3> Normalised;
inline constexpr BitField<uint32_t, 4, 4> Components;

constexpr uint32_t Floats(uint32_t uComponents)
{
    return Type(AttribType::Float) | Components(uComponents);
}
} // namespace AttribFormat

struct AttribSlot {
    const void* pvPointer = nullptr; // An offset when there is a buffer.
    uint32_t uFormat = 0;
    uint32_t uStride = 0;             // As passed; 0 means tightly packed.
    BufferObject* psBuffer = nullptr; // Counted.
};

struct VertexArrayObject : NamedItem {
    RMResource sResource;
    uint32_t uEnabledMask = 0;

    // The two palette arrays start with no components at all.
    std::array<AttribSlot, kNumAttribs> asSlots{{
        {.uFormat = AttribFormat::Floats(4)},
        {.uFormat = AttribFormat::Floats(3)},
        {.uFormat = AttribFormat::Floats(4)},
        {.uFormat = AttribFormat::Floats(4)},
        {.uFormat = AttribFormat::Floats(4)},
        {.uFormat = AttribFormat::Floats(4)},
        {.uFormat = AttribFormat::Floats(4)},
        {.uFormat = AttribFormat::Floats(1)},
        {.uFormat = AttribFormat::Type(AttribType::Fixed)},
        {.uFormat = AttribFormat::Type(AttribType::UnsignedByte)},
    }};
    BufferObject* psElementBuffer = nullptr; // Counted.
    DirtyFlags uDirtyFlags = kVertexArrayDirtyFlags;
};

struct VertexArrayState {
    VertexArrayObject sDefault;
    VertexArrayObject* psBound = &sDefault; // Counted, unless it is the default.
    std::unique_ptr<NamesArray> psNames;

    BufferObject* psArrayBuffer = nullptr; // Counted. The element buffer binding is the bound object's.
    uint32_t uClientActiveTexture = 0;

    // By slot.
    std::array<Vector4, kNumAttribs> aafCurrent{
        {{}, {0, 0, 1, 0}, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}};
};

// The slot that a token such as GL_VERTEX_ARRAY enables.
std::optional<uint32_t> ClientArraySlot(const GLES1Context& gc, GLenum eArray);

void DestroyVertexArrayObject(GLES1Context& gc, NamedItem& sItem, bool bTeardown);
void FreeVertexArrayObjectState(GLES1Context& gc);
