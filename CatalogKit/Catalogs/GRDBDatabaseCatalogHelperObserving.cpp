#include <fmt/format.h>

#include "CatalogKit/Catalogs/GRDBDatabaseCatalogHelper.h"
#include "CatalogKit/Catalogs/ReaderVocabularies.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/NotificationCenter/NotificationCenter.h"

namespace CatalogKit {

namespace {
constexpr const char* separator = "-----------------------------------------";
// A file that was modified, with its inode metadata, and nothing else.
constexpr std::uint32_t fileModifiedFlags = 0x11400;
} // namespace

void GRDBProgressNotificationToken::invalidate() {
    if (auto reader = helper.lock())
        reader->removeProgressBlocks(uuid);
}

// MARK: - Watching

bool GRDBDatabaseCatalogHelper::monitorForChange() const {
    std::lock_guard state(stateMutex_);
    return _monitorForChange;
}

void GRDBDatabaseCatalogHelper::setMonitorForChange(bool monitor) {
    std::shared_ptr<SwiftFSWatcher> watcher;
    {
        std::lock_guard state(stateMutex_);
        _monitorForChange = monitor;
        if (monitor && !_watcher)
            _watcher = std::make_shared<SwiftFSWatcher>();
        watcher = _watcher;
    }
    auto& center = Platform::NotificationCenter::defaultCenter();
    if (monitor) {
        watcher->start();
        center.post(CatalogFileNotifications::contentDidStartMonitoring, this);
    } else {
        if (watcher)
            watcher->stop();
        center.post(CatalogFileNotifications::contentDidChange, this);
    }
}

void GRDBDatabaseCatalogHelper::handleFileEvents(const std::weak_ptr<GRDBDatabaseCatalogHelper>& weak,
                                                 const std::vector<FileEvent>& events) {
    for (const auto& event : events) {
        catalogKitLogger()->info("eventPath: {}, eventFlag: {}, eventId: {}", event.eventPath.value_or("-"),
                                 event.eventFlag ? std::to_string(*event.eventFlag) : std::string("-"),
                                 event.eventId ? std::to_string(*event.eventId) : std::string("-"));
        if (event.eventFlag != fileModifiedFlags)
            continue;
        catalogKitLogger()->info("file modified at: {}", event.eventPath.value_or("-"));
        auto reader = weak.lock();
        Platform::NotificationUserInfo info;
        info[CatalogFileNotifications::pathKey] = event.eventPath;
        info[CatalogFileNotifications::oldSignatureKey] =
            reader ? reader->getSignature() : std::optional<CatalogSignature>();
        Platform::NotificationCenter::defaultCenter().post(CatalogFileNotifications::contentWillChange,
                                                           reader.get(), std::move(info));
    }
}

// MARK: - Progress

std::map<Platform::UUID, GRDBDatabaseCatalogHelper::ProgressBlock>&
GRDBDatabaseCatalogHelper::blocks(ProgressScope scope) {
    switch (scope) {
    case ProgressScope::masterScanning:
        return _masterProgressBlocks;
    case ProgressScope::versionScanning:
        return _versionProgressBlocks;
    case ProgressScope::videoScanning:
        break;
    }
    return _videoProgressBlocks;
}

std::shared_ptr<ProgressObject> GRDBDatabaseCatalogHelper::progress(ProgressScope scope) const {
    std::lock_guard state(stateMutex_);
    switch (scope) {
    case ProgressScope::masterScanning:
        return _masterProgress;
    case ProgressScope::versionScanning:
        return _versionProgress;
    case ProgressScope::videoScanning:
        break;
    }
    return _videoProgress;
}

void GRDBDatabaseCatalogHelper::setProgress(ProgressScope scope, std::shared_ptr<ProgressObject> value) {
    std::lock_guard state(stateMutex_);
    (scope == ProgressScope::masterScanning    ? _masterProgress
     : scope == ProgressScope::versionScanning ? _versionProgress
                                               : _videoProgress) = std::move(value);
}

std::shared_ptr<ProgressNotificationToken> GRDBDatabaseCatalogHelper::addProgressObserver(ProgressScope scope,
                                                                                         ProgressBlock block) {
    auto token = std::make_shared<GRDBProgressNotificationToken>(weak_from_this(), Platform::UUID());
    queues.progressQueue.sync([&] { blocks(scope)[token->uuid] = std::move(block); });
    return token;
}

void GRDBDatabaseCatalogHelper::removeProgressBlocks(const Platform::UUID& uuid) {
    queues.progressQueue.sync([&] {
        _masterProgressBlocks.erase(uuid);
        _versionProgressBlocks.erase(uuid);
        _videoProgressBlocks.erase(uuid);
    });
}

void GRDBDatabaseCatalogHelper::publishProgress(ProgressScope scope) {
    auto current = progress(scope);
    if (!current)
        return;
    // A copy, so that a block may add or remove observers.
    auto observers = queues.progressQueue.sync([&] { return blocks(scope); });
    for (const auto& [uuid, block] : observers)
        if (block)
            block(*current);
}

// MARK: - Options

void GRDBDatabaseCatalogHelper::logOptionChange(const char* action,
                                                const CatalogHelperConfigurationOption& option) const {
    catalogKitLogger()->info("{}\nCatalog Access Modification\n - {}: {}\n{}", separator, action,
                             option.description(), separator);
}

void GRDBDatabaseCatalogHelper::addConfigurationOption(const CatalogHelperConfigurationOption& option) {
    logOptionChange("adding", option);
    _configuration.update(option);
}

void GRDBDatabaseCatalogHelper::removeConfigurationOption(const CatalogHelperConfigurationOption& option) {
    while (_configuration.contains(option)) {
        logOptionChange("removing", option);
        _configuration.remove(option);
    }
}

// MARK: - Target

void GRDBDatabaseCatalogHelper::setTarget(std::shared_ptr<MasterTrigger> target) {
    std::lock_guard state(stateMutex_);
    _target = std::move(target);
}

void GRDBDatabaseCatalogHelper::removeTarget() {
    std::lock_guard state(stateMutex_);
    _target.reset();
}

void GRDBDatabaseCatalogHelper::notifyTarget(const MasterMediaDefinitionPtr& master, double value) {
    std::shared_ptr<MasterTrigger> target;
    {
        std::lock_guard state(stateMutex_);
        target = _target;
    }
    if (target)
        target->trigger(master, value);
}

// MARK: - Organisation index

std::optional<std::vector<OrganizablePtr>> GRDBDatabaseCatalogHelper::path(const std::string& uuid,
                                                                           bool includingSelf) const {
    std::shared_ptr<OrganizableHelper> index;
    {
        std::lock_guard state(loadedStateLock);
        index = _organizableHelperStorage;
    }
    return index ? index->path(uuid, includingSelf) : std::nullopt;
}

OrganizablePtr GRDBDatabaseCatalogHelper::root() const {
    std::shared_ptr<OrganizableHelper> index;
    {
        std::lock_guard state(loadedStateLock);
        index = _organizableHelperStorage;
    }
    return index ? index->root() : nullptr;
}

bool GRDBDatabaseCatalogHelper::hasChildren(const Organizable& node) const {
    std::shared_ptr<OrganizableHelper> index;
    {
        std::lock_guard state(loadedStateLock);
        index = _organizableHelperStorage;
    }
    return index && index->hasChildren(node);
}

// MARK: - Queries

std::set<std::string> GRDBDatabaseCatalogHelper::allStrings(const std::string& query, const std::string& column,
                                                           const CorePersistence::StatementArguments& arguments) {
    std::set<std::string> result;
    auto db = database();
    if (!db)
        return result;
    try {
        db->read([&](CorePersistence::Database& connection) {
            connection.forEachRow(query, arguments, [&](const CorePersistence::Row& row) {
                if (!row.hasColumn(column))
                    return;
                // NULL and values that are not text are skipped.
                if (const auto* value = row.value(std::string_view(column)).text())
                    result.insert(*value);
            });
        });
    } catch (const std::exception&) {
        catalogKitLogger()->error("Unexpected DB error while executing {}", query);
    }
    return result;
}

std::optional<std::int64_t> GRDBDatabaseCatalogHelper::fetchInt(CorePersistence::Database& db,
                                                                const std::string& sql,
                                                                const CorePersistence::StatementArguments& arguments) {
    try {
        auto row = db.fetchOne(sql, arguments);
        if (!row || row->count() == 0)
            return std::nullopt;
        const auto& value = row->value(std::size_t(0));
        if (const auto* integer = value.integer())
            return *integer;
        if (const auto* real = value.real())
            return static_cast<std::int64_t>(*real);
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace CatalogKit
