#pragma once

// The commands that carry the ingestion of a catalog through the message
// queue. Their JSON is stored in messages and read back after a restart:
// keys, required members and names are a persisted format.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"

namespace SourceIngestion {

// Starts the ingestion of one source. Its session is the run's
// `ingestionUuid` (kept as the command's session).
struct ProcessCatalogCommand final
    : Shared::CommandType<ProcessCatalogCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ProcessCatalogCommand";

    ProcessCatalogCommand() = default;
    // A fresh ingestionUuid.
    ProcessCatalogCommand(std::string uuid, Persistence::Source source,
                          std::optional<std::string> initialConfigurationPayloadRaw);

    // The run's identifier: the session of every message and event of the run.
    const std::string& ingestionUuid() const { return sessionUuid; }
    void setIngestionUuid(std::string value) { sessionUuid = std::move(value); }

    Persistence::Source source;
    // The source's configuration payload as JSON text.
    std::optional<std::string> initialConfigurationPayloadRaw;

    std::optional<std::string> entityUuid() const override { return source.internalUuid(); }
};
void to_json(Platform::JSON& j, const ProcessCatalogCommand& c);
void from_json(const Platform::JSON& j, ProcessCatalogCommand& c);

// Which masters of a listing are processed for their metadata only.
class MetadataOnlyMasters {
public:
    enum class Case { none, all, some };

    static MetadataOnlyMasters none() { return MetadataOnlyMasters(Case::none, {}); }
    static MetadataOnlyMasters all() { return MetadataOnlyMasters(Case::all, {}); }
    static MetadataOnlyMasters some(std::set<std::string> catalogMasterIds) {
        return MetadataOnlyMasters(Case::some, std::move(catalogMasterIds));
    }

    MetadataOnlyMasters() = default;
    Case kind() const { return kind_; }
    const std::set<std::string>& values() const { return values_; }
    bool selects(const std::string& catalogMasterId) const {
        return kind_ == Case::all || (kind_ == Case::some && values_.count(catalogMasterId) > 0);
    }

    friend bool operator==(const MetadataOnlyMasters&, const MetadataOnlyMasters&) = default;

private:
    MetadataOnlyMasters(Case kind, std::set<std::string> values) : kind_(kind), values_(std::move(values)) {}
    Case kind_ = Case::none;
    std::set<std::string> values_;
};
void to_json(Platform::JSON& j, const MetadataOnlyMasters& m);
void from_json(const Platform::JSON& j, MetadataOnlyMasters& m);

// Lists and queues the masters of a source's catalog; run in its caller's
// process, never queued.
struct ScheduleListOfCatalogMastersCommand final
    : Shared::CommandType<ScheduleListOfCatalogMastersCommand, Shared::Command, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ScheduleListOfCatalogMastersCommand";

    ScheduleListOfCatalogMastersCommand() = default;
    ScheduleListOfCatalogMastersCommand(Persistence::Source source,
                                        std::optional<std::vector<std::string>> mastersExternalIds,
                                        bool shouldUpdateOnlyChangedMasters, bool isPartialIngestion,
                                        std::string ingestionUuid, std::string sessionUuid,
                                        MetadataOnlyMasters metadataOnly);

    Persistence::Source source;
    // Absent for the whole catalog.
    std::optional<std::vector<std::string>> mastersExternalIds;
    bool shouldUpdateOnlyChangedMasters = false;
    bool isPartialIngestion = false;
    std::string ingestionUuid;
    MetadataOnlyMasters metadataOnly;
};
void to_json(Platform::JSON& j, const ScheduleListOfCatalogMastersCommand& c);
void from_json(const Platform::JSON& j, ScheduleListOfCatalogMastersCommand& c);

// Processes one master of a catalog; its entity is the master's catalog id.
struct ProcessCatalogMasterCommand final
    : Shared::CommandType<ProcessCatalogMasterCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ProcessCatalogMasterCommand";

    ProcessCatalogMasterCommand() = default;
    ProcessCatalogMasterCommand(std::string uuid, std::string catalogUrl, std::string sourceUuid,
                                std::string catalogMasterId, std::string sessionUuid, bool onlyUpdateChangedMaster,
                                std::optional<bool> metadataOnly);

    std::string catalogUrl;
    std::string sourceUuid;
    std::string catalogMasterId;
    bool onlyUpdateChangedMaster = false;
    // True when selected for a metadata-only refresh; never written false by the scheduling.
    std::optional<bool> metadataOnly;

    std::optional<std::string> entityUuid() const override { return catalogMasterId; }
};
void to_json(Platform::JSON& j, const ProcessCatalogMasterCommand& c);
void from_json(const Platform::JSON& j, ProcessCatalogMasterCommand& c);

// Closes one batch of masters; its entity is the batch's group.
struct EndOfBatchCatalogMasterCommand final
    : Shared::CommandType<EndOfBatchCatalogMasterCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.EndOfBatchCatalogMasterCommand";

    EndOfBatchCatalogMasterCommand() = default;
    // A fresh uuid unless one is given.
    EndOfBatchCatalogMasterCommand(std::string sourceUuid, std::string catalogUrl, std::string groupUuid,
                                   std::string ingestionUuid, bool isPartialProcessing, std::string sessionUuid,
                                   std::optional<std::string> uuid = std::nullopt);

    std::string sourceUuid;
    std::string catalogUrl;
    std::string groupUuid;
    std::string ingestionUuid;
    bool isPartialProcessing = false;

    std::optional<std::string> entityUuid() const override { return groupUuid; }
};
void to_json(Platform::JSON& j, const EndOfBatchCatalogMasterCommand& c);
void from_json(const Platform::JSON& j, EndOfBatchCatalogMasterCommand& c);

} // namespace SourceIngestion
