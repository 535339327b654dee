// The library's thread-local block.
#pragma once

struct TLSBlock {
    void* pvCurrentContext;
    void* pvThreadData; // from malloc
};

// Every GL entry point starts by reading this, so it is reached without a call into the dynamic loader.
extern constinit thread_local TLSBlock g_tlsBlock __attribute__((tls_model("initial-exec"), visibility("hidden")));
