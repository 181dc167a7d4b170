#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Core/Image/CGImage.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "CoreMediaIO/LUTs/LUTFile.h"
#include "CoreMediaIO/Video/AVExtensions/AVAssetImageGenerator.h"

namespace CoreMediaIO {

namespace VideoImageExtractor {

struct ImageSnapshotInput {
    std::shared_ptr<AVURLAsset> urlAsset;
    Core::ThumbnailsSize thumbnailSize = Core::ThumbnailsSize::medium;
    std::uint32_t orientation = 1;
    std::optional<double> time; // seconds; none means the middle
    std::shared_ptr<LUTFile> cameraLUT;
    std::shared_ptr<LUTFile> creativeLUT;
};

struct ImagesSnapshotsInput {
    std::shared_ptr<AVURLAsset> urlAsset;
    Core::ThumbnailsSize thumbnailSize = Core::ThumbnailsSize::medium;
    std::uint32_t orientation = 1;
    std::vector<CMTime> times;
    std::shared_ptr<LUTFile> cameraLUT;
    std::shared_ptr<LUTFile> creativeLUT;
};

class Errors : public Platform::QuilloError {
public:
    enum class Code {
        noVideoTrack, unknownCodec, noTimecodeInfo, cannotExtractImage, cannotApplyLUT, invalidVideoDimension,
        noStartTimecode, invalidFrameTime, invalidMetadata, invalidDuration, unknownError
    };
    Errors(Code code, std::filesystem::path url = {}, std::exception_ptr error = nullptr);
    Code code() const { return code_; }
    const std::filesystem::path& url() const { return url_; }
    std::exception_ptr underlying() const { return error_; }

private:
    Code code_;
    std::filesystem::path url_;
    std::exception_ptr error_;
};

// What every still-image extractor of the system offers.
class Helper {
public:
    virtual ~Helper() = default;
    virtual Core::CGImageRef extractImage(const ImageSnapshotInput& from) = 0;
    virtual std::vector<Core::CGImageRef> extractImages(const ImagesSnapshotsInput& from) = 0;
};

} // namespace VideoImageExtractor

class NowPlayingInfoManager {};

// Stills of movies that FFmpeg decodes, with the camera and creative LUTs applied.
class AVFVideoImageExtractor : public VideoImageExtractor::Helper {
public:
    explicit AVFVideoImageExtractor(Core::CGColorSpaceRef colorSpace = nullptr);
    Core::CGImageRef extractImage(const VideoImageExtractor::ImageSnapshotInput& from) override;
    std::vector<Core::CGImageRef> extractImages(const VideoImageExtractor::ImagesSnapshotsInput& from) override;

private:
    Core::CGColorSpaceRef workingColorSpace_;
};

} // namespace CoreMediaIO
