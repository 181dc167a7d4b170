/*
 * Answers where the thumbnails, composites, storyboards, summaries and previews of a media item
 * are stored, and puts a thumbnail on disk. Most location methods just forward to the image or
 * video URL manager, and an empty result means that no location could be built. The write method
 * is where a thumbnail becomes a file: it encodes, links or copies, then returns the stored bytes
 * or throws. Configuration and managers are set in the constructor and not replaced afterwards;
 * the logger can be, so a mutex guards it. Two free functions scale a thumbnail and choose a
 * preview by quality.
 */
#include "MediaIO/Thumbnails/ThumbnailService.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <system_error>

#include <unistd.h>

#include "CatalogKit/Catalogs/ThumbnailHelper.h"
#include "Core/ImageEncoding/ImageEncoder.h"
#include "MediaIO/MediaIOLogger.h"
#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/RepresentationPreviews.h"
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailLocation.h"
#include "Persistence/Models/App/Master/Master.h"
#include "Persistence/Models/App/Representation/Representation.h"

namespace MediaIO {

namespace fs = std::filesystem;
using CatalogKit::PreviewQuality;
using CatalogKit::VersionPreview;
using CatalogKit::VersionThumbnail;

// MARK: Shared steps

VersionThumbnail resized(const VersionThumbnail& thumbnail, Core::ThumbnailsSize to, ResizeMethod method) {
    // The image may be unavailable, for example when it can't be read, so it is tested before
    // scaling. The result keeps the fidelity and origin of its source.
    auto image = thumbnail.image();
    if (!image)
        throw Core::CGImage::ResizeError(Core::CGImage::ResizeError::Code::imageReadingFailed);
    auto scaled = image->resized(Core::ThumbnailsSizes::rawValue(to), method, std::optional<int>(1));
    return VersionThumbnail(scaled, thumbnail.fidelity, thumbnail.origin);
}

// Picks the lowest quality that still meets the request. If raw values 1 and 3 are available and 2
// is wanted, 3 is returned; if 4 is wanted, the result is empty, with no fallback to a lower one.
// A full-size request bypasses the map and has its own lookup.
std::optional<VersionPreview> preview(const Persistence::Representation& representation, PreviewQuality atLeast) {
    if (atLeast == PreviewQuality::fullSize)
        return RepresentationPreviews::fullSizePreview(representation);
    // The map is ordered by raw value, which is the quality order.
    for (auto& [quality, candidate] : RepresentationPreviews::availablePreviews(representation))
        if (CatalogKit::PreviewQualities::rawValue(quality) >= CatalogKit::PreviewQualities::rawValue(atLeast))
            return candidate;
    return std::nullopt;
}

// MARK: Service

ThumbnailService::ThumbnailService(std::shared_ptr<const MediaIOModuleConfig> config,
                                   std::shared_ptr<HighResService> highResService,
                                   std::shared_ptr<const ImageThumbnailUrlManager> thumbnailUrlManager,
                                   std::shared_ptr<const VideoThumbnailUrlManager> videoUrlManager)
    : config_(std::move(config)), thumbnailHelper_(std::make_shared<CatalogKit::ThumbnailHelper>()),
      highResService_(std::move(highResService)), thumbnailUrlManager_(std::move(thumbnailUrlManager)),
      videoUrlManager_(std::move(videoUrlManager)), logger_(mediaIOLogger()) {}

ThumbnailService::~ThumbnailService() = default;

// Returns a copy of the shared pointer, so the lock is held only for the copy and not while
// logging. A caller's logger stays alive even if setLogger replaces it in the meantime.
std::shared_ptr<Platform::Logger> ThumbnailService::logger() const {
    std::lock_guard lock(loggerMutex_);
    return logger_;
}

void ThumbnailService::setLogger(std::shared_ptr<Platform::Logger> logger) {
    std::lock_guard lock(loggerMutex_);
    // A null argument restores the module's default logger instead of storing null, because
    // callers use the result of logger() without testing it.
    logger_ = logger ? std::move(logger) : mediaIOLogger();
}

// MARK: Locations

OptionalURL ThumbnailService::thumbnailFolderURL(std::int64_t forSourceId) const {
    return thumbnailUrlManager_->thumbnailFolderURL(forSourceId);
}

OptionalURL ThumbnailService::imageThumbnailURL(std::optional<std::int64_t> forSourceId, const std::string& uuid,
                                                Core::ThumbnailsSize size, Core::ThumbnailFormat format) const {
    return thumbnailUrlManager_->thumbnailURL(forSourceId, uuid, size, format);
}

OptionalURL ThumbnailService::imageThumbnailURL(const Persistence::Representation& forRepresentation,
                                                Core::ThumbnailsSize size, Core::ThumbnailFormat format) const {
    return thumbnailUrlManager_->thumbnailURL(forRepresentation, size, format);
}

OptionalURL ThumbnailService::compositeURL(std::optional<std::int64_t> forSourceId, const std::string& uuid,
                                           Core::ThumbnailFormat format) const {
    return videoUrlManager_->compositeURL(forSourceId, uuid, format);
}

OptionalURL ThumbnailService::storyboardURL(const Persistence::Master& forMaster) const {
    return videoUrlManager_->storyboardURL(forMaster);
}

OptionalURL ThumbnailService::storyboardURL(const Persistence::Representation& forRepresentation) const {
    // This overload takes no format, so JPEG is fixed here, as it is in the overload taking a
    // source id and uuid. The two must stay alike or they would point to different files for the
    // same item.
    return videoUrlManager_->storyboardURL(forRepresentation.sourceId, forRepresentation.internalUuid,
                                           Core::ThumbnailFormat::JPEG);
}

OptionalURL ThumbnailService::storyboardURL(std::optional<std::int64_t> forSourceId, const std::string& uuid) const {
    return videoUrlManager_->storyboardURL(forSourceId, uuid, Core::ThumbnailFormat::JPEG);
}

OptionalURL ThumbnailService::storyboardJSONURL(const Persistence::Master& forMaster) const {
    return videoUrlManager_->storyboardJSONURL(forMaster);
}

OptionalURL ThumbnailService::storyboardJSONURL(const Persistence::Representation& forRepresentation) const {
    return videoUrlManager_->storyboardJSONURL(forRepresentation.sourceId, forRepresentation.internalUuid);
}

OptionalURL ThumbnailService::storyboardJSONURL(std::optional<std::int64_t> forSourceId,
                                                const std::string& uuid) const {
    return videoUrlManager_->storyboardJSONURL(forSourceId, uuid);
}

OptionalURL ThumbnailService::videoSummaryURL(const Persistence::Master& forMaster) const {
    return videoUrlManager_->summaryURL(forMaster);
}

OptionalURL ThumbnailService::videoSummaryURL(const Persistence::Representation& forRepresentation) const {
    return videoUrlManager_->summaryURL(forRepresentation);
}

OptionalURL ThumbnailService::videoSummaryURL(std::optional<std::int64_t> forSourceId, const std::string& uuid) const {
    return videoUrlManager_->videoSummaryURL(forSourceId, uuid);
}

OptionalURL ThumbnailService::transcriptURL(std::optional<std::int64_t> forSourceId, const std::string& uuid,
                                            int index) const {
    return videoUrlManager_->transcriptURL(forSourceId, uuid, index);
}

OptionalURL ThumbnailService::videoProxyURL(const std::string& forSourceUuid, const std::string& uuid) const {
    // The manager takes the item's uuid first and the source's second, the reverse of this method.
    // Both are strings, so the compiler would not notice a mix-up.
    return videoUrlManager_->proxyURL(uuid, forSourceUuid);
}

// Unlike its neighbours, this builds the path from the configuration, without a URL manager. A
// custom preview path takes precedence over the default folder, and without a source id there is
// no location, since the id is part of the path.
OptionalURL ThumbnailService::highResPreviewURL(std::optional<std::int64_t> forSourceId,
                                                const std::string& uuid) const {
    if (!forSourceId)
        return std::nullopt;
    OptionalURL root;
    if (auto custom = config_->customPreviewPath())
        root = fs::path(*custom);
    else
        root = config_->previewFolderUrl();
    return ThumbnailLocation::file(root, std::to_string(*forSourceId), uuid, uuid, {"heic"});
}

// MARK: Writing

namespace {

// Empty means the file could not be read. A file of zero length gives an empty buffer instead,
// which write counts as success.
std::optional<Platform::Data> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    Platform::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// The quality affects JPEG only; PNG and HEIC are encoded without it. A format value outside the
// three cases gives an empty result, which write turns into its error.
std::optional<Platform::Data> encode(const Core::CGImage& image, Core::ThumbnailFormat format, double quality) {
    switch (format) {
    case Core::ThumbnailFormat::JPEG:
        return image.jpegAsData(quality);
    case Core::ThumbnailFormat::PNG:
        return image.pngAsData();
    case Core::ThumbnailFormat::HEIC:
        return image.data("public.heic");
    }
    return std::nullopt;
}

// A link made beside the destination under a hidden random name, then renamed
// over it: whatever stood there (a file or another link) is replaced.
bool linkAtomically(const fs::path& target, const fs::path& at) {
    // Each thread has its own generator, seeded once, so no lock is needed to draw names.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The link is created in the destination's own folder because a rename can't cross file
        // systems. For a.jpg and a drawn number of 42 the name is .a.jpg.link-42.
        auto temporary = at.parent_path() / ("." + at.filename().string() + ".link-" + std::to_string(generator()));
        std::error_code ec;
        fs::create_symlink(target, temporary, ec);
        // Only a name that is already taken is worth another try with a new number; other errors
        // would most likely recur, so they end the attempt.
        if (ec == std::errc::file_exists)
            continue;
        if (ec)
            return false;
        // The rename acts on the link itself, not on the file it points to, and readers see either
        // the old entry or the new one.
        fs::rename(temporary, at, ec);
        if (ec) {
            // Without this, a failed rename would leave the hidden link behind. It overwrites the
            // error code, which is no longer needed.
            fs::remove(temporary, ec);
            return false;
        }
        return true;
    }
    return false;
}

} // namespace

Platform::Data ThumbnailService::write(const VersionThumbnail& thumbnail, const fs::path& at,
                                       Core::ThumbnailFormat withFormat, bool createSymLink) const {
    std::error_code ec;
    // The result is not tested here: if the folder can't be created, the write or link below fails
    // and leads to the exception at the end.
    fs::create_directories(at.parent_path(), ec);
    // Keeps the quality within 0 to 1, so a configured 1.4 is used as 1.0.
    const double quality = std::clamp(config_->thumbnailCompressionQuality(), 0.0, 1.0);
    std::optional<Platform::Data> bytes;
    // An image already in memory, or a thumbnail without a file, is encoded in the requested
    // format, and createSymLink has no effect. The two branches below reuse the source file as it
    // is, so format and quality don't apply to them.
    if (thumbnail.heldImage() || !thumbnail.imageURL()) {
        if (auto image = thumbnail.image())
            bytes = encode(*image, withFormat, quality);
        // Clearing the bytes makes a failed write end in the same exception as a failed encoding.
        if (bytes && !Core::ImageEncoder::writeAtomically(at, *bytes))
            bytes.reset();
    } else if (createSymLink) {
        // A relative link target is resolved from the link's folder, not the working directory, so
        // the path is made absolute first.
        auto target = fs::absolute(*thumbnail.imageURL(), ec);
        // A link to a missing file can be created without error, so the target is checked
        // beforehand. The bytes are then read back through the new link.
        if (!ec && fs::exists(target, ec) && linkAtomically(target, at))
            bytes = readBytes(at);
    } else if (auto source = readBytes(*thumbnail.imageURL())) {
        if (Core::ImageEncoder::writeAtomically(at, *source))
            bytes = std::move(source);
    }
    if (!bytes)
        throw Errors::cannotWriteThumbnail(at);
    // The explicit move is needed because the value sits inside the optional; returning it plainly
    // would copy the whole buffer.
    return std::move(*bytes);
}

} // namespace MediaIO
