#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CatalogKit/Catalogs/CatalogType.h"
#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/QuilloError.h"
#include "Platform/Reactive/PassthroughSubject.h"

namespace Platform {
class FSEventStream;
}

namespace CatalogKit {

struct CatalogQuery {
    CatalogVolume volume;
    std::vector<CatalogType> types;
};

// One catalog found on a volume. Equal when the standardized paths of both
// URLs are equal (or both are absent).
struct CatalogLocation {
    CatalogVolume volume;
    CatalogType type;
    std::string name;
    std::optional<std::filesystem::path> url;

    // "<kind name>-<md5 of the path>"; none without URL.
    std::optional<std::string> locationKey() const;
    bool matches(const std::optional<std::string>& nameFilter) const;
    friend bool operator==(const CatalogLocation& a, const CatalogLocation& b);
};

void to_json(nlohmann::json& j, const CatalogLocation& location);
void from_json(const nlohmann::json& j, CatalogLocation& location);

enum class CatalogEventType { CatalogAdded, CatalogRemoved, CatalogChanged, CatalogFirstQueryPhaseEnded };

struct CatalogEvent {
    CatalogLocation location;
    CatalogEventType event;
};

class CatalogBrowserError : public Platform::QuilloError {
public:
    enum class Code { destroyed, scanInProgress, searchSetupError };
    explicit CatalogBrowserError(Code code);
    Code code() const { return code_; }
    friend bool operator==(const CatalogBrowserError& a, const CatalogBrowserError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

// One found file or folder, as the search reports it.
struct CatalogSearchItem {
    std::optional<std::string> displayName;
    std::optional<std::string> path;
};

// The catalogs of chosen kinds on one volume. The search walks the volume's
// folder tree for names ending with the kinds' extensions (without entering
// what it found or following links), then follows changes below the volume
// and rescans. Events go to subscribers on the delivery queue (the main
// queue unless told otherwise).
class CatalogBrowserQuery : public std::enable_shared_from_this<CatalogBrowserQuery> {
public:
    static std::shared_ptr<CatalogBrowserQuery> make(std::vector<CatalogType> types, CatalogVolume volume,
                                                     std::optional<Platform::DispatchQueue> deliveryQueue = std::nullopt);
    static std::shared_ptr<CatalogBrowserQuery> make(const CatalogQuery& query);
    ~CatalogBrowserQuery();

    // Starts the search when subscribed; fails with CatalogBrowserError.
    Platform::AnyPublisher<CatalogEvent> scan();
    // Stops the search and ends the stream.
    void stop();

    // The locations of the search results, in order; results of no known
    // kind are logged and skipped.
    std::vector<CatalogLocation> buildModelObjectSet(const std::vector<CatalogSearchItem>& items) const;

    const std::vector<CatalogType>& types() const { return types_; }
    const CatalogVolume& volume() const { return volume_; }

private:
    CatalogBrowserQuery(std::vector<CatalogType> types, CatalogVolume volume, Platform::DispatchQueue delivery);
    bool startQuery();
    std::vector<CatalogSearchItem> gather() const;
    void finishGathering();
    void queryUpdated();
    void publish(const CatalogLocation& location, CatalogEventType type);

    std::vector<CatalogType> types_;
    CatalogVolume volume_;
    std::vector<std::string> extensions_;
    std::mutex lock_;
    std::optional<Platform::AnyCancellable> scanDisposable_;
    Platform::PassthroughSubject<CatalogEvent> catalogPublishSubject_;
    Platform::DispatchQueue workerQueue_;
    Platform::DispatchQueue deliveryQueue_;
    std::unique_ptr<Platform::FSEventStream> watcher_;
    bool stopped_ = false;
    // The last results, by path, with their modification times (worker queue only).
    std::map<std::string, std::pair<CatalogLocation, std::filesystem::file_time_type>> known_;
};

} // namespace CatalogKit
