#pragma once

// A source as ingestion handles it: the source record with the volume of its
// catalog or root folder, the other volumes that hold its master files and
// its root folders; plus the folder and credential values that go with it.
// Plain values: every holder has its own copy.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Persistence/Models/App/Credentials/SourceCredential.h"
#include "Persistence/Models/App/FileSystemFolder/FileSystemFolder.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Models/App/SourceEvents/SourceIngestionEvent.h"
#include "Persistence/Models/App/Volume/Volume.h"
#include "Platform/Foundation/JSON.h"

namespace SourceIngestion {

// One file-system folder with its place under its root folder.
struct FileSystemFolderAggregate {
    std::optional<std::int64_t> id;
    std::string name;
    std::optional<std::int64_t> parentId;
    std::optional<std::int64_t> volumeId;
    bool hasMasters = false;
    std::optional<std::string> nodeUuid;
    std::optional<std::string> parentNodeUuid;
    // 0 for the root, one more per step down.
    std::int64_t level = 0;
    std::optional<std::int64_t> sourceId;
    // "" for the root, else the parent's followed by "/" and the name.
    std::string relativePath;
    // Created or changed by the current processing.
    bool isTouched = false;

    FileSystemFolderAggregate() = default;
    FileSystemFolderAggregate(std::optional<std::int64_t> id, std::string name, std::optional<std::int64_t> parentId,
                              std::optional<std::int64_t> volumeId, bool hasMasters,
                              std::optional<std::string> nodeUuid, std::optional<std::string> parentNodeUuid,
                              std::int64_t level, std::optional<std::int64_t> sourceId, std::string relativePath,
                              bool isTouched);
    // The record's eight fields, at level 0 with an empty path, untouched.
    explicit FileSystemFolderAggregate(const Persistence::FileSystemFolder& fileSystemFolder);

    friend bool operator==(const FileSystemFolderAggregate&, const FileSystemFolderAggregate&) = default;
};

void to_json(Platform::JSON& j, const FileSystemFolderAggregate& folder);
void from_json(const Platform::JSON& j, FileSystemFolderAggregate& folder);

// One root folder of a source: the link record and the folder itself.
class SourceFileSystemFolderAggregate {
public:
    SourceFileSystemFolderAggregate() = default;
    SourceFileSystemFolderAggregate(Persistence::SourceFileSystemFolder sourceFileSystemFolder,
                                    FileSystemFolderAggregate fsFolderAggregate);
    // A root folder from its raw values: named after the last component of
    // the path (a trailing "/" ignored), holding masters, touched.
    SourceFileSystemFolderAggregate(std::optional<std::int64_t> sourceId, std::optional<std::int64_t> rootFSFolderId,
                                    const std::string& rootPath, std::optional<std::string> nodeUuid,
                                    std::optional<std::int64_t> volumeId);

    const Persistence::SourceFileSystemFolder& sourceFileSystemFolder() const { return sourceFileSystemFolder_; }
    const FileSystemFolderAggregate& fsFolderAggregate() const { return fsFolderAggregate_; }

private:
    Persistence::SourceFileSystemFolder sourceFileSystemFolder_;
    FileSystemFolderAggregate fsFolderAggregate_;
};

void to_json(Platform::JSON& j, const SourceFileSystemFolderAggregate& folder);
void from_json(const Platform::JSON& j, SourceFileSystemFolderAggregate& folder);

// The volumes keep two rules, applied by the constructor and by
// addMasterFileVolume (not by decoding or direct writes): no master-file
// volume has the root volume's url, and no two have the same uuid; the
// first offered is kept.
class SourceAggregate {
public:
    SourceAggregate() = default;
    SourceAggregate(Persistence::Source source, Persistence::Volume rootVolume,
                    const std::vector<Persistence::Volume>& masterFilesVolumes,
                    std::vector<SourceFileSystemFolderAggregate> sourceFileSystemFolders);

    Persistence::Source source;
    Persistence::Volume rootVolume;
    std::vector<Persistence::Volume> masterFilesVolumes;
    std::vector<SourceFileSystemFolderAggregate> sourceFileSystemFolders;

    // Appends the volume when the rules allow it; otherwise changes nothing.
    void addMasterFileVolume(const Persistence::Volume& volume);
    // The root volume or first master-file volume for the same place (equal
    // url, or equal once both end with "/"); none without one.
    std::optional<Persistence::Volume> volume(const Persistence::Volume& matching) const;
    void setSourceName(const std::string& name) { source.name = name; }
    void setSourceUrl(const std::string& url) { source.url = url; }
    // Stamps the event's date, status and fingerprint (an absent one clears).
    void applyIngestionEvent(const Persistence::SourceIngestionEvent& event);

    // A new inactive source for the location, without volume, of that type.
    static Persistence::Source makeSource(const std::string& url, Persistence::SourceType type);

    const std::string& entityUuid() const { return source.internalUuid(); }
    friend bool operator==(const SourceAggregate& a, const SourceAggregate& b) {
        return a.source.internalUuid() == b.source.internalUuid();
    }

private:
    bool accepts(const Persistence::Volume& volume) const;
};

void to_json(Platform::JSON& j, const SourceAggregate& aggregate);
void from_json(const Platform::JSON& j, SourceAggregate& aggregate);

// The stored credential of a cloud source with that source's uuid.
struct SourceCredentialsAggregate {
    Persistence::SourceCredential credentials;
    std::string sourceUuid;

    SourceCredentialsAggregate() = default;
    SourceCredentialsAggregate(Persistence::SourceCredential credentials, std::string sourceUuid)
        : credentials(std::move(credentials)), sourceUuid(std::move(sourceUuid)) {}

    const std::string& entityUuid() const { return sourceUuid; }
    friend bool operator==(const SourceCredentialsAggregate& a, const SourceCredentialsAggregate& b) {
        return a.sourceUuid == b.sourceUuid;
    }
};

void to_json(Platform::JSON& j, const SourceCredentialsAggregate& aggregate);
void from_json(const Platform::JSON& j, SourceCredentialsAggregate& aggregate);

// The last component of a path by the platform's rules: trailing "/" ignored.
std::string lastPathComponent(const std::string& path);

} // namespace SourceIngestion
