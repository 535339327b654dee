// The ICD dispatch table and the extension lookup. Both hold the guarded implementations: an exported name could bind
// to the loader's function of that name, which would call back through the table for ever.

#include <CL/cl_icd.h>

#include <string_view>

#include "opencl/core/entry_guard.h"
#include "opencl/core/global_context.h"

namespace {

// Starts from a zeroed table and assigns one slot for each name in the three lists. A slot that no
// list names therefore stays null. Because the function is constexpr, the table can be built at
// compile time.
constexpr cl_icd_dispatch MakeDispatchTable()
{
    cl_icd_dispatch sTable{};
#define NJ_FILL_SLOT(name) sTable.name = NJ_GUARDED(name);
    NJ_CL_STANDARD_ENTRY_POINTS(NJ_FILL_SLOT)
    NJ_CL_DISPATCH_ONLY_ENTRY_POINTS(NJ_FILL_SLOT)
    NJ_CL_DISPATCHED_EXTENSION_ENTRY_POINTS(NJ_FILL_SLOT)
#undef NJ_FILL_SLOT
    return sTable;
}

struct ExtensionFunction {
    std::string_view name;
    void* pvFunction;
};

// The trailing comma belongs to the macro, because the entry-point lists expand their items with
// nothing between them.
#define NJ_ALIAS(alias, name) {#alias, reinterpret_cast<void*>(NJ_GUARDED(name))},
#define NJ_LISTED(name) NJ_ALIAS(name, name)

// clang-format off
const ExtensionFunction kExtensionFunctions[] = {
    NJ_ALIAS(clIcdGetPlatformIDsKHR, clGetPlatformIDs)
    NJ_CL_DISPATCHED_EXTENSION_ENTRY_POINTS(NJ_LISTED)
    NJ_CL_EXTENSION_ENTRY_POINTS(NJ_LISTED)
    NJ_ALIAS(clCreateCommandQueueWithPropertiesKHR, clCreateCommandQueueWithProperties)
    NJ_ALIAS(clCreateSemaphoreWithPropertiesQAV, clCreateSemaphoreWithPropertiesKHR)
    NJ_ALIAS(clGetSemaphoreHandleForTypeQAV, clGetSemaphoreHandleForTypeKHR)
    NJ_ALIAS(clEnqueueWaitSemaphoresQAV, clEnqueueWaitSemaphoresKHR)
    NJ_ALIAS(clEnqueueSignalSemaphoresQAV, clEnqueueSignalSemaphoresKHR)
    NJ_ALIAS(clGetSemaphoreInfoQAV, clGetSemaphoreInfoKHR)
    NJ_ALIAS(clReleaseSemaphoreQAV, clReleaseSemaphoreKHR)
};
// clang-format on

} // namespace

// constinit makes the compiler reject any initialiser that would have to run at start-up, so code
// that runs during static initialisation already finds the table filled.
constinit const cl_icd_dispatch OCL_DispatchTable = MakeDispatchTable();

// Linear search by exact name; an unknown or null name gives null. The standard list is not part
// of the array, so "clFinish" gives null, while "clCreateCommandQueueWithPropertiesKHR" gives the
// guarded clCreateCommandQueueWithProperties.
void* QAV_clGetExtensionFunctionAddress(const char* pszName)
{
    for (const ExtensionFunction& sFunction : kExtensionFunctions) {
        // The null test has to come first, since comparing a string_view with a char pointer reads
        // the string to find its length.
        if (pszName && sFunction.name == pszName)
            return sFunction.pvFunction;
    }
    return nullptr;
}

// The platform is checked but does not affect the result, as all platforms share one array. A null
// platform skips the check and is looked up like the others.
void* QAV_clGetExtensionFunctionAddressForPlatform(cl_platform_id hPlatform, const char* pszName)
{
    if (!OCL_GetGlobalContext())
        return nullptr;
    if (hPlatform && !OCL_IsPlatformValid(hPlatform)) {
        NJ_ERROR("clGetExtensionFunctionAddressForPlatform: CL_INVALID_PLATFORM");
        return nullptr;
    }
    return QAV_clGetExtensionFunctionAddress(pszName);
}
