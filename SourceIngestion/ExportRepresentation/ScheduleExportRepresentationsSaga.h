#pragma once

// Starts an export of several representations into one folder: gives each
// a unique, safe file name and returns one export command per exportable
// representation as a concurrent workflow. Touches no file itself.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "MediaIO/HighRes/AvailablePreviewQuality.h"
#include "MediaIO/HighRes/HighResRepresentation.h"
#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/ExportRepresentation/ExportSettings.h"

namespace SourceIngestion {

struct ScheduleExportRepresentationsCommand final
    : Shared::CommandType<ScheduleExportRepresentationsCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ScheduleExportRepresentationsCommand";
    ScheduleExportRepresentationsCommand() = default;
    // New session uuid and uuid.
    ScheduleExportRepresentationsCommand(std::vector<MediaIO::HighResRepresentation> representations,
                                         std::map<std::int64_t, MediaIO::AvailablePreviewQuality> availablePreviews,
                                         std::string parentFolderurl, ExportSettings settings);
    std::vector<MediaIO::HighResRepresentation> representations;
    std::map<std::int64_t, MediaIO::AvailablePreviewQuality> availablePreviews;
    std::string parentFolderurl; // folder path
    ExportSettings settings;
    std::optional<std::string> entityUuid() const override { return std::nullopt; }
};
void to_json(Platform::JSON& j, const ScheduleExportRepresentationsCommand& c);
void from_json(const Platform::JSON& j, ScheduleExportRepresentationsCommand& c);

class ScheduleExportRepresentationsSaga final : public Shared::WorkflowBuilder<ScheduleExportRepresentationsCommand> {
public:
    Result execute(const ScheduleExportRepresentationsCommand& command) override;
};

} // namespace SourceIngestion
