#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Foundation/Date.h"

namespace CatalogKit {

// One folder or file of a folder catalog's integrity record.
struct FinderFile {
    enum class FileType { folder = 0, file = 1 };
    enum class FileStatus { active = 0, deleted = 1, unknown = 2 };

    std::optional<std::int64_t> id;
    std::string uuid;
    // The file system's identity of the item.
    std::string nodeUuid;
    std::optional<std::string> parentNodeUuid;
    std::string catalogIntegrityUuid;
    std::string name;
    FileType type = FileType::file;
    FileStatus status = FileStatus::active;
    Platform::Date creationDate;
    Platform::Date attributeModificationDate;
    Platform::Date contentModificationDate;
    // The volume may hand a deleted item's identity to a new one. Never stored.
    bool nodeUuidCanBeReused = false;

    // A node from explicit values, with fresh identifiers.
    static FinderFile make(std::string name, FileType type, Platform::Date creationDate,
                           Platform::Date attributeModificationDate, Platform::Date contentModificationDate,
                           std::string nodeUuid, std::optional<std::string> parentNodeUuid,
                           bool nodeUuidCanBeReused = false);

    // Same identity; on a volume that reuses identities the creation dates must
    // also agree up to whole quarter hours (at most 14 h, within 1 s).
    bool isSameNode(const FinderFile& other) const;
    bool hasChanged(const FinderFile& old) const;
    bool hasChanged(Platform::Date since, const std::optional<FinderFile>& old) const;
    // The type name and every field, for log lines.
    std::string description() const;

    friend bool operator==(const FinderFile& a, const FinderFile& b);
};

// What a scan of a folder catalog found: the root, every folder and file
// below it, and the indexes that find them by identity and by relative path.
// A value: copies are independent; the holder serialises its own changes.
class FinderCatalogIntegrity {
public:
    enum class SchemaVersion { unknown = 0, newUuids = 1 };

    FinderCatalogIntegrity(FinderFile rootFolder, std::filesystem::path rootFolderUrl, Platform::Date snapshotDate,
                           Platform::Date syncDate);

    // Compact JSON, dates as ISO 8601 to the second.
    std::string encodeIntegrityJSON() const;
    // Throws std::exception on malformed or incomplete input.
    static FinderCatalogIntegrity decodeIntegrityJSON(const std::string& text);

    void addFolder(FinderFile folder);
    void addFile(FinderFile file);

    std::string relativePath(const FinderFile& node) const;
    std::optional<std::filesystem::path> url(const FinderFile& node) const;
    // Relative path of a URL below the root; none outside it.
    std::optional<std::string> relativePath(const std::filesystem::path& url) const;
    std::optional<FinderFile> folder(const std::filesystem::path& at) const;
    std::optional<FinderFile> file(const std::filesystem::path& at) const;
    std::optional<FinderFile> folder(const std::optional<FinderFile>& matching) const;
    std::optional<FinderFile> fileMatching(const FinderFile& probe) const;
    std::optional<FinderFile> fileMatching(const FinderFile& probe, const std::optional<FinderFile>& parentFolder) const;
    // Takes over the node and the three dates of `fresh` for the file at `at`,
    // keeping its uuid and moving its node index; false without such a file.
    bool updateFile(const std::filesystem::path& at, const FinderFile& fresh);
    // `updateFile` only when the stored dates still agree with those read
    // before our own write; false otherwise.
    bool refreshFile(const std::filesystem::path& at, const FinderFile& fresh, const FinderFile& readBefore);
    std::set<std::string> mediaFileUuids() const;
    std::set<std::string> folderUuids() const;

    SchemaVersion version = SchemaVersion::unknown;
    Platform::Date snapshotDate;
    Platform::Date syncDate;
    FinderFile rootFolder;
    std::filesystem::path rootFolderUrl;

    const std::vector<FinderFile>& folders() const { return folders_; }
    const std::vector<FinderFile>& files() const { return files_; }
    const std::map<std::string, std::int64_t>& folderIndexByNodeUuid() const { return folderIndexByNodeUuid_; }
    const std::map<std::string, std::string>& folderNodeUuidByPath() const { return folderNodeUuidByPath_; }
    const std::map<std::string, std::vector<std::int64_t>>& filesIndicesByNodeUuid() const {
        return filesIndicesByNodeUuid_;
    }
    const std::map<std::string, std::int64_t>& fileIndexByRelativePath() const { return fileIndexByRelativePath_; }

    // Same root path and, sorted by uuid, equal folders and files.
    friend bool operator==(const FinderCatalogIntegrity& a, const FinderCatalogIntegrity& b);

private:
    const FinderFile* folderAt(std::int64_t index) const;

    std::vector<FinderFile> folders_;
    std::map<std::string, std::int64_t> folderIndexByNodeUuid_;
    std::map<std::string, std::string> folderNodeUuidByPath_;
    std::vector<FinderFile> files_;
    std::map<std::string, std::vector<std::int64_t>> filesIndicesByNodeUuid_;
    std::map<std::string, std::int64_t> fileIndexByRelativePath_;
    std::map<std::string, std::vector<std::string>> filesNodeUuidsByFolderNodeUuid_;
};

// "2024-05-01T10:20:30Z": UTC, whole seconds (a fraction is dropped).
std::string integrityDateText(Platform::Date date);
// None unless the text has that form.
std::optional<Platform::Date> integrityDateFromText(const std::string& text);

// Dates of the file system count as equal below 1 second apart.
bool datesAgree(Platform::Date a, Platform::Date b);

} // namespace CatalogKit
