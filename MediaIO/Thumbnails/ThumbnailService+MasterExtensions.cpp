// Previews of a master image at several sizes, and the medium-large refresh.

#include <algorithm>
#include <chrono>
#include <system_error>

#include "Core/ImageIO/ImageSource.h"
#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "Persistence/Models/App/Master/MasterDetails.h"
#include "Platform/Log/Logger.h"

namespace MediaIO {

namespace fs = std::filesystem;
using CatalogKit::VersionThumbnail;

// The image is fetched once, at the largest wanted size, and smaller sizes are scaled from it. A
// size whose resize throws or yields nothing is left out of the map, whereas a failed write is
// logged and the size keeps its entry.
std::pair<Core::CGImageRef, std::map<Core::ThumbnailsSize, Core::CGImageRef>>
ThumbnailService::createImagePreviews(Persistence::SourceType forParentSourceType,
                                      const Persistence::MasterDetails& forMasterDetails,
                                      Core::ThumbnailsSize targetSize, double /*acceptedTolerance*/,
                                      const std::set<Core::ThumbnailsSize>& otherSizes, bool savePreviews) const {
    std::set<Core::ThumbnailsSize> wanted = otherSizes;
    // Adding the target also guarantees a non-empty set, which *wanted.rbegin() needs when
    // otherSizes is empty.
    wanted.insert(targetSize);
    const auto largestSize = *wanted.rbegin();
    const auto base = fastThumbnail(forParentSourceType, forMasterDetails, largestSize, largestSize, true);

    const auto& master = forMasterDetails.master;
    const auto format = config_->thumbnailFormat();
    const auto baseImage = base.image();
    // Without an image E is 0, so sizes with a positive raw value take the fallback branch in the
    // loop and the null baseImage is not dereferenced.
    const double E = baseImage ? baseImage->maxDimension() : 0;
    auto log = logger();
    const std::string name =
        master.masterPath ? fs::path(*master.masterPath).filename().string() : master.internalUuid;
    // An empty result means "do not store": saving is off, the master has no source, or the URL
    // manager gave no location.
    auto locationOf = [&](Core::ThumbnailsSize size) -> OptionalURL {
        if (!savePreviews || !master.sourceId)
            return std::nullopt;
        return thumbnailUrlManager_->thumbnailURL(master.sourceId, master.internalUuid, size, format);
    };

    Core::CGImageRef targetImage;
    std::vector<std::pair<Core::ThumbnailsSize, Core::CGImageRef>> previews;
    std::optional<Core::ThumbnailsSize> fallbackSize;
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it) {
        const auto size = *it;
        const double P = Core::ThumbnailsSizes::rawValue(size);
        // Later sizes above E overwrite fallbackSize, so the last one visited wins. With E = 800
        // and raw values visited as 2048, 1024, 512, it ends as 1024; 2048 gets no entry and 512
        // is scaled.
        if (P > E) {
            fallbackSize = size;
            continue;
        }
        Core::CGImageRef scaled;
        try {
            scaled = baseImage->resized(P, ResizeMethod::fastest, std::optional<int>(1));
        } catch (const std::exception&) {
            continue;
        }
        if (!scaled)
            continue;
        VersionThumbnail preview(scaled, base.fidelity, base.origin);
        if (auto url = locationOf(size)) {
            if (size == targetSize)
                targetImage = scaled;
            try {
                write(preview, *url, format, false);
            } catch (const std::exception& error) {
                log->error("Failed to write the thumbanil at path '{}' because of error : {}", url->string(),
                           error.what());
            }
        }
        previews.emplace_back(size, scaled);
    }
    if (fallbackSize) {
        log->warning(" >> OPTIM: original image is smaller than expected thumbnails. Use original image for size: {} "
                     "and file {}",
                     Core::ThumbnailsSizes::codingKey(*fallbackSize), name);
        if (auto url = locationOf(*fallbackSize)) {
            // The file receives a resized copy, or base itself if resizing throws, while the map
            // entry added further down is the unscaled baseImage.
            std::optional<VersionThumbnail> stored;
            try {
                stored = resized(base, *fallbackSize, ResizeMethod::fastest);
            } catch (const std::exception&) {
                log->error(" >> OPTIM: fail to resize thumbnail for {}", name);
                stored = base;
            }
            if (*fallbackSize == targetSize)
                targetImage = stored->image();
            try {
                write(*stored, *url, format, false);
            } catch (const std::exception& error) {
                log->error("Failed to write the thumbnail at path '{}' because of error : {}", url->string(),
                           error.what());
            }
        }
        previews.insert(previews.begin(), {*fallbackSize, baseImage});
    }
    std::map<Core::ThumbnailsSize, Core::CGImageRef> dictionary(previews.begin(), previews.end());
    return {targetImage, dictionary};
}

namespace {

// A missing or unreadable file yields no date instead of an exception.
std::optional<fs::file_time_type> modificationDate(const fs::path& url) {
    std::error_code ec;
    auto date = fs::last_write_time(url, ec); // follows links
    if (ec)
        return std::nullopt;
    return date;
}

} // namespace

// Returns true when the file at `to` is kept or newly written, and false when the large file
// cannot be resolved, decoded or written. If either date is missing, the freshness tests are
// skipped and a write is attempted.
bool ThumbnailService::writeMediumLargeThumbnail(const fs::path& fromLargeAt, const fs::path& to,
                                                 Core::ThumbnailFormat format) const {
    const auto destinationDate = modificationDate(to);
    const auto largeDate = modificationDate(fromLargeAt);
    if (destinationDate && largeDate) {
        if (*destinationDate >= *largeDate)
            return true;
        // A large file dated in the future would stay newer than anything written now, so the
        // refresh would repeat on later calls. The existing file is kept instead.
        if (*largeDate > fs::file_time_type::clock::now())
            return true;
    }
    std::error_code ec;
    // canonical follows links to the real file and fails if it is missing, which is how an absent
    // large file ends in false.
    auto resolved = fs::canonical(fromLargeAt, ec);
    if (ec)
        return false;
    auto source = Core::ImageSource::make(resolved);
    if (!source)
        return false;
    Core::ImageSource::ImageOptions options;
    options.createThumbnailFromImageAlways = true;
    options.thumbnailMaxPixelSize = 512;
    Core::CGImageRef image;
    try {
        image = source->thumbnail(0, options);
    } catch (const std::exception&) {
        return false;
    }
    if (!image)
        return false;
    // Written under a temporary name and renamed over the old file.
    const auto encoding = format == Core::ThumbnailFormat::HEIC ? Core::ThumbnailFormat::HEIC : Core::ThumbnailFormat::JPEG;
    // The encoding follows the format argument, not the extension of `to`, and formats other than
    // HEIC become JPEG.
    return image->write(to, encoding, 0.85);
}

} // namespace MediaIO
