#pragma once

// Small in-memory records and readers for the catalog-model tests.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogHelper.h"

namespace CatalogKitTest {

using namespace CatalogKit;

struct FakeMaster : MasterDefinition {
    std::string id;
    std::optional<std::string> path;
    std::optional<int> rot;
    std::optional<double> width, height;
    std::optional<std::string> thumb, mini, preview;
    FakeMaster(std::string id, std::optional<std::string> path = std::nullopt)
        : id(std::move(id)), path(std::move(path)) {}
    std::string uuid() const override { return id; }
    std::optional<std::string> masterPath() const override { return path; }
    std::optional<int> rotation() const override { return rot; }
    std::optional<double> fileWidth() const override { return width; }
    std::optional<double> fileHeight() const override { return height; }
    std::optional<std::string> thumbnailPath() const override { return thumb; }
    std::optional<std::string> miniThumbnailPath() const override { return mini; }
    std::optional<std::string> previewPath() const override { return preview; }
};

struct FakeVideo : VideoMasterDefinition {
    std::string id;
    std::optional<std::string> path;
    std::optional<std::string> title;
    std::optional<std::uint64_t> size;
    bool reference = true;
    explicit FakeVideo(std::string id, std::optional<std::string> path = std::nullopt)
        : id(std::move(id)), path(std::move(path)) {}
    std::string uuid() const override { return id; }
    std::optional<std::string> masterPath() const override { return path; }
    std::optional<std::string> videoPath() const override { return path; }
    std::optional<std::string> name() const override { return title; }
    std::optional<std::uint64_t> fileSize() const override { return size; }
    bool fileIsReference() const override { return reference; }
};

struct FakeVersion : VersionDefinition {
    std::string id, master;
    bool isMaster = false;
    std::optional<std::string> name, preview, thumb;
    std::optional<EXIFOrientation> orientation;
    FakeVersion(std::string id, std::string master, bool isMaster = false)
        : id(std::move(id)), master(std::move(master)), isMaster(isMaster) {}
    std::string uuid() const override { return id; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }
    std::string masterUuid() const override { return master; }
    bool isMasterVersion() const override { return isMaster; }
    std::optional<std::string> versionName() const override { return name; }
    std::optional<std::string> previewPath() const override { return preview; }
    std::optional<std::string> thumbnailPath() const override { return thumb; }
    std::optional<EXIFOrientation> masterOrientation() const override { return orientation; }
};

struct FakeVideoVersion : VideoVersionDefinition {
    std::string id, master;
    FakeVideoVersion(std::string id, std::string master) : id(std::move(id)), master(std::move(master)) {}
    std::string uuid() const override { return id; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }
    std::string masterUuid() const override { return master; }
};

// The base answers of a reader on a catalog URL.
class FakeReaderBase : public virtual CatalogHelper {
public:
    explicit FakeReaderBase(std::filesystem::path url = "/Photos/Travel.lrcat") : url_(std::move(url)) {}
    bool load(CatalogLoadingHint) override { return true; }
    std::optional<CatalogInfo> getInfo() override { return std::nullopt; }
    std::optional<CatalogSignature> getSignature() override { return std::nullopt; }
    CatalogType getCatalogType() const override { return CatalogType::lightroom(); }
    std::filesystem::path getCatalogURL() const override { return url_; }
    const CatalogHelperConfiguration& configuration() const override { return configuration_; }

protected:
    std::filesystem::path url_;
    CatalogHelperConfiguration configuration_;
};

// A reader with masters only. Reading calls `onRead` once per master, after
// triggering it to the target when there is one.
class MastersReader : public FakeReaderBase, public virtual HasMasters, public virtual CatalogHelperWithTrigger {
public:
    using FakeReaderBase::FakeReaderBase;
    using HasMasters::masters;

    std::vector<MasterDefinitionPtr> list;
    std::vector<MasterRootFolder> roots;
    std::function<void(std::size_t index)> onRead;
    std::vector<CatalogError::CatalogReadError> errorsBeforeFirst;
    std::atomic<int> readCalls{0};

    std::vector<std::string> masterFolders() override { return {}; }
    std::vector<std::string> masterFolderPaths(const std::string&) override { return {}; }
    std::vector<MasterRootFolder> masterRootFolders() override { return roots; }
    std::optional<MasterRootFolder> masterRootFolder(const std::string&) override { return std::nullopt; }
    std::set<std::string> masterIds() override {
        std::set<std::string> ids;
        for (const auto& m : list)
            ids.insert(m->uuid());
        return ids;
    }
    std::vector<MasterDefinitionPtr> masters(CancellationTokenRef token) override {
        ++readCalls;
        std::vector<MasterDefinitionPtr> read;
        auto target = currentTarget();
        for (auto error : errorsBeforeFirst)
            if (target)
                target->trigger(error);
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (token && token->isCancelled())
                break;
            read.push_back(list[i]);
            if (target)
                target->trigger(list[i], double(i + 1) / double(list.size()));
            if (onRead)
                onRead(i);
        }
        return read;
    }
    std::pair<std::uint64_t, std::optional<std::uint64_t>> totalMasterFileSize() override { return {0, std::nullopt}; }
    MasterDefinitionPtr master(const std::string& uuid) override {
        for (const auto& m : list)
            if (m->uuid() == uuid)
                return m;
        return nullptr;
    }

    void setTarget(std::shared_ptr<MasterTrigger> target) override {
        std::lock_guard lock(mutex_);
        target_ = std::move(target);
    }
    void removeTarget() override {
        std::lock_guard lock(mutex_);
        target_.reset();
        ++removals;
    }
    std::shared_ptr<MasterTrigger> currentTarget() {
        std::lock_guard lock(mutex_);
        return target_;
    }
    std::atomic<int> removals{0};

private:
    std::mutex mutex_;
    std::shared_ptr<MasterTrigger> target_;
};

// Masters, versions, videos and video versions.
class FullReader : public MastersReader, public virtual HasVersions, public virtual HasVideoVersions {
public:
    using MastersReader::MastersReader;
    using HasMasters::masters;
    using HasVersions::versions;
    using HasVideos::videos;
    using HasVideoVersions::videoVersions;

    std::vector<VersionDefinitionPtr> versionList;
    std::vector<VideoMasterDefinitionPtr> videoList;
    std::vector<VideoVersionDefinitionPtr> videoVersionList;

    std::set<std::string> versionIds() override { return {}; }
    std::vector<VersionDefinitionPtr> versions(CancellationTokenRef) override { return versionList; }
    std::optional<std::vector<VersionDefinitionPtr>> versions(const MasterDefinition& master) override {
        std::vector<VersionDefinitionPtr> found;
        for (const auto& v : versionList)
            if (v->masterUuid() == master.uuid())
                found.push_back(v);
        if (found.empty())
            return std::nullopt;
        return found;
    }
    VersionDefinitionPtr version(const std::string& uuid) override {
        for (const auto& v : versionList)
            if (v->uuid() == uuid)
                return v;
        return nullptr;
    }

    std::vector<VideoMasterDefinitionPtr> videos(CancellationTokenRef token) override {
        std::vector<VideoMasterDefinitionPtr> read;
        auto target = currentTarget();
        for (std::size_t i = 0; i < videoList.size(); ++i) {
            if (token && token->isCancelled())
                break;
            read.push_back(videoList[i]);
            if (target)
                target->trigger(videoList[i], 1.0);
        }
        return read;
    }
    std::set<std::string> videoIds() override { return {}; }
    VideoMasterDefinitionPtr videoMaster(const std::string&) override { return nullptr; }
    std::vector<std::string> videoFolders() override { return {}; }
    std::optional<std::vector<std::string>> videoFolderPaths(const std::string&) override { return std::nullopt; }
    std::vector<MasterRootFolder> videoRootFolders() override { return {}; }
    std::optional<MasterRootFolder> videoRootFolder(const std::string&) override { return std::nullopt; }

    std::set<std::string> videoVersionIds() override { return {}; }
    std::vector<VideoVersionDefinitionPtr> videoVersions(CancellationTokenRef) override { return videoVersionList; }
    std::optional<std::vector<VideoVersionDefinitionPtr>> videoVersions(const VideoMasterDefinition&) override {
        return std::nullopt;
    }
    VideoVersionDefinitionPtr videoVersion(const std::string&) override { return nullptr; }
};

} // namespace CatalogKitTest
