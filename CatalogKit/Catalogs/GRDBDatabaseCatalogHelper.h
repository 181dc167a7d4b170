#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Catalogs/GRDBDatabaseCatalogHelperConstants.h"
#include "CatalogKit/Catalogs/Organizable.h"
#include "CatalogKit/Catalogs/ProgressObject.h"
#include "CatalogKit/Catalogs/SwiftFSWatcher.h"
#include "CorePersistence/Database/DatabaseWriter.h"
#include "Platform/Foundation/UUID.h"

namespace CatalogKit {

class GRDBDatabaseCatalogHelper;

// Removes its block from the reader that issued it, while that reader lives.
class GRDBProgressNotificationToken : public ProgressNotificationToken {
public:
    GRDBProgressNotificationToken(std::weak_ptr<GRDBDatabaseCatalogHelper> helper, Platform::UUID uuid)
        : helper(std::move(helper)), uuid(uuid) {}
    void invalidate() override;

    std::weak_ptr<GRDBDatabaseCatalogHelper> helper;
    Platform::UUID uuid;
};

// The base of every reader whose catalog is another application's SQLite
// database. The catalog is only read: it is opened read-only in place, or,
// when the final class asks for it or a write-ahead log lies beside it, read
// from a private copy made through SQLite's backup API. Loads of one reader
// run one at a time behind a gate; a caller that waited through a whole
// successful load with its hint takes that result.
//
// Final classes are made with `make<Reader>(...)`, which refuses a location
// the reader cannot use, and call `unLoad()` from their own destructor when
// they override the lock operations (the base destructor only reaches the
// base ones).
class GRDBDatabaseCatalogHelper : public virtual DatabaseCatalogHelper,
                                  public virtual ConfigurableCatalogHelper,
                                  public virtual HasClosingWork,
                                  public OrganizablePathResolver,
                                  public std::enable_shared_from_this<GRDBDatabaseCatalogHelper> {
public:
    struct EndedLoad {
        std::int64_t rank = 0;
        CatalogLoadingHint hint = CatalogLoadingHint::standard;
        bool succeeded = false;
    };
    using ProgressBlock = std::function<void(const ProgressObject&)>;
    // The available capacity for important usage of the volume holding a
    // path: none when the volume gives no value; throws when it cannot be asked.
    using CapacityProvider = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;

    ~GRDBDatabaseCatalogHelper() override;

    // Makes a final reader and checks its location: none when the URL is
    // absent, the reader names no main database, nothing exists there, or a
    // folder stands where the reader expects a file (or the reverse).
    template <typename Reader, typename... Args> static std::shared_ptr<Reader> make(Args&&... args) {
        auto reader = std::shared_ptr<Reader>(new Reader(std::forward<Args>(args)...));
        if (!reader->hasUsableLocation())
            return nullptr;
        return reader;
    }

    // CatalogHelper
    bool load(CatalogLoadingHint hint) final;
    std::filesystem::path getCatalogURL() const override { return catalogUrl; }
    const CatalogHelperConfiguration& configuration() const override { return _configuration; }
    std::optional<CatalogInfo> getInfo() override = 0;
    std::optional<CatalogSignature> getSignature() override = 0;
    CatalogType getCatalogType() const override = 0;
    virtual std::string getCatalogPathWithoutExtension() const = 0;

    // The catalog's files.
    virtual std::optional<std::filesystem::path> mainDatabaseUrl() const = 0;
    virtual std::optional<std::filesystem::path> walDatabaseUrl() const = 0;
    virtual bool shouldCopyDatabase(CatalogLoadingHint hint) const = 0;
    virtual bool isCurrentlyOpenInApp() const = 0;
    virtual bool catalogIsAPackage() const = 0;
    std::optional<std::filesystem::path> databaseURL() const override { return mainDatabaseUrl(); }

    // Locking the catalog against its application; nothing by default.
    virtual void acquireLock(const std::string& lockKey, CatalogLoadingHint hint);
    virtual void releaseLock(const std::string& lockKey);

    // Closes the database, deletes the copies, releases the lock, forgets
    // the observers and the organisation index. A closed reader is not
    // reopened: make a new one.
    virtual void unLoad();
    void close() override { unLoad(); }

    // Watching the catalog files.
    bool monitorForChange() const;
    virtual void setMonitorForChange(bool monitor);
    // What the watcher calls with one delivery of events.
    static void handleFileEvents(const std::weak_ptr<GRDBDatabaseCatalogHelper>& reader,
                                 const std::vector<FileEvent>& events);

    // Progress observers per scope.
    std::shared_ptr<ProgressNotificationToken> addProgressObserver(ProgressScope scope, ProgressBlock block) override;
    virtual void removeProgressBlocks(const Platform::UUID& uuid);
    virtual void publishProgress(ProgressScope scope);
    void setProgress(ProgressScope scope, std::shared_ptr<ProgressObject> progress);

    // Reader options.
    void addConfigurationOption(const CatalogHelperConfigurationOption& option) override;
    void removeConfigurationOption(const CatalogHelperConfigurationOption& option) override;

    // Per-master notifications.
    void setTarget(std::shared_ptr<MasterTrigger> target) override;
    void removeTarget() override;
    void notifyTarget(const MasterMediaDefinitionPtr& master, double value);

    // The organisation index built after each load.
    std::optional<std::vector<OrganizablePtr>> path(const std::string& uuid, bool includingSelf) const override;
    OrganizablePtr root() const override;
    bool hasChildren(const Organizable& node) const override;

    // The distinct texts of one column of a query on the open catalog;
    // empty when nothing is open.
    virtual std::set<std::string> allStrings(const std::string& query, const std::string& column,
                                             const CorePersistence::StatementArguments& arguments = {});
    // One integer from one statement; none without a row, for NULL, or when
    // the statement fails.
    static std::optional<std::int64_t> fetchInt(CorePersistence::Database& db, const std::string& sql,
                                                const CorePersistence::StatementArguments& arguments = {});

    // State, for the final classes and their tests.
    const std::optional<std::filesystem::path>& databaseUrlInUse() const { return _databaseUrl; }
    std::set<std::string> pathsOfTemporaryFiles() const;
    bool openedACopy() const { return isOpeningACopy; }
    const std::string& currentLockKey() const { return lockKey; }
    std::shared_ptr<CorePersistence::DatabaseWriter> database() const;
    std::int64_t startedLoads() const;
    std::optional<EndedLoad> lastLoad() const;

    // Where copies go (a private folder of ours) and how free space is asked.
    void setTemporaryFolder(std::filesystem::path folder) { temporaryFolder_ = std::move(folder); }
    void setCapacityProvider(CapacityProvider provider) { capacityProvider_ = std::move(provider); }

    // The application name the lock key starts with; none when the program
    // carries no bundle name.
    static std::optional<std::string> mainBundleName();

protected:
    GRDBDatabaseCatalogHelper(std::optional<std::filesystem::path> url, CatalogHelperConfiguration configuration);
    GRDBDatabaseCatalogHelper(const std::optional<std::string>& path, CatalogHelperConfiguration configuration);

    // The loading steps, run only inside load().
    virtual void performPreLoad(CatalogLoadingHint hint);
    virtual bool performLoad(CatalogLoadingHint hint);
    virtual void _reload(CatalogLoadingHint hint);
    // Rebuilds the organisation index from the loaded catalog.
    virtual void rebuildOrganizableHelper();

    bool hasUsableLocation() const;
    std::shared_ptr<ProgressObject> progress(ProgressScope scope) const;

    std::filesystem::path catalogUrl;
    std::optional<std::filesystem::path> _databaseUrl;
    std::shared_ptr<SwiftFSWatcher> _watcher;
    std::set<std::string> _pathsOfTemporaryFiles;
    std::shared_ptr<OrganizableHelper> _organizableHelperStorage;
    std::shared_ptr<MasterTrigger> _target;
    bool isOpeningACopy = false;
    std::string lockKey = GRDBDatabaseCatalogHelperConstants::initialLockKey;
    std::recursive_mutex loadLock;
    mutable std::mutex loadedStateLock;
    std::int64_t startedLoadCount = 0;
    std::optional<EndedLoad> lastEndedLoad;
    CatalogHelperConfiguration _configuration;
    bool _monitorForChange = false;
    std::shared_ptr<CorePersistence::DatabaseWriter> dbQueue;
    GRDBDatabaseCatalogHelperQueues queues;

private:
    void copyDatabase(const std::filesystem::path& main);
    void openDatabase(bool readonly);
    void startWatching();
    std::map<Platform::UUID, ProgressBlock>& blocks(ProgressScope scope);
    void logOptionChange(const char* action, const CatalogHelperConfigurationOption& option) const;

    mutable std::mutex stateMutex_; // the database handle, the target, the progress objects and the watcher
    std::map<Platform::UUID, ProgressBlock> _masterProgressBlocks;
    std::map<Platform::UUID, ProgressBlock> _versionProgressBlocks;
    std::map<Platform::UUID, ProgressBlock> _videoProgressBlocks;
    std::shared_ptr<ProgressObject> _masterProgress;
    std::shared_ptr<ProgressObject> _versionProgress;
    std::shared_ptr<ProgressObject> _videoProgress;
    std::optional<std::filesystem::path> temporaryFolder_;
    CapacityProvider capacityProvider_;
};

} // namespace CatalogKit
