#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "Core/ColorProfiles/CoreColorProfile.h"
#include "Core/Image/CGImage.h"
#include "Platform/Foundation/Data.h"

namespace CatalogKit {

enum class PreviewQuality : std::int64_t { unknown = -1, miniSize = 0, smallSize = 1, largeSize = 2, fullSize = 3,
                                           embedded = 4 };

namespace PreviewQualities {
const std::vector<PreviewQuality>& allCases();
std::optional<PreviewQuality> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(PreviewQuality quality) { return static_cast<std::int64_t>(quality); }
// "unknown", "mini", "small", "large", "original", "embedded".
std::string description(PreviewQuality quality);
// Full size for equal sizes, else by the preview's larger side.
PreviewQuality quality(Size ofPreviewSize, Size originalSize);
} // namespace PreviewQualities

enum class PreviewDataType : std::int64_t { unknown = 0, jpegData = 1 };
std::optional<PreviewDataType> previewDataType(std::int64_t rawValue);

// One rendered preview of a version: a file, or encoded bytes.
struct VersionPreview {
    std::string versionUuid;
    PreviewQuality quality = PreviewQuality::unknown;
    std::optional<std::string> path;
    std::optional<Platform::Data> data;
    std::optional<PreviewDataType> dataType;
    ImageType imageType = ImageType::Unknown;
    std::optional<int> _orientation;
    std::optional<Core::CoreColorProfile> _profile;
    std::optional<double> _width;
    std::optional<double> _height;

    VersionPreview() = default;
    // The rotation in degrees becomes the stored orientation.
    VersionPreview(std::string versionUuid, PreviewQuality quality, ImageType imageType, std::optional<Size> size,
                   std::optional<std::string> path, std::optional<Platform::Data> data,
                   std::optional<PreviewDataType> dataType, std::optional<int> rotation,
                   std::optional<Core::CoreColorProfile> profile = std::nullopt);
    VersionPreview(std::string versionUuid, PreviewQuality quality, ImageType imageType, std::optional<double> width,
                   std::optional<double> height, std::optional<std::string> path, std::optional<Platform::Data> data,
                   std::optional<PreviewDataType> dataType, std::optional<int> rotation,
                   std::optional<Core::CoreColorProfile> profile = std::nullopt);

    std::optional<int> rotation() const;
    std::optional<Size> size() const;
    std::optional<std::size_t> dataSize() const;
    // The pixels, with the fallbacks of each kind of file.
    Core::CGImageRef image() const;
    Core::CGImageRef orientedImage() const;
    std::string description() const;
};

// The stand-in for the platform thumbnail generator: this system has none,
// so it gives no image.
Core::CGImageRef generateQLThumbnail(const std::filesystem::path& url);

class HasPreviews : public virtual HasVersions {
public:
    virtual std::optional<std::map<PreviewQuality, VersionPreview>> previews(const VersionDefinition& version) = 0;
    virtual std::optional<VersionPreview> fullSizePreview(const VersionDefinition& version) = 0;
    virtual bool hasPreview(const VersionDefinition& version) = 0;

    std::optional<VersionPreview> largestPreview(const VersionDefinition& version, PreviewQuality atLeast);
    std::optional<VersionPreview> smallestPreview(const VersionDefinition& version, PreviewQuality atLeast);
};

// A develop preset of a catalog application.
struct PresetDefinition {
    std::string uuid;
    std::string name;
    std::string collection;
    std::optional<std::filesystem::path> url;
    std::optional<Platform::Data> data;
    std::string description() const { return "Preset " + name + " in collection " + collection; }
};

class HasPresets : public virtual CatalogHelper {
public:
    virtual std::set<std::string> presetUuids() = 0;
    virtual std::optional<PresetDefinition> presetDefinition(const std::string& uuid) = 0;
};

enum class PreviewImportQuality { FullSizeOnly, LargeSize, AnySize };
PreviewQuality minimumQuality(PreviewImportQuality quality);

class PreviewErrors : public Platform::QuilloError {
public:
    PreviewErrors() : Platform::QuilloError("previewForRequiredQualityNotFound") {}
};

// A master that can stand in for a version by its preview. The result is
// the synthesis's own (what the writer's task needs).
class CanSynthesizeMasterForVersionPreview {
public:
    virtual ~CanSynthesizeMasterForVersionPreview() = default;
    virtual std::shared_ptr<void> synthesize(const VersionDefinition& version, const VersionPreview& preview,
                                             const std::string& namingSuffix, bool applySuffixToVersionName) const = 0;
};

// None when the master's kind cannot synthesize; throws PreviewErrors
// without a preview of the required quality.
std::shared_ptr<void> synthesizeMasterForVersionPreview(const MasterDefinition& master, const VersionDefinition& version,
                                                        PreviewImportQuality quality, const std::string& namingSuffix,
                                                        bool applySuffixToVersionName, HasPreviews& reader);

} // namespace CatalogKit
