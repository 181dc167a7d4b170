/*
 * Carries the results of catalog sync steps as plain value types, in success and failure pairs.
 * Each struct derives from Shared::EventType with itself as the first argument and supplies its
 * own qualifiedTypeName. A default constructor gives from_json an empty object to fill, while the
 * other constructor takes the fields by value and moves them in without any checks. Fields are
 * public and can be changed later, so nothing here keeps related ones in step.
 */
#pragma once

// The outcomes of catalog sync. Their JSON is stored with queued messages and
// read back elsewhere: every key is required, none is left out when empty.
// Only CatalogSyncFailedEvent and IncrementalChangeCheckFailedEvent are
// failure events; the other failure outcomes carry a plain `error` text, so
// that a caller that embeds them keeps their whole description.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/DDD/EventType.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceCreationMessages.h"
#include "SourceIngestion/CatalogSync/Domain/SyncAggregates.h"

namespace SourceIngestion {
// Success side of the pair with CatalogSyncFailedEvent. The type name, the qualified name and the
// label used in decoding share the spelling "Succees", and code that refers to the event by name
// has to use it too.
struct CatalogSyncScheduledSucceesEvent final : Shared::EventType<CatalogSyncScheduledSucceesEvent> {
    // Static, so the name belongs to the type and can be read without an instance. The string is
    // written by hand, not derived from the struct, so renaming the struct leaves it unchanged.
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.CatalogSyncScheduledSucceesEvent";
    // Decoding fills an existing object by reference, so the type must be constructible with no
    // arguments; the constructor below would otherwise suppress this one.
    CatalogSyncScheduledSucceesEvent() = default;
    // In sourceUuid(std::move(sourceUuid)) the outer name is the member and the inner one the
    // parameter that hides it. Taking the arguments by value lets a caller move a large set in
    // instead of copying it.
    CatalogSyncScheduledSucceesEvent(std::string sourceUuid, std::set<std::string> scheduledMastersUuids)
        : sourceUuid(std::move(sourceUuid)), scheduledMastersUuids(std::move(scheduledMastersUuids)) {}
    std::string sourceUuid;
    // A set, so a master is listed once and iteration runs in string order, not in order of
    // scheduling.
    std::set<std::string> scheduledMastersUuids;
};
// Declared in the event's own namespace, where the JSON library finds it by argument-dependent
// lookup; moved elsewhere, assigning an event to a JSON value would no longer find it.
void to_json(Platform::JSON& j, const CatalogSyncScheduledSucceesEvent& e);
void from_json(const Platform::JSON& j, CatalogSyncScheduledSucceesEvent& e);

// Names Shared::FailureEvent among the EventType arguments and inherits its error text instead of
// declaring one. A field called error added here would hide the inherited one, and code that reads
// the event through the base would not see the text.
struct CatalogSyncFailedEvent final
    : Shared::EventType<CatalogSyncFailedEvent, Shared::Event, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CatalogSyncFailedEvent";
    CatalogSyncFailedEvent() = default;
    CatalogSyncFailedEvent(std::string sourceUuid, std::string error) : sourceUuid(std::move(sourceUuid)) {
        // An inherited member cannot be named in this constructor's initializer list, so it is
        // assigned in the body. The this-> is needed because the parameter has the same name;
        // without it the parameter would be assigned to itself and the event would not receive the
        // message.
        this->error = std::move(error);
    }
    std::string sourceUuid;
};
void to_json(Platform::JSON& j, const CatalogSyncFailedEvent& e);
void from_json(const Platform::JSON& j, CatalogSyncFailedEvent& e);

struct CatalogChangesAppliedSuccessEvent final : Shared::EventType<CatalogChangesAppliedSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.CatalogChangesAppliedSuccessEvent";
    CatalogChangesAppliedSuccessEvent() = default;
    // Take care with the argument order: addedFolders and movedFolders have the same type, and so
    // do the last three string vectors, so swapped arguments compile and put the data in the wrong
    // field.
    CatalogChangesAppliedSuccessEvent(
        Persistence::Source source, std::vector<FileSystemFolderInfo> addedFolders,
        std::vector<FileSystemFolderInfo> movedFolders, std::vector<std::int64_t> deletedFoldersId,
        std::vector<MovedMaster> movedMasters, std::vector<DeletedMaster> deletedMasters,
        std::vector<std::string> touchedMasters, std::vector<std::string> touchedRepresentations,
        std::vector<std::string> touchedThumbnailRepresentations)
        : source(std::move(source)), addedFolders(std::move(addedFolders)),
          movedFolders(std::move(movedFolders)), deletedFoldersId(std::move(deletedFoldersId)),
          movedMasters(std::move(movedMasters)), deletedMasters(std::move(deletedMasters)),
          touchedMasters(std::move(touchedMasters)),
          touchedRepresentations(std::move(touchedRepresentations)),
          touchedThumbnailRepresentations(std::move(touchedThumbnailRepresentations)) {}
    Persistence::Source source;
    std::vector<FileSystemFolderInfo> addedFolders;
    std::vector<FileSystemFolderInfo> movedFolders;
    // Removed folders are given by numeric id alone, whereas added and moved ones come as full
    // FileSystemFolderInfo records.
    std::vector<std::int64_t> deletedFoldersId;
    // The fields of a MovedMaster are optional in its JSON, so check that masterId is present
    // before using an entry.
    std::vector<MovedMaster> movedMasters;
    // Each record carries the master's id and uuid together with the ids and uuids of its
    // versions, so a reader need not look the master up for them.
    std::vector<DeletedMaster> deletedMasters;
    // Held in a vector, so the same uuid can appear twice; a reader that counts touched items has
    // to remove repeats first.
    std::vector<std::string> touchedMasters;
    std::vector<std::string> touchedRepresentations;
    std::vector<std::string> touchedThumbnailRepresentations;
};
void to_json(Platform::JSON& j, const CatalogChangesAppliedSuccessEvent& e);
void from_json(const Platform::JSON& j, CatalogChangesAppliedSuccessEvent& e);

// Declares error itself and does not name FailureEvent, so code that recognizes failures by that
// base will not pick this one up.
struct CatalogChangesAppliedFailureEvent final : Shared::EventType<CatalogChangesAppliedFailureEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.CatalogChangesAppliedFailureEvent";
    CatalogChangesAppliedFailureEvent() = default;
    CatalogChangesAppliedFailureEvent(Persistence::Source source, std::string error)
        : source(std::move(source)), error(std::move(error)) {}
    Persistence::Source source;
    std::string error;
};
void to_json(Platform::JSON& j, const CatalogChangesAppliedFailureEvent& e);
void from_json(const Platform::JSON& j, CatalogChangesAppliedFailureEvent& e);

struct FileSystemFoldersDeletedSuccessEvent final : Shared::EventType<FileSystemFoldersDeletedSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.FileSystemFoldersDeletedSuccessEvent";
    FileSystemFoldersDeletedSuccessEvent() = default;
    // For the integer, std::move is a plain copy; the string and the vector are what gain from it.
    FileSystemFoldersDeletedSuccessEvent(std::int64_t sourceId, std::string sourceUuid,
                                         std::vector<std::int64_t> deletedfileSystemFolderIds)
        : sourceId(std::move(sourceId)), sourceUuid(std::move(sourceUuid)),
          deletedfileSystemFolderIds(std::move(deletedfileSystemFolderIds)) {}
    // Zero until set, because a default-constructed event would otherwise hold an indeterminate
    // number. Decoding replaces it or fails, since the key is required.
    std::int64_t sourceId = 0;
    std::string sourceUuid;
    std::vector<std::int64_t> deletedfileSystemFolderIds;
};
void to_json(Platform::JSON& j, const FileSystemFoldersDeletedSuccessEvent& e);
void from_json(const Platform::JSON& j, FileSystemFoldersDeletedSuccessEvent& e);

struct FileSystemFoldersDeletedFailureEvent final : Shared::EventType<FileSystemFoldersDeletedFailureEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.FileSystemFoldersDeletedFailureEvent";
    FileSystemFoldersDeletedFailureEvent() = default;
    FileSystemFoldersDeletedFailureEvent(std::string sourceUuid,
                                         std::vector<std::int64_t> deletedfileSystemFolderIds,
                                         std::string error)
        : sourceUuid(std::move(sourceUuid)),
          deletedfileSystemFolderIds(std::move(deletedfileSystemFolderIds)), error(std::move(error)) {}
    std::string sourceUuid;
    // Uses the same name as the field in the success event, so the ids do not by themselves say
    // that the folders are gone; the event type does.
    std::vector<std::int64_t> deletedfileSystemFolderIds;
    std::string error;
};
void to_json(Platform::JSON& j, const FileSystemFoldersDeletedFailureEvent& e);
void from_json(const Platform::JSON& j, FileSystemFoldersDeletedFailureEvent& e);

// Reports a finished check, whatever it found. The answer is in needSync, so a handler must
// inspect that field and not take the event itself as a sign that a sync is due.
struct IncrementalChangeCheckSucceededEvent final : Shared::EventType<IncrementalChangeCheckSucceededEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.IncrementalChangeCheckSucceededEvent";
    IncrementalChangeCheckSucceededEvent() = default;
    IncrementalChangeCheckSucceededEvent(std::string sourceUuid, CatalogKit::NeedSyncResult needSync)
        : sourceUuid(std::move(sourceUuid)), needSync(std::move(needSync)) {}
    std::string sourceUuid;
    CatalogKit::NeedSyncResult needSync;
};
void to_json(Platform::JSON& j, const IncrementalChangeCheckSucceededEvent& e);
void from_json(const Platform::JSON& j, IncrementalChangeCheckSucceededEvent& e);

struct IncrementalChangeCheckFailedEvent final
    : Shared::EventType<IncrementalChangeCheckFailedEvent, Shared::Event, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.IncrementalChangeCheckFailedEvent";
    IncrementalChangeCheckFailedEvent() = default;
    IncrementalChangeCheckFailedEvent(std::string sourceUuid, std::string error)
        : sourceUuid(std::move(sourceUuid)) {
        // Base members are already constructed when the body runs, so this replaces the inherited
        // text rather than initializing it.
        this->error = std::move(error);
    }
    std::string sourceUuid;
};
void to_json(Platform::JSON& j, const IncrementalChangeCheckFailedEvent& e);
void from_json(const Platform::JSON& j, IncrementalChangeCheckFailedEvent& e);

struct MastersDeletedSuccessEvent final : Shared::EventType<MastersDeletedSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.MastersDeletedSuccessEvent";
    MastersDeletedSuccessEvent() = default;
    MastersDeletedSuccessEvent(std::int64_t sourceId, std::string sourceUuid,
                               std::set<std::string> mastersExternalIds,
                               std::vector<DeletedMaster> deletedMasters)
        : sourceId(std::move(sourceId)), sourceUuid(std::move(sourceUuid)),
          mastersExternalIds(std::move(mastersExternalIds)), deletedMasters(std::move(deletedMasters)) {}
    std::int64_t sourceId = 0;
    std::string sourceUuid;
    // The JSON of a DeletedMaster has no external id key, so these ids cannot be matched to the
    // deletedMasters entries from this event alone.
    std::set<std::string> mastersExternalIds;
    std::vector<DeletedMaster> deletedMasters;
};
void to_json(Platform::JSON& j, const MastersDeletedSuccessEvent& e);
void from_json(const Platform::JSON& j, MastersDeletedSuccessEvent& e);

// Has no sourceId, so a handler that needs the numeric id has to find it from sourceUuid.
struct MastersDeletedFailureEvent final : Shared::EventType<MastersDeletedFailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.MastersDeletedFailureEvent";
    MastersDeletedFailureEvent() = default;
    MastersDeletedFailureEvent(std::string sourceUuid, std::set<std::string> mastersExternalIds,
                               std::string error)
        : sourceUuid(std::move(sourceUuid)), mastersExternalIds(std::move(mastersExternalIds)),
          error(std::move(error)) {}
    std::string sourceUuid;
    std::set<std::string> mastersExternalIds;
    std::string error;
};
void to_json(Platform::JSON& j, const MastersDeletedFailureEvent& e);
void from_json(const Platform::JSON& j, MastersDeletedFailureEvent& e);

// Reports a set of nodes by external id. ModifiedNodeSyncedSuccessEvent differs by one letter but
// reports a single node with its representations, so check which of the two is meant before
// building or handling one.
struct ModifiedNodesSyncedSuccessEvent final : Shared::EventType<ModifiedNodesSyncedSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.ModifiedNodesSyncedSuccessEvent";
    ModifiedNodesSyncedSuccessEvent() = default;
    ModifiedNodesSyncedSuccessEvent(std::string sourceUuid, std::set<std::string> nodesExternalIds)
        : sourceUuid(std::move(sourceUuid)), nodesExternalIds(std::move(nodesExternalIds)) {}
    std::string sourceUuid;
    std::set<std::string> nodesExternalIds;
};
void to_json(Platform::JSON& j, const ModifiedNodesSyncedSuccessEvent& e);
void from_json(const Platform::JSON& j, ModifiedNodesSyncedSuccessEvent& e);

// One error text covers the whole set; the event does not say which of the nodes failed.
struct ModifiedNodesSyncedFailureEvent final : Shared::EventType<ModifiedNodesSyncedFailureEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.ModifiedNodesSyncedFailureEvent";
    ModifiedNodesSyncedFailureEvent() = default;
    ModifiedNodesSyncedFailureEvent(std::string sourceUuid, std::set<std::string> nodesExternalIds,
                                    std::string error)
        : sourceUuid(std::move(sourceUuid)), nodesExternalIds(std::move(nodesExternalIds)),
          error(std::move(error)) {}
    std::string sourceUuid;
    std::set<std::string> nodesExternalIds;
    std::string error;
};
void to_json(Platform::JSON& j, const ModifiedNodesSyncedFailureEvent& e);
void from_json(const Platform::JSON& j, ModifiedNodesSyncedFailureEvent& e);

struct ModifiedNodeSyncedSuccessEvent final : Shared::EventType<ModifiedNodeSyncedSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.ModifiedNodeSyncedSuccessEvent";
    ModifiedNodeSyncedSuccessEvent() = default;
    ModifiedNodeSyncedSuccessEvent(std::string sourceUuid, NodeUuids nodeUuids,
                                   std::vector<RepresentationUuids> representationsUuids)
        : sourceUuid(std::move(sourceUuid)), nodeUuids(std::move(nodeUuids)),
          representationsUuids(std::move(representationsUuids)) {}
    std::string sourceUuid;
    NodeUuids nodeUuids;
    // May be empty; the key is still written, and the event then reports the node with no
    // representations.
    std::vector<RepresentationUuids> representationsUuids;
};
void to_json(Platform::JSON& j, const ModifiedNodeSyncedSuccessEvent& e);
void from_json(const Platform::JSON& j, ModifiedNodeSyncedSuccessEvent& e);

struct ModifiedNodeSyncedFailureEvent final : Shared::EventType<ModifiedNodeSyncedFailureEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.ModifiedNodeSyncedFailureEvent";
    ModifiedNodeSyncedFailureEvent() = default;
    // Three strings in a row, so swapping sourceUuid and nodeExternalId still compiles. For source
    // s1 and node n7 failing with the text "timeout", the order is s1, n7, timeout.
    ModifiedNodeSyncedFailureEvent(std::string sourceUuid, std::string nodeExternalId, std::string error)
        : sourceUuid(std::move(sourceUuid)), nodeExternalId(std::move(nodeExternalId)),
          error(std::move(error)) {}
    std::string sourceUuid;
    std::string nodeExternalId;
    std::string error;
};
void to_json(Platform::JSON& j, const ModifiedNodeSyncedFailureEvent& e);
void from_json(const Platform::JSON& j, ModifiedNodeSyncedFailureEvent& e);

struct NodesDeletedSuccessEvent final : Shared::EventType<NodesDeletedSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.NodesDeletedSuccessEvent";
    NodesDeletedSuccessEvent() = default;
    NodesDeletedSuccessEvent(std::int64_t sourceId, std::string sourceUuid, std::set<std::int64_t> nodesIds,
                             std::set<std::string> nodesExternalIds)
        : sourceId(std::move(sourceId)), sourceUuid(std::move(sourceUuid)), nodesIds(std::move(nodesIds)),
          nodesExternalIds(std::move(nodesExternalIds)) {}
    std::int64_t sourceId = 0;
    std::string sourceUuid;
    // Deleted nodes are reported as bare ids with no nested record, unlike deleted masters and
    // representations.
    std::set<std::int64_t> nodesIds;
    std::set<std::string> nodesExternalIds;
};
void to_json(Platform::JSON& j, const NodesDeletedSuccessEvent& e);
void from_json(const Platform::JSON& j, NodesDeletedSuccessEvent& e);

// Names nodes by external id; the numeric nodesIds exist in the success event alone.
struct NodesDeletedFailureEvent final : Shared::EventType<NodesDeletedFailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.NodesDeletedFailureEvent";
    NodesDeletedFailureEvent() = default;
    NodesDeletedFailureEvent(std::string sourceUuid, std::set<std::string> nodesExternalIds,
                             std::string error)
        : sourceUuid(std::move(sourceUuid)), nodesExternalIds(std::move(nodesExternalIds)),
          error(std::move(error)) {}
    std::string sourceUuid;
    std::set<std::string> nodesExternalIds;
    std::string error;
};
void to_json(Platform::JSON& j, const NodesDeletedFailureEvent& e);
void from_json(const Platform::JSON& j, NodesDeletedFailureEvent& e);

struct RepresentationsDeletedSuccessEvent final : Shared::EventType<RepresentationsDeletedSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.RepresentationsDeletedSuccessEvent";
    RepresentationsDeletedSuccessEvent() = default;
    RepresentationsDeletedSuccessEvent(std::int64_t sourceId, std::string sourceUuid,
                                       std::set<std::string> representationsExternalIds,
                                       DeletedRepresentations deletedRepresentations)
        : sourceId(std::move(sourceId)), sourceUuid(std::move(sourceUuid)),
          representationsExternalIds(std::move(representationsExternalIds)),
          deletedRepresentations(std::move(deletedRepresentations)) {}
    std::int64_t sourceId = 0;
    std::string sourceUuid;
    std::set<std::string> representationsExternalIds;
    // Holds its own sourceUuid, separate from the one above. The constructor does not compare
    // them, so whoever builds the event must pass matching values.
    DeletedRepresentations deletedRepresentations;
};
void to_json(Platform::JSON& j, const RepresentationsDeletedSuccessEvent& e);
void from_json(const Platform::JSON& j, RepresentationsDeletedSuccessEvent& e);

// One error text stands for all the listed representations, and no partial result is carried.
struct RepresentationsDeletedFailureEvent final : Shared::EventType<RepresentationsDeletedFailureEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.RepresentationsDeletedFailureEvent";
    RepresentationsDeletedFailureEvent() = default;
    RepresentationsDeletedFailureEvent(std::string sourceUuid,
                                       std::set<std::string> representationsExternalIds, std::string error)
        : sourceUuid(std::move(sourceUuid)),
          representationsExternalIds(std::move(representationsExternalIds)), error(std::move(error)) {}
    std::string sourceUuid;
    std::set<std::string> representationsExternalIds;
    std::string error;
};
void to_json(Platform::JSON& j, const RepresentationsDeletedFailureEvent& e);
void from_json(const Platform::JSON& j, RepresentationsDeletedFailureEvent& e);

struct VersionFilesRemovedSuccessEvent final : Shared::EventType<VersionFilesRemovedSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.VersionFilesRemovedSuccessEvent";
    VersionFilesRemovedSuccessEvent() = default;
    VersionFilesRemovedSuccessEvent(std::string sourceUuid,
                                    std::vector<std::string> removedRepresentationsUuids)
        : sourceUuid(std::move(sourceUuid)),
          removedRepresentationsUuids(std::move(removedRepresentationsUuids)) {}
    std::string sourceUuid;
    // Identifies the representations by uuid and gives no file paths, so a reader that needs a
    // path must get it elsewhere.
    std::vector<std::string> removedRepresentationsUuids;
};
void to_json(Platform::JSON& j, const VersionFilesRemovedSuccessEvent& e);
void from_json(const Platform::JSON& j, VersionFilesRemovedSuccessEvent& e);

// Carries no list of representations, so a handler learns that removal failed for the source but
// not how far it got.
struct VersionFilesRemovedFailureEvent final : Shared::EventType<VersionFilesRemovedFailureEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.VersionFilesRemovedFailureEvent";
    VersionFilesRemovedFailureEvent() = default;
    // Both parameters are strings, uuid first. Here error is the struct's own member, so it can go
    // in the initializer list, unlike in CatalogSyncFailedEvent.
    VersionFilesRemovedFailureEvent(std::string sourceUuid, std::string error)
        : sourceUuid(std::move(sourceUuid)), error(std::move(error)) {}
    std::string sourceUuid;
    std::string error;
};
void to_json(Platform::JSON& j, const VersionFilesRemovedFailureEvent& e);
void from_json(const Platform::JSON& j, VersionFilesRemovedFailureEvent& e);

} // namespace SourceIngestion
