/*
 * Declares the manager that ties the known resources to their files on disk and to their
 * downloads. Resources are looked up by id, and the path, version and removal methods all start
 * from the file name in a resource's URL. A custom folder has to be set before any resource is
 * declared; after that, callers can ask what is out of date and request it. Callers share one
 * instance by reference, and its state is guarded by one mutex.
 */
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

#include "Platform/Foundation/SharedInstance.h"
#include "Shared/OnDemandResources/OnDemandProgress.h"
#include "Shared/OnDemandResources/OnDemandResource.h"

namespace Shared {

class OnDemandDownloadTask;
// Only named through shared_ptr in this header, so the forward declaration is enough for its
// users.
class OnDemandTransport;

// The one object through which the application knows, fetches and removes
// its on-demand resources.
class OnDemandResourceManager {
public:
    // $XDG_DATA_HOME (or ~/.local/share), then "TAVIK", then "Resources".
    static std::filesystem::path defaultResourcesFolderURL();
    // The one manager, made on first use with the default folder. Its owner
    // (the application's runtime) installs it; throws
    // Platform::SharedInstanceError while none is.
    static OnDemandResourceManager& shared();
    [[nodiscard]] static Platform::SharedInstance<OnDemandResourceManager>::Installation installShared();

    explicit OnDemandResourceManager(
        std::filesystem::path defaultResourcesFolder = defaultResourcesFolderURL());
    // Defined out of line, because deleting impl_ needs the complete Impl type.
    ~OnDemandResourceManager();
    OnDemandResourceManager(const OnDemandResourceManager&) = delete;
    OnDemandResourceManager& operator=(const OnDemandResourceManager&) = delete;

    // Throws OnDemandResourceError(illegalChangeOfRoot) once resources are declared.
    void setCustomResourcesFolder(const std::filesystem::path& folder);
    std::filesystem::path resourcesFolderURL() const;
    std::filesystem::path manifestURL() const;

    // Once only; a second non-empty declaration throws std::logic_error.
    void declareResources(const std::vector<OnDemandResource>& resources);
    // May be called repeatedly, also after declareResources; an entry with a known id replaces the
    // former one.
    void addResources(const std::vector<OnDemandResource>& resources);
    std::vector<OnDemandResource> allResources() const;
    std::optional<OnDemandResource> resource(const std::string& id) const;

    // Every resource the application has ever published (declared or not):
    // removal by name accepts only their file names.
    void registerCatalogue(const std::vector<OnDemandResource>& catalogue);

    // Path of the file as downloaded, which need not exist.
    std::filesystem::path localURL(const OnDemandResource& resource) const;
    // Path of the item ready for use. It equals localURL except for archives: if "zip" has an
    // unpack command, "m.zip" is installed as "m".
    std::filesystem::path installedURL(const OnDemandResource& resource) const;
    // Path of an existing item in the resources folder, or nullopt when it is absent or the name
    // is not a single path component.
    std::optional<std::filesystem::path> url(const std::string& resourceName,
                                             const std::string& extension) const;
    // A null result means a plain file that is installed as it is.
    std::shared_ptr<const UnarchiveCommand> unarchiveCommand(const std::filesystem::path& file) const;
    std::optional<std::filesystem::path> installedCopyURL(const OnDemandResource& resource) const;

    // Belongs after the new item is in place: recorded earlier, the new version would make
    // outOfDateResources take the old copy for current.
    void recordInstalledVersion(const OnDemandResource& resource);
    // Everything in required is also in all, so all alone is the full list to fetch.
    struct OutOfDate {
        std::vector<OnDemandResource> all;
        std::vector<OnDemandResource> required;
    };
    OutOfDate outOfDateResources() const;
    std::int64_t outOfDateResourcesSize() const;
    std::int64_t declaredResourcesSize() const;

    // Counts paths, not names: an archive removed together with its unpacked item gives removed =
    // 2 for one name. A refused name adds one failure.
    struct RemovalResult {
        int removed = 0;
        int failures = 0;
    };
    RemovalResult removeResources(const std::vector<std::string>& names);
    RemovalResult removeAllResources();

    // --- Downloads ---
    using ProgressHandler = std::function<void(double fractionCompleted)>;
    using CompletionHandler = std::function<void(const std::optional<std::filesystem::path>& installed,
                                                 const OnDemandResource& resource)>;

    // Throws OnDemandResourceError(unknownRessource / alreadyFetching).
    void requestResource(const std::string& id, ProgressHandler onProgress, CompletionHandler onComplete);
    void requestResources(const std::vector<std::string>& ids, ProgressHandler onProgress,
                          CompletionHandler onComplete);
    void requestOutOfDateResources(ProgressHandler onProgress, CompletionHandler onComplete);
    void cancelAllRequests();
    bool isFetching(const std::string& id) const;
    bool hasRunningTasks() const;
    std::shared_ptr<OnDemandProgress> progress() const;

    std::optional<std::filesystem::path> finishDownload(const OnDemandResource& resource,
                                                        OnDemandDownloadStatus status,
                                                        const std::filesystem::path& downloadedTo,
                                                        bool installedCopyIsCurrent);
    std::filesystem::path install(const std::filesystem::path& downloadedFile,
                                  const OnDemandResource& resource);
    static void placeItem(const std::filesystem::path& target, const std::filesystem::path& source);

    // Where downloads go; replaceable for tests.
    void setTransport(std::shared_ptr<OnDemandTransport> transport);
    std::shared_ptr<OnDemandTransport> transport() const;
    // Blocks until every download callback queued so far has run (tests, shut-down).
    void waitForCallbacks() const;

private:
    struct Impl;
    std::filesystem::path targetURL(const std::string& localName) const;
    void startTask(const OnDemandResource& resource, bool batch, std::int64_t share,
                   ProgressHandler onProgress, CompletionHandler onComplete);
    // checkCatalogue is true for names handed in by callers and false for names taken from the
    // declared resources.
    RemovalResult removeNamed(const std::vector<std::string>& names, bool checkCatalogue);

    // In force while customResourcesFolder_ is empty.
    std::filesystem::path defaultResourcesFolder_;
    // Mutable so that const getters can lock it. It is not recursive: a method holding it must not
    // call another that locks, such as resourcesFolderURL() or allResources().
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> customResourcesFolder_;
    // Mutable because the const manifestURL() fills it on its first call.
    mutable std::optional<std::filesystem::path> manifestURL_;
    // Keyed by id. Once it has an entry, changing the folder and declaring again both throw.
    std::map<std::string, OnDemandResource> resources_;
    // Local file names that removeResources accepts. Names are added but not taken out, even when
    // a resource is replaced.
    std::set<std::string> catalogueNames_;
    std::shared_ptr<OnDemandProgress> progress_;
    std::unique_ptr<Impl> impl_;
};

} // namespace Shared
