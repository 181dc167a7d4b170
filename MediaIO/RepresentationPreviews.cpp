/*
 * Turns the preview paths stored on a representation into preview values for the files that exist
 * on disk. One table of key paths drives building the map, looking for an existing file and
 * looking for a set path. The largest and smallest lookups sort the map's values by their own
 * quality and scan from opposite ends, while a full-size request takes a separate route. Previews
 * are not cached, so asking again goes back to the disk. The filters copy matching representations
 * out of a master's details.
 */
#include "MediaIO/RepresentationPreviews.h"

#include <algorithm>
#include <filesystem>

#include "Core/BinaryData/BinaryData.h"
#include "Core/ImageUtilities/ImageUtilities.h"
#include "MediaIO/HighRes/HighResImageFiles.h"
#include "Persistence/Models/App/Master/MasterDetails.h"
#include "Persistence/Models/App/Representation/Representation.h"

namespace MediaIO::RepresentationPreviews {
namespace {

using CatalogKit::PreviewQuality;
using CatalogKit::VersionPreview;
using Path = Persistence::Representation::QualifiedKeyPath;

// The stored raw values sit one above the kit's, so a stored 3 becomes 2. The cast holds only
// while both enums list the qualities in the same order.
PreviewQuality kitQuality(Persistence::PreviewQuality quality) {
    return static_cast<PreviewQuality>(static_cast<std::int64_t>(quality) - 1);
}

// A null path, an empty path and a failed query all count as no file; the error_code overload
// keeps the query from throwing.
bool fileExists(const std::optional<std::string>& path) {
    std::error_code ec;
    return path && !path->empty() && std::filesystem::exists(*path, ec);
}

// Fills what both kinds of preview share. Without an orientation on the representation the field
// keeps its default.
VersionPreview basePreview(const Persistence::Representation& r, PreviewQuality quality) {
    VersionPreview preview;
    preview.versionUuid = r.externalId;
    preview.quality = quality;
    if (auto orientation = r.imageOrientation())
        preview._orientation = static_cast<int>(*orientation);
    return preview;
}

std::optional<Core::CoreColorProfile> profileOf(const Persistence::Representation& r) {
    if (!r.pyramidColorProfile || r.pyramidColorProfile->empty())
        return std::nullopt;
    return Core::CoreColorProfile::profile(r.pyramidColorProfile, std::nullopt);
}

// Gives up with an empty result at the first step that fails. On success the JPEG bytes travel
// inside the preview and no path is set, so a consumer has to look at the data.
std::optional<VersionPreview> pyramidPreview(const Persistence::Representation& r, const std::string& path) {
    auto bytes = HighResFiles::readFile(path);
    if (!bytes)
        return std::nullopt;
    auto jpeg = Core::BinaryData::lastEmbeddedJPEG(*bytes);
    if (!jpeg)
        return std::nullopt;
    // Has to be measured here, because the bytes are moved into the preview further down.
    auto size = Core::ImageUtilities::orientedPixelSize(*jpeg);
    if (!size)
        return std::nullopt;
    auto preview = basePreview(
        r, CatalogKit::PreviewQualities::quality({size->width, size->height}, {r.pixelWidth, r.pixelHeight}));
    preview.data = std::move(*jpeg);
    preview.dataType = CatalogKit::PreviewDataType::jpegData;
    preview.imageType = CatalogKit::ImageType::JPG;
    preview._profile = profileOf(r);
    preview._width = size->width;
    preview._height = size->height;
    return preview;
}

// The map's order is not enough, since a pyramid preview is stored under its row's key but carries
// a quality derived from its size. The stable sort leaves previews of equal quality in key order.
std::vector<VersionPreview> byOwnQuality(const Persistence::Representation& r) {
    std::vector<VersionPreview> previews;
    for (auto& [key, preview] : availablePreviews(r))
        previews.push_back(preview);
    std::stable_sort(previews.begin(), previews.end(), [](const VersionPreview& a, const VersionPreview& b) {
        return CatalogKit::PreviewQualities::rawValue(a.quality) < CatalogKit::PreviewQualities::rawValue(b.quality);
    });
    return previews;
}

bool atLeast(PreviewQuality quality, PreviewQuality wanted) {
    return CatalogKit::PreviewQualities::rawValue(quality) >= CatalogKit::PreviewQualities::rawValue(wanted);
}

// Returns copies in the order of representationsDetails, which decides what a caller taking the
// front element gets.
template <typename P>
std::vector<Persistence::Representation> filtered(const Persistence::MasterDetails& details, P predicate) {
    std::vector<Persistence::Representation> out;
    for (const auto& entry : details.representationsDetails)
        if (predicate(entry.representation))
            out.push_back(entry.representation);
    return out;
}

} // namespace

// If two rows share a quality, the later one with a usable file replaces the earlier one.
std::map<PreviewQuality, VersionPreview> availablePreviews(const Persistence::Representation& r) {
    std::map<PreviewQuality, VersionPreview> previews;
    for (const auto& row : Persistence::Representation::previewKeyPaths()) {
        const auto& path = r.*(row.keyPath);
        if (!fileExists(path))
            continue;
        auto key = kitQuality(row.previewQuality);
        if (row.fileType == Path::FileType::pyramid) {
            if (auto preview = pyramidPreview(r, *path))
                previews[key] = std::move(*preview);
            // A pyramid row ends here even when it gave no preview, so its path is not handed out
            // as if it were a plain image.
            continue;
        }
        auto preview = basePreview(r, key);
        preview.path = *path;
        preview.imageType = HighResFiles::imageTypeOf(*path);
        preview._profile = profileOf(r);
        previews[key] = std::move(preview);
    }
    return previews;
}

// The dimensions come from the representation and the type is set to JPG; the file itself is not
// opened.
std::optional<VersionPreview> fullSizePreview(const Persistence::Representation& r) {
    if (!fileExists(r.fullSizePreviewPath))
        return std::nullopt;
    auto preview = basePreview(r, PreviewQuality::fullSize);
    preview.path = *r.fullSizePreviewPath;
    preview.imageType = CatalogKit::ImageType::JPG;
    preview._width = r.pixelWidth;
    preview._height = r.pixelHeight;
    return preview;
}

// Checks existence only. A pyramid file without a readable JPEG counts here, yet availablePreviews
// leaves it out.
bool hasExistingPreviewFile(const Persistence::Representation& r) {
    for (const auto& row : Persistence::Representation::previewKeyPaths())
        if (fileExists(r.*(row.keyPath)))
            return true;
    return false;
}

// With own qualities of raw value 1, 3 and 4 and a wanted value of 2, this returns 4 and
// smallestPreview returns 3; if 1 were the only one, both would return nothing.
std::optional<VersionPreview> largestPreview(const Persistence::Representation& r, PreviewQuality wanted) {
    if (wanted == PreviewQuality::fullSize)
        return fullSizePreview(r);
    auto previews = byOwnQuality(r);
    for (auto it = previews.rbegin(); it != previews.rend(); ++it)
        if (atLeast(it->quality, wanted))
            return *it;
    return std::nullopt;
}

std::optional<VersionPreview> smallestPreview(const Persistence::Representation& r, PreviewQuality wanted) {
    if (wanted == PreviewQuality::fullSize)
        return fullSizePreview(r);
    for (const auto& preview : byOwnQuality(r))
        if (atLeast(preview.quality, wanted))
            return preview;
    return std::nullopt;
}

bool isUnadjusted(const Persistence::Representation& r) { return r.adjustmentStatus.isEmpty(); }

// Tests the geometry bits alone, so a representation with other adjustments still passes, unlike
// in isUnadjusted.
bool hasNoGeometryAdjustment(const Persistence::Representation& r) {
    return (r.adjustmentStatus.rawValue & Persistence::AdjustmentStatus::geometry) == 0;
}

// A path that is set but empty also counts, because only the optional is tested.
bool hasPreviewPath(const Persistence::Representation& r) {
    for (const auto& row : Persistence::Representation::previewKeyPaths())
        if (r.*(row.keyPath))
            return true;
    return false;
}

std::vector<Persistence::Representation> unadjustedRepresentations(const Persistence::MasterDetails& details) {
    return filtered(details, isUnadjusted);
}
std::vector<Persistence::Representation> representationsWithoutGeometryAdjustment(const Persistence::MasterDetails& details) {
    return filtered(details, hasNoGeometryAdjustment);
}
std::vector<Persistence::Representation> representationsWithPreviewPath(const Persistence::MasterDetails& details) {
    return filtered(details, hasPreviewPath);
}

} // namespace MediaIO::RepresentationPreviews
