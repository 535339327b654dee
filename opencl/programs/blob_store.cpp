#include "opencl/programs/blob_store.h"

#include "common/services/host_memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

constexpr char kFolderName[] = ".shaders";
constexpr std::string_view kSuffix = ".blob";
constexpr mode_t kFolderMode = 0775;
constexpr mode_t kFileMode = 0666;

struct OCL_BlobCacheFile {
    uint64_t uReserved;
    uint32_t uKeySize;
    uint32_t uPayloadSize;
    uint64_t uKey;
};
static_assert(sizeof(OCL_BlobCacheFile) == 24);

using BlobFileName = std::array<char, 2 * sizeof(uint64_t) + kSuffix.size() + 1>;
using File = std::unique_ptr<FILE, decltype([](FILE* psFile) { std::fclose(psFile); })>;
using Folder = std::unique_ptr<DIR, decltype([](DIR* psFolder) { closedir(psFolder); })>;

constinit std::mutex g_cacheMutex;

BlobFileName OCL_GetBlobFileName(uint64_t uKey)
{
    BlobFileName acName;
    std::snprintf(acName.data(), acName.size(), "%016lX%s", uKey, kSuffix.data());
    return acName;
}

// Other tools have to be able to name the files by their full paths.
bool DoPathsFit()
{
    char szHere[PATH_MAX];
    return realpath(".", szHere) && std::strlen(szHere) + 1 + sizeof(kFolderName) + sizeof(BlobFileName) <= PATH_MAX;
}

// The files hold code that will be run, so the folder must be the user's own and closed to others. Every later access
// goes through its descriptor, which keeps anybody from swapping it meanwhile.
Folder OCL_GetBlobCacheDir()
{
    const int iFolder = open(kFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (iFolder < 0)
        return nullptr;
    struct stat sStatus;
    const bool bTrusted = fstat(iFolder, &sStatus) == 0 && sStatus.st_uid == geteuid() && !(sStatus.st_mode & S_IWOTH);
    Folder folder(bTrusted ? fdopendir(iFolder) : nullptr);
    if (!folder)
        close(iFolder);
    return folder;
}

// Regular files only; the open does not wait for the other end of a pipe.
File OpenBlob(DIR* psFolder, const BlobFileName& acName, int iFlags, const char* pszMode)
{
    const int iFile = openat(dirfd(psFolder), acName.data(), iFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kFileMode);
    if (iFile < 0)
        return nullptr;
    struct stat sStatus;
    File file(fstat(iFile, &sStatus) == 0 && S_ISREG(sStatus.st_mode) ? fdopen(iFile, pszMode) : nullptr);
    if (!file)
        close(iFile);
    return file;
}

// An old entry is removed and not overwritten, since it may be a link to some other file.
bool WriteBlob(DIR* psFolder, uint64_t uKey, ByteSpan payload)
{
    const BlobFileName acName = OCL_GetBlobFileName(uKey);
    unlinkat(dirfd(psFolder), acName.data(), 0);
    const File file = OpenBlob(psFolder, acName, O_WRONLY | O_CREAT | O_EXCL, "wb");
    if (!file)
        return false;

    const OCL_BlobCacheFile sHeader{0, sizeof(uKey), static_cast<uint32_t>(payload.size()), uKey};
    if (std::fwrite(&sHeader, sizeof(sHeader), 1, file.get()) == 1 &&
        std::fwrite(payload.data(), payload.size(), 1, file.get()) == 1 && std::fflush(file.get()) == 0)
        return true;
    unlinkat(dirfd(psFolder), acName.data(), 0);
    return false;
}

struct StoredBlob {
    std::string name;
    uint64_t uSize;
    std::pair<time_t, long> lastAccess;
};

// Empty when any file cannot be examined.
std::vector<StoredBlob> ListBlobs(DIR* psFolder)
{
    std::vector<StoredBlob> blobs;
    while (const dirent* psEntry = readdir(psFolder)) {
        if (!std::string_view(psEntry->d_name).ends_with(kSuffix))
            continue;
        struct stat sStatus;
        if (fstatat(dirfd(psFolder), psEntry->d_name, &sStatus, AT_SYMLINK_NOFOLLOW) != 0)
            return {};
        blobs.push_back({psEntry->d_name,
                         static_cast<uint64_t>(sStatus.st_size),
                         {sStatus.st_atim.tv_sec, sStatus.st_atim.tv_nsec}});
    }
    return blobs;
}

void TrimFolder(DIR* psFolder)
{
    std::vector<StoredBlob> blobs = ListBlobs(psFolder);
    uint64_t uTotal = 0;
    for (const StoredBlob& sBlob : blobs)
        uTotal += sBlob.uSize;
    if (uTotal <= kBlobCacheLimit)
        return;

    std::ranges::stable_sort(blobs, {}, &StoredBlob::lastAccess);
    for (auto it = blobs.begin(); uTotal > kBlobCacheLimit; uTotal -= it->uSize, ++it)
        unlinkat(dirfd(psFolder), it->name.c_str(), 0);
}

} // namespace

void BinaryCacheStore(uint64_t uKey, ByteSpan payload)
{
    const std::lock_guard lock(g_cacheMutex);
    if (!DoPathsFit())
        return;
    mkdir(kFolderName, kFolderMode);
    const Folder folder = OCL_GetBlobCacheDir();
    if (folder && WriteBlob(folder.get(), uKey, payload))
        std::ignore = TryAllocating([&] { TrimFolder(folder.get()); });
}

std::vector<uint8_t> BinaryCacheLoad(uint64_t uKey)
{
    const std::lock_guard lock(g_cacheMutex);
    const Folder folder = DoPathsFit() ? OCL_GetBlobCacheDir() : nullptr;
    const File file = folder ? OpenBlob(folder.get(), OCL_GetBlobFileName(uKey), O_RDONLY, "rb") : nullptr;

    OCL_BlobCacheFile sHeader;
    if (!file || std::fread(&sHeader, sizeof(sHeader), 1, file.get()) != 1 || sHeader.uKeySize != sizeof(uKey) ||
        sHeader.uKey != uKey || sHeader.uPayloadSize == 0 || sHeader.uPayloadSize > kBlobCacheLimit)
        return {};
    // A short file that claims a large payload costs no allocation.
    struct stat sStatus;
    if (fstat(fileno(file.get()), &sStatus) != 0 ||
        static_cast<uint64_t>(sStatus.st_size) < sizeof(sHeader) + sHeader.uPayloadSize)
        return {};

    std::vector<uint8_t> payload;
    if (!TryAllocating([&] { payload.resize(sHeader.uPayloadSize); }) ||
        std::fread(payload.data(), payload.size(), 1, file.get()) != 1)
        return {};
    return payload;
}
