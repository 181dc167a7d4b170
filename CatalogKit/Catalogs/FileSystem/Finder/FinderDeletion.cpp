#include "CatalogKit/Catalogs/FileSystem/Finder/FinderDeletion.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "Core/VolumeProbe/VolumeProbe.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Log/Logger.h"
#include "Platform/Trash/Trash.h"

namespace fs = std::filesystem;

namespace CatalogKit {

namespace {

bool itemExists(const fs::path& url) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(url, ec));
}

// A folder master goes as a whole; nothing above it is touched.
void removeItem(const fs::path& url) {
    std::error_code ec;
    const auto status = fs::symlink_status(url, ec);
    if (ec || !fs::exists(status))
        throw fs::filesystem_error("cannot remove", url, std::make_error_code(std::errc::no_such_file_or_directory));
    if (fs::is_directory(status))
        fs::remove_all(url);
    else
        fs::remove(url);
}

std::string describe(const std::vector<FinderDeletionFailure>& failures) {
    std::string text;
    for (std::size_t i = 0; i < failures.size() && i < 10; ++i) {
        if (i)
            text += "; ";
        text += failures[i].url.string() + ": " + failures[i].reason;
    }
    return text;
}

} // namespace

bool isAlreadyMissing(const fs::path& url, const std::error_code& error) {
    if (error != std::errc::no_such_file_or_directory)
        return false;
    std::error_code ec;
    return fs::is_directory(url.parent_path(), ec);
}

FinderFileRemover::Options FinderFileRemover::defaultOptions(const Platform::Trash& trash) {
    Options options;
    options.moveToTrash = [trash](const fs::path& url) { trash.trashItem(url); };
    options.removePermanently = removeItem;
    options.volumeIsLocal = [](const fs::path& url) -> std::optional<bool> {
        if (auto volume = Core::VolumeProbe::filesystem(url))
            return volume->isLocal;
        return std::nullopt;
    };
    return options;
}

FinderFileRemover::FinderFileRemover() : FinderFileRemover(defaultOptions(Platform::Trash())) {}

FinderFileRemover::FinderFileRemover(Options options) : options_(std::move(options)) {}

unsigned FinderFileRemover::concurrencyFor(std::size_t count) const {
    unsigned width = options_.maxConcurrency ? options_.maxConcurrency : std::thread::hardware_concurrency();
    width = std::max(width, 1u);
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(width, count)));
}

DeletionResult FinderFileRemover::removeItemFromDisk(const fs::path& url) const {
    // Read first: once the item is gone its volume can no longer be asked.
    const auto isLocal = options_.volumeIsLocal ? options_.volumeIsLocal(url) : std::nullopt;
    std::string trashFailure;
    try {
        options_.moveToTrash(url);
        return {DeletionResult::Kind::trashed, {}};
    } catch (const std::exception& error) {
        trashFailure = error.what();
    }
    if (!itemExists(url))
        return isAlreadyMissing(url, std::make_error_code(std::errc::no_such_file_or_directory))
                   ? DeletionResult{DeletionResult::Kind::alreadyGone, {}}
                   : DeletionResult{DeletionResult::Kind::failed, trashFailure};
    // Deleting for good needs the user's consent and a volume we could read;
    // otherwise the file stays where it is.
    if (!options_.permanentDeletionAllowed || !isLocal.has_value() || !options_.removePermanently)
        return {DeletionResult::Kind::failed, trashFailure};
    try {
        options_.removePermanently(url);
        return {DeletionResult::Kind::deleted, {}};
    } catch (const fs::filesystem_error& error) {
        if (isAlreadyMissing(url, error.code()))
            return {DeletionResult::Kind::alreadyGone, {}};
        return {DeletionResult::Kind::failed, error.what()};
    } catch (const std::exception& error) {
        return {DeletionResult::Kind::failed, error.what()};
    }
}

std::vector<std::pair<fs::path, DeletionResult>>
FinderFileRemover::deleteFiles(const std::set<fs::path>& urls, const Platform::CancellationToken* token) const {
    std::vector<std::pair<fs::path, DeletionResult>> results;
    results.reserve(urls.size());
    if (urls.empty())
        return results;
    std::mutex mutex;
    auto next = urls.begin();
    bool stopped = false;
    auto work = [&] {
        for (;;) {
            fs::path url;
            {
                std::lock_guard lock(mutex);
                if (next == urls.end() || stopped)
                    return;
                if (token && token->isCancelled()) {
                    stopped = true;
                    return;
                }
                url = *next++;
            }
            auto result = removeItemFromDisk(url);
            std::lock_guard lock(mutex);
            results.emplace_back(std::move(url), std::move(result));
        }
    };
    const unsigned width = concurrencyFor(urls.size());
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < width; ++i)
        workers.emplace_back(work);
    work();
    for (auto& worker : workers)
        worker.join();
    if (stopped)
        throw Platform::CancellationError();
    return results;
}

FinderDeletionReport FinderFileRemover::apply(const std::set<fs::path>& sidecars, const std::set<fs::path>& masters,
                                              const std::function<void()>& afterSidecars,
                                              const Platform::CancellationToken* token) const {
    FinderDeletionReport report;
    std::int64_t alreadyGone = 0;
    for (auto& [url, result] : deleteFiles(sidecars, token)) {
        if (result.kind == DeletionResult::Kind::alreadyGone)
            ++alreadyGone;
        else if (result.kind == DeletionResult::Kind::failed)
            report.failedSidecars.push_back({url, result.reason});
    }
    if (afterSidecars)
        afterSidecars();
    for (auto& [url, result] : deleteFiles(masters, token)) {
        switch (result.kind) {
        case DeletionResult::Kind::trashed:
            ++report.trashedCount;
            break;
        case DeletionResult::Kind::deleted:
            ++report.deletedCount;
            break;
        case DeletionResult::Kind::alreadyGone:
            ++alreadyGone;
            break;
        case DeletionResult::Kind::failed:
            report.failedMasters.push_back({url, result.reason});
            break;
        }
    }
    auto log = catalogKitLogger();
    if (alreadyGone > 0)
        log->info("[FinderCatalogAutomator] {} files were already gone from the disk, nothing to delete for them.",
                  alreadyGone);
    auto failures = report.failedMasters;
    failures.insert(failures.end(), report.failedSidecars.begin(), report.failedSidecars.end());
    if (!failures.empty())
        log->error("[FinderCatalogAutomator] Could not delete {} files ({} masters, {} sidecars), first ones: {}",
                   failures.size(), report.failedMasters.size(), report.failedSidecars.size(), describe(failures));
    log->debug("[FinderCatalogAutomator] apply deletion: delete {}, trash: {} masters and delete {} sidecars",
               report.deletedCount, report.trashedCount, sidecars.size() - report.failedSidecars.size());
    return report;
}

void addFilesToDelete(const DeletionCandidate& candidate, const std::set<std::string>& versionUUIDsToDelete,
                      bool shouldDeleteMasterFiles, std::set<fs::path>& sidecars, std::set<fs::path>& masters) {
    if (candidate.isVideo) {
        if (candidate.masterPath)
            masters.insert(fs::path(*candidate.masterPath));
        return;
    }
    if (!candidate.versions)
        return;
    std::size_t kept = 0;
    std::vector<fs::path> versionSidecars;
    for (const auto& version : *candidate.versions) {
        if (!versionUUIDsToDelete.count(version.uuid))
            continue;
        ++kept;
        if (version.sideCarPath)
            versionSidecars.emplace_back(*version.sideCarPath);
    }
    if (!shouldDeleteMasterFiles || kept < candidate.versions->size()) {
        sidecars.insert(versionSidecars.begin(), versionSidecars.end());
        return;
    }
    if (candidate.masterSideCars && candidate.masterSideCars->size() != versionSidecars.size())
        sidecars.insert(candidate.masterSideCars->begin(), candidate.masterSideCars->end());
    else
        sidecars.insert(versionSidecars.begin(), versionSidecars.end());
    if (candidate.masterPath)
        masters.insert(fs::path(*candidate.masterPath));
}

FinderDeletionReport applyDeletionReportingFailures(const FinderDeletionSource& source,
                                                    const std::vector<std::string>& mastersUUID,
                                                    const std::vector<std::string>& versionsUUID,
                                                    bool shouldDeleteMasterFiles,
                                                    const std::function<void(double, double)>& progress,
                                                    const FinderFileRemover& remover,
                                                    const Platform::CancellationToken* token) {
    double keptTotal = 0;
    auto report = [&](double done, double total) {
        if (keptTotal == 0)
            keptTotal = total;
        if (progress)
            progress(done * 0.6, total);
    };
    if (source.prepare)
        source.prepare(mastersUUID, versionsUUID);
    const auto total = static_cast<double>(mastersUUID.size());
    report(0, total);
    std::set<fs::path> sidecars, masters;
    const std::set<std::string> versions(versionsUUID.begin(), versionsUUID.end());
    double handled = 0;
    if (source.readMasters)
        source.readMasters({mastersUUID.begin(), mastersUUID.end()}, [&](const std::optional<DeletionCandidate>& c) {
            if (token)
                token->throwIfCancelled();
            if (c)
                addFilesToDelete(*c, versions, shouldDeleteMasterFiles, sidecars, masters);
            else
                catalogKitLogger()->error("Error Reading a Master: the master could not be read");
            report(++handled, total);
        });
    auto result = remover.apply(
        sidecars, masters, [&] {
            if (progress)
                progress(keptTotal * 0.8, keptTotal);
        },
        token);
    if (progress)
        progress(keptTotal, keptTotal);
    return result;
}

} // namespace CatalogKit
