/*
 * Maps integer names to reference-counted objects through a chained hash table. The table holds
 * one reference to each linked item, and lookups add another that the caller gives back with
 * NamedItemRelease. Deleting a name unlinks the item at once, but the object lives until its last
 * reference goes. Placeholders reserve names whose objects do not exist yet. Functions that do not
 * lock, such as InsertNamedItem and UnlinkNamedItem, rely on the caller for exclusion.
 */
#include "gles1/context/names.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/mutex.h"
#include "gles1/context/buffer_object.h"
#include "gles1/context/vertex_array.h"
#include "gles1/draw/framebuffer.h"
#include "gles1/draw/renderbuffer.h"
#include "gles1/texture/binding.h"

#include <utility>

namespace {

// By NameType.
constexpr DestroyNamedItemFn kDestroyCallbacks[] = {DestroyTextureObjectCallback, FreeBufferObject,
                                                    DestroyRenderBufferObject, DestroyFrameBufferObject,
                                                    DestroyVertexArrayObject};

ScopedLock Lock(const NamesArray& sArray)
{
    // An array without a mutex gets a default ScopedLock, so callers need no separate path for it.
    return sArray.psLock ? ScopedLock(*sArray.psLock) : ScopedLock();
}

// The link that points at the item of that name, or the null link at the end of its chain.
NamedItem*& FindLink(NamesArray& sArray, GLuint uName)
{
    // Handing back the link itself lets callers insert, replace or unlink without treating the
    // bucket head as a special case.
    NamedItem** ppsLink = &sArray.apsBuckets[uName % NamesArray::kNumBuckets];
    while (*ppsLink && (*ppsLink)->uName != uName)
        ppsLink = &(*ppsLink)->psNext;
    return *ppsLink;
}

NamedItem* FindObject(NamesArray& sArray, GLuint uName)
{
    NamedItem* psItem = FindLink(sArray, uName);
    // A reserved name counts as absent until a real object replaces its placeholder.
    return psItem && !psItem->bPlaceholder ? psItem : nullptr;
}

void DestroyItem(GLES1Context& gc, const NamesArray& sArray, NamedItem& sItem, bool bTeardown)
{
    // A placeholder is a bare NamedItem, so it must not reach the destroy callback, which is meant
    // for the array's own object type.
    if (sItem.bPlaceholder)
        delete &sItem;
    else
        sArray.pfnDestroy(gc, sItem, bTeardown);
}

GLuint NextFreeName(NamesArray& sArray)
{
    // Zero is skipped when the counter wraps, so 0xFFFFFFFF is followed by 1 if that is free.
    // Names that the application chose itself are skipped too, as are placeholders.
    do {
        sArray.uLastName++;
    } while (sArray.uLastName == 0 || FindLink(sArray, sArray.uLastName));
    return sArray.uLastName;
}

// Reserves all of the names or none.
bool InsertPlaceholders(NamesArray& sArray, std::span<const GLuint> auNames)
{
    for (size_t i = 0; i < auNames.size(); i++) {
        if (auto psPlaceholder = TryNew<NamedItem>(NamedItem{.uName = auNames[i], .bPlaceholder = true})) {
            InsertNamedItem(sArray, *psPlaceholder.release());
            continue;
        }
        for (const GLuint uName : auNames.first(i)) {
            // Takes ownership of the placeholder, which is freed at the end of the iteration,
            // after it has been unlinked.
            const std::unique_ptr<NamedItem> psReserved(FindLink(sArray, uName));
            UnlinkNamedItem(sArray, *psReserved);
        }
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<NamesArray> CreateNamesArray(NameType eType, Mutex* psLock)
{
    if (ToUnderlying(eType) >= std::size(kDestroyCallbacks)) {
        NJ_ERROR("CreateNamesArray: Invalid name type");
        return nullptr;
    }
    return TryNew<NamesArray>(NamesArray{.eType = eType,
                                         .bGeneratedOnly = eType == NameType::VertexArrayObject,
                                         .psLock = psLock,
                                         .pfnDestroy = kDestroyCallbacks[ToUnderlying(eType)]});
}

void DestroyNamesArray(GLES1Context& gc, std::unique_ptr<NamesArray>& psArray)
{
    if (!psArray)
        return;
    // The reference is to the bucket itself, so each unlink advances it to the next item. Items
    // are destroyed whatever their reference count.
    for (NamedItem*& psHead : psArray->apsBuckets) {
        while (NamedItem* psItem = psHead) {
            UnlinkNamedItem(*psArray, *psItem);
            DestroyItem(gc, *psArray, *psItem, true);
        }
    }
    psArray.reset();
}

bool InsertNamedItem(NamesArray& sArray, NamedItem& sItem)
{
    if (sItem.uName == 0)
        return false;

    NamedItem*& psLink = FindLink(sArray, sItem.uName);
    // A taken name accepts a new item only over a placeholder. A free name accepts anything,
    // except that a generated-only array then takes nothing but placeholders.
    const bool bAllowed = psLink ? psLink->bPlaceholder : sItem.bPlaceholder || !sArray.bGeneratedOnly;
    if (!bAllowed)
        return false;

    // This first reference belongs to the table and is dropped by DeleteNamedItems.
    sItem.uRefCount = 1;
    // The successor must be read before the next statement deletes the placeholder that holds it.
    sItem.psNext = psLink ? psLink->psNext : nullptr;
    delete std::exchange(psLink, &sItem);
    sArray.uNumItems += !sItem.bPlaceholder;
    return true;
}

void UnlinkNamedItem(NamesArray& sArray, NamedItem& sItem)
{
    NamedItem*& psLink = FindLink(sArray, sItem.uName);
    // A deleted object may outlive its name, which a newer item can then hold. Comparing addresses
    // keeps that item linked.
    if (psLink != &sItem)
        return;
    psLink = std::exchange(sItem.psNext, nullptr);
    sArray.uNumItems -= !sItem.bPlaceholder;
}

bool InsertNamedItemLocked(NamesArray& sArray, NamedItem& sItem)
{
    const ScopedLock lock = Lock(sArray);
    return InsertNamedItem(sArray, sItem);
}

NamedItem* LookupNamedItem(NamesArray& sArray, GLuint uName)
{
    const ScopedLock lock = Lock(sArray);
    NamedItem* psItem = FindObject(sArray, uName);
    // The count is raised under the lock, so no other thread can drop the last reference between
    // the search and the increment.
    if (psItem)
        psItem->uRefCount++;
    return psItem;
}

NamedItem* RetrieveOrInsertNamedItem(GLES1Context& gc, NamesArray& sArray, GLuint uName, uint32_t uArgument,
                                     CreateNamedItemFn pfnCreate)
{
    // The lock stays held from the search to the insertion, so two threads asking for the same new
    // name cannot both create it.
    ScopedLock lock = Lock(sArray);
    NamedItem* psItem = FindObject(sArray, uName);
    if (!psItem) {
        psItem = pfnCreate(gc, uName, uArgument);
        if (!psItem) {
            lock.Unlock();
            NJ_ERROR("RetrieveOrInsertNamedItem: Failed to Create Object of NameType %d", int(sArray.eType));
            return nullptr;
        }
        // This fails for a vertex array name that was never generated, and the new object is then
        // destroyed outside the lock.
        if (!InsertNamedItem(sArray, *psItem)) {
            lock.Unlock();
            sArray.pfnDestroy(gc, *psItem, true);
            NJ_ERROR("RetrieveOrInsertNamedItem: Failed to Insert NamedItem in NamesArray %d", int(sArray.eType));
            return nullptr;
        }
    }
    // A newly created item leaves with a count of 2, one for the table and one for the caller.
    psItem->uRefCount++;
    return psItem;
}

void NamedItemAddRef(NamesArray& sArray, NamedItem& sItem)
{
    const ScopedLock lock = Lock(sArray);
    sItem.uRefCount++;
}

void NamedItemRelease(GLES1Context& gc, NamesArray& sArray, NamedItem& sItem)
{
    {
        const ScopedLock lock = Lock(sArray);
        if (sItem.uRefCount > 1) {
            sItem.uRefCount--;
            return;
        }
        sItem.uRefCount = 0;
        // Does nothing if the name was already deleted, which is the usual way to reach the last
        // reference.
        UnlinkNamedItem(sArray, sItem);
    }
    sArray.pfnDestroy(gc, sItem, false);
}

bool HoldsName(NamesArray& sArray, const NamedItem* psItem, GLuint uName)
{
    if (!psItem || uName == 0 || psItem->uName != uName)
        return false;
    const ScopedLock lock = Lock(sArray);
    // A deleted object that is still bound keeps its old name, so the name alone does not prove a
    // match.
    return !psItem->bDeleted;
}

bool IsNamedItem(NamesArray& sArray, GLuint uName)
{
    const ScopedLock lock = Lock(sArray);
    return FindObject(sArray, uName) != nullptr;
}

bool GenerateNames(NamesArray& sArray, std::span<GLuint> auNames)
{
    const ScopedLock lock = Lock(sArray);
    for (GLuint& uName : auNames)
        uName = NextFreeName(sArray);
    // In other arrays a generated name stays unreserved: only the advancing counter keeps it from
    // being handed out again soon.
    return !sArray.bGeneratedOnly || InsertPlaceholders(sArray, auNames);
}

void DeleteNamedItems(GLES1Context& gc, NamesArray& sArray, std::span<const GLuint> auNames)
{
    NamedItem* psUnreferenced = nullptr;
    {
        const ScopedLock lock = Lock(sArray);
        for (const GLuint uName : auNames) {
            NamedItem* psItem = FindLink(sArray, uName);
            // Unknown names are ignored. A name listed twice is no longer found the second time,
            // so its count drops only once.
            if (!psItem)
                continue;
            UnlinkNamedItem(sArray, *psItem);
            psItem->bDeleted = true;
            // Unlinking has cleared psNext, so it can chain the items that are to be destroyed
            // once the lock is released.
            if (--psItem->uRefCount == 0)
                psItem->psNext = std::exchange(psUnreferenced, psItem);
        }
    }
    while (NamedItem* psItem = psUnreferenced) {
        // The next pointer is read first because the item is gone after DestroyItem.
        psUnreferenced = psItem->psNext;
        DestroyItem(gc, sArray, *psItem, false);
    }
}

void ForEachNamedItem(NamesArray& sArray, void (*pfnVisit)(NamedItem& sItem, void* pvUser), void* pvUser)
{
    const ScopedLock lock = Lock(sArray);
    if (sArray.uNumItems == 0)
        return;
    for (NamedItem* psItem : sArray.apsBuckets) {
        for (; psItem; psItem = psItem->psNext) {
            // The visitor runs with the lock held and must not unlink or free the item, whose
            // psNext is read afterwards.
            if (!psItem->bPlaceholder)
                pfnVisit(*psItem, pvUser);
        }
    }
}
