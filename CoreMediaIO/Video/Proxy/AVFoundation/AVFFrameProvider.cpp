#include "CoreMediaIO/Video/Proxy/AVFoundation/AVFFrameProvider.h"

#include <cmath>
#include <future>

#include <fmt/format.h>

extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/pixfmt.h>
}

#include "CoreMediaIO/TavikCoreMediaIOModule.h"

namespace CoreMediaIO {

std::shared_ptr<AVFFrameProvider> AVFFrameProvider::make(const std::filesystem::path& url,
                                                         FrameProviderVideoSettings videoSettings,
                                                         Core::CGSize maximumSize, std::optional<RenderingDevice> device) {
    auto provider = std::shared_ptr<AVFFrameProvider>(new AVFFrameProvider);
    provider->url_ = url;
    provider->videoSettings_ = videoSettings;
    provider->maximumSize_ = maximumSize;
    provider->device_ = device;
    return provider;
}

double AVFFrameProvider::refinedFrameRate(double nominal, const std::optional<CMTime>& d) {
    if (!d || !d->isValid() || d->isIndefinite() || d->value < 1 || d->timescale < 1)
        return nominal;
    const double candidate = double(d->timescale) / double(d->value);
    if (candidate > 0 && std::isfinite(candidate) && std::abs(candidate - nominal) <= 0.01 * nominal)
        return candidate;
    return nominal;
}

double AVFFrameProvider::getOptimalFrameRate(double x) const {
    if (x >= 0 && x < 15) {
        mediaLogger()->logMessage(Platform::LogLevel::warning,
                                  fmt::format("AV Frame Provider | Warning: Very low frame rate ({}fps) for {}", x,
                                              url_.filename().string()));
        return x;
    }
    if (x >= 15)
        return x;
    return 30.0;
}

void AVFFrameProvider::prepare() {
    auto asset = AVURLAsset::make(url_);
    auto track = asset->firstTrack(CoreMediaIO::AVMediaType::video);
    if (!track)
        throw FrameProviderErrors(FrameProviderErrors::Code::noVideoTrack);
    duration_ = asset->duration();
    frameRate_ = getOptimalFrameRate(refinedFrameRate(track->nominalFrameRate, track->minFrameDuration));
    dataRate_ = track->estimatedDataRate ? std::optional<double>(*track->estimatedDataRate) : std::nullopt;
    originalVideoSize_ = track->naturalSize;
    preferredTransform_ = track->preferredTransform;
    startTimecode_ = readStartTimecode(url_);
    reader_ = AVAssetReader::make(url_);
    AVAssetReaderOutputSettings output;
    output.mediaType = CoreMediaIO::AVMediaType::video;
    output.trackID = track->trackID;
    output.pixelFormat = pixelFormat(videoSettings_.preset);
    if (!reader_->canAdd(output))
        throw FrameProviderErrors(FrameProviderErrors::Code::failedToCreateOutput);
    reader_->add(output);
    hasOutput_ = true;
    auto log = mediaLogger();
    log->logMessage(Platform::LogLevel::debug, "AV Frame Provider | Added output for " + asset->description());
    if (!reader_->startReading())
        throw FrameProviderErrors(FrameProviderErrors::Code::failedToReadFromInput);
    log->logMessage(Platform::LogLevel::debug, "AV Frame Provider | Started reading for " + asset->description());
}

FrameStream AVFFrameProvider::makeFrameStream() {
    if (!hasOutput_)
        throw FrameProviderErrors(FrameProviderErrors::Code::noOutput);
    if (!reader_)
        throw FrameProviderErrors(FrameProviderErrors::Code::noReader);
    std::unique_ptr<MetalV210Scaler> scaler;
    if (videoSettings_.preset == ProxyVideoPreset::proRes422Proxy) {
        if (!device_)
            throw FrameProviderErrors(FrameProviderErrors::Code::noMetalRenderingDevice);
        if (device_->canBuildScaler)
            scaler = std::make_unique<MetalV210Scaler>();
    }
    auto semaphore = Core::AsyncSemaphore::make(static_cast<std::uint64_t>(AVF_MAX_IN_FLIGHT));
    auto source = std::make_shared<AVFAsyncFrameSource>(reader_, semaphore, maximumSize_, videoSettings_.preset,
                                                        std::move(scaler));
    return FrameStream{shared_from_this(), source, semaphore};
}

AVFAsyncFrameSource::AVFAsyncFrameSource(std::shared_ptr<AVAssetReader> reader,
                                         std::shared_ptr<Core::AsyncSemaphore> semaphore, Core::CGSize maximumSize,
                                         ProxyVideoPreset preset, std::unique_ptr<MetalV210Scaler> scaler)
    : reader_(std::move(reader)), semaphore_(std::move(semaphore)), maximumSize_(maximumSize), preset_(preset),
      metalScaler_(std::move(scaler)) {}

std::optional<Frame> AVFAsyncFrameSource::nextFrame(const Platform::CancellationToken& token) {
    semaphore_->wait(token);
    std::weak_ptr<AVFAsyncFrameSource> weak = weak_from_this();
    auto promise = std::make_shared<std::promise<std::optional<Frame>>>();
    auto future = promise->get_future();
    decodeQueue_.async([weak, promise, token] {
        try {
            auto self = weak.lock();
            if (!self)
                throw FrameProviderErrors(FrameProviderErrors::Code::deallocated);
            promise->set_value(self->decodeOne(token));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    try {
        return future.get();
    } catch (...) {
        semaphore_->signal();
        throw;
    }
}

std::optional<Frame> AVFAsyncFrameSource::decodeOne(const Platform::CancellationToken& token) {
    if (token.isCancelled()) {
        reader_->cancelReading();
        throw FrameProviderErrors(FrameProviderErrors::Code::cancelled);
    }
    while (reader_->status() == AVAssetReader::Status::reading) {
        auto sample = reader_->copyNextSampleBuffer();
        if (!sample)
            break;
        if (!sample->imageBuffer)
            continue;
        auto scaled = scale(*sample->imageBuffer);
        if (!scaled)
            throw FrameProviderErrors(FrameProviderErrors::Code::failedToScaleFrame);
        return Frame{scaled, sample->presentationTimeStamp};
    }
    if (reader_->status() == AVAssetReader::Status::completed)
        return std::nullopt;
    if (auto error = reader_->error())
        throw AVAssetError(*error);
    throw FrameProviderErrors(FrameProviderErrors::Code::failedToDecode);
}

CVPixelBufferRef AVFAsyncFrameSource::scale(const CVPixelBuffer& source) {
    const auto W = static_cast<std::size_t>(maximumSize_.width), H = static_cast<std::size_t>(maximumSize_.height);
    if (preset_ == ProxyVideoPreset::proRes422Proxy)
        return metalScaler_ ? metalScaler_->scale(source, double(W), double(H)) : nullptr;
    auto output = CVPixelBuffer::make(source.pixelFormat, W, H);
    if (!output || source.planes.size() != 2)
        return nullptr;
    const AVPixelFormat format = source.pixelFormat == fourCC("x420") ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12;
    // Both axes scale independently: the frame is exactly W × H.
    SwsContext* context = sws_getContext(static_cast<int>(source.width), static_cast<int>(source.height), format,
                                         static_cast<int>(W), static_cast<int>(H), format, SWS_BICUBIC, nullptr, nullptr,
                                         nullptr);
    if (!context)
        return nullptr;
    const std::uint8_t* src[4] = {source.planes[0].bytes.data(), source.planes[1].bytes.data()};
    const int srcStride[4] = {int(source.planes[0].bytesPerRow), int(source.planes[1].bytesPerRow)};
    std::uint8_t* dst[4] = {output->planes[0].bytes.data(), output->planes[1].bytes.data()};
    const int dstStride[4] = {int(output->planes[0].bytesPerRow), int(output->planes[1].bytesPerRow)};
    sws_scale(context, src, srcStride, 0, static_cast<int>(source.height), dst, dstStride);
    sws_freeContext(context);
    for (const char* key : {CVImageBufferKeys::colorPrimaries, CVImageBufferKeys::transferFunction,
                            CVImageBufferKeys::yCbCrMatrix})
        if (auto it = source.attachments.find(key); it != source.attachments.end())
            output->attachments[key] = it->second;
    return output;
}

} // namespace CoreMediaIO
