/*
 * Reads file dates and sizes from disk and works out which sidecars belong to which master file.
 * For the grouping, a folder is listed once, its sidecar names are split into a base and an
 * optional embedded media extension, and both parts are compared with the master's name. The disk
 * reads run on the global dispatch queue through offPool(), which rests on runOffPool() here,
 * while the caller blocks for the result. Unreadable files and folders shrink the result instead
 * of raising an error.
 */
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <future>
#include <memory>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKinds.h"
#include "Core/Scanner/URLResourceValues.h"
#include "Platform/DI/Resolver.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Log/Logger.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteLedger.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// path::extension() includes the dot, so "a.jpg" gives "jpg"; a name without an extension gives an
// empty string.
std::string extensionWithoutDot(const fs::path& p) {
    auto ext = p.extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

// Uses the error_code overloads, so a missing or unreadable folder does not throw.
std::vector<std::string> listNames(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    // An error midway drops the names read so far: callers get the whole listing or none of it.
    if (ec)
        return {};
    // Directory order is unspecified; sorting makes the order of sidecars in a group repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::pair<std::string, std::optional<std::string>> splitSideCarName(const std::string& nameOrPath) {
    // Removes the folder and the last extension only: "IMG_1.jpg.xmp" keeps "IMG_1.jpg" as its
    // base, which fileGroups() compares with the master's full name.
    const std::string stem = fs::path(nameOrPath).stem().string();
    const std::string lowered = lower(stem);
    for (const char* ending : {"_jpg", "_dng", "_jpeg", "_heic"}) {
        const std::string e(ending);
        // The strict comparison keeps the base from being empty, so "_jpg.xmp" is not split.
        // Matching uses the lowered copy while the parts are cut from the original: "IMG_1_JPG"
        // has 9 characters and the ending 4, giving "IMG_1" and, after skipping the underscore,
        // "JPG".
        if (lowered.size() > e.size() && lowered.compare(lowered.size() - e.size(), e.size(), e) == 0)
            return {stem.substr(0, stem.size() - e.size()), stem.substr(stem.size() - e.size() + 1)};
    }
    return {stem, std::nullopt};
}

bool mediaExtensionsMatch(const std::string& a, const std::string& b) {
    const auto la = lower(a);
    const auto lb = lower(b);
    // This is the only pair of different spellings treated as one format; other extensions must be
    // equal apart from case.
    auto isJpeg = [](const std::string& e) { return e == "jpg" || e == "jpeg"; };
    return la == lb || (isJpeg(la) && isJpeg(lb));
}

AnnouncedWriteReconciler::AnnouncedWriteReconciler(std::shared_ptr<AnnouncedWriteLedger> ledger,
                                                   std::shared_ptr<SourceSyncRepository> sourceSyncRepository,
                                                   std::shared_ptr<ExistingSourceRepository> existingSourceRepository,
                                                   std::shared_ptr<Shared::CommandScheduler> commandScheduler,
                                                   std::shared_ptr<Platform::Logger> logger)
    : _ledger(std::move(ledger)), _sourceSyncRepository(std::move(sourceSyncRepository)),
      _existingSourceRepository(std::move(existingSourceRepository)), _commandScheduler(std::move(commandScheduler)),
      _logger(std::move(logger)) {}

std::shared_ptr<AnnouncedWriteReconciler> AnnouncedWriteReconciler::resolve(Platform::Resolver& resolver) {
    return std::make_shared<AnnouncedWriteReconciler>(
        resolver.resolve<AnnouncedWriteLedger>(), resolver.resolve<SourceSyncRepository>(),
        resolver.resolve<ExistingSourceRepository>(), resolver.resolve<Shared::CommandScheduler>(),
        sourceIngestionLogger());
}

// A URL that yields no file path is returned as it is stored, so the result is not guaranteed to
// be a usable path.
std::string AnnouncedWriteReconciler::sourcePath(const Persistence::Source& source) {
    if (auto path = Persistence::FileURL::path(source.url))
        return path->string();
    return source.url;
}

// A reconciler built without services has no logger, and its messages are dropped.
void AnnouncedWriteReconciler::log(Platform::LogLevel level, const std::string& text) const {
    if (_logger)
        _logger->logMessage(level, text);
}

void AnnouncedWriteReconciler::warn(const Persistence::Source& source, const std::string& text) const {
    log(Platform::LogLevel::warning, "[ZelmoLink] '" + source.name + "': " + text);
}

void AnnouncedWriteReconciler::info(const Persistence::Source& source, const std::string& text) const {
    log(Platform::LogLevel::info, "[ZelmoLink] '" + source.name + "': " + text);
}

// `work` must not throw, because set_value() would then be skipped; offPool() therefore catches
// inside the function it passes and rethrows on the calling thread.
void AnnouncedWriteReconciler::runOffPool(const std::function<void()>& work) {
    // Shared with the queued block so that the promise outlives set_value() even if the waiting
    // caller wakes and returns first.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    Platform::DispatchQueue::global().async([&work, done] {
        work();
        done->set_value();
    });
    // This wait also makes capturing `work` by reference valid: neither it nor the caller's locals
    // can go away before the block has used them.
    finished.wait();
}

std::map<std::string, AnnouncedWriteReconciler::FileState>
AnnouncedWriteReconciler::fileStates(const std::set<std::string>& of, bool includingAttributeDate) const {
    if (of.empty())
        return {};
    return offPool([&] {
        std::map<std::string, FileState> states;
        const Core::URLResourceKeySet keys = {Core::URLResourceKey::contentModificationDate,
                                              Core::URLResourceKey::attributeModificationDate,
                                              Core::URLResourceKey::fileSize, Core::URLResourceKey::isDirectory};
        for (const auto& path : of) {
            auto values = Core::readResourceValues(path, keys);
            // Directories are left out, as is anything without a modification date or a size. If
            // the directory flag itself is missing, the path is taken as a file.
            if (!values || !values->contentModificationDate || !values->fileSize || values->isDirectory.value_or(false))
                continue;
            FileState state{*values->contentModificationDate, std::nullopt, *values->fileSize};
            // FileState equality includes this date, so states read with and without it generally
            // differ; compare only states read with the same flag.
            if (includingAttributeDate)
                state.attributeDate = values->attributeModificationDate;
            // Two spellings that normalize to the same path share one entry, and callers must look
            // up by the normalized form.
            states[CatalogKit::normalizedPath(path)] = state;
        }
        return states;
    });
}

std::map<std::string, std::vector<std::string>>
AnnouncedWriteReconciler::fileGroups(const std::vector<std::string>& ofMasters) const {
    if (ofMasters.empty())
        return {};
    return offPool([&] {
        std::map<std::string, std::vector<std::string>> groups;
        // Masters in the same folder share one listing. A failed listing is cached as empty too,
        // so those masters get groups holding just themselves.
        std::map<std::string, std::vector<std::string>> listings;
        for (const auto& masterPath : ofMasters) {
            const fs::path master(masterPath);
            const auto directory = master.parent_path();
            auto cached = listings.find(directory.string());
            if (cached == listings.end())
                cached = listings.emplace(directory.string(), listNames(directory)).first;
            const std::string name = master.filename().string();
            const std::string nameLower = lower(name);
            const std::string stemLower = lower(master.stem().string());
            const std::string masterExtension = extensionWithoutDot(master);

            // The master comes first and is not checked for existence on disk.
            std::vector<std::string> group{masterPath};
            for (const auto& listed : cached->second) {
                if (!CatalogKit::SideCarTypes::isSideCarFilePath(listed))
                    continue;
                auto [base, embedded] = splitSideCarName(listed);
                const auto baseLower = lower(base);
                // A sidecar may carry the full name or only the stem: for "IMG_1.jpg" both
                // "IMG_1.jpg.xmp" and "IMG_1.xmp" fit. The second also fits "IMG_1.dng", so one
                // sidecar can appear in several groups.
                if (baseLower != nameLower && baseLower != stemLower)
                    continue;
                // An embedded extension narrows the choice: "IMG_1_jpg.xmp" goes with "IMG_1.jpeg"
                // but not with "IMG_1.dng".
                if (embedded && !mediaExtensionsMatch(masterExtension, *embedded))
                    continue;
                group.push_back((directory / listed).string());
            }
            // Keyed by the path exactly as given, unlike fileStates(), so group members need
            // normalizing before they are looked up there.
            groups[masterPath] = std::move(group);
        }
        return groups;
    });
}

} // namespace SourceIngestion
