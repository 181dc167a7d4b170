#include "CatalogKit/Catalogs/GRDBDatabaseCatalogHelper.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <system_error>

#include <fmt/format.h>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CorePersistence/Database/DatabasePool.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "Platform/Folders/Folders.h"
#include "Platform/Volumes/VolumeStatistics.h"

namespace CatalogKit {

namespace fs = std::filesystem;
using Platform::LogLevel;

namespace {

std::string text(const char* key, const char* comment) { return localizedText(key, "", comment); }

std::optional<std::int64_t> volumeCapacity(const fs::path& path) {
    auto statistics = Platform::VolumeStatistics::required(path);
    return static_cast<std::int64_t>(statistics.availableBlocks * statistics.countingUnit());
}

// The copy's sidecar: "<copy>.db-wal", "<copy>.db-shm".
fs::path sidecar(const fs::path& copy, const char* suffix) { return fs::path(copy.string() + suffix); }

bool fileExists(const std::optional<fs::path>& path) {
    std::error_code ec;
    return path && fs::is_regular_file(*path, ec);
}

// A database in write-ahead-log mode says so in its header (read and write
// versions 2); reading one in place would make SQLite add its log files
// beside it.
bool isInWALMode(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char header[20] = {};
    if (!in.read(header, sizeof header))
        return false;
    return std::string_view(header, 16) == std::string_view("SQLite format 3\0", 16) && header[18] == 2 &&
           header[19] == 2;
}

} // namespace

GRDBDatabaseCatalogHelper::GRDBDatabaseCatalogHelper(std::optional<fs::path> url,
                                                     CatalogHelperConfiguration configuration)
    : catalogUrl(url.value_or(fs::path())), _organizableHelperStorage(std::make_shared<OrganizableHelper>()),
      _configuration(std::move(configuration)), capacityProvider_(volumeCapacity) {}

GRDBDatabaseCatalogHelper::GRDBDatabaseCatalogHelper(const std::optional<std::string>& path,
                                                     CatalogHelperConfiguration configuration)
    : GRDBDatabaseCatalogHelper(path ? std::optional<fs::path>(fs::path(*path)) : std::nullopt,
                                std::move(configuration)) {}

GRDBDatabaseCatalogHelper::~GRDBDatabaseCatalogHelper() {
    try {
        GRDBDatabaseCatalogHelper::unLoad();
    } catch (...) {
        // The end of a reader's life must not throw; unLoad logs its own failures.
    }
}

bool GRDBDatabaseCatalogHelper::hasUsableLocation() const {
    if (catalogUrl.empty() || !mainDatabaseUrl())
        return false;
    std::error_code ec;
    auto status = fs::status(catalogUrl, ec);
    if (ec || !fs::exists(status))
        return false;
    return fs::is_directory(status) == catalogIsAPackage();
}

// MARK: - Loading

bool GRDBDatabaseCatalogHelper::load(CatalogLoadingHint hint) {
    std::int64_t arrival;
    {
        std::lock_guard state(loadedStateLock);
        arrival = startedLoadCount;
    }
    std::lock_guard gate(loadLock);
    std::optional<EndedLoad> last;
    {
        std::lock_guard state(loadedStateLock);
        last = lastEndedLoad;
    }
    // A load that started while this caller waited, with its hint, ended well.
    if (last && last->succeeded && last->hint == hint && arrival < last->rank)
        return true;
    std::int64_t rank;
    {
        std::lock_guard state(loadedStateLock);
        rank = ++startedLoadCount;
    }
    bool ok = false;
    try {
        performPreLoad(hint);
        ok = performLoad(hint);
        rebuildOrganizableHelper();
    } catch (...) {
        std::lock_guard state(loadedStateLock);
        lastEndedLoad = EndedLoad{rank, hint, false};
        throw;
    }
    std::lock_guard state(loadedStateLock);
    lastEndedLoad = EndedLoad{rank, hint, ok};
    return ok;
}

std::optional<std::string> GRDBDatabaseCatalogHelper::mainBundleName() {
    // A program here carries no information dictionary with a bundle name.
    return std::nullopt;
}

void GRDBDatabaseCatalogHelper::performPreLoad(CatalogLoadingHint) {
    lockKey = mainBundleName().value_or("TAVIK Loader") + " Reader";
    catalogKitLogger()->debug("Lock key = {}", lockKey);
}

bool GRDBDatabaseCatalogHelper::performLoad(CatalogLoadingHint hint) {
    if (database())
        return true;
    auto main = mainDatabaseUrl();
    if (!main)
        throw CatalogError::cannotLoad(
            text("GRDBCatalogHelper.NoDatabaseSpecified", "The database file to open is unspecified."));
    if (_databaseUrl)
        return false;

    auto root = temporaryFolder_ ? *temporaryFolder_ : Platform::BaseFolders().privateCacheFolder() / "tmp";
    auto folder = Platform::makePrivateFolder(root / getCatalogType().name());
    _databaseUrl = folder / (Platform::UUID().uuidString() + ".db");

    startWatching();
    _reload(hint);
    return true;
}

void GRDBDatabaseCatalogHelper::startWatching() {
    std::shared_ptr<SwiftFSWatcher> watcher;
    {
        std::lock_guard state(stateMutex_);
        watcher = _watcher;
    }
    if (watcher) {
        std::vector<std::string> paths{mainDatabaseUrl()->string()};
        if (auto wal = walDatabaseUrl())
            paths.push_back(wal->string());
        watcher->setWatchingPaths(paths);
    }
    auto paths = watcher ? watcher->watchingPaths() : std::nullopt;
    if (paths) {
        std::string list;
        for (const auto& path : *paths)
            list += (list.empty() ? "\"" : ", \"") + path + "\"";
        catalogKitLogger()->debug("watching files: [{}]", list);
    } else {
        catalogKitLogger()->debug("watching files: none");
    }
    if (watcher) {
        std::weak_ptr<GRDBDatabaseCatalogHelper> weak = weak_from_this();
        watcher->watch([weak](const std::vector<FileEvent>& events) { handleFileEvents(weak, events); });
        if (monitorForChange())
            watcher->start();
        else
            watcher->stop();
    }
}

void GRDBDatabaseCatalogHelper::_reload(CatalogLoadingHint hint) {
    auto main = mainDatabaseUrl();
    if (!main)
        throw CatalogError::make(CatalogError::Code::cannotBuildLocation);
    // A catalog whose application may be writing it (a write-ahead log) is
    // read from a consistent copy, never in place.
    const bool mayBeInUse = fileExists(walDatabaseUrl()) || isInWALMode(*main);
    if (shouldCopyDatabase(hint) || mayBeInUse) {
        copyDatabase(*main);
        isOpeningACopy = true;
        openDatabase(false);
        return;
    }
    _databaseUrl = *main;
    catalogKitLogger()->info("database used from original location {}. Temporary file count: {}.",
                             _databaseUrl->string(), _pathsOfTemporaryFiles.size());
    acquireLock(lockKey, hint);
    openDatabase(true);
}

void GRDBDatabaseCatalogHelper::copyDatabase(const fs::path& main) {
    std::optional<std::int64_t> freeSpace;
    try {
        freeSpace = capacityProvider_(_databaseUrl->parent_path());
    } catch (...) {
        throw CatalogError::cannotLoad(text("GRDBCatalogHelper.CannotDetermineIfCopyCanBeMade",
                                            "Error thrown when it was not possible to determine if a copy of "
                                            "the database could be made."));
    }
    std::error_code ec;
    auto size = fs::file_size(main, ec);
    if (freeSpace && !ec) {
        auto bytes = static_cast<std::int64_t>(size);
        if (*freeSpace < 0 || *freeSpace < 2 * bytes) {
            catalogKitLogger()->debug("NOT ENOUGH space to copy database of size {} on disk with free space {}",
                                      bytes, *freeSpace);
            throw CatalogError::cannotLoad(text(
                "GRDBCatalogHelper.NotEnoughSpaceOnDisk",
                "Error thrown when there is not enough space on disk to make a copy of the database."));
        }
        catalogKitLogger()->debug("database of size {} will be copied on disk with free space {}", bytes,
                                  *freeSpace);
    }
    auto start = std::chrono::steady_clock::now();
    const auto copy = *_databaseUrl;
    // Every file that can appear beside the copy is ours to delete.
    _pathsOfTemporaryFiles.insert(copy.string());
    _pathsOfTemporaryFiles.insert(sidecar(copy, "-wal").string());
    _pathsOfTemporaryFiles.insert(sidecar(copy, "-shm").string());

    if (fileExists(walDatabaseUrl()) || fs::exists(main.string() + "-wal", ec)) {
        // One consistent snapshot of the main file and its log, read through
        // a read-only connection that shares the application's log.
        CorePersistence::Configuration source;
        source.readonly = true;
        source.foreignKeysEnabled = false;
        source.busyTimeout = std::chrono::seconds(5);
        source.label = getCatalogType().name() + " - source";
        CorePersistence::Configuration destination;
        destination.foreignKeysEnabled = false;
        destination.label = getCatalogType().name() + " - copy";
        auto from = CorePersistence::Database::open(main.string(), source);
        auto to = CorePersistence::Database::open(copy.string(), destination);
        from->backup(*to);
    } else {
        // Without a log the main file is the whole catalog; a connection on
        // it would leave log files beside it.
        fs::copy_file(main, copy, fs::copy_options::overwrite_existing);
    }
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    catalogKitLogger()->info(
        "database {} used from a copy at location {} and {} in {}s. Temporary file count: {}.",
        main.filename().string(), copy.string(), sidecar(copy, "-wal").string(), elapsed,
        _pathsOfTemporaryFiles.size());
}

void GRDBDatabaseCatalogHelper::openDatabase(bool readonly) {
    CorePersistence::Configuration configuration;
    configuration.foreignKeysEnabled = false;
    configuration.label = getCatalogType().name() + " - " + catalogUrl.filename().string();
    configuration.readonly = readonly;
    if (catalogKitLogger()->level() == LogLevel::verbose)
        configuration.addPrepareDatabase([](CorePersistence::Database& db) {
            db.traceStatements([](const std::string& sql) { std::cout << sql << std::endl; });
        });
    const auto path = _databaseUrl->string();
    std::shared_ptr<CorePersistence::DatabaseWriter> opened;
    try {
        opened = std::make_shared<CorePersistence::DatabasePool>(path, configuration);
    } catch (const std::exception& poolError) {
        // A catalog of another application is never reopened for writing:
        // the second try is a single connection with the same flags.
        try {
            opened = std::make_shared<CorePersistence::DatabaseQueue>(path, configuration);
        } catch (const std::exception& error) {
            throw CatalogError::cannotLoad(error.what());
        }
        catalogKitLogger()->info("Opened the database {} with a single connection after error: {}.", path,
                                 poolError.what());
    }
    std::lock_guard state(stateMutex_);
    dbQueue = std::move(opened);
}

void GRDBDatabaseCatalogHelper::rebuildOrganizableHelper() {
    auto index = std::make_shared<OrganizableHelper>();
    auto add = [&](const OrganizablePtr& item) {
        if (!item)
            return;
        index->add(item);
        if (!item->parentUuid())
            index->setRoot(item);
    };
    if (auto* folders = dynamic_cast<HasOrganizationFolders*>(this))
        for (const auto& id : folders->organizationFolderIds())
            add(folders->organizationFolder(id));
    if (auto* albums = dynamic_cast<HasAlbums*>(this))
        for (const auto& album : albums->albums())
            add(album);
    if (auto* projects = dynamic_cast<HasProjects*>(this))
        for (const auto& project : projects->projects())
            add(project);
    std::lock_guard state(loadedStateLock);
    _organizableHelperStorage = std::move(index);
}

void GRDBDatabaseCatalogHelper::acquireLock(const std::string&, CatalogLoadingHint) {}
void GRDBDatabaseCatalogHelper::releaseLock(const std::string&) {}

void GRDBDatabaseCatalogHelper::unLoad() {
    const std::string where = _databaseUrl ? _databaseUrl->string() : "?";
    catalogKitLogger()->info("Freeing database at location {}.", where);
    std::shared_ptr<CorePersistence::DatabaseWriter> db;
    {
        std::lock_guard state(stateMutex_);
        _target.reset();
        db = std::move(dbQueue);
        dbQueue.reset();
    }
    if (db) {
        try {
            db->close();
        } catch (const std::exception& error) {
            catalogKitLogger()->error("Could not close the database instance: {}. The failure is ignored.",
                                      error.what());
        }
    }
    for (const auto& path : _pathsOfTemporaryFiles) {
        std::error_code ec;
        if (!fs::exists(path, ec))
            continue;
        if (fs::remove(path, ec) && !ec)
            catalogKitLogger()->info("Removed temporary file {}.", fs::path(path).filename().string());
        else
            catalogKitLogger()->error("Could not delete file at path {} because of an error: {}", path,
                                      ec.message());
    }
    try {
        releaseLock(lockKey);
    } catch (const std::exception& error) {
        catalogKitLogger()->error("Could not release the lock of database {} because of an error: {}", where,
                                  error.what());
    }
    queues.progressQueue.sync([&] {
        _masterProgressBlocks.clear();
        _versionProgressBlocks.clear();
        _videoProgressBlocks.clear();
    });
    std::lock_guard state(loadedStateLock);
    _organizableHelperStorage.reset();
    lastEndedLoad.reset();
}

// MARK: - State

std::shared_ptr<CorePersistence::DatabaseWriter> GRDBDatabaseCatalogHelper::database() const {
    std::lock_guard state(stateMutex_);
    return dbQueue;
}

std::set<std::string> GRDBDatabaseCatalogHelper::pathsOfTemporaryFiles() const { return _pathsOfTemporaryFiles; }

std::int64_t GRDBDatabaseCatalogHelper::startedLoads() const {
    std::lock_guard state(loadedStateLock);
    return startedLoadCount;
}

std::optional<GRDBDatabaseCatalogHelper::EndedLoad> GRDBDatabaseCatalogHelper::lastLoad() const {
    std::lock_guard state(loadedStateLock);
    return lastEndedLoad;
}

} // namespace CatalogKit
