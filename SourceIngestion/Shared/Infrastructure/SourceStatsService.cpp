#include "SourceIngestion/Shared/Infrastructure/SourceStatsService.h"

#include <mutex>
#include <system_error>

#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailUrlManagers.h"
#include "Shared/Utils/StorageClassification.h"

namespace SourceIngestion {

namespace {

DefaultSourceStatsService::MountCheck detectorCheck() {
    auto detector = std::make_shared<Shared::StorageDetector>();
    auto lock = std::make_shared<std::mutex>();
    return [detector, lock](const std::filesystem::path& folder) {
        std::lock_guard guard(*lock);
        return detector->storageInfo(folder).mountPoint.has_value();
    };
}

} // namespace

DefaultSourceStatsService::DefaultSourceStatsService(std::shared_ptr<SourceAnalyticsQuerying> analytics,
                                                     std::shared_ptr<const MediaIO::VideoThumbnailUrlManager> videoUrlManager,
                                                     std::optional<std::filesystem::path> proxyFolderUrl,
                                                     MountCheck isMounted)
    : analytics_(std::move(analytics)), videoUrlManager_(std::move(videoUrlManager)),
      proxyFolderUrl_(std::move(proxyFolderUrl)), isMounted_(isMounted ? std::move(isMounted) : detectorCheck()) {}

DefaultSourceStatsService::DefaultSourceStatsService(std::shared_ptr<SourceAnalyticsQuerying> analytics,
                                                     std::shared_ptr<const MediaIO::VideoThumbnailUrlManager> videoUrlManager,
                                                     const MediaIO::MediaIOModuleConfig& config)
    : DefaultSourceStatsService(std::move(analytics), std::move(videoUrlManager), config.videoProxyStorageFolderUrl()) {}

SourceAnalysisCounts DefaultSourceStatsService::analysisCounts(const Persistence::Source& source) {
    if (!source.id || !analytics_)
        return {};
    return analytics_->getSourceAnalysisCounts(*source.id);
}

ProxyStat DefaultSourceStatsService::proxyStat(const Persistence::Source& source) {
    if (!source.id || !analytics_ || !proxyFolderUrl_ || !isMounted_(*proxyFolderUrl_))
        return {ProxyStat::Offline{}};
    std::vector<RepresentationCacheMini> versions;
    try {
        versions = analytics_->getRepresentationMiniForSources({*source.id});
    } catch (const std::exception&) {
        return {ProxyStat::Count{0}};
    }
    std::int64_t count = 0;
    for (const auto& version : versions) {
        auto location = videoUrlManager_ ? videoUrlManager_->proxyURL(version.internalUuid, source.internalUuid())
                                         : std::nullopt;
        std::error_code ec;
        if (location && std::filesystem::exists(*location, ec))
            ++count;
    }
    return {ProxyStat::Count{count}};
}

} // namespace SourceIngestion
