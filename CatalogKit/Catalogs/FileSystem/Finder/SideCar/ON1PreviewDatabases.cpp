#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/ON1PreviewDatabases.h"

#include <system_error>

#include <leveldb/db.h>
#include <nlohmann/json.hpp>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/UTF8.h"
#include "Platform/Folders/Folders.h"

namespace fs = std::filesystem;

namespace CatalogKit {

// One opened copy. Destroyed when the shared slot and every look-up have let
// go of it; it then closes the database and removes its folder, unless a
// newer copy has taken that folder meanwhile.
class ON1PreviewIndex {
public:
    ON1PreviewIndex(std::unique_ptr<leveldb::DB> db, fs::path path, std::uint64_t generation)
        : db(std::move(db)), path(std::move(path)), generation(generation) {}
    ~ON1PreviewIndex();

    std::unique_ptr<leveldb::DB> db;
    const fs::path path;
    const std::uint64_t generation;
};

namespace {

// The shared copy, changed only under `mutex` (the serial queue of the design).
struct Shared {
    std::mutex mutex;
    std::shared_ptr<ON1PreviewIndex> database;
    int count = 0;
    std::uint64_t generation = 0;
};

Shared& shared() {
    static Shared state;
    return state;
}

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::shared_ptr<ON1PreviewIndex> copyAndOpenDatabase(const fs::path& source, const fs::path& copy,
                                                     std::uint64_t generation) {
    const auto folder = copy.parent_path();
    std::error_code ec;
    if (fs::exists(folder, ec)) {
        if (fs::exists(copy, ec)) {
            catalogKitLogger()->debug("[ON1PreviewDatabases] Existing ON1 Previews database copy at {} will be deleted",
                                      copy.string());
            fs::remove_all(copy);
        }
    } else {
        fs::create_directories(folder, ec);
    }
    catalogKitLogger()->debug("[ON1PreviewDatabases] Will Copy database ON1 Preview datavase from {} to {}",
                              source.string(), copy.string());
    if (!fs::is_directory(withSlash(source.string())))
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "no database folder at " + source.string());
    fs::copy(withSlash(source.string()), withSlash(copy.string()), fs::copy_options::recursive);
    catalogKitLogger()->debug("[ON1PreviewDatabases] Will Open Preview database at {}", copy.string());
    leveldb::DB* raw = nullptr;
    auto status = leveldb::DB::Open(leveldb::Options(), copy.string(), &raw);
    if (!status.ok())
        throw std::runtime_error(status.ToString());
    return std::make_shared<ON1PreviewIndex>(std::unique_ptr<leveldb::DB>(raw), copy, generation);
}

} // namespace

ON1PreviewIndex::~ON1PreviewIndex() {
    db.reset();
    auto& state = shared();
    std::lock_guard lock(state.mutex);
    if (state.generation != generation)
        return;
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec)
        catalogKitLogger()->error("[ON1PreviewDatabases] Can't delete database from {}", path.string());
    else
        catalogKitLogger()->debug("[ON1PreviewDatabases] Delete Preview database at  {}", path.string());
}

std::shared_ptr<ON1PreviewDatabases> ON1PreviewDatabases::make() {
    return make(TavikCatalogKitModule::on1ExportCacheDatabaseURL(), Platform::BaseFolders().privateCacheFolder());
}

std::shared_ptr<ON1PreviewDatabases> ON1PreviewDatabases::make(const fs::path& source, const fs::path& copyFolder) {
    std::shared_ptr<ON1PreviewDatabases> object(new ON1PreviewDatabases(copyFolder / "Quillo" / copiedDBName));
    auto& state = shared();
    std::shared_ptr<ON1PreviewIndex> taken;
    int count = 0;
    {
        std::lock_guard lock(state.mutex);
        object->counted_ = true;
        if (state.database && state.count > 0) {
            count = ++state.count;
            taken = state.database;
        } else {
            count = ++state.count;
            try {
                const auto generation = ++state.generation;
                state.database = copyAndOpenDatabase(source, object->copiedDbPath_, generation);
                taken = state.database;
            } catch (const std::exception& error) {
                catalogKitLogger()->error(
                    "[ON1PreviewDatabases] Can't open or copy Preview database from {} to {} because of {}",
                    withSlash(source.string()), object->copiedDbPath_.string(), error.what());
            }
        }
    }
    if (!taken)
        return nullptr; // the release gives the count back
    catalogKitLogger()->debug("[ON1PreviewDatabases] Get ON1PreviewDatabases. Count: {}", count);
    object->currentDb_ = std::move(taken);
    return object;
}

ON1PreviewDatabases::~ON1PreviewDatabases() { close(); }

void ON1PreviewDatabases::close() {
    std::shared_ptr<ON1PreviewIndex> dropped;
    {
        std::lock_guard lock(mutex_);
        if (!counted_)
            return;
        counted_ = false;
        dropped = std::move(currentDb_);
    }
    auto& state = shared();
    std::shared_ptr<ON1PreviewIndex> last;
    {
        std::lock_guard lock(state.mutex);
        const int count = --state.count;
        catalogKitLogger()->debug("[ON1PreviewDatabases] Now have {} ON1Databases", count);
        if (count <= 0) {
            state.count = 0;
            last = std::move(state.database);
        }
    }
    // Closing happens outside the lock, once no look-up holds the copy.
    dropped.reset();
    last.reset();
}

int ON1PreviewDatabases::instanceCount() {
    auto& state = shared();
    std::lock_guard lock(state.mutex);
    return state.count;
}

std::optional<ON1PreviewData> ON1PreviewDatabases::getPreviewData(const std::string& versionUUID) const {
    std::shared_ptr<ON1PreviewIndex> database;
    {
        std::lock_guard lock(mutex_);
        database = currentDb_;
    }
    if (!database || !database->db) {
        catalogKitLogger()->debug("[ON1PreviewDatabases] no preview for {}", versionUUID);
        return std::nullopt;
    }
    std::string value;
    auto status = database->db->Get(leveldb::ReadOptions(), versionUUID + "3", &value);
    if (status.IsNotFound()) {
        catalogKitLogger()->debug("[ON1PreviewDatabases] no preview for {}", versionUUID);
        return std::nullopt;
    }
    if (!status.ok() || !isValidUTF8(value)) {
        catalogKitLogger()->error("[ON1PreviewDatabases] Can't get key value because of {}",
                                  status.ok() ? std::string("a value that is not UTF-8") : status.ToString());
        return std::nullopt;
    }
    try {
        auto json = nlohmann::json::parse(value);
        catalogKitLogger()->debug("[ON1PreviewDatabases] find a preview for {}", versionUUID);
        if (!json.value("exists", false)) {
            catalogKitLogger()->debug("[ON1PreviewDatabases] exists is false for {}", versionUUID);
            return std::nullopt;
        }
        ON1PreviewData data;
        if (auto it = json.find("id"); it != json.end() && it->is_string())
            data.id = it->get<std::string>();
        if (auto dims = json.find("dimensions"); dims != json.end() && dims->is_object()) {
            if (auto h = dims->find("h"); h != dims->end() && h->is_number_integer())
                data.height = h->get<std::int64_t>();
            if (auto w = dims->find("w"); w != dims->end() && w->is_number_integer())
                data.width = w->get<std::int64_t>();
        }
        return data;
    } catch (const std::exception& error) {
        catalogKitLogger()->error("[ON1PreviewDatabases] Can't get key value because of {}", error.what());
        return std::nullopt;
    }
}

} // namespace CatalogKit
