#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace Platform {
class CancellationToken;
class Trash;
} // namespace Platform

namespace CatalogKit {

struct FinderDeletionFailure {
    std::filesystem::path url;
    std::string reason;
    friend bool operator==(const FinderDeletionFailure&, const FinderDeletionFailure&) = default;
};

struct FinderDeletionReport {
    std::int64_t trashedCount = 0;
    std::int64_t deletedCount = 0;
    // In the order their removals finished.
    std::vector<FinderDeletionFailure> failedMasters;
    std::vector<FinderDeletionFailure> failedSidecars;
};

struct DeletionResult {
    enum class Kind { failed, trashed, deleted, alreadyGone };
    Kind kind = Kind::failed;
    // The failure's text; empty otherwise.
    std::string reason;
};

// Removes media files and sidecars of a folder catalog. Every item goes to the
// user's trash (the home trash, or the volume's own ".Trash-$uid"); an item is
// deleted for good only when the trash cannot take it, the caller allowed
// permanent deletion, and the item's volume is known not to be local. A folder
// master is removed as one item, never anything above it. Thread-safe: the
// seams are called from several workers at once.
class FinderFileRemover {
public:
    struct Options {
        // Throws on failure (Platform::TrashError or any std::exception).
        std::function<void(const std::filesystem::path&)> moveToTrash;
        // Throws std::filesystem::filesystem_error on failure.
        std::function<void(const std::filesystem::path&)> removePermanently;
        // True local, false remote, none when it cannot be read.
        std::function<std::optional<bool>(const std::filesystem::path&)> volumeIsLocal;
        // What the user chose; off unless asked for.
        bool permanentDeletionAllowed = false;
        // Workers at most; 0 means the processor count. Always at least 1.
        unsigned maxConcurrency = 0;
    };

    // The user's trash, the real volumes, no permanent deletion.
    FinderFileRemover();
    explicit FinderFileRemover(Options options);
    static Options defaultOptions(const Platform::Trash& trash);

    DeletionResult removeItemFromDisk(const std::filesystem::path& url) const;

    // Removes the files concurrently and answers (url, result) in order of
    // completion. The token is looked at before each removal starts; a started
    // removal always finishes, so no item is left half removed. Throws
    // Platform::CancellationError once the running removals are done.
    std::vector<std::pair<std::filesystem::path, DeletionResult>>
    deleteFiles(const std::set<std::filesystem::path>& urls, const Platform::CancellationToken* token = nullptr) const;

    // Removes the sidecars, then the masters, logs the outcome and reports it.
    // `afterSidecars` runs on the caller's thread once the sidecars are done.
    FinderDeletionReport apply(const std::set<std::filesystem::path>& sidecars,
                               const std::set<std::filesystem::path>& masters,
                               const std::function<void()>& afterSidecars = nullptr,
                               const Platform::CancellationToken* token = nullptr) const;

    unsigned concurrencyFor(std::size_t count) const;

private:
    Options options_;
};

// A missing file whose folder is still there: nothing left to delete. A file
// under a missing folder (an unmounted volume) is a failure.
bool isAlreadyMissing(const std::filesystem::path& url, const std::error_code& error);

// What the deletion sees of one master of the folder reader.
struct DeletionCandidate {
    struct Version {
        std::string uuid;
        std::optional<std::string> sideCarPath;
    };
    bool isVideo = false;
    std::optional<std::string> masterPath;
    // The master's own sidecars; none when the master is no folder master.
    std::optional<std::vector<std::filesystem::path>> masterSideCars;
    // The reader's versions of the master, in its order; none when it has none.
    std::optional<std::vector<Version>> versions;
};

// Adds the files of one master to the sets: a video master's file always; a
// photo master's selected version sidecars, and its file and own sidecars
// only when master files may go and every version of it is selected.
void addFilesToDelete(const DeletionCandidate& candidate, const std::set<std::string>& versionUUIDsToDelete,
                      bool shouldDeleteMasterFiles, std::set<std::filesystem::path>& sidecars,
                      std::set<std::filesystem::path>& masters);

// How a deletion run reaches the folder reader: it makes sure the reader knows
// the media concerned, then streams one candidate per master read (none for a
// master that could not be read).
struct FinderDeletionSource {
    // Throws (CatalogAutomatorError when the catalog cannot be loaded).
    std::function<void(const std::vector<std::string>& mastersUUID, const std::vector<std::string>& versionsUUID)>
        prepare;
    std::function<void(const std::set<std::string>& mastersUUID,
                       const std::function<void(const std::optional<DeletionCandidate>&)>& each)>
        readMasters;
};

// Chooses the files of the given masters and versions, removes them and
// reports. Progress receives (done, total): 0.6 of the way while masters are
// read, 0.8 after the sidecars, the whole at the end. A cancel is looked at
// between masters and between removals; it throws Platform::CancellationError.
FinderDeletionReport applyDeletionReportingFailures(const FinderDeletionSource& source,
                                                    const std::vector<std::string>& mastersUUID,
                                                    const std::vector<std::string>& versionsUUID,
                                                    bool shouldDeleteMasterFiles,
                                                    const std::function<void(double, double)>& progress,
                                                    const FinderFileRemover& remover,
                                                    const Platform::CancellationToken* token = nullptr);

} // namespace CatalogKit
