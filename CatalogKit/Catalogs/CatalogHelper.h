#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/CatalogErrors.h"
#include "CatalogKit/Catalogs/CatalogHelperConfiguration.h"
#include "CatalogKit/Catalogs/CatalogInfo.h"
#include "CatalogKit/Catalogs/CatalogSignature.h"
#include "CatalogKit/Catalogs/CatalogType.h"
#include "Core/Concurrency/Cancellables.h"
#include "Platform/Reactive/Publisher.h"

namespace CatalogKit {

// A reading operation's cancellation token; none reads to the end.
using CancellationTokenRef = const Core::HasCancellation*;

enum class CatalogLoadingHint { standard, failable, forceCopy, migration };
enum class ProgressScope { masterScanning, versionScanning, videoScanning };
enum class ProgressMode { reportIndefinitely, forCurrentlyOutstandingWork };

class ProgressNotificationToken {
public:
    virtual ~ProgressNotificationToken() = default;
    virtual void invalidate() = 0;
};

// A folder under which masters (or videos) of the catalog lie.
struct MasterRootFolder {
    std::string path;
    friend bool operator==(const MasterRootFolder&, const MasterRootFolder&) = default;
    friend auto operator<=>(const MasterRootFolder&, const MasterRootFolder&) = default;
};

// A notice that a monitored catalog changed.
class CatalogChange {
public:
    explicit CatalogChange(std::string message) : message(std::move(message)) {}
    std::string message;
};

// The reader of one catalog of another application. Readers are shared
// objects that protect their own state; capabilities are tested at run time
// (dynamic_cast), and a reader without one has nothing of that kind.
class CatalogHelper {
public:
    virtual ~CatalogHelper() = default;

    virtual bool load(CatalogLoadingHint hint) = 0;
    virtual std::optional<CatalogInfo> getInfo() = 0;
    virtual std::optional<CatalogSignature> getSignature() = 0;
    virtual CatalogType getCatalogType() const = 0;
    // The last component of the catalog URL without its extension.
    virtual std::string getCatalogName() const;
    virtual std::filesystem::path getCatalogURL() const = 0;
    virtual const CatalogHelperConfiguration& configuration() const = 0;
};

using CatalogHelperPtr = std::shared_ptr<CatalogHelper>;

class HasMasters : public virtual CatalogHelper {
public:
    virtual std::vector<std::string> masterFolders() = 0;
    virtual std::vector<std::string> masterFolderPaths(const std::string& root) = 0;
    virtual std::vector<MasterRootFolder> masterRootFolders() = 0;
    // Absent when the reader cannot name them; defaults to masterRootFolders().
    virtual std::optional<std::vector<MasterRootFolder>> knownMasterRootFolders() { return masterRootFolders(); }
    virtual std::optional<MasterRootFolder> masterRootFolder(const std::string& masterPath) = 0;
    virtual std::set<std::string> masterIds() = 0;
    virtual std::vector<MasterDefinitionPtr> masters(CancellationTokenRef token) = 0;
    // The list is not applied by default.
    virtual std::vector<MasterDefinitionPtr> masters(CancellationTokenRef token,
                                                     const std::optional<std::vector<std::string>>& filter);
    // Referenced bytes, and managed bytes when the reader tells them apart.
    virtual std::pair<std::uint64_t, std::optional<std::uint64_t>> totalMasterFileSize() = 0;
    virtual MasterDefinitionPtr master(const std::string& uuid) = 0;

    std::vector<MasterDefinitionPtr> masters(const std::string& atPath, bool ignoringExtension,
                                             CancellationTokenRef token);
    // The known root folders that are not existing folders; with
    // `checkingVolumes`, a missing folder on an offline volume is not reported.
    std::vector<std::string> missingMasterRootFolders(bool checkingVolumes);
};

class HasVersions : public virtual HasMasters {
public:
    virtual std::set<std::string> versionIds() = 0;
    virtual std::vector<VersionDefinitionPtr> versions(CancellationTokenRef token) = 0;
    virtual std::optional<std::vector<VersionDefinitionPtr>> versions(const MasterDefinition& master) = 0;
    virtual VersionDefinitionPtr version(const std::string& uuid) = 0;
    virtual bool hasVersion(const std::string& uuid) { return version(uuid) != nullptr; }

    std::optional<std::vector<std::string>> versionUuids(const MasterDefinition& master);
    VersionDefinitionPtr masterVersion(const MasterDefinition& master);
    std::set<std::string> masterVersionUuids(CancellationTokenRef token);
    std::vector<VersionDefinitionPtr> versionsWithPreview(const MasterDefinition& master);
    std::vector<VersionDefinitionPtr> uneditedVersions(const MasterDefinition& master);
    std::vector<VersionDefinitionPtr> uncroppedVersions(const MasterDefinition& master);
    std::optional<std::vector<VersionDefinitionPtr>> versions(const MasterDefinition& master,
                                                              const std::string& named);
    std::vector<VersionDefinitionPtr> versions(const std::string& atMasterPath, const std::string& named,
                                               bool ignoringExtension, CancellationTokenRef token);
    std::vector<VersionDefinitionPtr> versions(const StackDefinition& stack);
};

class HasVideos : public virtual CatalogHelper {
public:
    virtual std::vector<VideoMasterDefinitionPtr> videos(CancellationTokenRef token) = 0;
    virtual std::vector<VideoMasterDefinitionPtr> videos(CancellationTokenRef token,
                                                         const std::optional<std::vector<std::string>>& filter);
    virtual std::set<std::string> videoIds() = 0;
    virtual VideoMasterDefinitionPtr videoMaster(const std::string& uuid) = 0;
    virtual std::vector<std::string> videoFolders() = 0;
    virtual std::optional<std::vector<std::string>> videoFolderPaths(const std::string& root) = 0;
    virtual std::vector<MasterRootFolder> videoRootFolders() = 0;
    virtual std::optional<MasterRootFolder> videoRootFolder(const std::string& videoPath) = 0;

    std::vector<VideoMasterDefinitionPtr> videos(const std::string& named);
    std::vector<VideoMasterDefinitionPtr> videosWithFileName(const std::string& fileName, bool ignoringExtension);
    std::pair<std::uint64_t, std::optional<std::uint64_t>> totalVideoFileSize();
};

class HasVideoVersions : public virtual HasVideos {
public:
    virtual std::set<std::string> videoVersionIds() = 0;
    virtual std::vector<VideoVersionDefinitionPtr> videoVersions(CancellationTokenRef token) = 0;
    virtual std::optional<std::vector<VideoVersionDefinitionPtr>> videoVersions(const VideoMasterDefinition& master) = 0;
    virtual VideoVersionDefinitionPtr videoVersion(const std::string& uuid) = 0;

    VideoVersionDefinitionPtr masterVideoVersion(const VideoMasterDefinition& master);
};

class HasOrganizationFolders : public virtual CatalogHelper {
public:
    virtual std::vector<std::string> organizationFolderIds() = 0;
    virtual OrganizationFolderPtr organizationFolder(const std::string& uuid) = 0;
    virtual std::optional<bool> isRootOrganizationFolder(const std::string& uuid) = 0;
    virtual std::vector<OrganizationFolderPtr> organizationFolders();

    std::vector<OrganizationFolderPtr> organizationFolders(const std::string& named);
};

class HasAlbums : public virtual CatalogHelper {
public:
    virtual std::set<std::string> albumIds() = 0;
    virtual std::vector<AlbumDefinitionPtr> albums() = 0;
    virtual AlbumDefinitionPtr album(const std::string& uuid) = 0;
    virtual std::optional<bool> isRootAlbum(const std::string& uuid) = 0;

    std::vector<AlbumDefinitionPtr> albums(const std::string& named);
    std::set<std::string> rootAlbumUuids();
};

class HasProjects : public virtual CatalogHelper {
public:
    virtual std::set<std::string> projectIds() = 0;
    virtual std::vector<ProjectDefinitionPtr> projects() = 0;
    virtual ProjectDefinitionPtr project(const std::string& uuid) = 0;
    virtual AlbumDefinitionPtr projectAlbum(const std::string& uuid) = 0;
    virtual std::optional<bool> isRootProject(const std::string& uuid) = 0;

    std::vector<ProjectDefinitionPtr> projects(const std::string& named);
};

class HasStacks : public virtual CatalogHelper {
public:
    virtual std::set<std::string> stackIds() = 0;
    virtual StackDefinitionPtr stack(const std::string& uuid) = 0;
    virtual std::vector<StackDefinitionPtr> stacks() = 0;
};

class HasFaces {
public:
    virtual ~HasFaces() = default;
    virtual std::vector<FaceDefinitionPtr> faces() = 0;
    virtual FaceDefinitionPtr face(const std::string& uuid) = 0;
    virtual std::vector<DetectedFacePtr> detectedFaces(const FaceDefinition& face) = 0;
};

class HasFacesInMasters : public virtual HasFaces, public virtual HasMasters {
public:
    virtual std::vector<DetectedFacePtr> detectedFaces(const MasterDefinition& master) = 0;
    virtual std::vector<std::string> detectedFaceUuids(const MasterDefinition& master) = 0;
};

class HasFacesInVersions : public virtual HasFaces, public virtual HasVersions {
public:
    virtual std::vector<DetectedFacePtr> detectedFaces(const VersionDefinition& version) = 0;
    virtual std::vector<std::string> detectedFaceUuids(const VersionDefinition& version) = 0;
};

class HasVolumes : public virtual CatalogHelper {
public:
    virtual std::vector<FileVolumePtr> fileVolumes() = 0;
    virtual std::int64_t masterCount(const FileVolume& volume) = 0;
};

// A catalog that keeps its pictures in step with a cloud service.
class HasCloudSynchronization : public virtual CatalogHelper {
public:
    virtual bool hasActiveCloudSynchronization() = 0;
};

class HasIncrementalVersions : public virtual HasVersions {
public:
    virtual std::vector<VersionDefinitionPtr> incrementalVersions(const MasterDefinition& master) = 0;
    virtual std::int64_t incrementalMasterCount() = 0;
};

class HasIncrementalVideoVersions : public virtual HasVideoVersions {
public:
    virtual std::vector<VideoVersionDefinitionPtr> incrementalVideoVersions(const VideoMasterDefinition& master) = 0;
    virtual std::int64_t incrementalVideoMasterCount() = 0;
};

class HasStableCatalogUUID : public virtual CatalogHelper {
public:
    virtual std::string catalogUUID() const = 0;
};

// Loads only the named masters (and the folders) from what the reader
// stored before; false when the caller must run a full load.
class HasFastPartialLoading : public virtual CatalogHelper {
public:
    virtual bool isPartiallyLoaded() const = 0;
    virtual bool loadPartially(const std::vector<std::string>& masterUuids) = 0;
};

class HasClosingWork : public virtual CatalogHelper {
public:
    virtual void close() = 0;
};

// Loads in the background and calls the completion once.
class HasAsyncLoading : public virtual CatalogHelper {
public:
    using LoadCompletion = std::function<void(bool loaded, std::exception_ptr error)>;
    virtual void asyncLoad(CatalogLoadingHint hint, LoadCompletion completion) = 0;

    // Waits for the completion; throws its error. Gives up with
    // CatalogError.cannotLoad after `timeout`, so a reader that never calls
    // back cannot hold its caller for ever.
    bool asyncLoad(CatalogLoadingHint hint, std::chrono::milliseconds timeout = std::chrono::minutes(30));
    // A one-shot publisher: the load starts now, and every subscriber gets
    // its Bool then the end, or its error.
    Platform::AnyPublisher<bool> loadPublisher(CatalogLoadingHint hint);
};

class ProgressObject; // the reader's progress of one scope

class CatalogHelperWithProgress : public virtual CatalogHelper {
public:
    virtual std::shared_ptr<ProgressNotificationToken>
    addProgressObserver(ProgressScope scope, std::function<void(const ProgressObject&)> block) = 0;
};

// The target a reader calls while it reads masters.
class MasterTrigger {
public:
    virtual ~MasterTrigger() = default;
    virtual void trigger(const MasterMediaDefinitionPtr& object, double progress) = 0;
    virtual void trigger(CatalogError::CatalogReadError error) = 0;
};

// A reader that reports each master read to at most one target.
class CatalogHelperWithTrigger : public virtual CatalogHelper {
public:
    virtual void setTarget(std::shared_ptr<MasterTrigger> target) = 0;
    virtual void removeTarget() = 0;
};

class HasCustomCatalogUUID : public virtual CatalogHelperWithTrigger {
public:
    virtual std::string catalogUUID() const = 0;
    virtual void setCatalogUUID(std::string uuid) = 0;
};

class DatabaseCatalogHelper : public virtual CatalogHelperWithProgress, public virtual CatalogHelperWithTrigger {
public:
    virtual std::optional<std::filesystem::path> databaseURL() const = 0;
};

class ConfigurableCatalogHelper : public virtual CatalogHelper {
public:
    virtual void addConfigurationOption(const CatalogHelperConfigurationOption& option) = 0;
    virtual void removeConfigurationOption(const CatalogHelperConfigurationOption& option) = 0;
};

class CatalogChangeObserver {
public:
    virtual ~CatalogChangeObserver() = default;
    virtual void catalogDidChange(const CatalogChange& change) = 0;
};

class MonitorsChanges {
public:
    virtual ~MonitorsChanges() = default;
    virtual void startMonitoringChanges(std::weak_ptr<CatalogChangeObserver> observer) = 0;
    virtual void stopMonitoringChanges() = 0;
};

// Counting reads of the readers that parse without a cache: they trigger
// each master and answer how many they read.
class HasMasterParsingWithNoCache : public virtual CatalogHelper {
public:
    virtual std::int64_t parseMasters(CancellationTokenRef token,
                                      const std::optional<std::set<std::string>>& filter) = 0;
};

// Loads the masters in the background in steps, handing each step's masters
// to the reader's target as they arrive (the cloud readers).
class HasProgressiveMasterLoading : public virtual HasAsyncLoading, public virtual HasMasterParsingWithNoCache {
public:
    enum class ProgressiveLoadingState { none, pending, running };
    // Calls the completion once, when the last step is read or has failed.
    virtual void progressiveLoadMasters(CatalogLoadingHint hint, LoadCompletion completion) = 0;
    virtual ProgressiveLoadingState progressiveLoadingState() const = 0;
};

class HasVideosParsingWithNoCache : public virtual CatalogHelper {
public:
    virtual std::int64_t parseVideos(CancellationTokenRef token,
                                     const std::optional<std::set<std::string>>& filter) = 0;
};

// A catalog's sidecar file with the reader's own content.
class HasCatalogSidecarFile : public virtual CatalogHelper {
public:
    virtual std::filesystem::path sidecarURL() const = 0;
    virtual bool sidecarExists() const = 0;
};

enum class RenderSignatureKind {
    lightroomDevelopHistory,
    lightroomDevelopDigest,
    captureOneAdjustments,
    photosAdjustmentTimestamp,
    fileState
};

class HasRenderSignature {
public:
    virtual ~HasRenderSignature() = default;
    virtual std::optional<std::string> renderSignature() const = 0;
    virtual std::optional<RenderSignatureKind> renderSignatureKind() const = 0;
};

} // namespace CatalogKit
