/*
 * Separates source storage into an abstract interface, which callers can hold or replace, and a
 * final implementation over a shared GRDB connection. The interface speaks in aggregates and
 * records and exposes no database handle. The implementation adds helpers that take an access the
 * caller has already opened, so several of them can take part in one transaction. Failures
 * particular to this storage have their own error type, whose code tells the cases apart without
 * reading the text.
 */
#pragma once

// The catalog ingestion's gateway to the rows that describe a source: the
// source itself, its volumes and their links, its root folders and folder
// rows, its ingestion events and its structures (nodes, keywords, faces).
// Every protocol operation is one read access or one write transaction of
// the app database, rolled back on any error. No state, no lock: callable
// from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Persistence/Models/App/FileSystemFolder/FileSystemFolder.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Models/App/SourceEvents/SourceIngestionEvent.h"
#include "Persistence/Models/App/Volume/Volume.h"
#include "Platform/Foundation/QuilloError.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/CatalogProcessing/SourceStructuresAggregate.h"

namespace CorePersistence {
// Forward declarations are enough here, as the header names these classes only through references
// and pointers; code that calls into them needs the full headers.
class Database;
class GRDBConnection;
} // namespace CorePersistence
namespace Platform {
class Logger;
}

namespace SourceIngestion {

// Built through the named factories alone, because the constructor is private. That keeps each
// code together with its description, so a new case needs both an enumerator and a factory.
class SourceProcessingRepositoryError : public Platform::QuilloError {
public:
    enum class Code { unknownSource, noVolume, missingFolder, sourceWithoutIdentifier, badSourceType };
    static SourceProcessingRepositoryError unknownSource(const std::string& withUuid);
    static SourceProcessingRepositoryError noVolume(const std::string& atPath);
    static SourceProcessingRepositoryError missingFolder(const std::string& atPath);
    static SourceProcessingRepositoryError sourceWithoutIdentifier();
    static SourceProcessingRepositoryError badSourceType();
    Code code() const { return code_; }

private:
    // The description goes to the base class as the error's text, while the code stays here for
    // callers that branch on the cause.
    SourceProcessingRepositoryError(Code code, std::string description)
        : QuilloError(std::move(description)), code_(code) {}
    Code code_;
};

// The result of saveFoldersList: the folders that remain known, under a string key and iterated in
// key order, and the row ids of those deleted, so a caller can drop what it still holds for them.
struct SavedFoldersList {
    std::map<std::string, FileSystemFolderAggregate> knownFolders;
    std::vector<std::int64_t> deletedFoldersIds;
};

class SourceProcessingRepository {
public:
    // Virtual so that an implementation can be destroyed through a pointer to the interface.
    virtual ~SourceProcessingRepository() = default;
    // An empty optional stands for no aggregate, so callers have to test the result before using
    // it.
    virtual std::optional<SourceAggregate> fetchSourceAggregate(const std::string& sourceUuid) = 0;
    virtual SourceStructuresAggregate fetchSourceStructures(const std::string& sourceUuid) = 0;
    // Each external id occurs once as a key, so the map gives one row id per node.
    virtual std::unordered_map<std::string, std::int64_t> fetchNodeIdsByExternalId(const std::string& sourceUuid) = 0;
    // The argument is const: whatever saving changes or fills in can reach the caller only through
    // the returned aggregate, which should replace the one passed in.
    virtual SourceAggregate save(const SourceAggregate& source) = 0;
    // The optional keeps an absent restriction apart from an empty set of ids, so nullopt and an
    // empty set are not interchangeable arguments.
    virtual SourceStructuresAggregate saveStructures(const SourceStructuresAggregate& structures,
                                                     const std::optional<std::set<std::string>>& onlyNodeExternalIds) = 0;
    // Two overloads store an event: this one beside a whole aggregate, the next beside the bare
    // source record. Both take the event by value, so the caller's copy stays as it was and
    // nothing is handed back.
    virtual void save(const SourceAggregate& sourceAggregate, Persistence::SourceIngestionEvent event) = 0;
    virtual void save(const Persistence::Source& source, Persistence::SourceIngestionEvent event) = 0;
    virtual std::vector<FileSystemFolderAggregate> fetchFolderHierarchy(std::int64_t rootFolderId) = 0;
    virtual std::vector<Persistence::FileSystemFolder> fetchFileSystemFolders(std::optional<std::int64_t> sourceId) = 0;
    virtual std::optional<Persistence::SourceFileSystemFolder> fetchSourceFileSystemFolder(std::int64_t sourceId,
                                                                                          std::int64_t rootFSFolderId) = 0;
    // Works on its own copy of the folder; continue with the returned record, as the one passed in
    // is not updated.
    virtual Persistence::FileSystemFolder save(Persistence::FileSystemFolder folder) = 0;
    // The first two lists have the same type, so swapping the new folders and the current ones
    // still compiles. Keep the order when calling.
    virtual SavedFoldersList saveFoldersList(const std::vector<FileSystemFolderAggregate>& folders,
                                             const std::vector<FileSystemFolderAggregate>& currentFolders,
                                             const std::vector<Persistence::FileSystemFolder>& sourceFolders) = 0;
};

// The save overloads are told apart by their arguments alone: an aggregate, an aggregate or source
// with an event, or a folder record.
class GRDBSourceProcessingRepository final : public SourceProcessingRepository {
public:
    // The logger may be left out and is then null, so code that logs through it has to allow for
    // that.
    explicit GRDBSourceProcessingRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection,
                                            std::shared_ptr<Platform::Logger> logger = nullptr);

    std::optional<SourceAggregate> fetchSourceAggregate(const std::string& sourceUuid) override;
    SourceStructuresAggregate fetchSourceStructures(const std::string& sourceUuid) override;
    std::unordered_map<std::string, std::int64_t> fetchNodeIdsByExternalId(const std::string& sourceUuid) override;
    SourceAggregate save(const SourceAggregate& source) override;
    SourceStructuresAggregate saveStructures(const SourceStructuresAggregate& structures,
                                             const std::optional<std::set<std::string>>& onlyNodeExternalIds) override;
    void save(const SourceAggregate& sourceAggregate, Persistence::SourceIngestionEvent event) override;
    void save(const Persistence::Source& source, Persistence::SourceIngestionEvent event) override;
    std::vector<FileSystemFolderAggregate> fetchFolderHierarchy(std::int64_t rootFolderId) override;
    std::vector<Persistence::FileSystemFolder> fetchFileSystemFolders(std::optional<std::int64_t> sourceId) override;
    std::optional<Persistence::SourceFileSystemFolder> fetchSourceFileSystemFolder(std::int64_t sourceId,
                                                                                  std::int64_t rootFSFolderId) override;
    Persistence::FileSystemFolder save(Persistence::FileSystemFolder folder) override;
    SavedFoldersList saveFoldersList(const std::vector<FileSystemFolderAggregate>& folders,
                                     const std::vector<FileSystemFolderAggregate>& currentFolders,
                                     const std::vector<Persistence::FileSystemFolder>& sourceFolders) override;

    // Inside the caller's write access.
    Persistence::Volume upsertVolume(CorePersistence::Database& db, const Persistence::Volume& volume,
                                     std::optional<std::int64_t> forSourceId);
    // Takes the volumes by value and can change its list while it works without touching the
    // caller's.
    std::vector<SourceFileSystemFolderAggregate>
    updateFileSystemFolders(CorePersistence::Database& db, const Persistence::Source& forSource,
                            std::vector<Persistence::Volume> volumes,
                            const std::vector<SourceFileSystemFolderAggregate>& folders);
    // This helper and the two after it take a plain source id, not an optional one, so the
    // source's row id has to be known before its structures are saved.
    std::vector<Persistence::Node> saveNodes(CorePersistence::Database& db, const std::vector<Persistence::Node>& nodes,
                                             std::int64_t sourceId,
                                             const std::optional<std::set<std::string>>& onlyExternalIds);
    std::vector<Persistence::Keyword> saveKeywords(CorePersistence::Database& db,
                                                   const std::vector<Persistence::Keyword>& keywords,
                                                   std::int64_t sourceId);
    std::vector<Persistence::Face> saveFaces(CorePersistence::Database& db, const std::vector<Persistence::Face>& faces,
                                             std::int64_t sourceId);
    // On the given access, or a read access of its own without one.
    std::optional<FileSystemFolderAggregate> fetchFolder(std::optional<std::int64_t> id,
                                                         CorePersistence::Database* db = nullptr);

private:
    // Shared ownership keeps the connection open to this repository for its whole life.
    std::shared_ptr<CorePersistence::GRDBConnection> connection_;
    std::shared_ptr<Platform::Logger> logger_;
};

// The recursive query of a folder and every folder below it.
std::string folderHierarchySQL(std::int64_t rootFolderId);

} // namespace SourceIngestion
