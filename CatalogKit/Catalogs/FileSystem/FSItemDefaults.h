#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "CatalogKit/Utils/EXIFEnumerations.h"
#include "Platform/Foundation/Date.h"

namespace CatalogKit {

struct EXIF;

// What the item defaults read of an item's metadata: the orientation the
// metadata reader chose and the file's EXIF record. A view, not an owner.
struct FSMetadataView {
    std::optional<std::string> caption;
    std::optional<std::string> rights;
    std::optional<EXIFOrientation> orientation;
    const EXIF* exif = nullptr;
};

// Answers of the photo items of folder-like readers, computed on demand from
// the item; none fails (a missing input gives an absent answer).
namespace FSPhotoDefaults {
using Size = std::pair<std::optional<double>, std::optional<double>>;

// The file's own path for the JPEG family, else none.
std::optional<std::string> previewPath(const std::filesystem::path& url);
// None without a tag; "sRGB IEC61966-2.1" for sRGB, "" for any other tag.
std::optional<std::string> colorSpaceName(const std::optional<FSMetadataView>& metadata);
Size fileSize(const std::optional<FSMetadataView>& metadata);
// The displayed size: exchanged for a quarter-turn metadata orientation.
Size pixelSize(const std::optional<FSMetadataView>& metadata);
// None unless both are present and the height is above 0.
std::optional<double> aspectRatio(const Size& displayed);
std::optional<int> rotation(std::optional<EXIFOrientation> orientation);
// Rotation of the EXIF orientation tag (not the metadata's choice).
std::optional<int> masterRotation(const std::optional<FSMetadataView>& metadata);
EXIFOrientation masterOrientation(const std::optional<FSMetadataView>& metadata);
int quarterTurns(EXIFOrientation orientation);
int quarterTurns(std::optional<int> rotationDegrees);
bool isQuarterTurn(std::optional<EXIFOrientation> orientation);
// None for zones named "GMT…" or "UTC…".
std::optional<std::string> captureDateTimeZoneIdentifier(const std::optional<FSMetadataView>& metadata);
// Date-time-original when there is one, else the capture date; with offsets.
std::pair<std::optional<Platform::Date>, std::optional<std::int64_t>>
versionCaptureDate(const std::optional<FSMetadataView>& metadata);
// As for masters, and none when the original date differs from the capture date.
std::optional<std::string> versionCaptureDateTimeZoneIdentifier(const std::optional<FSMetadataView>& metadata);
// The file's path unless it is a camera RAW file.
std::optional<std::string> fullSizePreviewPath(const std::filesystem::path& url);
// The master's displayed size from its stored size and the version's rotation.
Size genericMasterPixelSize(std::optional<int> rotationDegrees, const Size& masterFileSize);
// MD5 of prefix + uuid, lower-case hexadecimal.
std::string fileSystemSignature(const std::string& prefix, const std::string& uuid);
inline std::string masterSignature(const std::string& uuid) { return fileSystemSignature("FSMasterDigest", uuid); }
inline std::string versionSignature(const std::string& uuid) { return fileSystemSignature("FSVersionDigest", uuid); }
} // namespace FSPhotoDefaults

// Answers of the video items; the orientation is the video track's.
namespace FSVideoDefaults {
using Size = FSPhotoDefaults::Size;
// The file name without its extension.
std::optional<std::string> name(const std::filesystem::path& url);
std::optional<double> duration(const std::optional<FSMetadataView>& metadata);
Size fileSize(const std::optional<FSMetadataView>& metadata);
Size pixelSize(const std::optional<FSMetadataView>& metadata);
// 0 (not none) when a side is missing or the height is not above 0.
double aspectRatio(const Size& displayed);
std::optional<int> rotation(const std::optional<FSMetadataView>& metadata);
// Exchanged when the rotation is an odd number of quarter turns.
Size genericPixelSize(std::optional<int> rotationDegrees, const Size& fileSize);
inline std::string masterSignature(const std::string& uuid) {
    return FSPhotoDefaults::fileSystemSignature("FSVideoMasterDigest", uuid);
}
inline std::string versionSignature(const std::string& uuid) {
    return FSPhotoDefaults::fileSystemSignature("FSVideoVersionDigest", uuid);
}
} // namespace FSVideoDefaults

} // namespace CatalogKit
