#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "CoreMediaIO/Video/Proxy/FrameProvider.h"
#include "CoreMediaIO/Video/Proxy/V210Scaler.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace CoreMediaIO {

// The frames of a movie decoded with FFmpeg, each scaled to exactly
// `maximumSize` (stretched, not letter-boxed) in the pixel format of the
// proxy's codec: '420v' for H.264, 'x420' for HEVC, 'v210' for ProRes.
class AVFFrameProvider : public FrameProvider, public std::enable_shared_from_this<AVFFrameProvider> {
public:
    // Reads nothing from the file until prepare().
    static std::shared_ptr<AVFFrameProvider> make(const std::filesystem::path& url, FrameProviderVideoSettings videoSettings,
                                                  Core::CGSize maximumSize, std::optional<RenderingDevice> device);

    const int AVF_MAX_IN_FLIGHT = 10;

    CMTime duration() const override { return duration_; }
    std::optional<double> dataRate() const override { return dataRate_; }
    double frameRate() const override { return frameRate_; }
    Core::CGSize originalVideoSize() const override { return originalVideoSize_; }
    Core::CGAffineTransform preferredTransform() const override { return preferredTransform_; }
    FrameProviderVideoSettings videoSettings() const override { return videoSettings_; }
    std::optional<StartTimecode> startTimecode() const override { return startTimecode_; }

    // Throws FrameProviderErrors or the asset's error.
    void prepare() override;
    FrameStream makeFrameStream() override;

    double getOptimalFrameRate(double originalRate) const;
    // The nominal rate refined by the shortest frame duration (within 1 %).
    static double refinedFrameRate(double nominal, const std::optional<CMTime>& minFrameDuration);

private:
    AVFFrameProvider() = default;

    std::filesystem::path url_;
    CMTime duration_ = CMTime::zero();
    double frameRate_ = 30.0;
    std::optional<double> dataRate_;
    Core::CGSize originalVideoSize_;
    Core::CGAffineTransform preferredTransform_;
    FrameProviderVideoSettings videoSettings_;
    std::optional<StartTimecode> startTimecode_;
    Core::CGSize maximumSize_;
    std::shared_ptr<AVAssetReader> reader_;
    bool hasOutput_ = false;
    std::optional<RenderingDevice> device_;
};

// Reads and scales on its own serial queue, one job per request.
class AVFAsyncFrameSource : public AsyncFrameSource, public std::enable_shared_from_this<AVFAsyncFrameSource> {
public:
    AVFAsyncFrameSource(std::shared_ptr<AVAssetReader> reader, std::shared_ptr<Core::AsyncSemaphore> semaphore,
                        Core::CGSize maximumSize, ProxyVideoPreset preset, std::unique_ptr<MetalV210Scaler> scaler);
    std::optional<Frame> nextFrame(const Platform::CancellationToken& token) override;
    const std::shared_ptr<Core::AsyncSemaphore>& semaphore() const { return semaphore_; }

private:
    std::optional<Frame> decodeOne(const Platform::CancellationToken& token);
    CVPixelBufferRef scale(const CVPixelBuffer& source);

    std::shared_ptr<AVAssetReader> reader_;
    std::shared_ptr<Core::AsyncSemaphore> semaphore_;
    Core::CGSize maximumSize_;
    ProxyVideoPreset preset_;
    std::unique_ptr<MetalV210Scaler> metalScaler_;
    Platform::DispatchQueue decodeQueue_{"com.quillo.frameDecodeQueue"};
};

} // namespace CoreMediaIO
