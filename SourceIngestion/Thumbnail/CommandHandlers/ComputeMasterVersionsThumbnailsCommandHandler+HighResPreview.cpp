/*
 * Creates the large preview for versions whose source or editing software has it switched on in
 * the configuration. Each attempt sits between beginIfSafe and end of the crash guard. If the
 * process dies in between, end is not reached, which is how a later run can recognise the version
 * and skip it.
 */
#include <exception>

#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ComputeMasterVersionsThumbnailsCommandHandler.h"
#include "SourceIngestion/Thumbnail/HighResPreviewCrashGuard.h"

namespace SourceIngestion {

using Persistence::EditOriginSoftware;
using Persistence::SourceType;

void ComputeMasterVersionsThumbnailsCommandHandler::computeHighresPreviewIfNeeded(
    const MasterVersionsThumbnailsAggregate& aggregate) {
    if (aggregate.representationsByUuid.empty())
        return;
    auto& guard = d_.crashGuard ? *d_.crashGuard : HighResPreviewCrashGuard::shared();
    // The source type takes precedence over the edit origin: a version edited in ON1 inside a
    // Luminar source follows the Luminar setting. Outside Luminar, an origin not named below
    // leaves wanted false.
    const bool luminar = aggregate.sourceType == SourceType::Luminar || aggregate.sourceType == SourceType::LuminarAI ||
                         aggregate.sourceType == SourceType::LuminarNeo;
    for (const auto& [uuid, version] : aggregate.representationsByUuid) {
        bool wanted = false;
        if (luminar)
            wanted = d_.config->storePreviewForLuminar();
        else if (version.editOrigin == EditOriginSoftware::DXOPhotoLab)
            wanted = d_.config->storePreviewForDxOPhotoLab();
        else if (version.editOrigin == EditOriginSoftware::ON1)
            wanted = d_.config->storePreviewForON1();
        else if (version.editOrigin == EditOriginSoftware::Nitro)
            wanted = d_.config->storePreviewForNitro();
        if (!wanted)
            continue;
        auto details = aggregate.masterPathDetails();
        auto url = details.url();
        auto pathText = url ? url->string() : std::string("?");
        // A refused version goes on to the next without calling end, because no attempt was begun.
        if (!guard.beginIfSafe(version.internalUuid)) {
            if (d_.logger)
                d_.logger->error("High-res preview skipped, it crashed Quillo before: {}", pathText);
            continue;
        }
        if (d_.logger)
            d_.logger->info("High-res preview: {}", pathText);
        try {
            d_.thumbnailService->createHighResPreview(aggregate.sourceId, aggregate.sourceType, version, details,
                                                      Core::ThumbnailsSize::large);
        } catch (const std::exception& error) {
            // The preview is optional: an error is not a crash of the decoder.
            if (d_.logger)
                d_.logger->warning("High-res preview failed: {}: {}", pathText, error.what());
        }
        // Also reached after a caught exception. Without this call an ordinary decoding error
        // would look like a crash, and the preview would be refused next time.
        guard.end(version.internalUuid);
    }
}

} // namespace SourceIngestion
