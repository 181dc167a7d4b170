#include "CatalogKit/Catalogs/CatalogEntities.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Core/ImageIO/ImageSource.h"
#include "Core/ImageUtilities/ImageUtilities.h"
#include "TavikRawKit/Spectral.h"

namespace CatalogKit {
namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::int64_t>> CatalogPhotoCount::dictionary() const {
    return {{"masterCount", masterCount()},         {"versionCount", versionCount},
            {"rawMasterCount", rawMasterCount},     {"jpegMasterCount", jpegMasterCount},
            {"otherMasterCount", otherMasterCount}, {"dualFormatMasterCount", dualFormatMasterCount}};
}

std::vector<std::pair<std::string, std::int64_t>> CatalogVideoCount::dictionary() const {
    return {{"masterVideoCount", masterVideoCount()},
            {"versionCount", versionCount},
            {"supportedVideoCount", supportedVideoCount},
            {"unsupportedVideoCount", unsupportedVideoCount},
            {"otherVideoCount", otherVideoCount}};
}

void to_json(nlohmann::json& j, const CatalogPhotoCount& count) {
    j = nlohmann::json::object();
    for (const auto& [key, value] : count.dictionary())
        j[key] = value;
}

void to_json(nlohmann::json& j, const CatalogVideoCount& count) {
    j = nlohmann::json::object();
    for (const auto& [key, value] : count.dictionary())
        j[key] = value;
}

std::string PhotoMetadata::starRating() const {
    auto stars = rating();
    if (!stars)
        return catalogKitBundle().localizedString("Unrated", "Unrated status for the starRating property",
                                                  "Unrated status for the starRating property");
    std::string text;
    for (int i = 0; i < *stars; ++i)
        text += "\u272A";
    return text;
}

std::string lastPathComponent(const std::string& path) {
    auto text = path;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string pathExtension(const std::string& path) {
    auto name = lastPathComponent(path);
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

std::string deletingPathExtension(const std::string& path) {
    auto extension = pathExtension(path);
    if (extension.empty())
        return path;
    auto text = path;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text.substr(0, text.size() - extension.size() - 1);
}

std::optional<std::string> MasterMediaDefinition::fileName() const {
    auto path = masterPath();
    if (!path)
        return std::nullopt;
    return lastPathComponent(*path);
}

EXIFOrientation MasterMediaDefinition::orientation() const {
    switch (rotation().value_or(0)) {
    case 90: return EXIFOrientation::RightTop;
    case 180: return EXIFOrientation::BottomRight;
    case 270: return EXIFOrientation::LeftBottom;
    default: return EXIFOrientation::TopLeft;
    }
}

std::optional<Size> MasterMediaDefinition::orientedSize() const {
    auto w = orientedWidth();
    auto h = orientedHeight();
    if (!w || !h)
        return std::nullopt;
    return Size{*w, *h};
}

std::optional<Size> MasterMediaDefinition::resolvedOrientedSize() const {
    if (auto size = orientedSize())
        return size;
    if (const auto* withProperties = dynamic_cast<const HasMasterFileProperties*>(this))
        if (auto properties = withProperties->masterIOProperties()) {
            auto width = properties->find("PixelWidth"), height = properties->find("PixelHeight");
            if (width != properties->end() && height != properties->end() && width->is_number() && height->is_number())
                return Size{width->get<double>(), height->get<double>()};
        }
    auto path = masterPath();
    if (!path)
        return std::nullopt;
    auto size = Core::ImageUtilities::orientedPixelSize(fs::path(*path));
    if (!size)
        return std::nullopt;
    return Size{size->width, size->height};
}

std::optional<double> MasterMediaDefinition::resolvedOrientedWidth() const {
    if (auto w = orientedWidth())
        return w;
    if (auto size = resolvedOrientedSize())
        return size->width;
    return std::nullopt;
}

std::optional<double> MasterMediaDefinition::resolvedOrientedHeight() const {
    if (auto h = orientedHeight())
        return h;
    if (auto size = resolvedOrientedSize())
        return size->height;
    return std::nullopt;
}

bool MasterMediaDefinition::lacksGeometry() const {
    return !fileWidth() || !fileHeight() || !rotation();
}

namespace {

int turnsFromRotation(std::optional<int> rotation) {
    switch (rotation.value_or(0)) {
    case 90: return 1;
    case 180: return 2;
    case 270: return 3;
    default: return 0;
    }
}

int rotationOf(EXIFOrientation orientation) {
    switch (orientation) {
    case EXIFOrientation::TopLeft:
    case EXIFOrientation::TopRight: return 0;
    case EXIFOrientation::BottomRight:
    case EXIFOrientation::BottomLeft: return 180;
    case EXIFOrientation::LeftTop:
    case EXIFOrientation::RightTop: return 90;
    case EXIFOrientation::RightBottom:
    case EXIFOrientation::LeftBottom: return 270;
    }
    return 0;
}

std::optional<Size> pairOf(std::optional<double> w, std::optional<double> h) {
    if (!w || !h)
        return std::nullopt;
    return Size{*w, *h};
}

} // namespace

int MasterMediaDefinition::quarterTurns() const {
    return turnsFromRotation(rotation());
}

int MasterMediaDefinition::orientationQuarterTurns() const {
    return rotationOf(orientation()) / 90;
}

int MasterMediaDefinition::rotationFromOrientation() const {
    return rotationOf(orientation());
}

std::string MasterDefinition::formatDescription() const {
    auto format = ImageTypes::rawValue(fileFormat());
    auto w = fileWidth();
    auto h = fileHeight();
    if (!w || !h)
        return format;
    char text[128];
    std::snprintf(text, sizeof text, " (%.0f x %0.fpx)", *w, *h);
    return format + text;
}

std::optional<Platform::Date> MasterDefinition::xmpSidecarModificationDate() const {
    auto path = masterPath();
    if (!path)
        return std::nullopt;
    for (const auto& candidate : xmpSidecarCandidates(*path))
        if (auto date = fileModificationDate(candidate))
            return date;
    return std::nullopt;
}

std::optional<TavikRawKit::CCT> MasterDefinition::computeCCT() const {
    auto path = masterPath();
    if (!path || !isTrulyRaw())
        return std::nullopt;
    auto extension = pathExtension(*path);
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (extension == "heic" || extension == "heif" || extension == "hif")
        return std::nullopt;
    std::error_code ec;
    if (!fs::exists(*path, ec)) {
        catalogKitLogger()->info("Skipping CCT for missing RAW file: {}", *path);
        return std::nullopt;
    }
    auto cct = TavikRawKit::CCT::asShot(*path);
    if (!cct) {
        catalogKitLogger()->error("Computed CCT from RAW for {} failed!", *path);
        return std::nullopt;
    }
    catalogKitLogger()->debug("Computed CCT from RAW for {}: {}", *path, cct->description());
    return cct;
}

std::optional<std::array<double, 4>> MasterDefinition::rawChannelMultipliers() const {
    auto path = masterPath();
    auto shot = cct();
    if (!path || !shot)
        return std::nullopt;
    auto multipliers = TavikRawKit::wbMultipliers(*path, shot->_temperature, shot->_tint);
    if (!multipliers || multipliers->size() != 3)
        return std::nullopt;
    return std::array<double, 4>{(*multipliers)[0], (*multipliers)[1], (*multipliers)[2], 1.0};
}

int minimumSize(int sizeClass) {
    static const int sizes[] = {32, 64, 128, 256, 512, 1024, 2048, 16};
    return sizeClass >= 0 && sizeClass < 8 ? sizes[sizeClass] : 16;
}

std::optional<std::string> MasterDefinition::bestThumbnail(int sizeClass) const {
    std::vector<std::string> candidates;
    for (const auto& path : {miniThumbnailPath(), thumbnailPath(), previewPath()})
        if (path)
            candidates.push_back(*path);
    const int minimum = minimumSize(sizeClass);
    for (const auto& candidate : candidates) {
        auto extension = pathExtension(candidate);
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (extension != "dng" && ImageTypes::isRawFile(candidate))
            continue;
        std::error_code ec;
        if (!fs::exists(candidate, ec))
            continue;
        auto source = Core::ImageSource::make(fs::path(candidate));
        if (!source)
            continue;
        auto properties = source->properties(0);
        double larger = 0;
        if (properties)
            if (auto size = properties->orientedPixelSize())
                larger = std::max(double(size->width), double(size->height));
        if (larger >= minimum) {
            catalogKitLogger()->debug("bestThumbnail for a minimum size:{} returned {} of size:{}", minimum,
                                      candidate, larger);
            return candidate;
        }
    }
    return std::nullopt;
}

double VideoMasterDefinition::playableDuration() const {
    auto seconds = duration();
    if (!seconds || !std::isfinite(*seconds))
        return 0;
    return *seconds;
}

std::optional<fs::path> VersionMediaDefinition::thumbnailRef() const {
    auto path = thumbnailPath();
    if (!path)
        return std::nullopt;
    return fs::path(*path);
}

std::optional<fs::path> VersionMediaDefinition::previewRef() const {
    auto path = previewPath();
    if (!path)
        return std::nullopt;
    return fs::path(*path);
}

int VersionMediaDefinition::quarterTurns() const {
    return turnsFromRotation(rotation());
}

std::optional<int> VersionDefinition::masterRotation() const {
    auto orientation = masterOrientation();
    if (!orientation)
        return std::nullopt;
    return rotationOf(*orientation);
}

std::optional<Size> VersionDefinition::pixelSize() const {
    return pairOf(pixelWidth(), pixelHeight());
}

std::optional<Size> VersionDefinition::masterPixelSize() const {
    return pairOf(masterPixelWidth(), masterPixelHeight());
}

std::optional<Size> VersionDefinition::masterFileSize() const {
    return pairOf(masterFileWidth(), masterFileHeight());
}

std::optional<double> VersionDefinition::maxPixelDimension() const {
    auto size = pixelSize();
    if (!size)
        return std::nullopt;
    return std::max(size->width, size->height);
}

std::optional<std::string> FileVolume::volumeName() const {
    auto volume = CatalogVolume::make(baseURL(), false);
    if (!volume)
        return std::nullopt;
    return volume->name();
}

std::vector<std::string> xmpSidecarCandidates(const std::string& path) {
    if (path.empty() || path.back() == '/')
        return {};
    return {deletingPathExtension(path) + ".xmp", path + ".xmp"};
}

std::optional<Platform::Date> fileModificationDate(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    auto time = fs::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    return std::chrono::time_point_cast<Platform::Date::duration>(std::chrono::file_clock::to_sys(time));
}

} // namespace CatalogKit
