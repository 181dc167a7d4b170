#include "CoreMediaIO/Video/AVFVideoImageExtractor.h"

#include <cmath>

#include "CoreMediaIO/TavikCoreMediaIOModule.h"

namespace CoreMediaIO {
namespace VideoImageExtractor {

namespace {
const char* name(Errors::Code code) {
    static const char* names[] = {"noVideoTrack", "unknownCodec", "noTimecodeInfo", "cannotExtractImage",
                                  "cannotApplyLUT", "invalidVideoDimension", "noStartTimecode", "invalidFrameTime",
                                  "invalidMetadata", "invalidDuration", "unknownError"};
    return names[static_cast<int>(code)];
}
} // namespace

Errors::Errors(Code code, std::filesystem::path url, std::exception_ptr error)
    : QuilloError(url.empty() ? std::string(name(code)) : std::string(name(code)) + "(" + url.string() + ")"),
      code_(code), url_(std::move(url)), error_(error) {}

} // namespace VideoImageExtractor

using VideoImageExtractor::Errors;

AVFVideoImageExtractor::AVFVideoImageExtractor(Core::CGColorSpaceRef colorSpace)
    : workingColorSpace_(colorSpace ? colorSpace : Core::CGColorSpace::named(Core::CGColorSpace::deviceRGB)) {}

Core::CGImageRef AVFVideoImageExtractor::extractImage(const VideoImageExtractor::ImageSnapshotInput& input) {
    const auto& asset = input.urlAsset;
    const CMTime duration = asset->duration();
    const double durationSeconds = duration.isValid() ? duration.seconds() : 0.0;
    double moment = durationSeconds / 2;
    if (input.time) {
        if (std::isnan(*input.time) || *input.time < 0 || *input.time > durationSeconds)
            throw Errors(Errors::Code::invalidFrameTime);
        moment = *input.time;
    }
    const CMTime at = CMTime::makeWithSeconds(moment, duration.isValid() ? duration.timescale : 600);
    Core::CGImageRef image;
    try {
        AVAssetImageGenerator generator(asset);
        const double s = Core::ThumbnailsSizes::rawValue(input.thumbnailSize);
        generator.maximumSize = {s, s};
        generator.appliesPreferredTrackTransform = true;
        image = generator.image(at);
    } catch (...) {
        throw Errors(Errors::Code::cannotExtractImage, asset->url(), std::current_exception());
    }
    if (!input.cameraLUT && !input.creativeLUT)
        return image;
    Core::CGImageRef result = image;
    for (const auto& lut : {input.cameraLUT, input.creativeLUT}) {
        if (!lut)
            continue;
        if (auto filter = lut->ciFilter()) {
            filter->setInputImage(result);
            if (auto output = filter->outputImage())
                result = output;
        }
    }
    if (!result)
        throw Errors(Errors::Code::cannotExtractImage, asset->url(),
                     std::make_exception_ptr(Errors(Errors::Code::cannotApplyLUT, asset->url())));
    return result;
}

std::vector<Core::CGImageRef> AVFVideoImageExtractor::extractImages(const VideoImageExtractor::ImagesSnapshotsInput& input) {
    if (input.times.empty())
        return {};
    auto generator = makeImageGenerator(input.urlAsset, std::optional<Core::ThumbnailsSize>(input.thumbnailSize),
                                        CMTime::zero(), CMTime::zero());
    auto results = generator->asyncImages(input.times);
    std::vector<Core::CGImageRef> images;
    while (auto result = results->next({})) {
        if (auto* success = std::get_if<AVAssetImageGenerator::Success>(&*result)) {
            images.push_back(success->image);
        } else {
            const auto& failure = std::get<AVAssetImageGenerator::Failure>(*result);
            mediaLogger()->logMessage(Platform::LogLevel::severe,
                                      "VideoImageExtractor | Foundation | extractImages - could not extract image at " +
                                          failure.requestedTime.description() + " for video at " +
                                          input.urlAsset->url().string());
        }
    }
    return images;
}

} // namespace CoreMediaIO
