// The tables that map GL names to reference-counted objects. The four tables of a share group are guarded by its
// hPrimaryLock; a context's table of vertex array objects has no lock. Destroy callbacks never run under the lock.
#pragma once

#include "gles1/context/gl_api.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

class Mutex;
struct GLES1Context;

enum class NameType : uint32_t { Texture, BufferObject, RenderBuffer, FrameBuffer, VertexArrayObject };
inline constexpr uint32_t kNumSharedNameTypes = 4;

// The base of every named object. The table holds one reference, and each binding or attachment one more.
struct NamedItem {
    GLuint uName = 0;
    uint32_t uRefCount = 0;
    bool bPlaceholder = false; // A bare NamedItem that reserves a generated name.
    bool bDeleted = false;     // The name is gone, and may since have been given to another object.
    NamedItem* psNext = nullptr;
};

// Runs under the table's lock. Returns a new object with its name set, or null.
using CreateNamedItemFn = NamedItem* (*)(GLES1Context& gc, GLuint uName, uint32_t uArgument);

// Deletes the object. bTeardown is set when the whole table goes, or the object never made it into the table.
using DestroyNamedItemFn = void (*)(GLES1Context& gc, NamedItem& sItem, bool bTeardown);

struct NamesArray {
    static constexpr uint32_t kNumBuckets = 128;

    NameType eType = NameType::Texture;
    bool bGeneratedOnly = false; // An object can only take the place of a placeholder.
    Mutex* psLock = nullptr;
    DestroyNamedItemFn pfnDestroy = nullptr;
    GLuint uLastName = 0;
    uint32_t uNumItems = 0; // Without the placeholders.
    std::array<NamedItem*, kNumBuckets> apsBuckets{};
};

std::unique_ptr<NamesArray> CreateNamesArray(NameType eType, Mutex* psLock);

// Destroys every object whatever its count. The table stays reachable through the pointer until the last has gone.
void DestroyNamesArray(GLES1Context& gc, std::unique_ptr<NamesArray>& psArray);

// The caller holds the lock.
bool InsertNamedItem(NamesArray& sArray, NamedItem& sItem);
void UnlinkNamedItem(NamesArray& sArray, NamedItem& sItem);

bool InsertNamedItemLocked(NamesArray& sArray, NamedItem& sItem);

// Both return the object with one reference added for the caller, or null.
NamedItem* LookupNamedItem(NamesArray& sArray, GLuint uName);
NamedItem* RetrieveOrInsertNamedItem(GLES1Context& gc, NamesArray& sArray, GLuint uName, uint32_t uArgument,
                                     CreateNamedItemFn pfnCreate);

// One more reference to an object that the caller already holds, whether or not it still has its name.
void NamedItemAddRef(NamesArray& sArray, NamedItem& sItem);
void NamedItemRelease(GLES1Context& gc, NamesArray& sArray, NamedItem& sItem);

// Whether the object is the one that the name stands for now.
bool HoldsName(NamesArray& sArray, const NamedItem* psItem, GLuint uName);

// The answer of the glIs* queries.
bool IsNamedItem(NamesArray& sArray, GLuint uName);

bool GenerateNames(NamesArray& sArray, std::span<GLuint> auNames);
void DeleteNamedItems(GLES1Context& gc, NamesArray& sArray, std::span<const GLuint> auNames);

// Calls visit(NamedItem&) for every object, under the lock.
void ForEachNamedItem(NamesArray& sArray, void (*pfnVisit)(NamedItem& sItem, void* pvUser), void* pvUser);

template <typename Visit>
void ForEachNamedItem(NamesArray& sArray, Visit visit)
{
    ForEachNamedItem(
        sArray, [](NamedItem& sItem, void* pvVisit) { (*static_cast<Visit*>(pvVisit))(sItem); }, &visit);
}
