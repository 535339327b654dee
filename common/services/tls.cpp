#include "common/services/tls.h"

#include "common/services/log.h"

#include <cstdlib>
#include <pthread.h>
#include <utility>

constinit thread_local TLSBlock g_tlsBlock{};

namespace {

pthread_key_t g_cleanupKey;
bool g_bCleanupKeyCreated;

void TLS_FreeThreadData(void*)
{
    std::free(std::exchange(g_tlsBlock.pvThreadData, nullptr));
}

[[gnu::constructor]] void TLS_InitialiseTLSCleanupKey()
{
    g_bCleanupKeyCreated = pthread_key_create(&g_cleanupKey, TLS_FreeThreadData) == 0;
    if (!g_bCleanupKeyCreated)
        NJ_ERROR("TLS_InitialiseTLSCleanupKey: Failed to create a thread-specific data key");
}

[[gnu::destructor]] void TLS_DeleteTLSCleanupKey()
{
    // The number of a key that was never made belongs to other code in the process.
    if (g_bCleanupKeyCreated)
        pthread_key_delete(g_cleanupKey);
    TLS_FreeThreadData(nullptr);
}

} // namespace
