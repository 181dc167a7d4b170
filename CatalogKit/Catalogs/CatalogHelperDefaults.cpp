#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Catalogs/CatalogVolume.h"

namespace CatalogKit {
namespace fs = std::filesystem;

std::string CatalogHelper::getCatalogName() const {
    return deletingPathExtension(lastPathComponent(getCatalogURL().string()));
}

std::vector<MasterDefinitionPtr> HasMasters::masters(CancellationTokenRef token,
                                                     const std::optional<std::vector<std::string>>&) {
    return masters(token);
}

std::vector<MasterDefinitionPtr> HasMasters::masters(const std::string& atPath, bool ignoringExtension,
                                                     CancellationTokenRef token) {
    auto comparable = [ignoringExtension](const std::string& path) {
        return ignoringExtension ? deletingPathExtension(path) : path;
    };
    const auto wanted = comparable(atPath);
    std::vector<MasterDefinitionPtr> found;
    for (const auto& master : masters(token)) {
        auto path = master ? master->masterPath() : std::nullopt;
        if (path && comparable(*path) == wanted)
            found.push_back(master);
    }
    return found;
}

std::vector<std::string> HasMasters::missingMasterRootFolders(bool checkingVolumes) {
    auto folders = knownMasterRootFolders();
    if (!folders)
        return {};
    std::vector<std::string> missing;
    for (const auto& folder : *folders) {
        std::error_code ec;
        auto status = fs::status(folder.path, ec);
        if (fs::exists(status)) {
            if (!fs::is_directory(status))
                missing.push_back(folder.path);
            continue;
        }
        if (!checkingVolumes) {
            missing.push_back(folder.path);
            continue;
        }
        auto volume = CatalogVolume::make(fs::path(folder.path), true);
        if (!volume || volume->isOnline())
            missing.push_back(folder.path);
    }
    return missing;
}

std::optional<std::vector<std::string>> HasVersions::versionUuids(const MasterDefinition& master) {
    auto list = versions(master);
    if (!list)
        return std::nullopt;
    std::vector<std::string> uuids;
    for (const auto& version : *list)
        uuids.push_back(version->uuid());
    return uuids;
}

VersionDefinitionPtr HasVersions::masterVersion(const MasterDefinition& master) {
    auto list = versions(master);
    if (!list)
        return nullptr;
    for (const auto& version : *list)
        if (version && version->isMasterVersion())
            return version;
    return nullptr;
}

std::set<std::string> HasVersions::masterVersionUuids(CancellationTokenRef token) {
    std::set<std::string> uuids;
    for (const auto& master : masters(token))
        if (master)
            if (auto version = masterVersion(*master))
                uuids.insert(version->uuid());
    return uuids;
}

std::vector<VersionDefinitionPtr> HasVersions::versionsWithPreview(const MasterDefinition& master) {
    std::vector<VersionDefinitionPtr> found;
    for (const auto& version : versions(master).value_or(std::vector<VersionDefinitionPtr>{}))
        if (version->previewPath() || version->thumbnailPath() || version->miniThumbnailPath() ||
            version->pyramidPreviewPath() || version->fullSizePreviewPath())
            found.push_back(version);
    return found;
}

std::optional<std::vector<VersionDefinitionPtr>> HasVersions::versions(const MasterDefinition& master,
                                                                       const std::string& named) {
    auto list = versions(master);
    if (!list)
        return std::nullopt;
    std::vector<VersionDefinitionPtr> found;
    for (const auto& version : *list)
        if (version->versionName() == named)
            found.push_back(version);
    return found;
}

std::vector<VersionDefinitionPtr> HasVersions::versions(const std::string& atMasterPath, const std::string& named,
                                                        bool ignoringExtension, CancellationTokenRef token) {
    std::vector<VersionDefinitionPtr> found;
    for (const auto& master : masters(atMasterPath, ignoringExtension, token))
        for (const auto& version : versions(*master, named).value_or(std::vector<VersionDefinitionPtr>{}))
            found.push_back(version);
    return found;
}

std::vector<VersionDefinitionPtr> HasVersions::versions(const StackDefinition& stack) {
    std::vector<VersionDefinitionPtr> found;
    for (const auto& uuid : stack.versionUuids())
        if (auto item = version(uuid))
            found.push_back(item);
    return found;
}

std::vector<VideoMasterDefinitionPtr> HasVideos::videos(CancellationTokenRef token,
                                                        const std::optional<std::vector<std::string>>&) {
    return videos(token);
}

std::vector<VideoMasterDefinitionPtr> HasVideos::videos(const std::string& named) {
    std::vector<VideoMasterDefinitionPtr> found;
    for (const auto& video : videos(CancellationTokenRef{}))
        if (video->name() == named)
            found.push_back(video);
    return found;
}

std::vector<VideoMasterDefinitionPtr> HasVideos::videosWithFileName(const std::string& fileName,
                                                                    bool ignoringExtension) {
    auto comparable = [ignoringExtension](const std::string& name) {
        return ignoringExtension ? deletingPathExtension(name) : name;
    };
    const auto wanted = comparable(fileName);
    std::vector<VideoMasterDefinitionPtr> found;
    for (const auto& video : videos(CancellationTokenRef{})) {
        auto path = video->videoPath();
        if (path && comparable(lastPathComponent(*path)) == wanted)
            found.push_back(video);
    }
    return found;
}

std::pair<std::uint64_t, std::optional<std::uint64_t>> HasVideos::totalVideoFileSize() {
    std::uint64_t referenced = 0, managed = 0;
    for (const auto& video : videos(CancellationTokenRef{}))
        (video->fileIsReference() ? referenced : managed) += video->fileSize().value_or(0);
    return {referenced, managed};
}

VideoVersionDefinitionPtr HasVideoVersions::masterVideoVersion(const VideoMasterDefinition& master) {
    auto list = videoVersions(master);
    if (!list)
        return nullptr;
    for (const auto& version : *list)
        if (version && version->isMasterVersion())
            return version;
    return nullptr;
}

std::vector<OrganizationFolderPtr> HasOrganizationFolders::organizationFolders() {
    std::vector<OrganizationFolderPtr> found;
    for (const auto& uuid : organizationFolderIds())
        if (auto folder = organizationFolder(uuid))
            found.push_back(folder);
    return found;
}

std::vector<OrganizationFolderPtr> HasOrganizationFolders::organizationFolders(const std::string& named) {
    std::vector<OrganizationFolderPtr> found;
    for (const auto& uuid : organizationFolderIds())
        if (auto folder = organizationFolder(uuid); folder && folder->name() == named)
            found.push_back(folder);
    return found;
}

std::vector<AlbumDefinitionPtr> HasAlbums::albums(const std::string& named) {
    std::vector<AlbumDefinitionPtr> found;
    for (const auto& album : albums())
        if (album->name() == named)
            found.push_back(album);
    return found;
}

std::set<std::string> HasAlbums::rootAlbumUuids() {
    std::set<std::string> found;
    for (const auto& uuid : albumIds())
        if (isRootAlbum(uuid).value_or(false))
            found.insert(uuid);
    return found;
}

std::vector<ProjectDefinitionPtr> HasProjects::projects(const std::string& named) {
    std::vector<ProjectDefinitionPtr> found;
    for (const auto& project : projects())
        if (project->name() == named)
            found.push_back(project);
    return found;
}

bool HasAsyncLoading::asyncLoad(CatalogLoadingHint hint, std::chrono::milliseconds timeout) {
    struct Outcome {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool loaded = false;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    asyncLoad(hint, [outcome](bool loaded, std::exception_ptr error) {
        {
            std::lock_guard lock(outcome->mutex);
            if (outcome->done)
                return; // only the first outcome counts
            outcome->done = true;
            outcome->loaded = loaded;
            outcome->error = error;
        }
        outcome->cv.notify_all();
    });
    std::unique_lock lock(outcome->mutex);
    if (!outcome->cv.wait_for(lock, timeout, [&] { return outcome->done; }))
        throw CatalogError::cannotLoad("the catalog did not finish loading in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return outcome->loaded;
}

Platform::AnyPublisher<bool> HasAsyncLoading::loadPublisher(CatalogLoadingHint hint) {
    struct Future {
        std::mutex mutex;
        std::optional<std::pair<bool, std::exception_ptr>> outcome;
        std::vector<std::shared_ptr<Platform::Subscriber<bool>>> waiting;
    };
    auto future = std::make_shared<Future>();
    auto deliver = [](const std::shared_ptr<Platform::Subscriber<bool>>& subscriber,
                      const std::pair<bool, std::exception_ptr>& outcome) {
        if (outcome.second) {
            subscriber->receive(Platform::Completion::failure(outcome.second));
            return;
        }
        subscriber->receive(outcome.first);
        subscriber->receive(Platform::Completion::finished());
    };
    asyncLoad(hint, [future, deliver](bool loaded, std::exception_ptr error) {
        std::vector<std::shared_ptr<Platform::Subscriber<bool>>> waiting;
        {
            std::lock_guard lock(future->mutex);
            if (future->outcome)
                return;
            future->outcome = std::make_pair(loaded, error);
            waiting.swap(future->waiting);
        }
        for (const auto& subscriber : waiting)
            deliver(subscriber, *future->outcome);
    });
    return Platform::AnyPublisher<bool>([future, deliver](std::shared_ptr<Platform::Subscriber<bool>> subscriber) {
        std::optional<std::pair<bool, std::exception_ptr>> outcome;
        {
            std::lock_guard lock(future->mutex);
            if (!future->outcome)
                future->waiting.push_back(subscriber);
            outcome = future->outcome;
        }
        if (outcome)
            deliver(subscriber, *outcome);
        std::weak_ptr<Platform::Subscriber<bool>> weak = subscriber;
        return Platform::AnyCancellable([future, weak] {
            std::lock_guard lock(future->mutex);
            auto& list = future->waiting;
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const auto& s) { return !weak.owner_before(s) && !s.owner_before(weak); }),
                       list.end());
        });
    });
}

} // namespace CatalogKit
