#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/DOPParser.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/MasterXmp.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarDefinition.h"

namespace CatalogKit {

// A DxO PhotoLab sidecar (".dop"): one file, possibly several versions. Read
// only: the setters do nothing and save() refuses. Immutable once made but
// for its master XMP, so any thread may read it.
class DxoSideCarDefinition : public SideCarDefinition,
                             public HasMasterXmp,
                             public std::enable_shared_from_this<DxoSideCarDefinition> {
public:
    enum class DxoFileVersionNumber { PhotolabV6andBefore = 6, PhotolabV7 = 7 };
    enum class CacheFolder { previews, thumbnails };

    // Nothing when the sidecar path does not begin with the master path, or
    // the file does not parse (logged). An unreadable file gives a definition
    // without versions.
    static std::shared_ptr<DxoSideCarDefinition> make(SideCarType type, const std::string& path,
                                                      const std::optional<std::string>& masterPath);
    // A copy carrying the given master XMP; this one is unchanged.
    std::shared_ptr<DxoSideCarDefinition> settingMasterXmp(std::optional<MasterXmp> value) const;

    DxoFileVersionNumber dxoFileVersionNumber() const { return version_; }
    const std::optional<DOPParser>& parser() const { return parser_; }

    SideCarType sideCarType() const override { return type_; }
    std::string fullPath() const override { return path_; }
    std::vector<SideCarVersion> sideCarVersions() const override;
    std::optional<std::string> value(const SideCarVersion& version, SideCarMetadata key) const override;
    std::optional<std::vector<std::string>> values(const SideCarVersion& version, SideCarMetadata key) const override;
    std::optional<Platform::Date> captureDate(const SideCarVersion& version) const override;
    std::optional<int> captureDateOffset(const SideCarVersion& version) const override;
    std::optional<Platform::Date> captureDateUTC(const SideCarVersion& version) const override;
    std::optional<int> captureDateShift(const SideCarVersion&) const override { return std::nullopt; }
    bool isApplicationSpecific() const override { return true; }
    std::optional<Platform::Date> lastEditDate(const SideCarVersion& version) const override;
    std::optional<PhotoStatusFlag> flag(const SideCarVersion& version) const override;
    // The editor's renditions of a version whose edits change the geometry;
    // otherwise the master's renditions serve and the list is empty.
    std::vector<VersionPreview> getPreviews(const SideCarVersion& version,
                                            const SideCarPreviewHelper* helper) const override;
    std::optional<std::vector<std::string>> keywords(const SideCarVersion& version) const override;
    std::shared_ptr<ImageAdjustmentStack> imageAdjustmentStack(const SideCarVersion& version) const override;
    bool updateKeywords(const SideCarVersion&, const std::vector<std::string>&) override { return false; }
    void setPersonsInImage(const SideCarVersion&, const std::vector<std::string>&) override {}
    bool updateFlag(const SideCarVersion&, PhotoStatusFlag) override { return false; }
    void setValue(const SideCarVersion&, SideCarMetadata, const std::string&) override {}
    void setValues(const SideCarVersion&, SideCarMetadata, const std::vector<std::string>&) override {}
    // Throws CatalogError.cannotSave("not allowed by DXO").
    void save() override;
    bool isMasterVersion(const SideCarVersion& version) const override;

    // The version's cached rendition in the editor's cache folders.
    std::optional<std::string> getCachedImagePath(const SideCarVersion& version, CacheFolder folder) const;
    // The newest output file of a processed version, inside the sidecar's
    // folder only: a name that leads elsewhere gives nothing.
    std::optional<std::string> fullSizeOutputPath(const SideCarVersion& version) const;

private:
    DxoSideCarDefinition() = default;
    std::optional<DOPParser::Content> item(const SideCarVersion& version) const;
    std::optional<DOPParser::Content> items() const;
    struct ShotDate {
        Platform::Date date;
        std::optional<int> offset;
        bool utc = false;
    };
    std::optional<ShotDate> shotDate(const SideCarVersion& version) const;

    SideCarType type_ = SideCarType::dxo;
    std::string path_;
    std::optional<DOPParser> parser_;
    DxoFileVersionNumber version_ = DxoFileVersionNumber::PhotolabV6andBefore;
};

} // namespace CatalogKit
