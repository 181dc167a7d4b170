/*
 * Turns an encrypted model archive into an unpacked folder on disk and reuses that folder while
 * the archive's size and modification time stay the same. A request passes through syncQueue_ to
 * extract, which returns a cached folder that matches its manifest, or else decrypts and unpacks
 * into a staging folder and renames that into place. Loads are counted in LoadsInFlight, so
 * clearTemporaryFiles can wait for them to end and hold new ones back while it deletes. Callers
 * need withLoad around both the lookup and the use of the returned path. A separate function at
 * the end deletes a recognition cache folder.
 */
#include "Core/ModelArchives/MLModelArchiveHelper.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Core/TavikCore/TavikCoreModule.h"
#include "Platform/Folders/Folders.h"
#include "Platform/Foundation/UUID.h"

namespace Core {
namespace fs = std::filesystem;
using ArchiveError = EncryptedArchiveHelper::Error;

namespace {

fs::path userCacheFolder() {
    return Platform::BaseFolders().cacheHome().value_or(fs::temp_directory_path());
}

// Holds an exclusive flock for the object's lifetime, so processes that share the cache take turns
// on one model. Closing the descriptor releases the lock, which is why the destructor has no
// unlock call.
class LockFile {
public:
    explicit LockFile(const fs::path& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            throw std::system_error(errno ? errno : EIO, std::generic_category(), "lock file");
        int r;
        do
            r = ::flock(fd_, LOCK_EX);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            // Keep errno before close can overwrite it. The descriptor is closed by hand because a
            // constructor that throws gets no destructor call.
            int e = errno ? errno : EIO;
            ::close(fd_);
            throw std::system_error(e, std::generic_category(), "lock");
        }
    }
    ~LockFile() { ::close(fd_); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

private:
    int fd_ = -1;
};

// Maps each regular file to its size, keyed by its path below the folder: with folder /s/m, the
// file /s/m/a/b.bin is stored as "a/b.bin". Symbolic links need their own test because
// is_regular_file follows them.
std::map<std::string, std::uint64_t> fileSizes(const fs::path& folder) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec);
    if (ec)
        throw ArchiveError(ArchiveError::Code::noSuchFileOrFolder);
    std::map<std::string, std::uint64_t> sizes;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            sizes[it->path().lexically_relative(folder).string()] = it->file_size(ec);
    }
    return sizes;
}

// Checks a cached model against its manifest by file size, without reading the contents. A missing
// or malformed manifest throws inside and ends as false, so the caller simply extracts again.
bool isValid(const fs::path& model, const fs::path& manifestPath, const std::string& fingerprint) {
    try {
        auto bytes = FileBytes::read(manifestPath);
        auto manifest =
            nlohmann::json::parse(bytes.begin(), bytes.end()).get<MLModelArchiveHelper::Manifest>();
        // An empty file list is refused because the loop below would then accept the folder
        // without checking anything.
        if (manifest.fingerprint != fingerprint || manifest.fileSizes.empty())
            return false;
        for (const auto& [path, size] : manifest.fileSizes) {
            std::error_code ec;
            auto item = model / path;
            // symlink_status does not follow links, so a link standing where a file is expected
            // makes the cache invalid.
            auto status = fs::symlink_status(item, ec);
            if (ec || !fs::is_regular_file(status) || fs::file_size(item, ec) != size || ec)
                return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void to_json(nlohmann::json& j, const MLModelArchiveHelper::Manifest& m) {
    j = {{"fingerprint", m.fingerprint}, {"fileSizes", m.fileSizes}};
}

// at() throws on a missing key, which isValid turns into a failed check.
void from_json(const nlohmann::json& j, MLModelArchiveHelper::Manifest& m) {
    m.fingerprint = j.at("fingerprint").get<std::string>();
    m.fileSizes = j.at("fileSizes").get<std::map<std::string, std::uint64_t>>();
}

MLModelArchiveHelper::MLModelArchiveHelper(fs::path temporaryDict)
    : temporaryDict_(std::move(temporaryDict)), loadsInFlight_(std::make_shared<LoadsInFlight>()),
      syncQueue_("MLModelArchiveHelper") {}

fs::path MLModelArchiveHelper::defaultTemporaryFolder() {
    return userCacheFolder() / "quillo" / ".swap";
}

MLModelArchiveHelper& MLModelArchiveHelper::shared() {
    static MLModelArchiveHelper helper(defaultTemporaryFolder());
    return helper;
}

// Joins size, seconds and nanoseconds: 2048 bytes modified at 1000 s and 5 ns gives "2048-1000-5".
// The result serves as a folder name, so a changed archive gets a new folder.
std::string MLModelArchiveHelper::fingerprint(const fs::path& archive) {
    struct stat st {};
    if (::stat(archive.c_str(), &st) != 0)
        throw ArchiveError(ArchiveError::Code::noSuchFileOrFolder);
    return std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "-" +
           std::to_string(st.st_mtim.tv_nsec);
}

fs::path MLModelArchiveHelper::modelUrlFromArchive(const fs::path& atURL, const std::string& name,
                                                   const SymmetricKey& key) {
    std::optional<fs::path> result;
    std::exception_ptr error;
    // Exceptions are caught inside the block and rethrown on the calling side, so none has to pass
    // through the queue.
    onQueue([&] {
        try {
            result = extract(atURL, name, key);
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error)
        std::rethrow_exception(error);
    if (!result)
        throw MLModelArchiveHelperHelper();
    return *result;
}

fs::path MLModelArchiveHelper::extract(const fs::path& archive, const std::string& name,
                                       const SymmetricKey& key) {
    auto F = fingerprint(archive);
    // The name becomes a path component below, so a slash or ".." could lead outside the models
    // folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw ArchiveError(ArchiveError::Code::noSuchFileOrFolder, "Invalid model name " + name);
    Platform::makePrivateFolder(temporaryDict_.parent_path());
    Platform::makePrivateFolder(temporaryDict_);
    auto M = temporaryDict_ / "models" / name;
    fs::create_directories(M);
    auto C = M / F, D = C / name, E = C / "manifest.json";
    // Taken before the validity check, so a process that waited here finds the finished folder and
    // returns it without extracting again.
    LockFile lock(M / ".lock");
    if (isValid(D, E, F))
        return D;
    // Staging folders found here are leftovers of interrupted runs, since a running extraction
    // would still hold the lock.
    for (const auto& entry : fs::directory_iterator(M)) {
        if (entry.path().filename().string().rfind(".staging-", 0) == 0) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
    // Staging sits beside the final folder, so the rename below stays within one directory.
    auto S = M / (".staging-" + Platform::UUID().uuidString());
    fs::create_directory(S);
    try {
        auto G = S / (name + "." + EncryptedArchiveHelper::decryptedFileExtension);
        EncryptedArchiveHelper::decryptFile(archive, G, key);
        ++extractions_;
        std::error_code ec;
        coreLogger()->logMessage(Platform::LogLevel::debug,
                                 "decrypted " + archive.filename().string() + " as " + G.string() +
                                     " fileExists: " + (fs::exists(G, ec) ? "yes" : "no"));
        auto H = S / name;
        EncryptedArchiveHelper::unarchive(G, H);
        // Delete the decrypted archive before the rename, or it would stay in the cache next to
        // the unpacked model.
        fs::remove(G);
        Manifest manifest{F, fileSizes(H)};
        auto text = nlohmann::json(manifest).dump();
        FileBytes::write(S / "manifest.json", Platform::Data(text.begin(), text.end()), 0600);
        // A folder that is still here failed isValid, and rename cannot replace a directory that
        // has entries.
        if (fs::exists(C))
            fs::remove_all(C);
        // The manifest is already written, so the final path appears only with the model and
        // manifest both in place.
        fs::rename(S, C);
        coreLogger()->logMessage(Platform::LogLevel::debug,
                                 "unarchived " + G.filename().string() + " as file://" + D.string() +
                                     " fileExists: " + (fs::exists(D, ec) ? "yes" : "no"));
        return D;
    } catch (...) {
        std::error_code ignored;
        // The error code overload keeps a failed cleanup from replacing the exception being
        // rethrown.
        fs::remove_all(S, ignored);
        throw;
    }
}

void MLModelArchiveHelper::beginLoad() {
    std::unique_lock lock(loadsInFlight_->mutex);
    // New loads wait while a clear is running, so none starts on a folder being deleted.
    loadsInFlight_->changed.wait(lock, [&] { return !loadsInFlight_->clearing; });
    ++loadsInFlight_->count;
}

void MLModelArchiveHelper::endLoad() {
    std::lock_guard lock(loadsInFlight_->mutex);
    --loadsInFlight_->count;
    loadsInFlight_->changed.notify_all();
}

void MLModelArchiveHelper::removeTemporaryFolder() {
    onQueue([&] {
        std::error_code ec;
        // symlink_status also finds a dangling link, and remove_all deletes a link itself rather
        // than its target.
        if (fs::exists(fs::symlink_status(temporaryDict_, ec)))
            fs::remove_all(temporaryDict_);
    });
}

// Returns false, with nothing deleted, if loads are still running at the deadline. A negative
// timeout such as -5 becomes 0. Errors from the deletion itself are thrown.
bool MLModelArchiveHelper::clearTemporaryFiles(double timeout) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::max(0.0, timeout)));
    {
        std::unique_lock lock(loadsInFlight_->mutex);
        auto idle = [&] { return loadsInFlight_->count == 0 && !loadsInFlight_->clearing; };
        if (!loadsInFlight_->changed.wait_until(lock, deadline, idle) && !idle())
            return false;
        // Set under the same lock as the idle check, so no load can slip in between.
        loadsInFlight_->clearing = true;
    }
    // Resets the flag even when the removal throws; otherwise beginLoad would wait forever.
    struct Done {
        LoadsInFlight& loads;
        ~Done() {
            std::lock_guard lock(loads.mutex);
            loads.clearing = false;
            loads.changed.notify_all();
        }
    } done{*loadsInFlight_};
    removeTemporaryFolder();
    return true;
}

// Deletes without looking at the load count, so call it only when no load is running.
void MLModelArchiveHelper::clearTemporaryFolder() {
    removeTemporaryFolder();
}

// A missing folder or a failed removal is logged rather than thrown.
void clearAppleVisionModelCache(const std::optional<fs::path>& cachesFolder) {
    auto logger = coreLogger();
    fs::path caches = cachesFolder ? *cachesFolder : userCacheFolder();
    if (caches.empty()) {
        logger->logMessage(Platform::LogLevel::info,
                           "Error clearing recognition cache when resolving the container lib");
        return;
    }
    const std::string bundleIdentifier = "io.tavik.Quillo";
    auto folder = caches / bundleIdentifier / "com.apple.e5rt.e5bundlecache";
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) {
        logger->logMessage(Platform::LogLevel::info, "Recognition cache folder does not exist.");
        return;
    }
    fs::remove_all(folder, ec);
    if (ec)
        logger->logMessage(Platform::LogLevel::info, "Error clearing recognition cache: " + ec.message());
    else
        logger->logMessage(Platform::LogLevel::info, "Recognition cache cleared.");
}

} // namespace Core
