/*
 * Declares the messages exchanged around source creation and the folder changes reported during
 * ingestion, together with their JSON converters. A creation command pairs a source with load
 * options that select what to read, and the outcome comes back as a success or failure event
 * holding a source and a session uuid. The message types are default constructible so that the
 * from_json functions can fill an existing object. Folder changes travel separately, in a batch
 * event keyed by the source's uuid.
 */
#pragma once

// What goes into and comes out of source creation, and the folder rows that
// ingestion events carry.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"
#include "Shared/DDD/EventType.h"

namespace SourceIngestion {

// What of a catalog to load.
class LoadOptions {
public:
    // The enumerator names are also the JSON keys used by the converters, but only as string
    // literals there, so renaming one here does not change the stored form.
    enum class Case { Full, FullWithProgressiveMasters, WithExternalIds, WithPaths };

    // The named factories are the way to build a specific case, because the constructor taking a
    // kind and values is private. That keeps the cases without a payload from being created with a
    // list.
    static LoadOptions Full() { return LoadOptions(Case::Full, {}); }
    static LoadOptions FullWithProgressiveMasters() { return LoadOptions(Case::FullWithProgressiveMasters, {}); }
    static LoadOptions WithExternalIds(std::vector<std::string> mastersExternalIds) {
        return LoadOptions(Case::WithExternalIds, std::move(mastersExternalIds));
    }
    static LoadOptions WithPaths(std::vector<std::string> fullMasterPaths) {
        return LoadOptions(Case::WithPaths, std::move(fullMasterPaths));
    }

    // Gives the same value as Full(): kind Full and no strings. A default-built command therefore
    // loads everything.
    LoadOptions() = default;
    // Check this before reading a list, because both list accessors return the same vector.
    Case kind() const { return kind_; }
    // WithExternalIds: the masters' external ids; otherwise empty.
    const std::vector<std::string>& mastersExternalIds() const { return values_; }
    // WithPaths: the full paths of the master files; otherwise empty.
    const std::vector<std::string>& fullMasterPaths() const { return values_; }

    // Compares the kind and then the strings in order, so the same paths listed in a different
    // order make unequal options, and so do equal lists under different kinds.
    friend bool operator==(const LoadOptions&, const LoadOptions&) = default;

private:
    LoadOptions(Case kind, std::vector<std::string> values) : kind_(kind), values_(std::move(values)) {}
    Case kind_ = Case::Full;
    // One storage for both list cases; kind_ decides whether the strings are external ids or
    // paths.
    std::vector<std::string> values_;
};

void to_json(Platform::JSON& j, const LoadOptions& options);
void from_json(const Platform::JSON& j, LoadOptions& options);

// Run directly by the sagas, never queued.
struct CreateSourceCommand final : Shared::CommandType<CreateSourceCommand, Shared::Command, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CreateSourceCommand";

    // Leaves the options at Full and preservesReferenceDate at false until from_json or the caller
    // replaces them.
    CreateSourceCommand() = default;
    CreateSourceCommand(Persistence::Source source, LoadOptions loadOptions, std::string sessionUuid);
    // Loads the whole catalog.
    CreateSourceCommand(Persistence::Source source, std::string sessionUuid);

    Persistence::Source source;
    LoadOptions loadOptions;
    // True: no ingestion event, the source's last-ingestion values kept.
    bool preservesReferenceDate = false;
};

void to_json(Platform::JSON& j, const CreateSourceCommand& command);
void from_json(const Platform::JSON& j, CreateSourceCommand& command);

// Carries the source and, through an inherited field, the session uuid. Only the source is
// declared here, yet both are part of the JSON form.
struct SourceCreationSucceededEvent final
    : Shared::EventType<SourceCreationSucceededEvent, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.SourceCreationSucceededEvent";
    SourceCreationSucceededEvent() = default;
    SourceCreationSucceededEvent(Persistence::Source source, std::string sessionUuid);
    Persistence::Source source;
};

void to_json(Platform::JSON& j, const SourceCreationSucceededEvent& event);
void from_json(const Platform::JSON& j, SourceCreationSucceededEvent& event);

// Unlike the success event it also has an error text, which is inherited and not declared here,
// and which the reader requires.
struct SourceCreationFailedEvent final : Shared::EventType<SourceCreationFailedEvent, Shared::Event,
                                                           Shared::FailureEvent, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.SourceCreationFailedEvent";
    SourceCreationFailedEvent() = default;
    SourceCreationFailedEvent(Persistence::Source source, std::string error, std::string sessionUuid);
    // The command's source, as the command carried it.
    Persistence::Source source;
};

void to_json(Platform::JSON& j, const SourceCreationFailedEvent& event);
void from_json(const Platform::JSON& j, SourceCreationFailedEvent& event);

// One file-system folder row as events carry it.
struct FileSystemFolderInfo {
    std::int64_t folderId = 0;
    // Absent is distinct from 0: an empty optional is passed to putIfPresent when written, and
    // read back with the optional reader.
    std::optional<std::int64_t> parentId;
    std::string name;
    std::optional<std::int64_t> sourceId;

    // Compares every field, so a renamed or moved folder is unequal to its earlier row even when
    // folderId is the same.
    friend bool operator==(const FileSystemFolderInfo&, const FileSystemFolderInfo&) = default;
};

void to_json(Platform::JSON& j, const FileSystemFolderInfo& info);
void from_json(const Platform::JSON& j, FileSystemFolderInfo& info);

// The created or changed folders of one source, and the deleted ones.
struct FileSystemFoldersBatchUpdateEvent final : Shared::EventType<FileSystemFoldersBatchUpdateEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.FileSystemFoldersBatchUpdateEvent";
    FileSystemFoldersBatchUpdateEvent() = default;
    FileSystemFoldersBatchUpdateEvent(std::string sourceUuid, std::vector<FileSystemFolderInfo> updatedFSfolders,
                                      std::vector<std::int64_t> deletedFoldersId)
        : sourceUuid(std::move(sourceUuid)), updatedFSfolders(std::move(updatedFSfolders)),
          deletedFoldersId(std::move(deletedFoldersId)) {}
    std::string sourceUuid;
    // Full rows for created or changed folders, while deletedFoldersId below holds bare ids, since
    // a deleted folder needs no name or parent.
    std::vector<FileSystemFolderInfo> updatedFSfolders;
    std::vector<std::int64_t> deletedFoldersId;
};

void to_json(Platform::JSON& j, const FileSystemFoldersBatchUpdateEvent& event);
void from_json(const Platform::JSON& j, FileSystemFoldersBatchUpdateEvent& event);

} // namespace SourceIngestion
