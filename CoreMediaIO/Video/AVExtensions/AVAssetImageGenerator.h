#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Core/Image/CGImage.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "CoreMediaIO/Video/AVExtensions/AVAsset.h"
#include "CoreMediaIO/Video/Proxy/FrameProvider.h"

namespace CoreMediaIO {

// Takes still images out of a movie, decoded with FFmpeg.
class AVAssetImageGenerator {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { noVideoTrack };
        explicit Errors(Code code) : QuilloError("noVideoTrack"), code_(code) {}
        Code code() const { return code_; }

    private:
        Code code_;
    };
    class AsyncImageErrors : public Platform::QuilloError {
    public:
        enum class Code { emptyImage, emptyError, cancelled };
        explicit AsyncImageErrors(Code code);
        Code code() const { return code_; }

    private:
        Code code_;
    };
    struct Success {
        CMTime requestedTime;
        Core::CGImageRef image;
        CMTime actualTime;
    };
    struct Failure {
        CMTime requestedTime;
        std::exception_ptr error;
    };
    using AsyncImageResult = std::variant<Success, Failure>;

    explicit AVAssetImageGenerator(std::shared_ptr<AVURLAsset> asset) : asset_(std::move(asset)) {}

    // A zero size means none: the displayed size.
    Core::CGSize maximumSize;
    CMTime requestedTimeToleranceBefore = CMTime::make(0, 1);
    CMTime requestedTimeToleranceAfter = CMTime::make(0, 1);
    bool appliesPreferredTrackTransform = false;

    // The frame shown at `time` (the last one starting at or before it), as an
    // 8-bit RGBA image within maximumSize; throws when nothing decodes.
    Core::CGImageRef image(const CMTime& at, CMTime* actualTime = nullptr) const;
    // One result per time, in request order; an empty list finishes at once.
    // Cancelling `stop` ends the results early (the generation of all images is cancelled).
    std::shared_ptr<StreamChannel<AsyncImageResult>> asyncImages(const std::vector<CMTime>& times,
                                                                 Platform::CancellationToken stop = {}) const;

    const std::shared_ptr<AVURLAsset>& asset() const { return asset_; }

private:
    std::shared_ptr<AVURLAsset> asset_;
};

std::shared_ptr<AVAssetImageGenerator> makeImageGenerator(const std::shared_ptr<AVURLAsset>& asset,
                                                          std::optional<Core::ThumbnailsSize> thumbnailSize,
                                                          CMTime toleranceBefore, CMTime toleranceAfter);
std::shared_ptr<AVAssetImageGenerator> makeImageGenerator(const std::shared_ptr<AVURLAsset>& asset,
                                                          std::optional<double> maxDimension, CMTime toleranceBefore,
                                                          CMTime toleranceAfter);
Core::CGSize loadNaturalSize(const AVAssetTrack& track);
double maximumDimension(const std::string& forPreset);

} // namespace CoreMediaIO
