#include "opencl/programs/blob_store.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace {

constexpr char kFolderName[] = ".shaders";
constexpr std::string_view kSuffix = ".blob";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr size_t kKeyDigits = 2 * sizeof(uint64_t);
// A temporary file left untouched this long belongs to a writer that died before its rename.
constexpr time_t kAbandonedAfterSeconds = 10 * 60;
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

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

// The files hold code that will be run, so only what this user alone can change is trusted.
bool IsOwnAndClosed(int iFile, mode_t uFileType)
{
    struct stat sStatus;
    return fstat(iFile, &sStatus) == 0 && (sStatus.st_mode & S_IFMT) == uFileType && sStatus.st_uid == geteuid() &&
           (sStatus.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void ReportDistrust(const char* pszName = "")
{
    NJ_LOG(DebugLevel::Warning, "BinaryCacheLoad: %s/%s is a link or others can change it, so the cache is not used",
           kFolderName, pszName);
}

struct CacheFolder {
    Folder folder;            // null unless there is one that can be trusted
    bool bDistrusted = false; // there is one, but it is a link or others could change it
};

// Every later access goes through the folder's descriptor, which keeps anybody from swapping it meanwhile.
CacheFolder OCL_GetBlobCacheDir()
{
    const int iFolder = open(kFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (iFolder < 0) {
        struct stat sStatus;
        return {nullptr, lstat(kFolderName, &sStatus) == 0 && S_ISLNK(sStatus.st_mode)};
    }
    if (!IsOwnAndClosed(iFolder, S_IFDIR)) {
        close(iFolder);
        return {nullptr, true};
    }
    Folder folder(fdopendir(iFolder));
    if (!folder)
        close(iFolder);
    return {std::move(folder)};
}

// A regular file of this user's that only this user can change; null otherwise. What is there but fails the test is
// reported. The open follows no link and does not wait for the other end of a pipe.
File OpenBlobForReading(DIR* psFolder, const BlobFileName& acName)
{
    const int iFile = openat(dirfd(psFolder), acName.data(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (iFile < 0 && errno != ELOOP)
        return nullptr;
    const bool bTrusted = iFile >= 0 && IsOwnAndClosed(iFile, S_IFREG);
    File file(bTrusted ? fdopen(iFile, "rb") : nullptr);
    if (!file && iFile >= 0)
        close(iFile);
    if (!bTrusted)
        ReportDistrust(acName.data());
    return file;
}

// The entry is written under a name of this process's and renamed into place, so that a reader sees all of it or
// none, and an old entry that is a link is replaced rather than followed.
bool WriteBlob(DIR* psFolder, uint64_t uKey, ByteSpan payload)
{
    const BlobFileName acName = OCL_GetBlobFileName(uKey);
    std::array<char, sizeof(BlobFileName) + 16> acTemporary;
    std::snprintf(acTemporary.data(), acTemporary.size(), "%016lX.%d%s", uKey, static_cast<int>(getpid()),
                  kTemporarySuffix.data());
    // Only a process that had this one's id and died before its rename can have left it.
    unlinkat(dirfd(psFolder), acTemporary.data(), 0);
    const int iFile =
        openat(dirfd(psFolder), acTemporary.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (iFile < 0)
        return false;
    const File file(fdopen(iFile, "wb"));
    if (!file)
        close(iFile);

    const OCL_BlobCacheFile sHeader{0, sizeof(uKey), static_cast<uint32_t>(payload.size()), uKey};
    // The umask may have taken bits from the mode of the open.
    if (file && fchmod(iFile, kFileMode) == 0 && std::fwrite(&sHeader, sizeof(sHeader), 1, file.get()) == 1 &&
        std::fwrite(payload.data(), payload.size(), 1, file.get()) == 1 && std::fflush(file.get()) == 0 &&
        renameat(dirfd(psFolder), acTemporary.data(), dirfd(psFolder), acName.data()) == 0)
        return true;
    unlinkat(dirfd(psFolder), acTemporary.data(), 0);
    return false;
}

// Made closed to others whatever the umask. One that is already there is used only if it is closed already.
void MakeFolder()
{
    if (mkdir(kFolderName, kFolderMode) != 0)
        return;
    const int iFolder = open(kFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (iFolder >= 0) {
        fchmod(iFolder, kFolderMode);
        close(iFolder);
    }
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

// The names that WriteBlob gives its temporary files: the key in hexadecimal, a process id and the suffix.
bool IsTemporaryName(std::string_view name)
{
    const auto isAll = [](std::string_view text, std::string_view digits) {
        return !text.empty() && text.find_first_not_of(digits) == std::string_view::npos;
    };
    if (!name.ends_with(kTemporarySuffix) || name.size() < kKeyDigits + 1 || name[kKeyDigits] != '.')
        return false;
    const std::string_view processId =
        name.substr(kKeyDigits + 1, name.size() - kKeyDigits - 1 - kTemporarySuffix.size());
    return isAll(name.substr(0, kKeyDigits), "0123456789ABCDEF") && isAll(processId, "0123456789");
}

// Only regular files of this user's are removed; a link of the same name is left as it is.
void RemoveAbandonedTemporaries(DIR* psFolder)
{
    const time_t iNow = time(nullptr);
    while (const dirent* psEntry = readdir(psFolder)) {
        struct stat sStatus;
        if (IsTemporaryName(psEntry->d_name) &&
            fstatat(dirfd(psFolder), psEntry->d_name, &sStatus, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(sStatus.st_mode) &&
            sStatus.st_uid == geteuid() && iNow - sStatus.st_mtim.tv_sec > kAbandonedAfterSeconds)
            unlinkat(dirfd(psFolder), psEntry->d_name, 0);
    }
    rewinddir(psFolder);
}

void TrimFolder(DIR* psFolder)
{
    RemoveAbandonedTemporaries(psFolder);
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
    MakeFolder();
    const Folder folder = OCL_GetBlobCacheDir().folder;
    if (folder && WriteBlob(folder.get(), uKey, payload))
        std::ignore = TryAllocating([&] { TrimFolder(folder.get()); });
}

std::vector<uint8_t> BinaryCacheLoad(uint64_t uKey)
{
    const std::lock_guard lock(g_cacheMutex);
    if (!DoPathsFit())
        return {};
    const auto [folder, bDistrusted] = OCL_GetBlobCacheDir();
    if (bDistrusted)
        ReportDistrust();
    if (!folder)
        return {};
    const File file = OpenBlobForReading(folder.get(), OCL_GetBlobFileName(uKey));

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
