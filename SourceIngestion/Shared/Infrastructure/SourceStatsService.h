#pragma once

// How far one source's analysis has got, and how many of its versions have
// a proxy video on disk. Stateless after creation; callable from any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Persistence/Models/App/Source/Source.h"

namespace MediaIO {
class MediaIOModuleConfig;
class VideoThumbnailUrlManager;
}
namespace Shared {
class StorageDetector;
}

namespace SourceIngestion {

struct SourceAnalysisCounts {
    std::int64_t masters = 0, photos = 0, videos = 0, aiPhotos = 0, facesPhotos = 0, videoSummaries = 0,
                 transcription = 0, facesVideos = 0;
    friend bool operator==(const SourceAnalysisCounts&, const SourceAnalysisCounts&) = default;
};

struct RepresentationCacheMini {
    std::string internalUuid;
};

// The analytic store as the statistics read it.
class SourceAnalyticsQuerying {
public:
    virtual ~SourceAnalyticsQuerying() = default;
    virtual SourceAnalysisCounts getSourceAnalysisCounts(std::int64_t sourceId) = 0;
    virtual std::vector<RepresentationCacheMini> getRepresentationMiniForSources(const std::vector<std::int64_t>& ids) = 0;
};

struct ProxyStat {
    struct Count {
        std::int64_t value = 0;
        friend bool operator==(const Count&, const Count&) = default;
    };
    struct Calculating {
        friend bool operator==(const Calculating&, const Calculating&) = default;
    };
    struct Offline {
        friend bool operator==(const Offline&, const Offline&) = default;
    };
    std::variant<Count, Calculating, Offline> value;
    friend bool operator==(const ProxyStat&, const ProxyStat&) = default;
};

class SourceStatsService {
public:
    virtual ~SourceStatsService() = default;
    virtual SourceAnalysisCounts analysisCounts(const Persistence::Source& source) = 0;
    virtual ProxyStat proxyStat(const Persistence::Source& source) = 0;
};

class DefaultSourceStatsService final : public SourceStatsService {
public:
    // Whether the folder's volume is mounted; by default the storage detector's answer.
    using MountCheck = std::function<bool(const std::filesystem::path&)>;

    DefaultSourceStatsService(std::shared_ptr<SourceAnalyticsQuerying> analytics,
                              std::shared_ptr<const MediaIO::VideoThumbnailUrlManager> videoUrlManager,
                              std::optional<std::filesystem::path> proxyFolderUrl, MountCheck isMounted = nullptr);
    DefaultSourceStatsService(std::shared_ptr<SourceAnalyticsQuerying> analytics,
                              std::shared_ptr<const MediaIO::VideoThumbnailUrlManager> videoUrlManager,
                              const MediaIO::MediaIOModuleConfig& config);

    // Fails with the store's error.
    SourceAnalysisCounts analysisCounts(const Persistence::Source& source) override;
    // Never fails.
    ProxyStat proxyStat(const Persistence::Source& source) override;

private:
    std::shared_ptr<SourceAnalyticsQuerying> analytics_;
    std::shared_ptr<const MediaIO::VideoThumbnailUrlManager> videoUrlManager_;
    std::optional<std::filesystem::path> proxyFolderUrl_;
    MountCheck isMounted_;
};

} // namespace SourceIngestion
