/*
 * Builds a proxy movie by packing the caller's arguments into one request, asking a replaceable
 * factory for an exporter, clearing the destination and running the exporter on the calling
 * thread. The default factory refuses a request by returning null, and writeProxy turns that into
 * noProxySupport while the old output is still in place. The exporter opens its frame and audio
 * providers when exportProxy runs, not when it is made, so a failure at that stage comes after the
 * old file was removed.
 */
#include "MediaIO/Proxies/ProxyService.h"

#include <algorithm>

#include "CoreMediaIO/Video/Proxy/AVFoundation/AVFAudioProvider.h"
#include "CoreMediaIO/Video/Proxy/AVFoundation/AVFFrameProvider.h"
#include "CoreMediaIO/Video/Proxy/ProxyWriter.h"
#include "CoreMediaIO/Video/Proxy/StartTimecode.h"
#include "MediaIO/MediaIOLogger.h"

namespace MediaIO {
namespace {

namespace fs = std::filesystem;

// Keeps its own copy of the request, so it does not depend on the factory caller's object staying
// alive.
class WriterExporter final : public ProxyExporter {
public:
    explicit WriterExporter(ProxyExportRequest request) : request_(std::move(request)) {}

    ProxyExportResult exportProxy() override {
        auto frames = CoreMediaIO::AVFFrameProvider::make(request_.source, {request_.settings.videoPreset},
                                                          request_.settings.maximumSize(), std::nullopt);
        std::shared_ptr<CoreMediaIO::AudioProvider> audio;
        if (request_.includeAudio)
            audio = CoreMediaIO::AVFAudioProvider::make(request_.source);
        CoreMediaIO::ProxyWriter writer(request_.source, request_.output, frames, audio);
        std::optional<CoreMediaIO::StartTimecode> start;
        try {
            start = CoreMediaIO::loadStartTimecode(request_.source);
        } catch (const std::exception&) {
            // A movie whose tracks do not load gets no timecode track; the writer reports its own failure.
        }
        auto info = writer.exportWith(request_.settings, start);
        return {request_.output, info.totalFrames};
    }

private:
    ProxyExportRequest request_;
};

// Changes its own by-value copy. The unsigned char parameter matters because std::tolower is
// undefined for negative values, which a plain char can hold for non-ASCII bytes.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string caseName(DecodeBackend backend) {
    switch (backend) {
    case DecodeBackend::automatic: return "auto";
    case DecodeBackend::avFoundation: return "avFoundation";
    case DecodeBackend::ffmpeg: return "ffmpeg";
    }
    // Reached only by a value outside the enumerators, since each of them returns inside the
    // switch.
    return "auto";
}

std::unique_ptr<ProxyExporter> makeProxyExporter(const ProxyExportRequest& request) {
    // With the error_code overload a path that cannot be queried counts as no regular file and
    // gives null instead of an exception; a directory is refused too.
    std::error_code ec;
    if (!fs::is_regular_file(request.source, ec))
        return nullptr;
    // An engaged name is refused even when it is empty, so a caller that means "no encoder" must
    // leave the optional empty, as writeProxy does.
    if (request.encoderName)
        return nullptr;
    return std::make_unique<WriterExporter>(request);
}

ProxyService::ProxyService(std::shared_ptr<const VideoThumbnailUrlManager> manager, ProxyExporterFactory exporterFactory)
    : videoThumbnailUrlManager(std::move(manager)), exporterFactory_(std::move(exporterFactory)) {}

// Compares the whole name without regard to case: "SW" becomes "sw" and selects ffmpeg, while an
// unknown name falls back to automatic just like a missing one.
DecodeBackend ProxyService::decodeBackend(const std::optional<std::string>& decoderName) {
    if (!decoderName)
        return DecodeBackend::automatic;
    auto name = lowercased(*decoderName);
    if (name == "mpv" || name == "ffmpeg" || name == "software" || name == "sw")
        return DecodeBackend::ffmpeg;
    if (name == "avf" || name == "avfoundation" || name == "hardware" || name == "hw")
        return DecodeBackend::avFoundation;
    return DecodeBackend::automatic;
}

void ProxyService::writeProxy(const fs::path& from, const fs::path& to, const CoreMediaIO::ProxySettings& with,
                              const std::optional<std::string>& encoderName,
                              const std::optional<std::string>& decoderName, std::optional<std::int64_t> bitRate) const {
    auto logger = mediaIOLogger();
    logger->debug("ProxyService | Computing proxy for video at {}", from.string());
    std::optional<std::string> encoder;
    if (encoderName && !encoderName->empty()) {
        encoder = *encoderName;
        logger->debug("ProxyService | Using FFmpeg encoder '{}' for proxy at {}", *encoder, from.string());
    }
    auto backend = decodeBackend(decoderName);
    if (backend != DecodeBackend::automatic && encoder)
        logger->debug("ProxyService | Forcing {} decode for proxy at {}", caseName(backend), from.string());

    // Filled by position, so the order must follow the struct's fields; the final true is
    // includeAudio.
    ProxyExportRequest request{from, to, with, encoder, backend, bitRate, true};
    // Calling an empty std::function would throw bad_function_call; here it counts as having no
    // exporter.
    auto exporter = exporterFactory_ ? exporterFactory_(request) : nullptr;
    if (!exporter)
        throw ProxyServiceError(ProxyServiceError::Code::noProxySupport);

    std::error_code ec;
    // symlink_status does not follow links, so a dangling link at the destination is found and
    // removed as well. A failed removal is only logged, and the export still runs.
    if (fs::exists(fs::symlink_status(to, ec))) {
        std::error_code removeError;
        if (fs::remove(to, removeError) && !removeError)
            logger->debug("ProxyService | Removing file at {} before computing proxy for video at {}", to.string(),
                          from.string());
        else
            logger->error("ProxyService | Failed to remove file at {} because of error: {}", to.string(),
                          removeError.message());
    }
    auto result = exporter->exportProxy();
    logger->debug("ProxyService | Stats | Frames: {}", result.totalFrames);
}

} // namespace MediaIO
