#include "CatalogKit/Catalogs/FileSystem/FSItemDefaults.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MetaUtilities.h"

namespace fs = std::filesystem;

namespace CatalogKit {

namespace {
const EXIF* exifOf(const std::optional<FSMetadataView>& metadata) { return metadata ? metadata->exif : nullptr; }

std::optional<double> toDouble(const std::optional<std::int64_t>& value) {
    return value ? std::optional<double>(static_cast<double>(*value)) : std::nullopt;
}

std::optional<std::string> zoneIdentifier(const EXIF& exif) {
    if (!exif.timezone)
        return std::nullopt;
    auto id = exif.timezoneIdentifier();
    if (!id || id->rfind("GMT", 0) == 0 || id->rfind("UTC", 0) == 0)
        return std::nullopt;
    return id;
}

FSPhotoDefaults::Size exchanged(const FSPhotoDefaults::Size& size, bool exchange) {
    return exchange ? FSPhotoDefaults::Size{size.second, size.first} : size;
}
} // namespace

namespace FSPhotoDefaults {

std::optional<std::string> previewPath(const fs::path& url) {
    auto ext = url.extension().string();
    if (ext.size() < 2)
        return std::nullopt;
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (MetaUtilities::jpegExtensions().count(ext))
        return url.string();
    return std::nullopt;
}

std::optional<std::string> colorSpaceName(const std::optional<FSMetadataView>& metadata) {
    const auto* exif = exifOf(metadata);
    if (!exif || !exif->photo.colorSpace)
        return std::nullopt;
    return *exif->photo.colorSpace == EXIFColorSpace::sRGB ? std::string("sRGB IEC61966-2.1") : std::string();
}

Size fileSize(const std::optional<FSMetadataView>& metadata) {
    const auto* exif = exifOf(metadata);
    if (!exif)
        return {};
    return {toDouble(exif->image.pixelWidth), toDouble(exif->image.pixelHeight)};
}

bool isQuarterTurn(std::optional<EXIFOrientation> orientation) {
    return orientation && quarterTurns(*orientation) % 2 == 1;
}

Size pixelSize(const std::optional<FSMetadataView>& metadata) {
    return exchanged(fileSize(metadata), metadata && isQuarterTurn(metadata->orientation));
}

std::optional<double> aspectRatio(const Size& displayed) {
    if (!displayed.first || !displayed.second || !(*displayed.second > 0))
        return std::nullopt;
    return *displayed.first / *displayed.second;
}

int quarterTurns(EXIFOrientation orientation) {
    switch (orientation) {
    case EXIFOrientation::TopLeft:
    case EXIFOrientation::TopRight:
        return 0;
    case EXIFOrientation::BottomRight:
    case EXIFOrientation::BottomLeft:
        return 2;
    case EXIFOrientation::LeftTop:
    case EXIFOrientation::RightTop:
        return 1;
    case EXIFOrientation::RightBottom:
    case EXIFOrientation::LeftBottom:
        return 3;
    }
    return 0;
}

int quarterTurns(std::optional<int> rotationDegrees) {
    if (!rotationDegrees)
        return 0;
    switch (*rotationDegrees) {
    case 90:
        return 1;
    case 180:
        return 2;
    case 270:
        return 3;
    default:
        return 0;
    }
}

std::optional<int> rotation(std::optional<EXIFOrientation> orientation) {
    if (!orientation)
        return std::nullopt;
    return quarterTurns(*orientation) * 90;
}

std::optional<int> masterRotation(const std::optional<FSMetadataView>& metadata) {
    const auto* exif = exifOf(metadata);
    return exif ? rotation(exif->image.orientation) : std::nullopt;
}

EXIFOrientation masterOrientation(const std::optional<FSMetadataView>& metadata) {
    return metadata && metadata->orientation ? *metadata->orientation : EXIFOrientation::TopLeft;
}

std::optional<std::string> captureDateTimeZoneIdentifier(const std::optional<FSMetadataView>& metadata) {
    const auto* exif = exifOf(metadata);
    return exif ? zoneIdentifier(*exif) : std::nullopt;
}

std::pair<std::optional<Platform::Date>, std::optional<std::int64_t>>
versionCaptureDate(const std::optional<FSMetadataView>& metadata) {
    const auto* exif = exifOf(metadata);
    if (!exif)
        return {};
    if (exif->_originalDateLocal)
        return {exif->_originalDateLocal, exif->_originalDateOffset};
    return {exif->_captureDateLocal, exif->_captureDateOffset};
}

std::optional<std::string> versionCaptureDateTimeZoneIdentifier(const std::optional<FSMetadataView>& metadata) {
    const auto* exif = exifOf(metadata);
    if (!exif)
        return std::nullopt;
    if (exif->_originalDateLocal && (!exif->_captureDateLocal || *exif->_captureDateLocal != *exif->_originalDateLocal))
        return std::nullopt;
    return zoneIdentifier(*exif);
}

std::optional<std::string> fullSizePreviewPath(const fs::path& url) {
    if (ImageTypes::isRawFile(url.string()))
        return std::nullopt;
    return url.string();
}

Size genericMasterPixelSize(std::optional<int> rotationDegrees, const Size& masterFileSize) {
    return exchanged(masterFileSize, quarterTurns(rotationDegrees) % 2 == 1);
}

std::string fileSystemSignature(const std::string& prefix, const std::string& uuid) {
    const std::string text = prefix + uuid;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

} // namespace FSPhotoDefaults

namespace FSVideoDefaults {

std::optional<std::string> name(const fs::path& url) { return url.stem().string(); }

std::optional<double> duration(const std::optional<FSMetadataView>& metadata) {
    const auto* exif = exifOf(metadata);
    return exif ? exif->video.duration : std::nullopt;
}

Size fileSize(const std::optional<FSMetadataView>& metadata) {
    const auto* exif = exifOf(metadata);
    if (!exif)
        return {};
    return {exif->video.pixelWidth, exif->video.pixelHeight};
}

Size pixelSize(const std::optional<FSMetadataView>& metadata) {
    const auto* exif = exifOf(metadata);
    return exchanged(fileSize(metadata), exif && FSPhotoDefaults::isQuarterTurn(exif->video.orientation));
}

double aspectRatio(const Size& displayed) { return FSPhotoDefaults::aspectRatio(displayed).value_or(0.0); }

std::optional<int> rotation(const std::optional<FSMetadataView>& metadata) {
    const auto* exif = exifOf(metadata);
    return exif ? FSPhotoDefaults::rotation(exif->video.orientation) : std::nullopt;
}

Size genericPixelSize(std::optional<int> rotationDegrees, const Size& fileSize) {
    return FSPhotoDefaults::genericMasterPixelSize(rotationDegrees, fileSize);
}

} // namespace FSVideoDefaults

} // namespace CatalogKit
