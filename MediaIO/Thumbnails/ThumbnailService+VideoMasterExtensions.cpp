// Thumbnails, composites, summaries and storyboards of video masters.

#include <algorithm>
#include <system_error>

#include "Core/ImageUtilities/ImageUtilities.h"
#include "CoreMediaIO/Video/AVExtensions/AVAsset.h"
#include "CoreMediaIO/Video/AVFVideoImageExtractor.h"
#include "CoreMediaIO/Video/Summary/AVFVideoSummaryWriter.h"
#include "CoreMediaIO/Video/Summary/VideoSummaryReader.h"
#include "CoreMediaIO/Video/VideoStreamType.h"
#include "CoreMediaIO/Video/VideoStreamTypeDetection.h"
#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "Persistence/Models/App/Master/Master.h"
#include "Platform/Log/Logger.h"

namespace MediaIO {

namespace fs = std::filesystem;
using CatalogKit::VersionThumbnail;
using CoreMediaIO::VideoStreamType;

namespace {

// A stored orientation from 1 to 8, the range of the EXIF tag, wins over the rotation; anything
// else falls back to the rotation in degrees. For instance, orientation 3 with rotation 90 gives
// 3, while orientation 0 with rotation 90 gives 6. With neither value set, the result is 1,
// meaning upright.
std::uint32_t imageOrientation(const Persistence::Master& master) {
    if (master.orientation && *master.orientation >= 1 && *master.orientation <= 8)
        return *master.orientation;
    switch (master.rotation.value_or(0)) {
    case 90:
        return 6;
    case 180:
        return 3;
    case 270:
        return 8;
    default:
        return 1;
    }
}

// The error_code overload reports a failed lookup, such as a folder that can't be read, as false
// instead of throwing. Callers therefore treat an unreachable file like a missing one.
bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The list is taken by value, so the sort works on a copy and leaves the caller's list in its own
// order.
std::vector<Core::ThumbnailsSize> ascending(std::vector<Core::ThumbnailsSize> sizes) {
    std::stable_sort(sizes.begin(), sizes.end(), [](auto a, auto b) {
        return Core::ThumbnailsSizes::rawValue(a) < Core::ThumbnailsSizes::rawValue(b);
    });
    return sizes;
}

} // namespace

// MARK: Media layer choices

std::optional<VideoStreamType> ThumbnailService::streamType(const fs::path& of) const {
    return CoreMediaIO::VideoStreamTypeDetection::streamType(of);
}

// Null has two causes: the file is missing, which is not logged, or its stream type is
// unsupported, which is. Both callers turn a null into cannotCreateSummaryWriter.
std::shared_ptr<CoreMediaIO::VideoImageExtractor::Helper>
ThumbnailService::videoImageExtractor(const std::shared_ptr<CoreMediaIO::AVURLAsset>& originalAsset) const {
    if (!fileExists(originalAsset->url()))
        return nullptr;
    auto type = streamType(originalAsset->url());
    // An undetected type is an empty optional, which compares unequal to both values, so it falls
    // through to the log and shows up there as -1.
    if (type == VideoStreamType::AVFoundation || type == VideoStreamType::FFMpeg)
        return std::make_shared<CoreMediaIO::AVFVideoImageExtractor>();
    logger()->error("VideoWriterHelper | No image extractor for stream type {}. Video file: {}",
                    type ? CoreMediaIO::rawValue(*type) : -1, originalAsset->url().filename().string());
    return nullptr;
}

// Gives null for a missing file, an unsupported stream type or a writer that could not be built;
// only the last is logged here. Callers must test the result before using it.
std::shared_ptr<CoreMediaIO::SummaryWriter>
ThumbnailService::summaryWriter(const std::shared_ptr<CoreMediaIO::AVURLAsset>& originalAsset,
                                const fs::path& summaryURL, const CoreMediaIO::SummaryWriterSettings& settings) const {
    if (!fileExists(originalAsset->url()))
        return nullptr;
    auto type = streamType(originalAsset->url());
    if (type != VideoStreamType::AVFoundation && type != VideoStreamType::FFMpeg)
        return nullptr;
    // Exceptions from the factory end here, so both callers see a null and raise their own error
    // with the source path in it.
    try {
        return CoreMediaIO::AVFVideoSummaryWriter::make(originalAsset, summaryURL, settings);
    } catch (const std::exception& error) {
        logger()->error("VideoWriterHelper | {}", error.what());
        return nullptr;
    }
}

// MARK: Thumbnails and composite

void ThumbnailService::extractThumbnails(const Persistence::Master& fromVideoMaster, const fs::path& fromVideoUrl,
                                         bool generateComposite) const {
    // Checked before the extractor is asked for, so that a missing file is reported as
    // invalidMaster and not as a failure to create the extractor.
    if (!fileExists(fromVideoUrl))
        throw Errors::invalidMaster(fromVideoUrl.string());
    const auto sizes = ascending(config_->thumbnailSizes());
    auto asset = CoreMediaIO::AVURLAsset::make(fromVideoUrl);
    auto extractor = videoImageExtractor(asset);
    if (!extractor)
        throw Errors::cannotCreateSummaryWriter(fromVideoUrl.string());
    std::optional<VersionThumbnail> first;
    // The walk goes from the largest size down, because the first thumbnail made is the source for
    // the rest. With raw values 512, 1024 and 256, the frame is extracted at 1024, then scaled to
    // 512 and 256. The video is read once and no size is scaled up.
    for (auto it = sizes.rbegin(); it != sizes.rend(); ++it) {
        const auto size = *it;
        auto url = thumbnailUrlManager_->thumbnailURL(fromVideoMaster.sourceId, fromVideoMaster.internalUuid, size,
                                                      config_->thumbnailFormat());
        if (!url) {
            logger()->warning("Could not build a thumbnail url for master with uuid {} on source {}",
                              fromVideoMaster.internalUuid, fromVideoMaster.sourceId.value_or(-1));
            // A size without a location is skipped and the others still get written. If it was the
            // largest, first is still empty and the next size down does the extraction.
            continue;
        }
        std::optional<VersionThumbnail> thumbnail;
        if (!first) {
            CoreMediaIO::VideoImageExtractor::ImageSnapshotInput input;
            input.urlAsset = asset;
            input.thumbnailSize = size;
            input.orientation = imageOrientation(fromVideoMaster);
            auto frame = extractor->extractImage(input);
            first = VersionThumbnail(frame, VersionThumbnail::Fidelity::uneditedOriginal,
                                     VersionThumbnail::Origin::Kind::file);
            thumbnail = first;
        } else {
            // Scaling starts from the first image each time, not from the previous size, so losses
            // don't add up. Fidelity and origin are carried over, since the picture still comes
            // from the same file.
            auto image = first->image()->resized(Core::ThumbnailsSizes::rawValue(size),
                                                 config_->videoThumbnailResizeMethod(), std::optional<int>(1));
            thumbnail = VersionThumbnail(image, first->fidelity, first->origin);
        }
        // A failed write throws and ends the loop; the larger sizes written before it stay on
        // disk.
        write(*thumbnail, *url, config_->thumbnailFormat(), false);
    }
    // This runs after the thumbnails are saved, so an error in the composite leaves them in place.
    // Passing the extractor on saves building a second one.
    if (generateComposite)
        extractCompositeThumbnail(fromVideoMaster, fromVideoUrl, extractor);
}

// Builds one picture from four frames spread over the video, laid out two by two. The helper may
// be null, in which case one is created here. A missing location, track, extractor or composite
// image throws, but an unsupported stream type only logs a warning.
void ThumbnailService::extractCompositeThumbnail(const Persistence::Master& fromVideoMaster, const fs::path& fromVideoUrl,
                                                 std::shared_ptr<CoreMediaIO::VideoImageExtractor::Helper> helper) const {
    auto url = videoUrlManager_->compositeURL(fromVideoMaster.sourceId, fromVideoMaster.internalUuid,
                                              config_->thumbnailFormat());
    if (!url)
        throw Errors::invalidMaster(fromVideoUrl.string());
    auto asset = CoreMediaIO::AVURLAsset::make(fromVideoUrl);
    // This is narrower than videoImageExtractor, which also takes FFMpeg. Returning instead of
    // throwing lets extractThumbnails succeed for such a video even when a composite was
    // requested.
    if (streamType(fromVideoUrl) != VideoStreamType::AVFoundation) {
        logger()->warning("ThumbnailService | For now, composite images are not implemented for Pro Video");
        return;
    }
    auto track = asset->firstTrack(CoreMediaIO::AVMediaType::video);
    if (!track) {
        logger()->error("ThumbnailService | No video Track for {}", fromVideoUrl.string());
        throw Errors::noVideoTrack(fromVideoUrl.string());
    }
    const double W = track->naturalSize.width, H = track->naturalSize.height;
    const auto sizes = config_->thumbnailSizes();
    const auto size = sizes.empty() ? Core::ThumbnailsSize::large : sizes.back();
    // The longer side is scaled to the raw value of the size and the shorter one follows in
    // proportion. A 1920x1080 track with a raw value of 960 has a scale of 0.5 and gives 960x540.
    const double scale = Core::ThumbnailsSizes::rawValue(size) / std::max(W, H);
    // The remainder keeps its sign in C++, so 360 is added before the second one to bring the
    // angle into 0 to 359: -90 becomes 270 and 450 becomes 90. At 90 and 270 the picture lies on
    // its side, so width and height trade places and 960x540 becomes 540x960.
    const auto quarter = ((fromVideoMaster.rotation.value_or(0) % 360) + 360) % 360;
    Core::CGSize output = (quarter == 90 || quarter == 270) ? Core::CGSize{H * scale, W * scale}
                                                             : Core::CGSize{W * scale, H * scale};
    const auto duration = asset->duration();
    // Integer division puts the frames at 0, 1/4, 2/4 and 3/4 of the duration, never at its very
    // end. A value of 6000 at timescale 600, ten seconds, gives 0, 1500, 3000 and 4500, or 0, 2.5,
    // 5 and 7.5 seconds. A value below 4 makes the step 0, so all four times are the start.
    const std::int64_t step = duration.value / 4;
    std::vector<CoreMediaIO::CMTime> times;
    for (int i = 0; i < 4; ++i)
        times.push_back(CoreMediaIO::CMTime::make(i * step, duration.timescale));
    if (!helper)
        helper = videoImageExtractor(asset);
    if (!helper)
        throw Errors::cannotCreateSummaryWriter(asset->url().string());
    CoreMediaIO::VideoImageExtractor::ImagesSnapshotsInput input;
    input.urlAsset = asset;
    input.thumbnailSize = size;
    input.orientation = imageOrientation(fromVideoMaster);
    input.times = times;
    auto frames = helper->extractImages(input);
    // The two by two grid must match the four times requested above; changing one means changing
    // the other. Black fills whatever the frames leave uncovered.
    auto composite = Core::createCompositeCGImage(frames, output, 2, 2, Core::CGColor::rgb(0, 0, 0), 0);
    if (!composite)
        throw Errors::cannotCreateCompositeImage(fromVideoUrl);
    write(VersionThumbnail(composite, VersionThumbnail::Fidelity::uneditedOriginal, VersionThumbnail::Origin::Kind::master),
          *url, config_->thumbnailFormat(), false);
}

// MARK: Summary and storyboard

namespace {

// The path handed in is preferred, and the master's preview file is the fallback when that path
// doesn't exist. If neither exists, the error names the path handed in, not the preview.
fs::path sourceFile(const Persistence::Master& master, const fs::path& at) {
    if (fileExists(at))
        return at;
    if (master.previewPath && fileExists(*master.previewPath))
        return *master.previewPath;
    throw ThumbnailServiceError::invalidMaster(at.string());
}

} // namespace

void ThumbnailService::createSummaryVideo(const Persistence::Master& forMaster, const fs::path& at,
                                          std::shared_ptr<const MediaIOModuleConfig> overrideConfig) const {
    // The reference avoids a copy and stays valid because the shared pointer parameter keeps the
    // override alive for the whole call. The override governs the settings only; the location
    // still comes from the URL manager.
    const auto& configuration = overrideConfig ? *overrideConfig : *config_;
    auto source = sourceFile(forMaster, at);
    auto summary = videoUrlManager_->summaryURL(forMaster);
    // A missing location is logged and the call returns normally, so a return without an exception
    // does not prove that a summary exists.
    if (!summary) {
        logger()->warning("Could not build a video summary for master with uuid {} on source {}", forMaster.internalUuid,
                          forMaster.sourceId.value_or(-1));
        return;
    }
    CoreMediaIO::SummaryWriterSettings settings;
    settings.format = configuration.summaryFormat();
    settings.preset = configuration.summaryPreset();
    settings.captureInterval = configuration.summaryCaptureInterval();
    settings.orientation = imageOrientation(forMaster);
    settings.maxThumbnailSize = configuration.largestThumbnailSize();
    settings.snapshotPolicies = configuration.videoSnapshotPolicies();
    auto writer = summaryWriter(CoreMediaIO::AVURLAsset::make(source), *summary, settings);
    if (!writer)
        throw Errors::cannotCreateSummaryWriter(source.string());
    // The token is created here and no caller gets hold of it, so callers have no means to cancel
    // the work through it.
    writer->createSummary(Platform::CancellationToken());
}

void ThumbnailService::createStoryboardAssets(const Persistence::Master& forMaster, const fs::path& at) const {
    auto source = sourceFile(forMaster, at);
    auto image = videoUrlManager_->storyboardURL(forMaster);
    auto info = videoUrlManager_->storyboardJSONURL(forMaster);
    // The sheet and its JSON description belong together, so if either location is missing,
    // neither is produced.
    if (!image || !info) {
        logger()->warning("Could not build a storyboard for master with uuid {} on source {}", forMaster.internalUuid,
                          forMaster.sourceId.value_or(-1));
        return;
    }
    // These values are fixed here and, unlike those in createSummaryVideo, don't follow the
    // configuration; only the orientation depends on the master.
    CoreMediaIO::SummaryWriterSettings settings;
    settings.format = "com.apple.quicktime-movie";
    settings.preset = "AVOutputSettingsPreset640x480";
    settings.captureInterval = 0.5;
    settings.orientation = imageOrientation(forMaster);
    settings.maxThumbnailSize = Core::ThumbnailsSize::medium;
    settings.snapshotPolicies = {CoreMediaIO::VideoSnapshotPolicy::by(0, 0.5)};
    // The sheet is made from the snapshots; the summary file itself is not written.
    auto writer = summaryWriter(CoreMediaIO::AVURLAsset::make(source), *videoUrlManager_->summaryURL(forMaster), settings);
    // Casting a null writer gives null too, so the single test below covers both a writer that was
    // not created and one that can't make storyboards.
    auto storyboard = std::dynamic_pointer_cast<CoreMediaIO::StoryboardAssetsWriter>(writer);
    if (!storyboard)
        throw Errors::cannotCreateSummaryWriter(source.string());
    storyboard->createStoryboardAssets(*image, *info);
}

// MARK: Summary readers

std::shared_ptr<CoreMediaIO::VideoSummaryReader> ThumbnailService::videoSummaryReader(const Persistence::Master& forMaster) const {
    // Null means only that no location could be built. Whether the summary file exists is not
    // tested here, unlike in the two methods below.
    auto url = videoUrlManager_->summaryURL(forMaster);
    if (!url)
        return nullptr;
    return std::make_shared<CoreMediaIO::VideoSummaryReader>(CoreMediaIO::AVURLAsset::make(*url),
                                                             Core::ThumbnailsSize::large, std::nullopt);
}

// Callers have three outcomes to handle: null when there is no location, an exception when the
// summary file is missing, and otherwise a stream of its frames.
std::unique_ptr<CoreMediaIO::VideoSummaryFrameStream>
ThumbnailService::extractSummaryThumbnails(std::optional<std::int64_t> forSourceId, const std::string& forRepresentationUuid,
                                           Core::ThumbnailsSize withSize) const {
    auto url = videoUrlManager_->videoSummaryURL(forSourceId, forRepresentationUuid);
    if (!url)
        return nullptr;
    if (!fileExists(*url))
        throw Errors::missingSummaryVideo(url->string());
    CoreMediaIO::VideoSummaryReader reader(CoreMediaIO::AVURLAsset::make(*url), withSize, std::nullopt);
    return std::make_unique<CoreMediaIO::VideoSummaryFrameStream>(reader.extractVideoFramesStream(1));
}

// The lenient counterpart of extractSummaryThumbnails: a missing location, a missing file and a
// standard exception during reading all give null, so the caller can't tell them apart. The frame
// number goes to the reader unchecked.
Core::CGImageRef ThumbnailService::extractSummaryThumbnail(std::optional<std::int64_t> forSourceId,
                                                           const std::string& forRepresentationUuid,
                                                           Core::ThumbnailsSize withSize, int atFrame) const {
    try {
        auto url = videoUrlManager_->videoSummaryURL(forSourceId, forRepresentationUuid);
        if (!url || !fileExists(*url))
            return nullptr;
        CoreMediaIO::VideoSummaryReader reader(CoreMediaIO::AVURLAsset::make(*url), withSize, std::nullopt);
        return reader.extractFrame(atFrame).image;
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace MediaIO
