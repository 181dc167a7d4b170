/*
 * Declares the result types that carry master processing from single outcomes up to a finished
 * batch. A master ends as a success or a failure event, and the static make functions of the batch
 * success gather both kinds into one event, failures included as error entries. A batch that could
 * not be closed is reported by a separate failure event holding only the session and an error
 * text. Each type has a JSON pair beside it, and make depends on the success and failure forms of
 * a master being distinguishable when read back.
 */
#pragma once

// The outcome of processing one master and of closing one batch of masters.
// Both are stored as the outputs of their messages and read back (the end
// of a batch decodes its masters' outputs), so they are a persisted format.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Persistence/Models/App/Master/Master.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"
#include "Shared/DDD/EventType.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogSchedulingEvents.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceCreationMessages.h"

namespace SourceIngestion {

// A forward declaration is enough, because make takes the command by reference; the .cpp file,
// which reads its fields, needs the full definition.
struct EndOfBatchCatalogMasterCommand;

// sessionUuid is not declared here but inherited, and the JSON functions read and write it along
// with the members below.
struct CatalogMasterProcessingSucceededEvent final
    : Shared::EventType<CatalogMasterProcessingSucceededEvent, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.CatalogMasterProcessingSucceededEvent";
    std::string catalogUrl;
    std::string sourceUuid;
    std::string catalogMasterId;
    // May be absent even on success. The batch then keeps the catalog id and the versions but has
    // no entry for the master in its uuid lists.
    std::optional<std::string> masterUuid;
    std::optional<std::string> masterPath;
    std::set<std::string> versionsUuids;
    std::set<std::string> versionWithThumbnailTouchedUuids;
    // Absent and empty are separate states in the JSON, though the batch reports a thumbnail
    // failure only for a set with elements.
    std::optional<std::set<std::string>> versionWithThumbnailFailedUuids;
    // Decides whether the batch counts the master, and with it all of its versions, as touched.
    bool masterIsTouched = false;
    Persistence::MediaFileTypes masterType = Persistence::MediaFileTypes::image;
    std::set<std::int64_t> versionsIds;
    // The ids that go with versionWithThumbnailTouchedUuids. Both are sorted on their own, so
    // positions do not pair up.
    std::set<std::int64_t> versionWithThumbnailTouched;
    std::vector<FileSystemFolderInfo> updatedFolders;
};
void to_json(Platform::JSON& j, const CatalogMasterProcessingSucceededEvent& e);
void from_json(const Platform::JSON& j, CatalogMasterProcessingSucceededEvent& e);

struct CatalogMasterProcessingFailedEvent final
    : Shared::EventType<CatalogMasterProcessingFailedEvent, Shared::Event, Shared::FailureEvent>,
      public Shared::IsMasterFileRelated {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CatalogMasterProcessingFailedEvent";
    CatalogMasterProcessingFailedEvent() = default;
    // The error text comes between the two optional arguments, so the parameter order differs from
    // the order of the members.
    CatalogMasterProcessingFailedEvent(std::string catalogUrl, std::string sourceUuid, std::string catalogMasterId,
                                       std::optional<std::string> masterUuid, std::string error,
                                       std::optional<std::string> masterPath)
        : catalogUrl(std::move(catalogUrl)), sourceUuid(std::move(sourceUuid)),
          catalogMasterId(std::move(catalogMasterId)), masterUuid(std::move(masterUuid)),
          masterPath(std::move(masterPath)) {
        this->error = std::move(error);
    }
    std::string catalogUrl;
    std::string sourceUuid;
    std::string catalogMasterId;
    std::optional<std::string> masterUuid;
    std::optional<std::string> masterPath;

    // Answers the IsMasterFileRelated interface from the stored member. It returns a copy, and
    // nullopt when no path was given.
    std::optional<std::string> masterFilePath() const override { return masterPath; }
};
void to_json(Platform::JSON& j, const CatalogMasterProcessingFailedEvent& e);
void from_json(const Platform::JSON& j, CatalogMasterProcessingFailedEvent& e);

// A master some of whose versions got no thumbnail.
struct MasterThumbnailFailure {
    std::string masterUuid;
    // When built by make, this is copied from a set, so it is sorted, without duplicates and not
    // empty.
    std::vector<std::string> versionsUuids;
    std::optional<std::string> masterPath;
    // Compares member by member; the version list counts as equal only if the order matches too.
    friend bool operator==(const MasterThumbnailFailure&, const MasterThumbnailFailure&) = default;
};
void to_json(Platform::JSON& j, const MasterThumbnailFailure& f);
void from_json(const Platform::JSON& j, MasterThumbnailFailure& f);

// Success means that the batch was closed, not that each master went through: masters that failed
// are listed in masterErrors. The lists are filled master by master and are not parallel to one
// another.
struct BatchCatalogMasterProcessingSucceededEvent final
    : Shared::EventType<BatchCatalogMasterProcessingSucceededEvent, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.BatchCatalogMasterProcessingSucceededEvent";
    std::string catalogUrl;
    std::string sourceUuid;
    std::string ingestionUuid;
    std::vector<std::string> catalogMasterIds;
    std::vector<std::string> mastersUuids;
    std::vector<std::string> videoMastersUuid;
    std::vector<std::string> allVersionsUuids;
    std::vector<std::int64_t> allVersionsIds;
    std::vector<std::string> touchedMasterUuids;
    std::vector<std::string> touchedVersionsUuids;
    std::vector<std::string> touchedThumbnailVersionUuid;
    std::vector<std::int64_t> touchedVersionsIds;
    std::vector<std::int64_t> touchedThumbnailVersionIds;
    bool isPartialProcessing = false;
    std::vector<FileSystemFolderInfo> updatedFolders;
    std::vector<MasterError> masterErrors;
    // Absent when no master had a thumbnail failure, as make leaves it unset in that case.
    std::optional<std::vector<MasterThumbnailFailure>> thumbnailFailures;

    // The batch result of the outputs of a batch's master messages (in the
    // messages' order; absent outputs and outputs of other types skipped),
    // with the command's identifiers.
    static BatchCatalogMasterProcessingSucceededEvent
    make(const EndOfBatchCatalogMasterCommand& command, const std::vector<std::optional<std::string>>& outputs);
    // The same from decoded results.
    static BatchCatalogMasterProcessingSucceededEvent
    make(const EndOfBatchCatalogMasterCommand& command,
         const std::vector<CatalogMasterProcessingSucceededEvent>& successes,
         const std::vector<CatalogMasterProcessingFailedEvent>& failures);
};
void to_json(Platform::JSON& j, const BatchCatalogMasterProcessingSucceededEvent& e);
void from_json(const Platform::JSON& j, BatchCatalogMasterProcessingSucceededEvent& e);

// Unlike a master's failure, this derives from SessionEvent and not from FailureEvent, so it
// declares the error text itself.
struct BatchCatalogMasterProcessingFailedEvent final
    : Shared::EventType<BatchCatalogMasterProcessingFailedEvent, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.BatchCatalogMasterProcessingFailedEvent";
    BatchCatalogMasterProcessingFailedEvent() = default;
    BatchCatalogMasterProcessingFailedEvent(std::string sessionUuid, std::string error) : error(std::move(error)) {
        // An inherited member cannot be set in the initializer list, so it is assigned here, with
        // this-> to tell it from the parameter.
        this->sessionUuid = std::move(sessionUuid);
    }
    std::string error;
};
void to_json(Platform::JSON& j, const BatchCatalogMasterProcessingFailedEvent& e);
void from_json(const Platform::JSON& j, BatchCatalogMasterProcessingFailedEvent& e);

} // namespace SourceIngestion
