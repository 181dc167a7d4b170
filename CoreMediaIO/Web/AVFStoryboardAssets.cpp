#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "Core/Geometry/GeometryHelpers.h"
#include "Core/ImageUtilities/ImageUtilities.h"
#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "CoreMediaIO/Video/AVExtensions/AVAssetImageGenerator.h"
#include "CoreMediaIO/Video/Summary/AVFVideoSummaryWriter.h"
#include "CoreMediaIO/Web/StoryboardThumbnailInfo.h"
#include "Platform/Foundation/UUID.h"

namespace CoreMediaIO {

namespace {

constexpr int kColumns = 10;
constexpr int kRows = 10;

void log(Platform::LogLevel level, const std::string& text) { mediaLogger()->logMessage(level, text); }

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::filesystem::path temporaryBeside(const std::filesystem::path& url) {
    return url.parent_path() / ("." + url.filename().string() + "." + Platform::UUID().uuidString() + ".partial");
}

// Moves a complete file into place; the temporary file never stays behind.
void putInPlace(const std::filesystem::path& temporary, const std::filesystem::path& url) {
    std::error_code ec;
    std::filesystem::rename(temporary, url, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::filesystem::filesystem_error("The file cannot be put in place", url, ec);
    }
}

// One hundredth of the duration apart; at most one snapshot per cell of the sheet.
std::vector<CMTime> samplingTimes(const CMTime& duration) {
    std::vector<CMTime> times;
    const double seconds = duration.seconds();
    const double step = seconds / 100;
    for (int k = 0; k < kColumns * kRows; ++k) {
        const double t = k * step;
        if (t > seconds)
            break;
        times.push_back(CMTime::makeWithSeconds(t, duration.timescale));
        if (t == seconds)
            break;
    }
    return times;
}

} // namespace

void AVFVideoSummaryWriter::createStoryboardAssets(const std::filesystem::path& outputStoryboardThumbnailURL,
                                                   const std::filesystem::path& outputStoryboardInfoURL) {
    prepareOutputLocation(outputStoryboardThumbnailURL);
    prepareOutputLocation(outputStoryboardInfoURL);
    const double side = Core::ThumbnailsSizes::rawValue(settings_.maxThumbnailSize);
    const auto track = originalAsset_->firstTrack(AVMediaType::video);
    if (!track)
        throw AVAssetImageGenerator::Errors(AVAssetImageGenerator::Errors::Code::noVideoTrack);
    AVAssetImageGenerator generator(originalAsset_);
    generator.maximumSize = Core::Geometry::aspectFit(displayedSize(*track), side);
    const CMTime infinite{0, 0, CMTime::valid | CMTime::positiveInfinity, 0};
    generator.requestedTimeToleranceBefore = infinite;
    generator.requestedTimeToleranceAfter = infinite;
    generator.appliesPreferredTrackTransform = true;

    const auto duration = originalAsset_->duration();
    // A duration without a sampling step gives no snapshot, hence no sheet.
    std::vector<CMTime> times;
    if (duration.isValid() && duration.seconds() > 0)
        times = samplingTimes(duration);

    std::vector<StoryboardSnapshot> snapshots;
    auto results = generator.asyncImages(times);
    while (auto result = results->next(Platform::CancellationToken())) {
        if (const auto* failure = std::get_if<AVAssetImageGenerator::Failure>(&*result)) {
            log(Platform::LogLevel::error, "StoryboardWriter | AVF | Error generating video snapshot at " +
                                               failure->requestedTime.description() + ", video duration time is " +
                                               duration.description());
            log(Platform::LogLevel::error, describe(failure->error));
            continue;
        }
        const auto& success = std::get<AVAssetImageGenerator::Success>(*result);
        snapshots.push_back({success.image, success.actualTime});
    }
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const StoryboardSnapshot& a, const StoryboardSnapshot& b) {
        return a.time.seconds() < b.time.seconds();
    });
    std::int64_t tileWidth = 0, tileHeight = 0;
    std::vector<Core::CGImageRef> images;
    for (const auto& snapshot : snapshots) {
        tileWidth = std::max<std::int64_t>(tileWidth, static_cast<std::int64_t>(snapshot.image->width()));
        tileHeight = std::max<std::int64_t>(tileHeight, static_cast<std::int64_t>(snapshot.image->height()));
        images.push_back(snapshot.image);
    }
    Core::CGImageRef sheet;
    if (!images.empty())
        sheet = Core::createCompositeCGImage(images, {double(kColumns * tileWidth), double(kRows * tileHeight)}, kColumns,
                                             kRows, Core::CGColor::rgb(0, 0, 0), 0);
    if (!sheet)
        throw ImageStoryboardWriterErrors(ImageStoryboardWriterErrors::Code::cannotCreateStoryboardThumbnail);

    // A sheet that cannot be written is reported: a description must never name a missing sheet.
    const auto sheetTemporary = temporaryBeside(outputStoryboardThumbnailURL);
    if (!sheet->writeImage(sheetTemporary, "public.jpeg", false, 0.8, true)) {
        std::error_code ignored;
        std::filesystem::remove(sheetTemporary, ignored);
        throw ImageStoryboardWriterErrors(ImageStoryboardWriterErrors::Code::cannotCreateStoryboardThumbnail);
    }
    putInPlace(sheetTemporary, outputStoryboardThumbnailURL);

    auto info = StoryboardThumbnailInfo::make(originalAsset_.get(), snapshots, outputStoryboardThumbnailURL, tileWidth,
                                              tileHeight, kColumns, kRows);
    auto failWithoutSheet = [&](ImageStoryboardWriterErrors::Code code) {
        std::error_code ignored;
        std::filesystem::remove(outputStoryboardThumbnailURL, ignored);
        throw ImageStoryboardWriterErrors(code);
    };
    if (!info)
        failWithoutSheet(ImageStoryboardWriterErrors::Code::cannotCreateStoryboardInfo);
    std::string text;
    try {
        text = nlohmann::json(*info).dump();
    } catch (const nlohmann::json::exception&) {
        failWithoutSheet(ImageStoryboardWriterErrors::Code::cannotEncodeStoryboardInfo);
    }
    const auto infoTemporary = temporaryBeside(outputStoryboardInfoURL);
    {
        std::ofstream out(infoTemporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(infoTemporary, ignored);
            throw std::filesystem::filesystem_error("The storyboard description cannot be written", outputStoryboardInfoURL,
                                                    std::make_error_code(std::errc::io_error));
        }
    }
    putInPlace(infoTemporary, outputStoryboardInfoURL);
}

} // namespace CoreMediaIO
