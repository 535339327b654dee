// Vertex array objects: their names, their binding and their end.
#include "gles1/context/vertex_array.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "gles1/context/buffer_object.h"
#include "gles1/context/entry_point.h"

#include <utility>

namespace {

// Gives up the counted references that the slots and the element binding hold; pointers, formats
// and the enabled mask stay as they are.
void FreeVertexArrayObjectInternalPointers(GLES1Context& gc, VertexArrayObject& sObject)
{
    for (AttribSlot& sSlot : sObject.asSlots)
        SetBufferReference(gc, sSlot.psBuffer, nullptr);
    SetBufferReference(gc, sObject.psElementBuffer, nullptr);
}

// Takes over the caller's reference to a named object.
void MakeBound(GLES1Context& gc, VertexArrayObject& sObject)
{
    // psBound moves to the new object before the old one is released, so a release that destroys
    // the old object can't leave psBound pointing at it.
    VertexArrayObject* psOld = std::exchange(gc.sArrays.psBound, &sObject);
    if (psOld != &sObject)
        sObject.uDirtyFlags |= GLES_DIRTYFLAG_VERTEX_ARRAY_OBJECT;
    // The default object is uncounted, so it is skipped. Rebinding the object that is already
    // bound releases one of its two references, the old binding's, and the caller's becomes the
    // binding's.
    if (psOld != &gc.sArrays.sDefault)
        NamedItemRelease(gc, *gc.sArrays.psNames, *psOld);
}

// Returns the object with a reference for the caller; null after recording an error.
NamedItem* CreateVertexArrayObject(GLES1Context& gc, GLuint uName)
{
    std::unique_ptr<VertexArrayObject> psObject = TryNew<VertexArrayObject>();
    if (!psObject) {
        NJ_ERROR("glBindVertexArrayOES: CreateVertexArrayObject failed");
        SetError(gc, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    psObject->uName = uName;
    // psObject still owns the object when the insert fails, so the return frees it.
    if (!InsertNamedItemLocked(*gc.sArrays.psNames, *psObject)) {
        SetError(gc, GL_INVALID_OPERATION);
        return nullptr;
    }
    // This reference is the caller's; BindVertexArray hands it to MakeBound, where it becomes the
    // binding's.
    NamedItemAddRef(*gc.sArrays.psNames, *psObject);
    return psObject.release();
}

// A name without an object gets one at its first bind. When creation fails, the error is already
// recorded and the previous binding stays.
void BindVertexArray(GLES1Context& gc, GLuint uName)
{
    if (uName == 0)
        return MakeBound(gc, gc.sArrays.sDefault);

    NamedItem* psItem = LookupNamedItem(*gc.sArrays.psNames, uName);
    if (!psItem)
        psItem = CreateVertexArrayObject(gc, uName);
    if (psItem)
        MakeBound(gc, static_cast<VertexArrayObject&>(*psItem));
}

} // namespace

void DestroyVertexArrayObject(GLES1Context& gc, NamedItem& sItem, bool)
{
    // Takes back the ownership that CreateVertexArrayObject let go with release(). The memory is
    // freed on return, after the buffer references and the embedded resource have been dealt with.
    const std::unique_ptr<VertexArrayObject> psObject(static_cast<VertexArrayObject*>(&sItem));
    FreeVertexArrayObjectInternalPointers(gc, *psObject);
    RM_RemoveResource(gc, psObject->sResource);
}

void FreeVertexArrayObjectState(GLES1Context& gc)
{
    VertexArrayObject& sDefault = gc.sArrays.sDefault;
    // Must come first: it gives back the reference on a bound named object. The default object is
    // part of the context's own state, so its buffers and resource are dropped here by hand.
    MakeBound(gc, sDefault);
    FreeVertexArrayObjectInternalPointers(gc, sDefault);
    RM_RemoveResource(gc, sDefault.sResource);
}

void glGenVertexArraysOES(GLsizei n, GLuint* arrays)
{
    WithContext([&](GLES1Context& gc) {
        if (!GenerateNames(*gc.sArrays.psNames, CheckNameList(gc, n, arrays)))
            SetError(gc, GL_OUT_OF_MEMORY);
    });
}

void glBindVertexArrayOES(GLuint array)
{
    WithContext([&](GLES1Context& gc) { BindVertexArray(gc, array); });
}

void glDeleteVertexArraysOES(GLsizei n, const GLuint* arrays)
{
    WithContext([&](GLES1Context& gc) {
        const std::span<const GLuint> auNames = CheckNameList(gc, n, arrays);
        for (const GLuint uName : auNames) {
            // A bound object is swapped for the default one first, so the binding's reference is
            // gone before the names are deleted.
            if (HoldsName(*gc.sArrays.psNames, gc.sArrays.psBound, uName))
                MakeBound(gc, gc.sArrays.sDefault);
        }
        DeleteNamedItems(gc, *gc.sArrays.psNames, auNames);
    });
}

GLboolean glIsVertexArrayOES(GLuint array)
{
    return WithContext([&](GLES1Context& gc) { return IsNamedItem(*gc.sArrays.psNames, array); });
}
