#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Persistence/Migrations/MigrationServices.h"

namespace Persistence {

class Source;
struct Volume;

// The keys of System.plist.
namespace QuilloVariablesKeys {
inline constexpr const char* rebuildCacheAtLaunch = "RebuildCacheAtLaunch";
inline constexpr const char* updateCacheForSourcesAtLaunch = "UpdateCacheForSourcesAtLaunch";
inline constexpr const char* sources = "Sources";
inline constexpr const char* volumes = "Volumes";
inline constexpr const char* demoSetup = "DemoSetup";
} // namespace QuilloVariablesKeys

// The launch flags of the data folder, kept in System.plist in the root
// folder. The file is read once, when the instance is made; every change is
// made in memory and the saving operations write the whole dictionary back,
// so two instances over one folder overwrite each other (the last save wins).
// Every operation holds the instance's lock: one caller at a time, from any
// thread.
class QuilloVariables {
public:
    explicit QuilloVariables(std::optional<std::filesystem::path> rootURLForDataStorage);
    virtual ~QuilloVariables();
    QuilloVariables(const QuilloVariables&) = delete;
    QuilloVariables& operator=(const QuilloVariables&) = delete;

    const std::optional<std::filesystem::path>& rootURLForDataStorage() const { return root_; }

    // Writes the dictionary atomically; false without a root folder or when
    // the write fails (logged).
    virtual bool save();
    // The setters save and drop the save's result.
    virtual void setBool(bool value, std::string_view key);
    virtual void setDouble(double value, std::string_view key);
    virtual void setString(const std::string& value, std::string_view key);
    // The stored value when it has that type; none otherwise.
    virtual std::optional<bool> boolForKey(std::string_view key);
    virtual std::optional<double> doubleForKey(std::string_view key);
    virtual std::optional<std::string> stringForKey(std::string_view key);
    virtual void removeValue(std::string_view key);

    void requestRebuildCacheAtLaunch();
    bool rebuildCacheAtLaunch();
    void clearRebuildCacheAtLaunch();
    // Absent ids are dropped, the order kept.
    void setUpdateCacheForSourcesAtLaunch(const std::vector<std::optional<std::int64_t>>& sourceIds);
    // Empty unless the stored value is an array of integers.
    std::vector<std::int64_t> updateCacheForSourcesAtLaunch();
    void clearUpdateCacheForSourcesAtLaunch();
    // Snapshots for inspection, one dictionary per saved source or volume in
    // list order (unsaved ones are left out). They do not save. A source
    // without a volume has no "volume" entry: a property list has no null.
    void setSources(const std::vector<Source>& sources);
    void setVolumes(const std::vector<Volume>& volumes);
    void setDemoSetup(bool value);
    // Also prints "[Demo] : true" or "[Demo] : false".
    bool isDemoSetup();

protected:
    struct Dictionary;
    // Callers hold the lock.
    bool saveLocked();
    std::filesystem::path fileURL() const;

    std::optional<std::filesystem::path> root_;
    std::unique_ptr<Dictionary> variables_;
    std::mutex mutex_;
};

// The data migrations' view of the flags.
class QuilloLaunchVariables final : public LaunchVariables {
public:
    explicit QuilloLaunchVariables(std::shared_ptr<QuilloVariables> variables)
        : variables_(std::move(variables)) {}
    void setUpdateCacheForSourcesAtLaunch(const std::vector<std::int64_t>& sourceIds) override;
    void save() override { variables_->save(); }

private:
    std::shared_ptr<QuilloVariables> variables_;
};

// The start-up check, before the services are registered: when a rebuild of
// the search cache was requested, clears the request and deletes the cache
// database of the root folder so that it is rebuilt empty.
void performLaunchCheck(const std::optional<std::filesystem::path>& rootURLForDataStorage);

} // namespace Persistence
