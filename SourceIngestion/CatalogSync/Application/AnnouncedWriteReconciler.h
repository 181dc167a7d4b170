#pragma once

// Tells which changes of a catalog are only Quillo's own announced writes,
// so they cost a metadata-only refresh instead of a sync. Holds its services
// and nothing else, so any number of calls may run at once. Blocking file
// and catalog-helper work runs on the global dispatch queue rather than on
// the caller's thread pool. Every failure is logged and answered as "nothing
// explained", so the caller takes its ordinary, full course.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Log/LogLevel.h"
#include "SourceIngestion/CatalogSync/Domain/AnnouncedWriteTypes.h"

namespace Platform {
class Logger;
class Resolver;
} // namespace Platform
namespace Persistence {
class Source;
}
namespace Shared {
class CommandScheduler;
}

namespace SourceIngestion {

class AnnouncedWriteLedger;
class CatalogReader;
class ExistingSourceRepository;
class SourceSyncRepository;

// A sidecar name's base and the media extension embedded in it
// ("IMG_1_jpg.xmp" gives "IMG_1" and "jpg").
std::pair<std::string, std::optional<std::string>> splitSideCarName(const std::string& nameOrPath);
// Equal ignoring case, or both one of "jpg" and "jpeg".
bool mediaExtensionsMatch(const std::string& a, const std::string& b);

// What a real-time batch's announced writes explain.
struct RealtimeExplanation {
    // Masters all of whose changed files are announced; never empty.
    std::set<std::string> metadataOnlyMasterPaths;
    // Their changed files, less those that also belong to an unexplained master.
    std::set<std::string> explainedPaths;
    // The explained paths added in the batch that are sidecars.
    std::set<std::string> newSideCarPaths;
    bool explainsWholeBatch = false;
    // Every match of the batch, applied or not, in the ledger's order.
    std::vector<AnnouncedWriteMatch> matches;
};

class AnnouncedWriteReconciler {
public:
    struct FileState {
        Platform::Date modificationDate;
        std::optional<Platform::Date> attributeDate;
        std::int64_t size = 0;
        friend bool operator==(const FileState&, const FileState&) = default;
    };

    // The identity and dates of one file on disk, as the folder catalog
    // keeps them in its file rows.
    struct IntegrityInformation {
        std::string name;
        std::string nodeUuid;
        std::string parentNodeUuid;
        Platform::Date creationDate;
        Platform::Date attributeModificationDate;
        Platform::Date contentModificationDate;
        friend bool operator==(const IntegrityInformation&, const IntegrityInformation&) = default;
    };

    using Fingerprint = std::optional<CatalogKit::CatalogQuickFingerprint>;

    // Without services: only the file-system reads work.
    AnnouncedWriteReconciler() = default;
    AnnouncedWriteReconciler(std::shared_ptr<AnnouncedWriteLedger> ledger,
                             std::shared_ptr<SourceSyncRepository> sourceSyncRepository,
                             std::shared_ptr<ExistingSourceRepository> existingSourceRepository,
                             std::shared_ptr<Shared::CommandScheduler> commandScheduler,
                             std::shared_ptr<Platform::Logger> logger);
    // Each service resolved by its type.
    static std::shared_ptr<AnnouncedWriteReconciler> resolve(Platform::Resolver& resolver);

    // Need-sync checks of the incremental check, one per catalog kind: a
    // result when every change is explained (or as the folder reader gave
    // it), none when the check does not apply. Throw what the reader or
    // helper throws, before anything is written.
    std::optional<CatalogKit::NeedSyncResult> checkFinder(const Persistence::Source& source, CatalogReader& reader,
                                                          Platform::Date since, const Fingerprint& fingerprint) const;
    std::optional<CatalogKit::NeedSyncResult> checkLightroom(const Persistence::Source& source, CatalogReader& reader,
                                                             Platform::Date since,
                                                             const Fingerprint& fingerprint) const;
    std::optional<CatalogKit::NeedSyncResult> checkPhotos(const Persistence::Source& source, CatalogReader& reader,
                                                          Platform::Date since, const Fingerprint& fingerprint) const;
    // Moves the stored fingerprint past the announced writes; never throws.
    void store(const Fingerprint& fingerprint, const Persistence::Source& of, const Fingerprint& replacing) const;

    // Sidecar rows of folder sources; never throw.
    std::optional<IntegrityInformation> integrityInformation(const std::string& atPath) const;
    void recordRead(const std::vector<std::string>& ofSideCars, const Persistence::Source& in) const;
    void recordIntegrity(const std::set<std::string>& ofNewSideCars, const Persistence::Source& in) const;

    // Metadata-only refreshes of explained changes, then the matches marked
    // applied; never throw.
    void refreshExplainedFiles(const std::set<std::string>& files, const Persistence::Source& in) const;
    void refreshMetadata(const std::set<std::string>& ofMasterExternalIds, const Persistence::Source& in,
                         const std::vector<AnnouncedWriteMatch>& matches) const;

    // The masters among `among` whose changes are all announced writes.
    std::set<std::string> explainedMasters(const Persistence::Source& source, CatalogReader& reader,
                                           const std::set<std::string>& among, Platform::Date since,
                                           const Fingerprint& fingerprint) const;
    std::optional<RealtimeExplanation> explainRealtimeChanges(const Persistence::Source& source,
                                                              const std::set<std::string>& touchedPaths,
                                                              const std::set<std::string>& addedPaths,
                                                              bool hasStructuralChanges) const;

    // By normalised path; unreadable files are absent.
    std::map<std::string, FileState> fileStates(const std::set<std::string>& of, bool includingAttributeDate) const;
    // Each master path (as given) to itself followed by its sidecars.
    std::map<std::string, std::vector<std::string>> fileGroups(const std::vector<std::string>& ofMasters) const;

    // Runs `work` on the global dispatch queue and waits for its value or error.
    template <typename F> static auto offPool(F&& work) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        std::exception_ptr error;
        if constexpr (std::is_void_v<R>) {
            runOffPool([&] {
                try {
                    work();
                } catch (...) {
                    error = std::current_exception();
                }
            });
            if (error)
                std::rethrow_exception(error);
        } else {
            std::optional<R> value;
            runOffPool([&] {
                try {
                    value.emplace(work());
                } catch (...) {
                    error = std::current_exception();
                }
            });
            if (error)
                std::rethrow_exception(error);
            return std::move(*value);
        }
    }

private:
    // Blocks until `work` has run on the global queue.
    static void runOffPool(const std::function<void()>& work);
    std::set<std::string> explainedFinderMasters(const Persistence::Source& source,
                                                 const std::set<std::string>& among, Platform::Date since) const;
    // Each sidecar path to the paths of the source's masters it belongs to.
    std::map<std::string, std::vector<std::string>> masterPaths(const Persistence::Source& of,
                                                                const std::set<std::string>& forSideCarPaths) const;
    // The path of the source's folder or catalog.
    static std::string sourcePath(const Persistence::Source& source);
    void scheduleMetadataRefresh(const Persistence::Source& source, bool byPaths,
                                 const std::vector<std::string>& values) const;
    void log(Platform::LogLevel level, const std::string& text) const;
    void warn(const Persistence::Source& source, const std::string& text) const;
    void info(const Persistence::Source& source, const std::string& text) const;

    std::shared_ptr<AnnouncedWriteLedger> _ledger;
    std::shared_ptr<SourceSyncRepository> _sourceSyncRepository;
    std::shared_ptr<ExistingSourceRepository> _existingSourceRepository;
    std::shared_ptr<Shared::CommandScheduler> _commandScheduler;
    std::shared_ptr<Platform::Logger> _logger;
};

} // namespace SourceIngestion
