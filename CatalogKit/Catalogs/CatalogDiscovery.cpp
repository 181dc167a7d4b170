#include "CatalogKit/Catalogs/CatalogDiscovery.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/DesktopCatalogType.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/FSEvents/FSEventStream.h"
#include "Platform/UTType/UTType.h"

namespace CatalogKit {
namespace fs = std::filesystem;

namespace {

std::string standardized(const fs::path& path) {
    auto text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

std::optional<std::string> CatalogLocation::locationKey() const {
    if (!url)
        return std::nullopt;
    return type.name() + "-" + CatalogVolume::substituteIdentifier(url->string());
}

bool CatalogLocation::matches(const std::optional<std::string>& nameFilter) const {
    if (!nameFilter || nameFilter->empty())
        return true;
    return lowered(name).find(lowered(*nameFilter)) != std::string::npos;
}

bool operator==(const CatalogLocation& a, const CatalogLocation& b) {
    if (!a.url || !b.url)
        return !a.url && !b.url;
    return standardized(*a.url) == standardized(*b.url);
}

void to_json(nlohmann::json& j, const CatalogLocation& location) {
    j = nlohmann::json::object();
    j["volume"] = location.volume;
    j["type"] = location.type;
    j["name"] = location.name;
    if (location.url)
        j["url"] = fileURLText(*location.url);
}

void from_json(const nlohmann::json& j, CatalogLocation& location) {
    location.volume = j.at("volume").get<CatalogVolume>();
    location.type = j.at("type").get<CatalogType>();
    location.name = j.at("name").get<std::string>();
    location.url.reset();
    if (auto it = j.find("url"); it != j.end() && !it->is_null())
        location.url = pathOfFileURLText(it->get<std::string>());
}

namespace {

const char* browserErrorText(CatalogBrowserError::Code code) {
    switch (code) {
    case CatalogBrowserError::Code::destroyed: return "destroyed";
    case CatalogBrowserError::Code::scanInProgress: return "scanInProgress";
    case CatalogBrowserError::Code::searchSetupError: return "searchSetupError";
    }
    return "destroyed";
}

Platform::AnyPublisher<CatalogEvent> failing(CatalogBrowserError::Code code) {
    return Platform::AnyPublisher<CatalogEvent>([code](std::shared_ptr<Platform::Subscriber<CatalogEvent>> subscriber) {
        subscriber->receive(Platform::Completion::failure(std::make_exception_ptr(CatalogBrowserError(code))));
        return Platform::AnyCancellable();
    });
}

} // namespace

CatalogBrowserError::CatalogBrowserError(Code code) : Platform::QuilloError(browserErrorText(code)), code_(code) {}

CatalogBrowserQuery::CatalogBrowserQuery(std::vector<CatalogType> types, CatalogVolume volume,
                                         Platform::DispatchQueue delivery)
    : types_(std::move(types)), volume_(std::move(volume)), workerQueue_("io.tavik.CatalogBrowserQuery.worker"),
      deliveryQueue_(std::move(delivery)) {}

std::shared_ptr<CatalogBrowserQuery> CatalogBrowserQuery::make(std::vector<CatalogType> types, CatalogVolume volume,
                                                               std::optional<Platform::DispatchQueue> deliveryQueue) {
    return std::shared_ptr<CatalogBrowserQuery>(new CatalogBrowserQuery(
        std::move(types), std::move(volume), deliveryQueue ? *deliveryQueue : Platform::DispatchQueue::main()));
}

std::shared_ptr<CatalogBrowserQuery> CatalogBrowserQuery::make(const CatalogQuery& query) {
    return make(query.types, query.volume);
}

CatalogBrowserQuery::~CatalogBrowserQuery() {
    if (watcher_)
        watcher_->invalidate();
    catalogPublishSubject_.send(Platform::Completion::finished());
}

Platform::AnyPublisher<CatalogEvent> CatalogBrowserQuery::scan() {
    std::weak_ptr<CatalogBrowserQuery> weak = weak_from_this();
    return Platform::AnyPublisher<CatalogEvent>([weak](std::shared_ptr<Platform::Subscriber<CatalogEvent>> subscriber) {
        auto self = weak.lock();
        if (!self)
            return failing(CatalogBrowserError::Code::destroyed).subscribe(subscriber);
        std::lock_guard lock(self->lock_);
        if (self->scanDisposable_)
            return failing(CatalogBrowserError::Code::scanInProgress).subscribe(subscriber);
        self->scanDisposable_ = self->catalogPublishSubject_.receive(self->deliveryQueue_).subscribe(subscriber);
        if (!self->startQuery()) {
            subscriber->receive(Platform::Completion::failure(
                std::make_exception_ptr(CatalogBrowserError(CatalogBrowserError::Code::searchSetupError))));
            return Platform::AnyCancellable();
        }
        return Platform::AnyCancellable([weak] {
            if (auto browser = weak.lock()) {
                std::lock_guard lock(browser->lock_);
                if (browser->scanDisposable_)
                    browser->scanDisposable_->cancel();
                browser->scanDisposable_.reset();
            }
        });
    });
}

bool CatalogBrowserQuery::startQuery() {
    extensions_.clear();
    for (const auto& type : types_)
        if (const auto& extension = type.searchableExtension(); extension && !extension->empty())
            extensions_.push_back(*extension);
    if (extensions_.empty())
        return false;
    std::weak_ptr<CatalogBrowserQuery> weak = weak_from_this();
    workerQueue_.async([weak] {
        if (auto self = weak.lock())
            self->finishGathering();
    });
    auto root = volume_.volumeURL();
    watcher_ = std::make_unique<Platform::FSEventStream>(
        std::vector<fs::path>{root},
        [weak](const std::vector<Platform::FSEvent>&) {
            if (auto self = weak.lock())
                self->queryUpdated();
        },
        Platform::kFSEventStreamEventIdSinceNow, 0.5);
    watcher_->setDispatchQueue(workerQueue_);
    if (!watcher_->start())
        catalogKitLogger()->warning("Catalogs on {} are not followed after the first search", root.string());
    return true;
}

void CatalogBrowserQuery::stop() {
    {
        std::lock_guard lock(lock_);
        stopped_ = true;
    }
    if (watcher_)
        watcher_->stop();
    workerQueue_.sync([] {});
    catalogPublishSubject_.send(Platform::Completion::finished());
}

std::vector<CatalogSearchItem> CatalogBrowserQuery::gather() const {
    std::vector<CatalogSearchItem> items;
    std::error_code ec;
    fs::recursive_directory_iterator walk(volume_.volumeURL(), fs::directory_options::skip_permission_denied, ec);
    for (auto it = walk; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto name = it->path().filename().string();
        bool found = std::any_of(extensions_.begin(), extensions_.end(),
                                 [&](const std::string& extension) { return endsWith(name, extension); });
        std::error_code statusError;
        bool isLink = it->is_symlink(statusError);
        if (found)
            items.push_back({name, it->path().string()});
        // Found catalogs (libraries are folders) and links are not entered.
        if ((found || isLink) && it->is_directory(statusError))
            it.disable_recursion_pending();
    }
    return items;
}

std::vector<CatalogLocation> CatalogBrowserQuery::buildModelObjectSet(const std::vector<CatalogSearchItem>& items) const {
    std::vector<CatalogLocation> locations;
    for (const auto& item : items) {
        if (!item.path)
            continue;
        const fs::path url(*item.path);
        const auto extension = pathExtension(*item.path);
        std::string uti;
        if (!extension.empty())
            if (auto type = Platform::UTType::typeWithFilenameExtension(extension))
                uti = type->identifier();
        std::optional<CatalogType> kind;
        for (auto desktop : DesktopCatalogTypes::allCases()) {
            auto candidate = DesktopCatalogTypes::rawValue(desktop);
            const auto& identifier = candidate.UTTypeIdentifier();
            if (!identifier)
                continue;
            const auto& searchable = candidate.searchableExtension();
            if (*identifier == uti || (searchable && *searchable == extension)) {
                kind = candidate;
                break;
            }
        }
        if (!kind) {
            catalogKitLogger()->warning("Failed to validate location {} with UTI {}",
                                        item.displayName ? "Optional(\"" + *item.displayName + "\")" : "nil", uti);
            continue;
        }
        auto name = item.displayName ? *item.displayName
                                     : catalogKitBundle().localizedString("Volume.NoName", "Volume.NoName",
                                                                          "Name of the 'no name' volume");
        locations.push_back(CatalogLocation{volume_, *kind, name, url});
    }
    return locations;
}

void CatalogBrowserQuery::publish(const CatalogLocation& location, CatalogEventType type) {
    {
        std::lock_guard lock(lock_);
        if (stopped_)
            return;
    }
    catalogPublishSubject_.send(CatalogEvent{location, type});
}

void CatalogBrowserQuery::finishGathering() {
    auto items = gather();
    catalogKitLogger()->info("Found {} items", items.size());
    auto locations = buildModelObjectSet(items);
    const auto root = volume_.volumeURL();
    for (std::size_t i = 0; i < locations.size(); ++i) {
        const auto& location = locations[i];
        catalogKitLogger()->debug("FOR VOLUME SCOPE [{}] : {} : {}", fileURLText(root), fileURLText(*location.url),
                                  fileURLText(root));
        // Membership by whole path components: /V/Photos2 is not on /V/Photos.
        if (Platform::FSEventStream::isPathInside(*location.url, root)) {
            std::error_code ec;
            known_[standardized(*location.url)] = {location, fs::last_write_time(*location.url, ec)};
            publish(location, CatalogEventType::CatalogAdded);
        }
        if (i + 1 == locations.size())
            publish(location, CatalogEventType::CatalogFirstQueryPhaseEnded);
    }
    // Without any catalog the end of the first phase is still announced, on
    // a location of the volume itself.
    if (locations.empty())
        publish(CatalogLocation{volume_, CatalogType::unknown(), volume_.name(), std::nullopt},
                CatalogEventType::CatalogFirstQueryPhaseEnded);
}

void CatalogBrowserQuery::queryUpdated() {
    auto locations = buildModelObjectSet(gather());
    std::map<std::string, std::pair<CatalogLocation, fs::file_time_type>> now;
    for (const auto& location : locations) {
        std::error_code ec;
        now[standardized(*location.url)] = {location, fs::last_write_time(*location.url, ec)};
    }
    std::vector<CatalogLocation> added, removed, changed;
    for (const auto& [path, entry] : now) {
        auto before = known_.find(path);
        if (before == known_.end())
            added.push_back(entry.first);
        else if (before->second.second != entry.second)
            changed.push_back(entry.first);
    }
    for (const auto& [path, entry] : known_)
        if (!now.count(path))
            removed.push_back(entry.first);
    catalogKitLogger()->info("in queryUpdated  changed:{}   added:{} removed:{}", changed.size(), added.size(),
                             removed.size());
    known_ = std::move(now);
    for (const auto& location : added)
        publish(location, CatalogEventType::CatalogAdded);
    for (const auto& location : removed)
        publish(location, CatalogEventType::CatalogRemoved);
    for (const auto& location : changed)
        publish(location, CatalogEventType::CatalogChanged);
}

} // namespace CatalogKit
