/*
 * Builds source aggregates, keeps the rules for their volumes and converts them to and from JSON.
 * The constructor passes the offered volumes one by one through addMasterFileVolume(), which lets
 * accepts() decide, while decoding fills the list directly. Root folders built from raw values
 * take their name from lastPathComponent(). In the JSON, some records use their own conversion and
 * others the keyed coding, and each reader has to mirror its writer.
 */
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"

#include "Persistence/Models/App/KeyedCoding.h"
#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

// Finds the last character that is no slash, then the slash before it. In "/a/b//" these are at 3
// and 2, so one character from 3 is taken: "b". Without an earlier slash the name starts at 0. A
// path of slashes only gives "/", and an empty one stays empty.
std::string lastPathComponent(const std::string& path) {
    auto end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return path.empty() ? std::string() : std::string("/");
    auto slash = path.rfind('/', end);
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(start, end - start + 1);
}

FileSystemFolderAggregate::FileSystemFolderAggregate(std::optional<std::int64_t> id, std::string name,
                                                     std::optional<std::int64_t> parentId,
                                                     std::optional<std::int64_t> volumeId, bool hasMasters,
                                                     std::optional<std::string> nodeUuid,
                                                     std::optional<std::string> parentNodeUuid, std::int64_t level,
                                                     std::optional<std::int64_t> sourceId, std::string relativePath,
                                                     bool isTouched)
    : id(id), name(std::move(name)), parentId(parentId), volumeId(volumeId), hasMasters(hasMasters),
      nodeUuid(std::move(nodeUuid)), parentNodeUuid(std::move(parentNodeUuid)), level(level), sourceId(sourceId),
      relativePath(std::move(relativePath)), isTouched(isTouched) {}

// Level, path and the touched flag do not come from the record, so a folder below the root needs
// its level and relativePath set afterwards.
FileSystemFolderAggregate::FileSystemFolderAggregate(const Persistence::FileSystemFolder& folder)
    : id(folder.id), name(folder.name), parentId(folder.parentId), volumeId(folder.volumeId),
      hasMasters(folder.hasMasters), nodeUuid(folder.nodeUuid), parentNodeUuid(folder.parentNodeUuid), level(0),
      sourceId(folder.sourceId), relativePath(), isTouched(false) {}

// Absent optionals are left out, not written as null; from_json() takes either form as absent.
void to_json(JSON& j, const FileSystemFolderAggregate& f) {
    j = JSON::object();
    F::putIfPresent(j, "id", f.id);
    j["name"] = f.name;
    F::putIfPresent(j, "parentId", f.parentId);
    F::putIfPresent(j, "volumeId", f.volumeId);
    j["hasMasters"] = f.hasMasters;
    F::putIfPresent(j, "nodeUuid", f.nodeUuid);
    F::putIfPresent(j, "parentNodeUuid", f.parentNodeUuid);
    j["level"] = f.level;
    F::putIfPresent(j, "sourceId", f.sourceId);
    j["relativePath"] = f.relativePath;
    j["isTouched"] = f.isTouched;
}

// The members that the writer always puts out are required here, so a message without "level" or
// "isTouched" fails and does not fall back to the struct's defaults.
void from_json(const JSON& j, FileSystemFolderAggregate& f) {
    F::object(j, "FileSystemFolderAggregate");
    f.id = F::optionalInt64(j, "id");
    f.name = F::requiredString(j, "name");
    f.parentId = F::optionalInt64(j, "parentId");
    f.volumeId = F::optionalInt64(j, "volumeId");
    f.hasMasters = F::requiredBool(j, "hasMasters");
    f.nodeUuid = F::optionalString(j, "nodeUuid");
    f.parentNodeUuid = F::optionalString(j, "parentNodeUuid");
    f.level = F::requiredInt64(j, "level");
    f.sourceId = F::optionalInt64(j, "sourceId");
    f.relativePath = F::requiredString(j, "relativePath");
    f.isTouched = F::requiredBool(j, "isTouched");
}

SourceFileSystemFolderAggregate::SourceFileSystemFolderAggregate(
    Persistence::SourceFileSystemFolder sourceFileSystemFolder, FileSystemFolderAggregate fsFolderAggregate)
    : sourceFileSystemFolder_(std::move(sourceFileSystemFolder)), fsFolderAggregate_(std::move(fsFolderAggregate)) {}

// The source, folder and volume ids go into both the link record and the folder, so the two halves
// agree from the start. For "/Pictures/Trip/" the folder is named "Trip", while rootPath keeps the
// text as given, trailing slash included.
SourceFileSystemFolderAggregate::SourceFileSystemFolderAggregate(std::optional<std::int64_t> sourceId,
                                                                 std::optional<std::int64_t> rootFSFolderId,
                                                                 const std::string& rootPath,
                                                                 std::optional<std::string> nodeUuid,
                                                                 std::optional<std::int64_t> volumeId) {
    sourceFileSystemFolder_.sourceId = sourceId;
    sourceFileSystemFolder_.rootFSFolderId = rootFSFolderId;
    sourceFileSystemFolder_.rootPath = rootPath;
    sourceFileSystemFolder_.volumeId = volumeId;
    // As a root, the folder gets no parent id or parent node, level 0 and an empty relative path.
    fsFolderAggregate_ = FileSystemFolderAggregate(rootFSFolderId, lastPathComponent(rootPath), std::nullopt,
                                                   volumeId, true, std::move(nodeUuid), std::nullopt, 0, sourceId,
                                                   std::string(), true);
}

void to_json(JSON& j, const SourceFileSystemFolderAggregate& f) {
    j = JSON::object();
    j["sourceFileSystemFolder"] = Persistence::keyedJSON(f.sourceFileSystemFolder());
    j["fsFolderAggregate"] = f.fsFolderAggregate();
}

// Both parts are decoded into locals and assigned together at the end, so a failure leaves f
// unchanged. The members are private, which is why a whole new value is built.
void from_json(const JSON& j, SourceFileSystemFolderAggregate& f) {
    F::object(j, "SourceFileSystemFolderAggregate");
    auto link = Persistence::fromKeyedJSON<Persistence::SourceFileSystemFolder>(
        F::object(F::required(j, "sourceFileSystemFolder"), "SourceFileSystemFolder"));
    auto folder = F::requiredValue<FileSystemFolderAggregate>(j, "fsFolderAggregate");
    f = SourceFileSystemFolderAggregate(std::move(link), std::move(folder));
}

SourceAggregate::SourceAggregate(Persistence::Source source, Persistence::Volume rootVolume,
                                 const std::vector<Persistence::Volume>& offered,
                                 std::vector<SourceFileSystemFolderAggregate> sourceFileSystemFolders)
    : source(std::move(source)), rootVolume(std::move(rootVolume)),
      sourceFileSystemFolders(std::move(sourceFileSystemFolders)) {
    // Runs after the members are initialized, because accepts() compares with the rootVolume
    // member. The parameter of that name has been moved from by now and must not be read here.
    // Order matters: with root url A, the offers u1 at A, u2 at B and u2 at C leave only u2 at B.
    for (const auto& volume : offered)
        addMasterFileVolume(volume);
}

// The two rules compare different things: the root by url, the listed volumes by uuid. A second
// volume with a listed url but a new uuid is therefore accepted. The url comparison is exact,
// without the allowance for a trailing "/" that volume() makes.
bool SourceAggregate::accepts(const Persistence::Volume& volume) const {
    if (volume.url == rootVolume.url)
        return false;
    for (const auto& listed : masterFilesVolumes)
        if (listed.uuid == volume.uuid)
            return false;
    return true;
}

void SourceAggregate::addMasterFileVolume(const Persistence::Volume& volume) {
    if (accepts(volume))
        masterFilesVolumes.push_back(volume);
}

namespace {
// Adds a slash only where none ends the text, so "/a" and "/a/" both become "/a/". An empty text
// becomes "/".
std::string withTrailingSlash(const std::string& text) {
    if (!text.empty() && text.back() == '/')
        return text;
    return text + "/";
}
} // namespace

// Matches by url alone and ignores the uuid. The root is tried first and so wins over a listed
// volume for the same place. The result is a copy: changing it does not change the aggregate.
std::optional<Persistence::Volume> SourceAggregate::volume(const Persistence::Volume& matching) const {
    auto matches = [&](const Persistence::Volume& candidate) {
        return candidate.url == matching.url || withTrailingSlash(candidate.url) == withTrailingSlash(matching.url);
    };
    if (matches(rootVolume))
        return rootVolume;
    for (const auto& candidate : masterFilesVolumes)
        if (matches(candidate))
            return candidate;
    return std::nullopt;
}

// Dates are not compared, so the event applied last wins even if it is older; events have to be
// applied in order.
void SourceAggregate::applyIngestionEvent(const Persistence::SourceIngestionEvent& event) {
    source.lastIngestionDate = event.date;
    source.lastIngestionStatus = event.status;
    source.lastIngestionFingerprint = event.fingerprint;
}

Persistence::Source SourceAggregate::makeSource(const std::string& url, Persistence::SourceType type) {
    Persistence::Source made(Persistence::SourceStatus::inactive, url, std::nullopt);
    made.type = type;
    return made;
}

void to_json(JSON& j, const SourceAggregate& a) {
    j = JSON::object();
    j["source"] = a.source;
    j["rootVolume"] = a.rootVolume;
    j["masterFilesVolumes"] = a.masterFilesVolumes;
    j["sourceFileSystemFolders"] = a.sourceFileSystemFolders;
}

// Both lists must be present, even when empty: the writer stores [] for them, and a missing or
// null list throws. The fields are assigned one after another, so a failure can leave a partly
// filled.
void from_json(const JSON& j, SourceAggregate& a) {
    F::object(j, "SourceAggregate");
    a.source = F::requiredValue<Persistence::Source>(j, "source");
    a.rootVolume = F::requiredValue<Persistence::Volume>(j, "rootVolume");
    // Read as stored: the volume rules are not applied again.
    a.masterFilesVolumes = F::requiredList<Persistence::Volume>(j, "masterFilesVolumes");
    a.sourceFileSystemFolders = F::requiredList<SourceFileSystemFolderAggregate>(j, "sourceFileSystemFolders");
}

void to_json(JSON& j, const SourceCredentialsAggregate& a) {
    j = JSON::object();
    // The record's own coding: its token column, never the keychain's secret.
    j["credentials"] = Persistence::keyedJSON(a.credentials);
    j["sourceUuid"] = a.sourceUuid;
}

// Credentials that are missing or null give keyNotFound, and ones that are no object give
// typeMismatch, both before the record's own decoding starts.
void from_json(const JSON& j, SourceCredentialsAggregate& a) {
    F::object(j, "SourceCredentialsAggregate");
    a.credentials = Persistence::fromKeyedJSON<Persistence::SourceCredential>(
        F::object(F::required(j, "credentials"), "SourceCredential"));
    a.sourceUuid = F::requiredString(j, "sourceUuid");
}

} // namespace SourceIngestion
