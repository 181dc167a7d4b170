#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Core/TimeTracker/TimeTracker.h"
#include "CoreMediaIO/Video/AVExtensions/AVAsset.h"
#include "CoreMediaIO/Video/AVExtensions/AVAssetWriter.h"
#include "CoreMediaIO/Video/Summary/SummaryWriter.h"
#include "CoreMediaIO/Web/StoryboardAssetsWriter.h"

namespace CoreMediaIO {

class AVFVideoSummaryWriterErrors : public Platform::QuilloError {
public:
    enum class Code {
        noVideoTrack,
        invalidDuration,
        noTimecodeInfo,
        cannotExtractImage,
        cannotCreateSummary,
        invalidVideoDimension,
        writingInterrupted,
        cannotStartWriting,
        timecodeTrackDesynchronised,
        notEnoughFrames,
        noStartTimecode,
        invalidFrameRate
    };
    AVFVideoSummaryWriterErrors(Code code, std::filesystem::path url = {}, std::string error = {});
    Code code() const { return code_; }
    const std::filesystem::path& url() const { return url_; }
    // The description of the error it carries, when it carries one.
    const std::string& underlyingError() const { return error_; }

private:
    Code code_;
    std::filesystem::path url_;
    std::string error_;
};

// The summary movie of a video FFmpeg decodes: snapshots as consecutive frames at the source's frame rate,
// with a timecode track holding each snapshot's source timecode. Used by one caller at a time.
class AVFVideoSummaryWriter : public SummaryWriter, public StoryboardAssetsWriter {
public:
    using Errors = AVFVideoSummaryWriterErrors;
    enum class AppendResult { appended, skipped, stopped, timecodeDesynchronised };

    // Throws Errors, or the writer's and the asset's own errors. Writes nothing to disk.
    static std::shared_ptr<AVFVideoSummaryWriter> make(std::shared_ptr<AVURLAsset> originalAsset,
                                                       std::filesystem::path summaryURL, SummaryWriterSettings settings);

    std::string engineName() const override { return "AVFoundation"; }
    void createSummary(const Platform::CancellationToken& cancellation) override;
    void createStoryboardAssets(const std::filesystem::path& outputStoryboardThumbnailURL,
                                const std::filesystem::path& outputStoryboardInfoURL) override;

    AppendResult appendSnapshot(const Core::CGImageRef& image, const CMTime& at, std::int64_t frameNumber,
                                const Timecode& startTimecode, const TimecodeFrameRate& timecodeFrameRate,
                                const CMTime& frameDuration, const Platform::CancellationToken& cancellation);
    // Throws Errors(cannotStartWriting).
    void startWriting();
    // Throws Errors(cannotCreateSummary / writingInterrupted) after discarding the file.
    void finishWriting();
    void discardSummary();

    const std::shared_ptr<AVURLAsset>& originalAsset() const { return originalAsset_; }
    const std::filesystem::path& summaryURL() const { return summaryURL_; }
    const SummaryWriterSettings& settings() const { return settings_; }
    const std::shared_ptr<AVAssetWriter>& assetWriter() const { return assetWriter_; }
    const std::shared_ptr<AVAssetWriterInput>& videoWriterInput() const { return videoWriterInput_; }
    const std::shared_ptr<AVAssetWriterInput>& timecodeWriterInput() const { return timecodeWriterInput_; }
    const Timecode& durationTimecode() const { return durationTimecode_; }

private:
    AVFVideoSummaryWriter() : timeTracker_("[VideoSummaryWriter] Create Video Summary") {}
    void write(const Platform::CancellationToken& cancellation, const Platform::CancellationToken& stopGenerator);

    std::shared_ptr<AVURLAsset> originalAsset_;
    std::filesystem::path summaryURL_;
    SummaryWriterSettings settings_;
    std::shared_ptr<AVAssetWriter> assetWriter_;
    std::shared_ptr<AVAssetWriterInput> videoWriterInput_;
    std::optional<AVAssetWriterInputPixelBufferAdaptor> videoWriterBuffer_;
    std::shared_ptr<AVAssetWriterInput> timecodeWriterInput_;
    Timecode durationTimecode_;
    Core::TimeTracker timeTracker_;
};

} // namespace CoreMediaIO
