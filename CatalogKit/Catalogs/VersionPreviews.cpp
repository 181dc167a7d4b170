#include "CatalogKit/Catalogs/VersionPreviews.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/ImageProfileConversion.h"
#include "Core/BinaryData/BinaryData.h"
#include "Core/ImageIO/ImageSource.h"
#include "Core/ImageUtilities/ImageUtilities.h"

namespace CatalogKit {
namespace fs = std::filesystem;

namespace PreviewQualities {

const std::vector<PreviewQuality>& allCases() {
    static const std::vector<PreviewQuality> cases{PreviewQuality::unknown,   PreviewQuality::miniSize,
                                                   PreviewQuality::smallSize, PreviewQuality::largeSize,
                                                   PreviewQuality::fullSize,  PreviewQuality::embedded};
    return cases;
}

std::optional<PreviewQuality> fromRawValue(std::int64_t raw) {
    if (raw < -1 || raw > 4)
        return std::nullopt;
    return static_cast<PreviewQuality>(raw);
}

std::string description(PreviewQuality quality) {
    switch (quality) {
    case PreviewQuality::unknown: return "unknown";
    case PreviewQuality::miniSize: return "mini";
    case PreviewQuality::smallSize: return "small";
    case PreviewQuality::largeSize: return "large";
    case PreviewQuality::fullSize: return "original";
    case PreviewQuality::embedded: return "embedded";
    }
    return "unknown";
}

PreviewQuality quality(Size preview, Size original) {
    if (preview == original)
        return PreviewQuality::fullSize;
    auto larger = std::max(preview.width, preview.height);
    if (larger >= 1024)
        return PreviewQuality::largeSize;
    if (larger >= 128)
        return PreviewQuality::smallSize;
    return PreviewQuality::miniSize;
}

} // namespace PreviewQualities

std::optional<PreviewDataType> previewDataType(std::int64_t raw) {
    if (raw < 0 || raw > 1)
        return std::nullopt;
    return static_cast<PreviewDataType>(raw);
}

namespace {

std::optional<int> orientationOf(std::optional<int> rotation) {
    if (!rotation)
        return std::nullopt;
    switch (*rotation) {
    case 90: return 6;
    case 180: return 3;
    case 270: return 8;
    default: return 1;
    }
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

VersionPreview::VersionPreview(std::string versionUuid, PreviewQuality quality, ImageType imageType,
                               std::optional<Size> size, std::optional<std::string> path,
                               std::optional<Platform::Data> data, std::optional<PreviewDataType> dataType,
                               std::optional<int> rotation, std::optional<Core::CoreColorProfile> profile)
    : VersionPreview(std::move(versionUuid), quality, imageType, size ? std::optional<double>(size->width) : std::nullopt,
                     size ? std::optional<double>(size->height) : std::nullopt, std::move(path), std::move(data),
                     dataType, rotation, std::move(profile)) {}

VersionPreview::VersionPreview(std::string versionUuid, PreviewQuality quality, ImageType imageType,
                               std::optional<double> width, std::optional<double> height,
                               std::optional<std::string> path, std::optional<Platform::Data> data,
                               std::optional<PreviewDataType> dataType, std::optional<int> rotation,
                               std::optional<Core::CoreColorProfile> profile)
    : versionUuid(std::move(versionUuid)), quality(quality), path(std::move(path)), data(std::move(data)),
      dataType(dataType), imageType(imageType), _orientation(orientationOf(rotation)), _profile(std::move(profile)),
      _width(width), _height(height) {}

std::optional<int> VersionPreview::rotation() const {
    if (!_orientation)
        return std::nullopt;
    switch (*_orientation) {
    case 3:
    case 4: return 180;
    case 5:
    case 6: return 90;
    case 7:
    case 8: return 270;
    default: return 0;
    }
}

std::optional<Size> VersionPreview::size() const {
    if (_width && _height)
        return Size{*_width, *_height};
    std::optional<Core::CGSize> read;
    if (path)
        read = Core::ImageUtilities::orientedPixelSize(fs::path(*path));
    else if (data)
        read = Core::ImageUtilities::orientedPixelSize(*data);
    if (!read)
        return std::nullopt;
    return Size{read->width, read->height};
}

std::optional<std::size_t> VersionPreview::dataSize() const {
    if (!data)
        return std::nullopt;
    return data->size();
}

Core::CGImageRef generateQLThumbnail(const fs::path& url) {
    catalogKitLogger()->debug("No thumbnail generator on this system for {}", url.string());
    return nullptr;
}

Core::CGImageRef VersionPreview::image() const {
    std::error_code ec;
    if (path && fs::exists(*path, ec)) {
        if (auto source = Core::ImageSource::make(fs::path(*path))) {
            auto decoded = source->image(0);
            if (decoded && _profile) {
                try {
                    decoded = imageConverted(decoded, *_profile);
                } catch (const std::exception&) {
                    catalogKitLogger()->error("Failed to apply color profile {} to {}", _profile->displayName(), *path);
                }
            }
            if (decoded && decoded->width() > 0 && decoded->height() > 0)
                return decoded;
        }
        const auto extension = lowered(pathExtension(*path));
        if (ImageTypes::isRawFile(*path) || extension == "tiff" || extension == "tif")
            return nullptr;
        static const std::set<std::string> designDocuments{"afphoto", "afdesign", "afpub", "af", "afpackage"};
        if (designDocuments.count(extension)) {
            std::ifstream in(*path, std::ios::binary);
            Platform::Data bytes((std::istreambuf_iterator<char>(in)), {});
            if (auto png = Core::BinaryData::lastEmbeddedPNG(bytes)) {
                auto source = Core::ImageSource::make(*png);
                return source ? source->image(0) : nullptr;
            }
        }
        catalogKitLogger()->debug("Using QL for {}", *path);
        return generateQLThumbnail(*path);
    }
    if (data) {
        auto source = Core::ImageSource::make(*data);
        return source ? source->image(0) : nullptr;
    }
    return nullptr;
}

Core::CGImageRef VersionPreview::orientedImage() const {
    auto decoded = image();
    if (!decoded || !_orientation || *_orientation == 1)
        return decoded;
    return decoded->byFixingOrientation(_orientation);
}

std::string VersionPreview::description() const {
    auto sizeText = [this]() -> std::string {
        auto s = size();
        if (!s)
            return "-";
        char text[96];
        std::snprintf(text, sizeof text, "%.3f x %.3f", s->width, s->height);
        return text;
    };
    if (path)
        return "VersionPreview [File] quality=" + PreviewQualities::description(quality) +
               " path=" + lastPathComponent(*path) + " size=" + sizeText();
    if (data)
        return "VersionPreview [Binary] quality=" + PreviewQualities::description(quality) +
               " data_size=" + std::to_string(data->size()) + " size=" + sizeText();
    return "VersionPreview [Invalid]";
}

namespace {

std::vector<VersionPreview> sortedPreviews(const std::map<PreviewQuality, VersionPreview>& previews) {
    std::vector<VersionPreview> list;
    for (const auto& [quality, preview] : previews)
        list.push_back(preview);
    std::stable_sort(list.begin(), list.end(), [](const VersionPreview& a, const VersionPreview& b) {
        return PreviewQualities::rawValue(a.quality) < PreviewQualities::rawValue(b.quality);
    });
    return list;
}

} // namespace

std::optional<VersionPreview> HasPreviews::largestPreview(const VersionDefinition& version, PreviewQuality atLeast) {
    if (atLeast == PreviewQuality::fullSize)
        return fullSizePreview(version);
    auto all = previews(version);
    if (!all || all->empty())
        return std::nullopt;
    auto list = sortedPreviews(*all);
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (PreviewQualities::rawValue(it->quality) >= PreviewQualities::rawValue(atLeast))
            return *it;
    return std::nullopt;
}

std::optional<VersionPreview> HasPreviews::smallestPreview(const VersionDefinition& version, PreviewQuality atLeast) {
    if (atLeast == PreviewQuality::fullSize)
        return fullSizePreview(version);
    auto all = previews(version);
    if (!all || all->empty())
        return std::nullopt;
    for (const auto& preview : sortedPreviews(*all))
        if (PreviewQualities::rawValue(preview.quality) >= PreviewQualities::rawValue(atLeast))
            return preview;
    return std::nullopt;
}

PreviewQuality minimumQuality(PreviewImportQuality quality) {
    switch (quality) {
    case PreviewImportQuality::FullSizeOnly: return PreviewQuality::fullSize;
    case PreviewImportQuality::LargeSize: return PreviewQuality::largeSize;
    case PreviewImportQuality::AnySize: return PreviewQuality::miniSize;
    }
    return PreviewQuality::fullSize;
}

std::shared_ptr<void> synthesizeMasterForVersionPreview(const MasterDefinition& master, const VersionDefinition& version,
                                                        PreviewImportQuality quality, const std::string& namingSuffix,
                                                        bool applySuffixToVersionName, HasPreviews& reader) {
    const auto* synthesizer = dynamic_cast<const CanSynthesizeMasterForVersionPreview*>(&master);
    if (!synthesizer)
        return nullptr;
    auto preview = reader.largestPreview(version, minimumQuality(quality));
    if (!preview)
        throw PreviewErrors();
    return synthesizer->synthesize(version, *preview, namingSuffix, applySuffixToVersionName);
}

} // namespace CatalogKit
