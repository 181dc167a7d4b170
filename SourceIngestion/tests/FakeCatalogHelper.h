#pragma once

// A catalog helper that tests configure field by field and that counts its
// loads.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Catalogs/CatalogInfo.h"
#include "CatalogKit/Catalogs/CatalogSignature.h"

namespace SourceIngestionTests {

using namespace CatalogKit;

class TriggerOnlyHelper : public virtual CatalogHelperWithTrigger {
public:
    explicit TriggerOnlyHelper(std::filesystem::path url, CatalogHelperConfiguration configuration = {})
        : url_(std::move(url)), configuration_(std::move(configuration)) {}
    bool load(CatalogLoadingHint) override {
        ++loads;
        if (loadThrows)
            throw std::runtime_error("cannot load");
        return loadAnswer;
    }
    std::optional<CatalogInfo> getInfo() override { return info; }
    std::optional<CatalogSignature> getSignature() override { return std::nullopt; }
    CatalogType getCatalogType() const override { return type; }
    std::filesystem::path getCatalogURL() const override { return url_; }
    const CatalogHelperConfiguration& configuration() const override { return configuration_; }
    void setTarget(std::shared_ptr<MasterTrigger>) override {}
    void removeTarget() override {}

    std::atomic<int> loads{0};
    bool loadAnswer = true;
    bool loadThrows = false;
    std::optional<CatalogInfo> info;
    CatalogType type = CatalogType::lightroom();

private:
    std::filesystem::path url_;
    CatalogHelperConfiguration configuration_;
};

class FakeCatalogHelper : public TriggerOnlyHelper, public virtual HasIncrementalVersions {
public:
    using TriggerOnlyHelper::TriggerOnlyHelper;
    std::vector<std::string> masterFolders() override { return {}; }
    std::vector<std::string> masterFolderPaths(const std::string&) override { return {}; }
    std::vector<MasterRootFolder> masterRootFolders() override { return rootFolders; }
    std::optional<MasterRootFolder> masterRootFolder(const std::string&) override { return std::nullopt; }
    std::set<std::string> masterIds() override { return {}; }
    std::vector<MasterDefinitionPtr> masters(CancellationTokenRef) override { return {}; }
    std::pair<std::uint64_t, std::optional<std::uint64_t>> totalMasterFileSize() override { return {0, {}}; }
    MasterDefinitionPtr master(const std::string&) override { return nullptr; }
    std::set<std::string> versionIds() override { return {}; }
    std::vector<VersionDefinitionPtr> versions(CancellationTokenRef) override { return {}; }
    std::optional<std::vector<VersionDefinitionPtr>> versions(const MasterDefinition&) override { return {}; }
    VersionDefinitionPtr version(const std::string&) override { return nullptr; }
    std::vector<VersionDefinitionPtr> incrementalVersions(const MasterDefinition&) override {
        ++versionReads;
        return {};
    }
    std::int64_t incrementalMasterCount() override { return 0; }

    std::vector<MasterRootFolder> rootFolders;
    std::atomic<int> versionReads{0};
};

class CustomUuidHelper : public FakeCatalogHelper, public virtual HasCustomCatalogUUID {
public:
    using FakeCatalogHelper::FakeCatalogHelper;
    std::string catalogUUID() const override { return uuid; }
    void setCatalogUUID(std::string value) override { uuid = std::move(value); }
    std::string uuid;
};

} // namespace SourceIngestionTests
