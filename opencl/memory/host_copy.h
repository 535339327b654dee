// The two copies of an object's storage in host memory: the staging copy of a GPU-only buffer, and the copy from which
// maps are served. Both belong to the owner of the storage and mirror its offsets.
#pragma once

#include "opencl/memory/mem_object.h"

bool OCL_AllocStagingCopy(OCL_MemObject& sOwner);

// Does nothing when the owner has one. The caller holds the object's lock.
bool OCL_AllocMapShadowCopy(OCL_MemObject& sObject);
