#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/FSCatalogHelper.h"

namespace CatalogKit {

// A master of a folder-style reader that reads its own file.
template <typename T>
concept ReadsMasterFile = requires(T& master, bool restrict) {
    master.loadRawData();
    master.loadMetadata(restrict);
};

// The master and version operations of a reader that keeps its masters in
// `fsMasters()` and supplies its version storage. `FSMaster` derives from
// MasterDefinition and is copyable; `FSVersion` derives from VersionDefinition.
template <typename FSMaster, typename FSVersion>
class HasFSMastersAndVersions : public virtual FSCatalogHelper, public virtual HasIncrementalVersions {
public:
    using FSMasterPtr = std::shared_ptr<const FSMaster>;
    using FSVersionPtr = std::shared_ptr<const FSVersion>;
    using Predicate = std::function<bool(const MasterDefinition&)>;

    // What the reader supplies.
    virtual std::map<std::string, FSMasterPtr>& fsMasters() = 0;
    virtual FSVersionPtr fsVersion(const std::string& uuid) = 0;
    virtual std::optional<std::vector<FSVersionPtr>> fsVersions(const std::string& masterUuid) = 0;
    virtual void setFSVersion(const FSVersionPtr& version, const std::string& uuid, const FSMasterPtr& master) = 0;
    virtual std::vector<FSVersionPtr> allFSVersions() = 0;

    // HasMasters
    std::vector<std::string> masterFolders() override {
        std::set<std::string> folders;
        for (const auto& [uuid, master] : fsMasters())
            if (auto path = master->masterPath())
                folders.insert(std::filesystem::path(*path).parent_path().string());
        return {folders.begin(), folders.end()};
    }
    std::vector<std::string> masterFolderPaths(const std::string& containing) override {
        std::vector<std::string> paths;
        for (const auto& [uuid, master] : fsMasters())
            if (auto path = master->masterPath(); path && path->find(containing) != std::string::npos)
                paths.push_back(*path);
        return paths;
    }
    std::vector<MasterRootFolder> masterRootFolders() override { return {MasterRootFolder{_url.string()}}; }
    std::optional<std::vector<MasterRootFolder>> knownMasterRootFolders() override { return masterRootFolders(); }
    std::optional<MasterRootFolder> masterRootFolder(const std::string&) override {
        return MasterRootFolder{_url.string()};
    }
    std::set<std::string> masterIds() override {
        std::set<std::string> ids;
        for (const auto& [uuid, master] : fsMasters())
            ids.insert(uuid);
        return ids;
    }
    std::vector<MasterDefinitionPtr> masters(CancellationTokenRef token) override {
        return scanMasters(token, Predicate());
    }
    std::vector<MasterDefinitionPtr> masters(CancellationTokenRef token,
                                             const std::optional<std::vector<std::string>>& filter) override {
        if (!filter || filter->empty())
            return scanMasters(token, Predicate());
        std::set<std::string> uuids(filter->begin(), filter->end());
        return scanMasters(token, [uuids](const MasterDefinition& m) { return uuids.count(m.uuid()) > 0; });
    }
    std::pair<std::uint64_t, std::optional<std::uint64_t>> totalMasterFileSize() override {
        std::uint64_t total = 0;
        for (const auto& [uuid, master] : fsMasters())
            total += master->fileSize().value_or(0);
        return {total, std::nullopt};
    }
    MasterDefinitionPtr master(const std::string& uuid) override {
        auto& all = fsMasters();
        auto it = all.find(uuid);
        return it == all.end() ? nullptr : it->second;
    }
    std::vector<MasterDefinitionPtr> masters() { return masters(nullptr); }
    std::size_t masterCount(ImageType fileFormat) {
        std::size_t count = 0;
        for (const auto& [uuid, master] : fsMasters())
            count += master->fileFormat() == fileFormat;
        return count;
    }

    // The master scan: reads each accepted master's file once, stores its
    // versions and reports progress; a cancelled scan returns the masters
    // finished so far.
    std::vector<MasterDefinitionPtr> scanMasters(CancellationTokenRef token, const Predicate& accepts) {
        auto& live = fsMasters();
        if (masterFullyLoaded()) {
            std::vector<FSMasterPtr> kept;
            for (const auto& [uuid, master] : live)
                if (!accepts || accepts(*master))
                    kept.push_back(master);
            for (std::size_t i = 0; i < kept.size(); ++i)
                reportRead(kept[i], static_cast<double>(i + 1) / static_cast<double>(kept.size()));
            return allMasters();
        }
        std::size_t processed = 0;
        std::vector<std::string> processedUuids;
        const auto snapshot = live;
        for (const auto& [key, entry] : snapshot) {
            if (token && token->isCancelled()) {
                std::vector<MasterDefinitionPtr> done;
                for (const auto& uuid : processedUuids)
                    if (auto it = live.find(uuid); it != live.end())
                        done.push_back(it->second);
                return done;
            }
            if (accepts && !accepts(*entry))
                continue;
            FSMasterPtr master = entry;
            if constexpr (ReadsMasterFile<FSMaster>) {
                if (!_skipReadMetadataFromDisk) {
                    auto copy = std::make_shared<FSMaster>(*entry);
                    if (!_skipReadRAWDataFromDisk)
                        copy->loadRawData();
                    copy->loadMetadata(_restrictMetadataReadToGeometry);
                    master = copy;
                }
            }
            live[master->uuid()] = master;
            storeVersions(master);
            ++processed;
            processedUuids.push_back(master->uuid());
            reportRead(master, static_cast<double>(processed) / static_cast<double>(live.size()));
        }
        setMasterFullyLoaded(true);
        return allMasters();
    }

    // HasVersions
    std::set<std::string> versionIds() override {
        std::set<std::string> ids;
        for (const auto& version : allFSVersions())
            ids.insert(version->uuid());
        return ids;
    }
    std::vector<VersionDefinitionPtr> versions(CancellationTokenRef) override { return allVersions(); }
    std::optional<std::vector<VersionDefinitionPtr>> versions(const MasterDefinition& master) override {
        auto found = fsVersions(master.uuid());
        if (!found)
            return std::nullopt;
        return std::vector<VersionDefinitionPtr>(found->begin(), found->end());
    }
    VersionDefinitionPtr version(const std::string& uuid) override { return fsVersion(uuid); }
    bool hasVersion(const std::string& uuid) override { return fsVersion(uuid) != nullptr; }
    std::vector<VersionDefinitionPtr> allVersions() {
        auto all = allFSVersions();
        return std::vector<VersionDefinitionPtr>(all.begin(), all.end());
    }
    std::optional<Platform::Date> earliestVersionCaptureDate() { return captureDateBound(true); }
    std::optional<Platform::Date> latestVersionCaptureDate() { return captureDateBound(false); }

    // HasIncrementalVersions
    std::vector<VersionDefinitionPtr> incrementalVersions(const MasterDefinition& master) override {
        return versions(master).value_or(std::vector<VersionDefinitionPtr>{});
    }
    std::int64_t incrementalMasterCount() override { return static_cast<std::int64_t>(fsMasters().size()); }

private:
    std::vector<MasterDefinitionPtr> allMasters() {
        std::vector<MasterDefinitionPtr> all;
        for (const auto& [uuid, master] : fsMasters())
            all.push_back(master);
        return all;
    }

    // Stored only when every version is one of the reader's own.
    void storeVersions(const FSMasterPtr& master) {
        auto found = incrementalVersions(*master);
        if (found.empty())
            return;
        std::vector<FSVersionPtr> own;
        for (const auto& version : found) {
            auto typed = std::dynamic_pointer_cast<const FSVersion>(version);
            if (!typed)
                return;
            own.push_back(std::move(typed));
        }
        for (const auto& version : own)
            setFSVersion(version, version->uuid(), master);
    }

    std::optional<Platform::Date> captureDateBound(bool earliest) {
        std::optional<Platform::Date> bound;
        for (const auto& version : allFSVersions())
            if (auto date = version->captureDate())
                if (!bound || (earliest ? *date < *bound : *date > *bound))
                    bound = date;
        return bound;
    }
};

// The organisation-folder operations of a reader that keeps its folders in
// `fsFolders()`. `FSFolder` derives from OrganizationFolder.
template <typename FSFolder> class HasFSFolders : public virtual HasOrganizationFolders {
public:
    using FSFolderPtr = std::shared_ptr<const FSFolder>;
    virtual std::map<std::string, FSFolderPtr>& fsFolders() = 0;

    std::vector<std::string> organizationFolderIds() override {
        std::vector<std::string> ids;
        for (const auto& [id, folder] : fsFolders())
            ids.push_back(id);
        return ids;
    }
    OrganizationFolderPtr organizationFolder(const std::string& id) override {
        auto& all = fsFolders();
        auto it = all.find(id);
        return it == all.end() ? nullptr : it->second;
    }
    std::vector<OrganizationFolderPtr> organizationFolders() override {
        std::vector<OrganizationFolderPtr> all;
        for (const auto& [id, folder] : fsFolders())
            all.push_back(folder);
        return all;
    }
    // The first folder holding the version.
    OrganizationFolderPtr organizationFolderContainingVersion(const std::string& versionUuid) {
        for (const auto& [id, folder] : fsFolders())
            if (auto withVersions = std::dynamic_pointer_cast<const OrganizationFolderWithVersions>(folder))
                if (withVersions->versionsUuids().count(versionUuid))
                    return folder;
        return nullptr;
    }
};

} // namespace CatalogKit
