#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/MasterXmp.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarDefinition.h"

namespace CatalogKit {

// An ON1 Photo RAW sidecar (".on1", JSON): the versions of one image. Read
// only: the setters do nothing and save() refuses. Any thread may read it.
class On1SideCarDefinition : public SideCarDefinition,
                             public HasMasterXmp,
                             public std::enable_shared_from_this<On1SideCarDefinition> {
public:
    // Nothing when the file cannot be read or is not UTF-8; text that is not
    // JSON gives a definition whose every answer is empty.
    static std::shared_ptr<On1SideCarDefinition> make(const std::string& path,
                                                      const std::optional<std::string>& masterPath);
    ~On1SideCarDefinition() override;
    std::shared_ptr<On1SideCarDefinition> settingMasterXmp(std::optional<MasterXmp> value) const;

    static std::vector<std::string> on1MetadataPath(SideCarMetadata key);
    // The export-cache file of a preview id: Files/<first three>/<id>.jpg;
    // nothing for an id that would lead outside that folder.
    static std::optional<std::filesystem::path> previewFilePath(const std::filesystem::path& filesFolder,
                                                                const std::string& id);

    SideCarType sideCarType() const override { return SideCarType::on1; }
    std::string fullPath() const override { return path_; }
    std::vector<SideCarVersion> sideCarVersions() const override;
    std::optional<std::string> value(const SideCarVersion& version, SideCarMetadata key) const override;
    std::optional<std::vector<std::string>> values(const SideCarVersion& version, SideCarMetadata key) const override;
    std::optional<Platform::Date> captureDate(const SideCarVersion& version) const override;
    std::optional<int> captureDateOffset(const SideCarVersion&) const override { return std::nullopt; }
    std::optional<Platform::Date> captureDateUTC(const SideCarVersion& version) const override;
    std::optional<int> captureDateShift(const SideCarVersion& version) const override;
    bool isApplicationSpecific() const override { return true; }
    std::optional<Platform::Date> lastEditDate(const SideCarVersion& version) const override;
    std::optional<PhotoStatusFlag> flag(const SideCarVersion& version) const override;
    // The editor's rendition of a version whose edits change the geometry,
    // found through the helper's preview index.
    std::vector<VersionPreview> getPreviews(const SideCarVersion& version,
                                            const SideCarPreviewHelper* helper) const override;
    std::optional<std::vector<std::string>> keywords(const SideCarVersion& version) const override;
    std::shared_ptr<ImageAdjustmentStack> imageAdjustmentStack(const SideCarVersion& version) const override;
    bool updateKeywords(const SideCarVersion&, const std::vector<std::string>&) override { return false; }
    void setPersonsInImage(const SideCarVersion&, const std::vector<std::string>&) override {}
    bool updateFlag(const SideCarVersion&, PhotoStatusFlag) override { return false; }
    void setValue(const SideCarVersion&, SideCarMetadata, const std::string&) override {}
    void setValues(const SideCarVersion&, SideCarMetadata, const std::vector<std::string>&) override {}
    // Throws CatalogError.cannotSave("not allowed by ON1").
    void save() override;
    bool isMasterVersion(const SideCarVersion& version) const override;
    // Whether the version carries develop settings.
    bool hasSettings(const SideCarVersion& version) const;

private:
    On1SideCarDefinition();
    struct Json;
    std::string path_;
    std::optional<std::string> masterPath_;
    std::shared_ptr<const Json> json_;
};

} // namespace CatalogKit
