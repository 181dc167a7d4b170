/*
 * Declares the messages as plain data on top of Shared::CommandType and Shared::EventType. The
 * extra template arguments set what a command can do: SchedulableCommand on those that override
 * entityUuid, HasSessionUuid on those that belong to a session. In code a message is built with
 * its value constructor; from JSON, an object is made first and from_json then fills it. For
 * source-bound schedulable commands entityUuid names the source, taken from a full Source or from
 * a bare sourceUuid; the drain command names none.
 */
#pragma once

// The commands of catalog sync, and the two outcomes of draining the
// application's announced external writes. Every key is required when a
// stored command is decoded; defaults apply only to values built in code.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Core/FSMonitor/FSChangeSet.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"
#include "Shared/DDD/EventType.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogIncrementalReport.h"

namespace SourceIngestion {

using Core::FileMove;

// One batch of file-system changes of a folder source.
struct ApplyCatalogChangesCommand final
    : Shared::CommandType<ApplyCatalogChangesCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    // Written out as text rather than derived from the C++ name, so renaming the struct or its
    // namespace leaves this string unchanged.
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ApplyCatalogChangesCommand";

    // Makes no uuids, unlike the constructor below. It gives from_json an object to fill; a
    // command built this way in code must have its identifiers set by hand.
    ApplyCatalogChangesCommand() = default;
    // Makes a fresh session uuid, then a fresh command uuid.
    ApplyCatalogChangesCommand(Persistence::Source source, std::vector<std::string> addedFiles,
                               std::vector<std::string> deletedFiles, std::vector<std::string> touchedFiles,
                               std::vector<FileMove> renamedFiles, std::vector<std::string> addedFolders,
                               std::vector<std::string> addedHierarchies,
                               std::vector<std::string> deletedFolders,
                               std::vector<std::string> touchedFolders, std::vector<FileMove> renamedFolders);

    // Held by value and coded whole, so a stored batch carries the source as it was when the
    // command was made, not as it is when the command runs.
    Persistence::Source source;
    // The lists are independent. Nothing here checks that a path is in just one of them, and being
    // vectors they keep order and duplicates.
    std::vector<std::string> addedFiles;
    std::vector<std::string> deletedFiles;
    std::vector<std::string> touchedFiles;
    // Old and new path together, so a rename need not be expressed as a deletion plus an addition.
    std::vector<FileMove> renamedFiles;
    std::vector<std::string> addedFolders;
    std::vector<std::string> addedHierarchies;
    std::vector<std::string> deletedFolders;
    std::vector<std::string> touchedFolders;
    std::vector<FileMove> renamedFolders;

    // Worked out from source on each call, so it follows any later change to that member.
    std::optional<std::string> entityUuid() const override { return source.internalUuid(); }
};
// The converters must stay in the same namespace as their types, because the JSON library finds
// them through argument-dependent lookup.
void to_json(Platform::JSON& j, const ApplyCatalogChangesCommand& c);
void from_json(const Platform::JSON& j, ApplyCatalogChangesCommand& c);

// Carries the source's uuid only, so whoever handles the command has to look up the source itself.
struct CheckIncrementalChangeCommand final
    : Shared::CommandType<CheckIncrementalChangeCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.CheckIncrementalChangeCommand";
    // The session of every incremental check.
    static constexpr std::string_view checkSessionUuid = "CHECK_INCREMENTAL";

    // Does not assign checkSessionUuid; only the constructor below does. A decoded check takes its
    // session from the JSON.
    CheckIncrementalChangeCommand() = default;
    explicit CheckIncrementalChangeCommand(std::string sourceUuid);

    std::string sourceUuid;

    std::optional<std::string> entityUuid() const override { return sourceUuid; }
};
void to_json(Platform::JSON& j, const CheckIncrementalChangeCommand& c);
void from_json(const Platform::JSON& j, CheckIncrementalChangeCommand& c);

// Takes the whole source together with the session of its caller, and makes just its own uuid.
struct DeleteFileSystemFoldersCommand final
    : Shared::CommandType<DeleteFileSystemFoldersCommand, Shared::SchedulableCommand,
                          Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.DeleteFileSystemFoldersCommand";

    DeleteFileSystemFoldersCommand() = default;
    DeleteFileSystemFoldersCommand(Persistence::Source source, std::string sessionUuid,
                                   std::vector<std::int64_t> fsFoldersIdsTodelete);

    Persistence::Source source;
    // Numeric ids, where the other delete commands use text ids. Order and duplicates are kept.
    std::vector<std::int64_t> fsFoldersIdsTodelete;

    std::optional<std::string> entityUuid() const override { return source.internalUuid(); }
};
void to_json(Platform::JSON& j, const DeleteFileSystemFoldersCommand& c);
void from_json(const Platform::JSON& j, DeleteFileSystemFoldersCommand& c);

// Run in process only, never queued.
struct DeleteMastersCommand final : Shared::CommandType<DeleteMastersCommand> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.DeleteMastersCommand";
    DeleteMastersCommand() = default;
    // Moves both arguments in and creates no identifiers, so there is nothing here to track one
    // particular run by.
    DeleteMastersCommand(std::string sourceUuid, std::set<std::string> mastersExternalIds)
        : sourceUuid(std::move(sourceUuid)), mastersExternalIds(std::move(mastersExternalIds)) {}
    std::string sourceUuid;
    // A set, so passing "a", "b", "a" leaves two ids.
    std::set<std::string> mastersExternalIds;
};
void to_json(Platform::JSON& j, const DeleteMastersCommand& c);
void from_json(const Platform::JSON& j, DeleteMastersCommand& c);

// Run in process only, never queued.
struct DeleteNodesCommand final : Shared::CommandType<DeleteNodesCommand> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.DeleteNodesCommand";
    DeleteNodesCommand() = default;
    // Both arguments are taken by value and then moved, so a caller that passes temporaries pays
    // for no copy.
    DeleteNodesCommand(std::string sourceUuid, std::set<std::string> nodesExternalIds)
        : sourceUuid(std::move(sourceUuid)), nodesExternalIds(std::move(nodesExternalIds)) {}
    std::string sourceUuid;
    std::set<std::string> nodesExternalIds;
};
void to_json(Platform::JSON& j, const DeleteNodesCommand& c);
void from_json(const Platform::JSON& j, DeleteNodesCommand& c);

// Run in process only, never queued.
struct DeleteRepresentationsCommand final : Shared::CommandType<DeleteRepresentationsCommand> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.DeleteRepresentationsCommand";
    // Stored as text through rawValue, not as a number, so reordering these cases does not affect
    // the JSON. Adding one means extending both rawValue and from_json.
    enum class Reason { deletedFromCatalog, recreatedBySync };

    DeleteRepresentationsCommand() = default;
    DeleteRepresentationsCommand(std::string sourceUuid, std::set<std::string> representationsExternalIds,
                                 Reason reason)
        : sourceUuid(std::move(sourceUuid)),
          representationsExternalIds(std::move(representationsExternalIds)), reason(reason) {}
    std::string sourceUuid;
    std::set<std::string> representationsExternalIds;
    Reason reason = Reason::deletedFromCatalog;
};
// Gives the exact texts that from_json accepts; the two must change together.
std::string rawValue(DeleteRepresentationsCommand::Reason reason);
void to_json(Platform::JSON& j, const DeleteRepresentationsCommand& c);
void from_json(const Platform::JSON& j, DeleteRepresentationsCommand& c);

// The one schedulable command here without a source. The outcome events have a commandUuid to
// match against its uuid, which a caller can know in advance by supplying it. Its constructor also
// serves as the default constructor, thanks to the default argument.
struct DrainExternalWritesCommand final
    : Shared::CommandType<DrainExternalWritesCommand, Shared::SchedulableCommand> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.DrainExternalWritesCommand";
    // A fresh uuid unless one is given.
    explicit DrainExternalWritesCommand(std::optional<std::string> uuid = std::nullopt);
    // Empty because the drain is not tied to any single source.
    std::optional<std::string> entityUuid() const override { return std::nullopt; }
};
void to_json(Platform::JSON& j, const DrainExternalWritesCommand& c);
void from_json(const Platform::JSON& j, DrainExternalWritesCommand& c);

// Names its targets by representation uuid, whereas DeleteRepresentationsCommand uses external
// ids; the two kinds of id must not be mixed.
struct RemoveFilesOfVersionsNotRecreatedCommand final
    : Shared::CommandType<RemoveFilesOfVersionsNotRecreatedCommand, Shared::SchedulableCommand,
                          Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.RemoveFilesOfVersionsNotRecreatedCommand";

    RemoveFilesOfVersionsNotRecreatedCommand() = default;
    RemoveFilesOfVersionsNotRecreatedCommand(Persistence::Source source, std::string sessionUuid,
                                             std::vector<std::string> representationsUuids);

    Persistence::Source source;
    std::vector<std::string> representationsUuids;

    std::optional<std::string> entityUuid() const override { return source.internalUuid(); }
};
void to_json(Platform::JSON& j, const RemoveFilesOfVersionsNotRecreatedCommand& c);
void from_json(const Platform::JSON& j, RemoveFilesOfVersionsNotRecreatedCommand& c);

// The session of a sync is its ingestion uuid, kept in `sessionUuid` and
// coded as "ingestionUuid".
struct SyncCatalogCommand final
    : Shared::CommandType<SyncCatalogCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.SyncCatalogCommand";

    SyncCatalogCommand() = default;
    // Keeps the caller's uuid; makes the ingestion uuid.
    SyncCatalogCommand(std::string uuid, std::string sourceUuid, CatalogIncrementalTimeWindow timeWindow);

    std::string sourceUuid;
    // With none, timeInterval returns no value, which means no look-back length rather than one of
    // zero seconds.
    CatalogIncrementalTimeWindow timeWindow = CatalogIncrementalTimeWindow::none;

    // Another name for the inherited sessionUuid, not a second value. The returned reference is
    // valid only while the command lives, and it shows later changes to the session.
    const std::string& ingestionUuid() const { return sessionUuid; }
    std::optional<std::string> entityUuid() const override { return sourceUuid; }
};
void to_json(Platform::JSON& j, const SyncCatalogCommand& c);
void from_json(const Platform::JSON& j, SyncCatalogCommand& c);

// Can be queued but belongs to no session, so only its uuid tells two syncs of the same nodes
// apart.
struct SyncModifiedNodesCommand final
    : Shared::CommandType<SyncModifiedNodesCommand, Shared::SchedulableCommand> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.SyncModifiedNodesCommand";

    SyncModifiedNodesCommand() = default;
    SyncModifiedNodesCommand(std::string sourceUuid, std::set<std::string> nodesExternalIds);

    std::string sourceUuid;
    // Being a set, it merges repeated ids before the command is stored.
    std::set<std::string> nodesExternalIds;

    std::optional<std::string> entityUuid() const override { return sourceUuid; }
};
void to_json(Platform::JSON& j, const SyncModifiedNodesCommand& c);
void from_json(const Platform::JSON& j, SyncModifiedNodesCommand& c);

// Reports success and carries nothing beyond the uuid of the command it answers.
struct ExternalWritesDrainedEvent final : Shared::EventType<ExternalWritesDrainedEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ExternalWritesDrainedEvent";
    ExternalWritesDrainedEvent() = default;
    explicit ExternalWritesDrainedEvent(std::string commandUuid) : commandUuid(std::move(commandUuid)) {}
    std::string commandUuid;
};
void to_json(Platform::JSON& j, const ExternalWritesDrainedEvent& e);
void from_json(const Platform::JSON& j, ExternalWritesDrainedEvent& e);

// Adds Shared::FailureEvent to the bases, and the reason for the failure lives in the inherited
// error field. Shared::Event is listed as well, although the success event names no bases beyond
// the default.
struct ExternalWritesDrainFailedEvent final
    : Shared::EventType<ExternalWritesDrainFailedEvent, Shared::Event, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.ExternalWritesDrainFailedEvent";
    ExternalWritesDrainFailedEvent() = default;
    ExternalWritesDrainFailedEvent(std::string commandUuid, std::string error)
        : commandUuid(std::move(commandUuid)) {
        // Assigned in the body because error is an inherited member, and through this-> because
        // the parameter has the same name.
        this->error = std::move(error);
    }
    std::string commandUuid;
};
void to_json(Platform::JSON& j, const ExternalWritesDrainFailedEvent& e);
void from_json(const Platform::JSON& j, ExternalWritesDrainFailedEvent& e);

} // namespace SourceIngestion
