/*
 * Probes the disk for the files of one representation and records what it finds, in a fixed order:
 * one preview, a photo library asset, the master, then an own thumbnail. Later steps read what
 * earlier ones stored, so the order matters: the master's size leans on the preview's, and the
 * asset is looked up only if no full-size preview was found. The types are appended in the order
 * of discovery.
 */
#include "Core/BinaryData/BinaryData.h"
#include "MediaIO/HighRes/HighResImageFiles.h"
#include "MediaIO/HighRes/HighResService.h"
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailUrlManagers.h"
#include "Platform/Log/Logger.h"
#include "TavikRawKit/LibRawHelper.h"

namespace MediaIO {
namespace {

using T = AvailablePreviewType;
namespace F = HighResFiles;

bool isRawKind(CatalogKit::ImageType type) {
    return type == CatalogKit::ImageType::DNG || type == CatalogKit::ImageType::RAW ||
           type == CatalogKit::ImageType::EIP;
}

std::optional<Core::CoreColorProfile> profileNamed(const std::optional<std::string>& name) {
    if (!name || name->empty())
        return std::nullopt;
    return Core::CoreColorProfile::profile(name, std::nullopt);
}

// A missing or negative side counts as 0, so a record without sizes gives 0, which the callers
// take as unknown.
std::int64_t recordedLongSide(const HighResRepresentation& r) {
    auto side = [](const std::optional<double>& v) { return std::max<std::int64_t>(F::truncatedDimension(v.value_or(0)), 0); };
    return std::max(side(r.pixelWidth), side(r.pixelHeight));
}

} // namespace

// The fallbacks run from exact to rough: the size read from the file, then, under the
// embedded-preview policy only, the size of the raw's embedded thumbnail, then a fixed 800 by 800.
// A file that cannot be read thus still reports a long side of 800 rather than none.
Core::CGSize HighResService::previewSize(const std::string& atPath, RawDecodingPolicy policy) {
    if (auto size = F::pixelSize(atPath))
        return *size;
    if (policy == RawDecodingPolicy::preferEvenSmallerEmbeddedPreview)
        if (auto helper = TavikRawKit::LibRawHelper::make(atPath)) {
            auto size = helper->thumbnailSize();
            return Core::CGSize{size.width, size.height};
        }
    return Core::CGSize{800, 800};
}

AvailablePreviewQuality
HighResService::buildAvalaibleQualityFromAccessibleFiles(const HighResRepresentation& r) const {
    logger_->debug("HighRes | Auditing available previews");
    AvailablePreviewQuality q;
    // Without a source id nothing is probed, and the caller gets the default audit: no types,
    // everything offline.
    if (!r.sourceId)
        return q;
    auto sourceId = *r.sourceId;

    // 3. One preview: the own one, the full-size one, the large one or the pyramid.
    bool previewDone = false;
    if (thumbnailUrlManager_)
        if (auto own = thumbnailUrlManager_->previewURL(sourceId, r.internalUuid); own && F::exists(own->string())) {
            q.isPreviewOnline = true;
            q.availableTypes.push_back(T::quilloPreview);
            q.previewPath = own->string();
            if (auto size = F::pixelSize(own->string()))
                q.previewMaxDimension = F::longSide(*size);
            previewDone = true;
        }
    // Set when the full-size preview is a raw that cannot be decoded. The large preview and the
    // pyramid are then skipped even if their files exist; the asset, master and thumbnail steps
    // still run.
    bool stopPreviews = false;
    if (!previewDone && r.fullSizePreviewPath && F::exists(*r.fullSizePreviewPath)) {
        auto kind = F::imageTypeOf(*r.fullSizePreviewPath);
        auto policy = RawDecodingPolicy::maximizeSize;
        if (isRawKind(kind)) {
            policy = rawDecodingPolicy(r.cameraModel);
            // The policy is stored even when it forbids decoding. A raw master found further down
            // overwrites it with the policy looked up there.
            q.rawDecodingPolicy = policy;
        }
        if (policy == RawDecodingPolicy::cannotDecodeRaw) {
            stopPreviews = true;
        } else {
            q.isPreviewOnline = true;
            q.availableTypes.push_back(T::fullSizedPreview);
            q.previewPath = *r.fullSizePreviewPath;
            auto recorded = recordedLongSide(r);
            // A recorded size above 1024 is used without opening the file, for example 6000. At
            // 1024 or less, or under the embedded-preview policy, the file itself is measured.
            if (policy == RawDecodingPolicy::maximizeSize && recorded > 1024)
                q.previewMaxDimension = recorded;
            else
                q.previewMaxDimension = F::longSide(previewSize(*r.fullSizePreviewPath, policy));
            q.colorProfile = profileNamed(r.pyramidColorProfile);
            previewDone = true;
        }
    }
    if (!previewDone && !stopPreviews && r.previewPath && F::exists(*r.previewPath)) {
        q.isPreviewOnline = true;
        q.availableTypes.push_back(T::fullpreview);
        q.previewPath = *r.previewPath;
        q.colorProfile = profileNamed(r.pyramidColorProfile);
        if (auto size = F::pixelSize(*r.previewPath))
            q.previewMaxDimension = F::longSide(*size);
        previewDone = true;
    }
    // The pyramid leaves previewPath empty and hands over bytes instead; accurateColorPreview
    // relies on that empty path to turn to pyramidImage. A file with no embedded JPEG size found
    // in it does not count as a preview.
    if (!previewDone && !stopPreviews && r.pyramidPreviewPath && F::exists(*r.pyramidPreviewPath)) {
        if (auto bytes = F::readFile(*r.pyramidPreviewPath)) {
            auto sizes = Core::BinaryData::embeddedJPEGSizes(*bytes);
            if (!sizes.empty()) {
                std::int64_t largest = F::longSide(sizes.front());
                for (const auto& size : sizes)
                    largest = std::max(largest, F::longSide(size));
                q.previewMaxDimension = largest;
                q.isPreviewOnline = true;
                q.availableTypes.push_back(T::pyramidPreview);
                q.pyramidImage = Core::BinaryData::largestEmbeddedJPEG(*bytes);
                q.colorProfile = profileNamed(r.pyramidColorProfile);
            }
        }
    }

    // 4. An Apple Photos rendition.
    if (!q.has(T::fullSizedPreview) && r.masterExternalUuid && r.sourcePath && r.sourceType && r.resolvedSourceType())
        if (auto asset = getPHAsset(r.masterExternalUuid, *r.sourcePath, r.resolvedSourceType())) {
            // The asset is known by identifier only, so no path or size is stored.
            // fullSizedPreview can therefore be listed while previewPath still names another kind
            // of preview from the step before, or is empty.
            q.isPreviewOnline = true;
            q.availableTypes.push_back(T::fullSizedPreview);
            q.phAssetIdentifier = *asset;
        }

    // 5. The master.
    if (auto master = r.fullMasterPathUrl(); master && F::exists(master->string())) {
        auto path = master->string();
        auto kind = F::imageTypeOf(path);
        auto policy = RawDecodingPolicy::maximizeSize;
        if (isRawKind(kind)) {
            policy = rawDecodingPolicy(r.cameraModel);
            q.rawDecodingPolicy = policy;
        }
        // A raw master that cannot be decoded is treated as if it were not there: no path, no
        // type, and isMasterOnline stays false.
        if (policy != RawDecodingPolicy::cannotDecodeRaw) {
            q.masterPath = path;
            q.isMasterOnline = true;
            if (policy == RawDecodingPolicy::maximizeSize) {
                auto e = recordedLongSide(r);
                // The larger of recorded and preview size wins: preview 2048 and recorded 6000
                // give 6000, preview 6000 and recorded 0 give 6000. With neither known, the
                // dimension stays empty.
                if (q.previewMaxDimension)
                    q.masterDimension = *q.previewMaxDimension < e ? e : *q.previewMaxDimension;
                else if (e >= 1)
                    q.masterDimension = e;
            } else {
                q.masterDimension = F::longSide(previewSize(path, policy));
            }
            q.availableTypes.push_back(r.adjustmentStatus.rawValue != 0 ? T::originalMasterAdjusted
                                                                        : T::originalMasterNotAjusted);
        }
    }

    // 6. The largest own thumbnail.
    if (thumbnailUrlManager_)
        for (auto size : Core::ThumbnailsSizes::allCasesDescending()) {
            // Both formats are tried at one size before the next smaller size, so a large HEIC
            // beats a smaller JPEG. The loop stops at the first file that exists.
            auto url = thumbnailUrlManager_->thumbnailURL(sourceId, r.internalUuid, size, Core::ThumbnailFormat::JPEG);
            if (!url || !F::exists(url->string()))
                url = thumbnailUrlManager_->thumbnailURL(sourceId, r.internalUuid, size, Core::ThumbnailFormat::HEIC);
            if (url && F::exists(url->string())) {
                q.quilloPreviewPath = url->string();
                if (auto pixels = F::pixelSize(url->string()))
                    q.quilloPreviewDimension = F::longSide(*pixels);
                // The type is listed even if the pixel size could not be read;
                // quilloPreviewDimension is then empty and readers must supply their own default.
                q.availableTypes.push_back(T::quilloThumbnail);
                break;
            }
        }

    logger_->logLazy(Platform::LogLevel::debug, [&] {
        return "HighRes | " + r.internalUuid + "|" + r.fileName.value_or("") + " - " + q.description();
    });
    return q;
}

} // namespace MediaIO
