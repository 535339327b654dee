// Frame-buffer compression: the entries of the device's table of clear values, a context's cache of them, and the
// choice of a surface's mode. Only the device-wide entry count is shared, and it is changed atomically.
#pragma once

#include "common/services/rm_types.h"
#include "common/texlayout/memory_tiles.h"
#include "platform/drawable_params.h"

#include <cstdint>

struct EGLScreenRecord;
struct GLES1Context;

// With kFBCModePackedTiles, the modes that the driver chooses for its own surfaces.
inline constexpr uint32_t kFBCModeNone = 0;
inline constexpr uint32_t kFBCModeTiles = 1;

struct FBCTableEntry {
    uint32_t uIndex = 0;
    DeviceAddress uDevAddr = 0;
    FBCClearValue* psValue = nullptr;
    ZOLSRV_MEMDESC hMemDesc = nullptr;

    bool IsHeld() const { return hMemDesc != nullptr; }
};

struct FBCDescriptor {
    RMResource sResource;
    FBCTableEntry sEntry;
    uint64_t uStateWord = 0;
    bool bInUse = false;
    FBCClearValue sValue{};
    ListLink<FBCDescriptor> sLink;
};

// Owns its descriptors; the least recently used comes first.
using FBCDescriptorList = IntrusiveList<FBCDescriptor, &FBCDescriptor::sLink>;

// The top of the table is kept for contexts' descriptors, which cannot do without an entry as a texture can.
enum class FBCEntryUse { Ordinary, Forced };

bool AllocFBCTableEntry(GLES1Context& gc, FBCTableEntry& sEntry, FBCEntryUse eUse);
// Does nothing for an entry that is not held. The second form serves an entry that has outlived its context.
void FreeFBCTableEntry(GLES1Context& gc, FBCTableEntry& sEntry);
void FreeFBCTableEntry(EGLScreenRecord& screen, FBCTableEntry& sEntry);
void InvalidateFBCDCCache(GLES1Context& gc, uint32_t uIndex);

bool CreateFBCDescriptorState(GLES1Context& gc);
void FreeFBCDescriptors(GLES1Context& gc);

// The descriptor that holds the value, which may be an evicted one. The open frame's render is recorded as its user.
FBCDescriptor& GetFBCDescriptor(GLES1Context& gc, const FBCClearValue& sValue);

uint32_t GetFBCCompressionMode(bool bDisableTilePacking, uint32_t uWidth, uint32_t uHeight, PixelFormat eFormat);
