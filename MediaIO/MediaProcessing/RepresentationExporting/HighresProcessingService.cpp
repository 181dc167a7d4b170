/*
 * Turns a list of representation uuids into one build request per source and gathers the uuids
 * that were built. The repository supplies each representation's source id and path, and the
 * high-res service does the building. Uuids the repository doesn't find drop out silently, as do
 * groups without a source path.
 */
#include "MediaIO/MediaProcessing/RepresentationExporting/HighresProcessingService.h"

#include <map>

#include "MediaIO/HighRes/HighResService.h"
#include "MediaIO/MediaProcessing/HighResRepresentationRepository.h"
#include "Platform/Log/Log.h"
#include "Platform/Log/Logger.h"

namespace MediaProcessing {

HighresProcessingService::HighresProcessingService(
    std::shared_ptr<HighResRepresentationRepository> highResRepresentationRepository,
    std::shared_ptr<MediaIO::HighResService> highResService)
    : highResRepresentationRepository(std::move(highResRepresentationRepository)),
      highResService(std::move(highResService)) {}

std::vector<std::string>
HighresProcessingService::buildLocalHighresIfPossible(const std::vector<std::string>& internalUuids) const {
    try {
        auto aggregates = highResRepresentationRepository->getGeneratePreviewAggregates(internalUuids);
        // Grouped by source; an absent source id is a group of its own.
        std::map<std::optional<std::int64_t>, std::vector<GeneratePreviewAggregate>> groups;
        for (auto& aggregate : aggregates)
            groups[aggregate.sourceId].push_back(std::move(aggregate));
        std::vector<std::string> built;
        for (const auto& [sourceId, group] : groups) {
            // A group exists only because something was pushed into it, so front() is valid. Its
            // path stands for the whole group, whose members share one source id.
            const auto& first = group.front();
            if (!first.sourceURL)
                continue;
            std::vector<MediaIO::HighResService::LocalHighresRequest> requests;
            for (const auto& aggregate : group)
                requests.emplace_back(aggregate.externalId, aggregate.uuid);
            auto uuids = highResService->buildLocalHighresIfPossible(requests, sourceId, first.sourceURL->string());
            built.insert(built.end(), uuids.begin(), uuids.end());
        }
        return built;
    } catch (const std::exception& error) {
        // One failing source discards everything: if source 1 has returned its uuids and source 2
        // throws, the caller still gets an empty list.
        Platform::Log::defaultLogger()->error("Highres | can't compute Highres because of error: {}", error.what());
        return {};
    }
}

bool HighresProcessingService::canBuildLocalHighres(const std::string& forInternalUuid) const {
    auto source = highResRepresentationRepository->getSource(forInternalUuid);
    // An unknown representation and a source without a URL both answer false without asking the
    // high-res service.
    if (!source || !source->sourceUrl)
        return false;
    return highResService->canBuildLocalHighres(source->sourceUrl->string());
}

} // namespace MediaProcessing
