#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CoreMediaIO/Video/Proxy/ProxySettings.h"
#include "Platform/Foundation/QuilloError.h"

namespace MediaIO {

class VideoThumbnailUrlManager;

// How the source of a proxy is decoded.
enum class DecodeBackend { automatic, avFoundation, ffmpeg };
// "auto", "avFoundation", "ffmpeg".
std::string caseName(DecodeBackend backend);

struct ProxyExportResult {
    std::filesystem::path outputURL;
    std::int64_t totalFrames = 0;
};

// One prepared proxy export.
class ProxyExporter {
public:
    virtual ~ProxyExporter() = default;
    // Blocks until the proxy is written; throws the writer's errors.
    virtual ProxyExportResult exportProxy() = 0;
};

// What an exporter is made from. There is no GPU here, so no device is passed.
struct ProxyExportRequest {
    std::filesystem::path source;
    std::filesystem::path output;
    CoreMediaIO::ProxySettings settings;
    std::optional<std::string> encoderName;
    DecodeBackend decodeBackend = DecodeBackend::automatic;
    std::optional<std::int64_t> bitRate;
    bool includeAudio = true;
};

// Picks an exporter for a source; none when nothing can make its proxy.
using ProxyExporterFactory = std::function<std::unique_ptr<ProxyExporter>(const ProxyExportRequest&)>;

// None when the source file is missing or an FFmpeg encoder is named (no
// transcoder of that kind here); otherwise the proxy writer over the FFmpeg
// decoders, with the source's start timecode.
std::unique_ptr<ProxyExporter> makeProxyExporter(const ProxyExportRequest& request);

class ProxyServiceError : public Platform::QuilloError {
public:
    enum class Code { noProxySupport };
    explicit ProxyServiceError(Code code = Code::noProxySupport) : QuilloError("noProxySupport"), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// The single entry point that makes the proxy movie of one video. Holds no
// state besides its fields, so several proxies may be written at once.
class ProxyService {
public:
    using Errors = ProxyServiceError;

    explicit ProxyService(std::shared_ptr<const VideoThumbnailUrlManager> videoThumbnailUrlManager,
                          ProxyExporterFactory exporterFactory = makeProxyExporter);

    // Blocks the calling thread. Throws ProxyServiceError(noProxySupport)
    // before touching anything when no exporter fits, else what the export throws.
    void writeProxy(const std::filesystem::path& from, const std::filesystem::path& to,
                    const CoreMediaIO::ProxySettings& with, const std::optional<std::string>& encoderName,
                    const std::optional<std::string>& decoderName, std::optional<std::int64_t> bitRate) const;

    static DecodeBackend decodeBackend(const std::optional<std::string>& decoderName);

    const std::shared_ptr<const VideoThumbnailUrlManager> videoThumbnailUrlManager;

private:
    ProxyExporterFactory exporterFactory_;
};

} // namespace MediaIO
