// The OpenCL library is loaded at run time, and the services' library with it. The C library makes a run-time loaded
// library's thread-local storage when a thread first touches it, and ends the process when it finds no memory then,
// so the services keep theirs where it is made with each thread instead, before the thread runs.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <string_view>
#include <thread>

namespace {

struct Found {
    bool bLoaded = false;
    bool bStorageMade = false;
};

// Whether the calling thread has the library's thread-local storage already. Only a thread that started after the load
// can tell: one that ran before finds the storage of the initial-exec model, which the load filled in, only through the
// offset that the library's code uses.
Found StorageOfServices()
{
    Found found;
    dl_iterate_phdr(
        [](dl_phdr_info* psInfo, size_t, void* pvFound) {
            if (!std::string_view(psInfo->dlpi_name).ends_with("/libgpusys_um.so"))
                return 0;
            auto& sFound = *static_cast<Found*>(pvFound);
            sFound.bLoaded = true;
            sFound.bStorageMade = psInfo->dlpi_tls_data != nullptr;
            return 1;
        },
        &found);
    return found;
}

} // namespace

TEST(LateLoad, ServicesHaveTheirThreadStorageBeforeAThreadTouchesIt)
{
    ASSERT_NE(dlopen(NJ_SERVICES_LIBRARY, RTLD_NOW), nullptr) << dlerror();
    Found onNewThread;
    std::thread([&] { onNewThread = StorageOfServices(); }).join();
    ASSERT_TRUE(onNewThread.bLoaded);
    EXPECT_TRUE(onNewThread.bStorageMade);
}
