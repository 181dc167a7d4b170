/*
 * Holds a snapshot of a folder tree as flat lists of folders and files with lookup maps, and
 * converts it to and from JSON. Nodes name their parent by node uuid, and relative paths are built
 * by following those links, so a folder must be added before its children or their indexed paths
 * come out too short. The maps store list positions, which stay valid because the methods here
 * append or update nodes but do not remove or reorder them. Lookups go by path or by node
 * identity, and date comparisons tolerate the fractions of a second that the JSON drops.
 */
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogIntegrity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/VideoType.h"
#include "Platform/Foundation/UUID.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace CatalogKit {

namespace {

// Signed: positive when a is later than b.
double secondsBetween(Platform::Date a, Platform::Date b) {
    return std::chrono::duration<double>(a - b).count();
}

std::string freshUuid() { return Platform::UUID().uuidString(); }

std::optional<std::string> extensionOf(const std::string& name) {
    const auto ext = fs::path(name).extension().string();
    // Treats "clip." like a name without an extension, since its extension is only the dot.
    if (ext.size() < 2)
        return std::nullopt;
    return ext.substr(1);
}

// nodeUuidCanBeReused is not written, so a decoded node has that member's default value. A missing
// id or parent is written as null.
json nodeToJSON(const FinderFile& f) {
    return json{{"id", f.id ? json(*f.id) : json(nullptr)},
                {"uuid", f.uuid},
                {"nodeUuid", f.nodeUuid},
                {"parentNodeUuid", f.parentNodeUuid ? json(*f.parentNodeUuid) : json(nullptr)},
                {"name", f.name},
                {"status", static_cast<int>(f.status)},
                {"type", static_cast<int>(f.type)},
                {"creationDate", integrityDateText(f.creationDate)},
                {"attributeModificationDate", integrityDateText(f.attributeModificationDate)},
                {"contentModificationDate", integrityDateText(f.contentModificationDate)},
                {"catalogIntegrityUuid", f.catalogIntegrityUuid}};
}

// Throws when the key is absent or its text is not in the exact form that integrityDateText
// writes.
Platform::Date dateFrom(const json& j, const char* key) {
    auto date = integrityDateFromText(j.at(key).get<std::string>());
    if (!date)
        throw std::runtime_error(std::string("invalid date for ") + key);
    return *date;
}

// Rebuilds one node and throws on missing or malformed required keys. The id key must exist but
// may be null, while nodeUuid and name must be strings.
FinderFile nodeFromJSON(const json& j) {
    FinderFile f;
    const auto& id = j.at("id");
    if (!id.is_null())
        f.id = id.get<std::int64_t>();
    // A record without a uuid gets a new one, so decoding the same text twice gives different
    // uuids.
    f.uuid = j.contains("uuid") ? j.at("uuid").get<std::string>() : freshUuid();
    f.nodeUuid = j.at("nodeUuid").get<std::string>();
    if (j.contains("parentNodeUuid") && !j.at("parentNodeUuid").is_null())
        f.parentNodeUuid = j.at("parentNodeUuid").get<std::string>();
    f.name = j.at("name").get<std::string>();
    const int status = j.contains("status") ? j.at("status").get<int>() : 0;
    // Checked before the cast, which would itself let an unlisted number into the enum.
    if (status < 0 || status > 2)
        throw std::runtime_error("invalid node status");
    f.status = static_cast<FinderFile::FileStatus>(status);
    const int type = j.contains("type") ? j.at("type").get<int>() : 1;
    if (type < 0 || type > 1)
        throw std::runtime_error("invalid node type");
    f.type = static_cast<FinderFile::FileType>(type);
    // A record with this key has a single date, which stands for all three. Otherwise all three
    // dates are required.
    if (j.contains("fileModificationDate")) {
        const auto date = dateFrom(j, "fileModificationDate");
        f.creationDate = f.attributeModificationDate = f.contentModificationDate = date;
    } else {
        f.creationDate = dateFrom(j, "creationDate");
        f.attributeModificationDate = dateFrom(j, "attributeModificationDate");
        f.contentModificationDate = dateFrom(j, "contentModificationDate");
    }
    f.catalogIntegrityUuid =
        j.contains("catalogIntegrityUuid") ? j.at("catalogIntegrityUuid").get<std::string>() : freshUuid();
    return f;
}

// The path is appended without escaping, and pathOfFileURL gets it back by cutting off the same
// prefix.
std::string fileURLText(const fs::path& path) { return "file://" + path.string(); }

// Lexically, with or without a trailing separator.
bool samePath(const fs::path& a, const fs::path& b) {
    auto plain = [](const fs::path& p) {
        auto n = p.lexically_normal();
        // Normalizing /a/b/ leaves an empty file name, and parent_path then turns it into /a/b.
        // The root path also has no file name but must stay as it is.
        return n.has_filename() || n == n.root_path() ? n : n.parent_path();
    };
    return plain(a) == plain(b);
}

fs::path pathOfFileURL(const std::string& text) {
    const std::string scheme = "file://";
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    if (text.rfind(scheme, 0) != 0)
        throw std::runtime_error("root folder URL is not a file URL");
    return fs::path(text.substr(scheme.size())).lexically_normal();
}

} // namespace

bool datesAgree(Platform::Date a, Platform::Date b) { return std::fabs(secondsBetween(a, b)) < 1.0; }

// Writes UTC text of 20 characters for four-digit years, such as 2024-03-05T07:08:09Z. Fractions
// of a second are cut and not rounded.
std::string integrityDateText(Platform::Date date) {
    using namespace std::chrono;
    const auto seconds = duration_cast<std::chrono::seconds>(date.time_since_epoch());
    const sys_days day = floor<days>(sys_seconds(seconds));
    const year_month_day ymd(day);
    const hh_mm_ss time(sys_seconds(seconds) - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), long(time.hours().count()), long(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return text;
}

std::optional<Platform::Date> integrityDateFromText(const std::string& text) {
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, consumed = 0;
    // sscanf counts only the converted numbers, so it returns 6 even when the final Z is missing.
    // In that case %n is not reached and consumed stays 0, which the last test catches.
    if (text.size() != 20 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &y, &mo, &d, &h, &mi, &s, &consumed) != 6 ||
        consumed != 20)
        return std::nullopt;
    const year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
    // ok() rejects days that do not exist, such as 30 February. A second of 60 is accepted and
    // carries over: 12:00:60 becomes 12:01:00.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    return Platform::Date(sys_days(ymd) + hours(h) + minutes(mi) + seconds(s));
}

// Creates a node with a new uuid of its own. The catalogIntegrityUuid is provisional, since
// addFile and addFolder replace it with the root's uuid.
FinderFile FinderFile::make(std::string name, FileType type, Platform::Date creationDate,
                            Platform::Date attributeModificationDate, Platform::Date contentModificationDate,
                            std::string nodeUuid, std::optional<std::string> parentNodeUuid,
                            bool nodeUuidCanBeReused) {
    FinderFile f;
    f.uuid = freshUuid();
    f.catalogIntegrityUuid = freshUuid();
    f.nodeUuid = std::move(nodeUuid);
    f.parentNodeUuid = std::move(parentNodeUuid);
    f.name = std::move(name);
    f.type = type;
    f.creationDate = creationDate;
    f.attributeModificationDate = attributeModificationDate;
    f.contentModificationDate = contentModificationDate;
    f.nodeUuidCanBeReused = nodeUuidCanBeReused;
    return f;
}

// Decides whether two records stand for the same file system node. Only this object's reuse flag
// counts, not the other's, so the result can depend on which side is asked.
bool FinderFile::isSameNode(const FinderFile& other) const {
    if (nodeUuid != other.nodeUuid)
        return false;
    // Where node uuids are not reused, an equal one is proof enough.
    if (!nodeUuidCanBeReused)
        return true;
    const double d = std::fabs(secondsBetween(creationDate, other.creationDate));
    // Rounds the difference to the nearest multiple of 900 seconds. The dates match if they lie
    // within one second of such a multiple, up to 50400. A difference of 3600.4 rounds to 3600 and
    // matches, while 1000 rounds to 900, is 100 off and does not.
    const double h = std::round(d / 900.0) * 900.0;
    return h <= 50400.0 && std::fabs(d - h) < 1.0;
}

// Compares with an earlier record of the node. A different creation date alone is not a change,
// but a rename or a move to another parent is.
bool FinderFile::hasChanged(const FinderFile& old) const {
    return !datesAgree(contentModificationDate, old.contentModificationDate) ||
           !datesAgree(attributeModificationDate, old.attributeModificationDate) || name != old.name ||
           parentNodeUuid != old.parentNodeUuid;
}

// Here dates count only when they are at least one second after since: with since at 10.0, a date
// of 10.9 is no change and 11.0 is one. A node without an old record always counts as changed.
bool FinderFile::hasChanged(Platform::Date since, const std::optional<FinderFile>& old) const {
    return secondsBetween(contentModificationDate, since) >= 1.0 ||
           secondsBetween(attributeModificationDate, since) >= 1.0 || !old || name != old->name ||
           parentNodeUuid != old->parentNodeUuid;
}

std::string FinderFile::description() const {
    std::ostringstream out;
    out << "FinderFile(id: " << (id ? std::to_string(*id) : "nil") << ", uuid: \"" << uuid << "\", nodeUuid: \""
        << nodeUuid << "\", parentNodeUuid: " << (parentNodeUuid ? "\"" + *parentNodeUuid + "\"" : "nil")
        << ", catalogIntegrityUuid: \"" << catalogIntegrityUuid << "\", name: \"" << name
        << "\", type: " << (type == FileType::folder ? "folder" : "file") << ", status: "
        << (status == FileStatus::active ? "active" : status == FileStatus::deleted ? "deleted" : "unknown")
        << ", creationDate: " << integrityDateText(creationDate)
        << ", attributeModificationDate: " << integrityDateText(attributeModificationDate)
        << ", contentModificationDate: " << integrityDateText(contentModificationDate)
        << ", nodeUuidCanBeReused: " << (nodeUuidCanBeReused ? "true" : "false") << ")";
    return out.str();
}

// Leaves out id, type, status and catalogIntegrityUuid. Because of the date tolerance it is not
// transitive: times 0, 0.6 and 1.2 agree pairwise in sequence, but the first and last do not.
bool operator==(const FinderFile& a, const FinderFile& b) {
    return a.uuid == b.uuid && a.nodeUuid == b.nodeUuid && a.parentNodeUuid == b.parentNodeUuid && a.name == b.name &&
           datesAgree(a.creationDate, b.creationDate) && datesAgree(a.contentModificationDate, b.contentModificationDate) &&
           datesAgree(a.attributeModificationDate, b.attributeModificationDate);
}

FinderCatalogIntegrity::FinderCatalogIntegrity(FinderFile rootFolder, fs::path rootFolderUrl,
                                               Platform::Date snapshotDate, Platform::Date syncDate)
    : snapshotDate(snapshotDate), syncDate(syncDate), rootFolder(std::move(rootFolder)),
      rootFolderUrl(std::move(rootFolderUrl)) {}

// Lists are written in their stored order, so folders that were added before their children are
// also decoded before them. The JSON library throws if a name is not valid UTF-8.
std::string FinderCatalogIntegrity::encodeIntegrityJSON() const {
    json files = json::array(), folders = json::array();
    for (const auto& f : files_)
        files.push_back(nodeToJSON(f));
    for (const auto& f : folders_)
        folders.push_back(nodeToJSON(f));
    json j = json::object();
    j["snapshotDate"] = integrityDateText(snapshotDate);
    j["syncDate"] = integrityDateText(syncDate);
    j["rootFolder"] = nodeToJSON(rootFolder);
    j["rootFolderUrl"] = fileURLText(rootFolderUrl);
    j["files"] = std::move(files);
    j["folders"] = std::move(folders);
    j["version"] = static_cast<int>(version);
    return j.dump();
}

// Rebuilds the record through addFolder and addFile, so the lookup maps come from the lists and
// are not part of the JSON. Malformed input throws and no partial record is returned.
FinderCatalogIntegrity FinderCatalogIntegrity::decodeIntegrityJSON(const std::string& text) {
    const auto j = json::parse(text);
    if (!j.is_object())
        throw std::runtime_error("integrity record is not an object");
    auto root = nodeFromJSON(j.at("rootFolder"));
    root.type = FinderFile::FileType::folder;
    // The root is its own catalog reference, and this uuid is stamped on the nodes added below.
    root.catalogIntegrityUuid = root.uuid;
    // Accepts the root either as a file URL or, when that key is absent, as a plain path under
    // rootFolderPath.
    fs::path rootUrl = j.contains("rootFolderUrl") ? pathOfFileURL(j.at("rootFolderUrl").get<std::string>())
                                                   : fs::path(j.at("rootFolderPath").get<std::string>()).lexically_normal();
    FinderCatalogIntegrity record(std::move(root), std::move(rootUrl), dateFrom(j, "snapshotDate"),
                                  dateFrom(j, "syncDate"));
    // A record without a version number is read as version 0.
    const int version = j.contains("version") ? j.at("version").get<int>() : 0;
    if (version < 0 || version > 1)
        throw std::runtime_error("invalid integrity record version");
    record.version = static_cast<SchemaVersion>(version);
    // Folders go first because addFile builds a file's path from the folders already known.
    for (const auto& folder : j.at("folders"))
        record.addFolder(nodeFromJSON(folder));
    for (const auto& file : j.at("files"))
        record.addFile(nodeFromJSON(file));
    return record;
}

// Returns null outside the list. The pointer refers into the vector, so it must not be kept across
// a call to addFolder.
const FinderFile* FinderCatalogIntegrity::folderAt(std::int64_t index) const {
    if (index < 0 || index >= static_cast<std::int64_t>(folders_.size()))
        return nullptr;
    return &folders_[static_cast<std::size_t>(index)];
}

std::string FinderCatalogIntegrity::relativePath(const FinderFile& node) const {
    std::vector<std::string> names;
    auto parent = node.parentNodeUuid;
    std::set<std::string> seen;
    // The insert fails on a parent already visited, so a loop in the parent links ends the climb.
    while (parent && seen.insert(*parent).second) {
        auto it = folderIndexByNodeUuid_.find(*parent);
        const FinderFile* folder = it == folderIndexByNodeUuid_.end() ? nullptr : folderAt(it->second);
        if (!folder)
            break;
        names.push_back(folder->name);
        parent = folder->parentNodeUuid;
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path += *it + "/";
    return path + node.name;
}

std::optional<fs::path> FinderCatalogIntegrity::url(const FinderFile& node) const {
    // Only the direct parent is checked. A node without a parent is placed directly below the
    // root.
    if (node.parentNodeUuid && *node.parentNodeUuid != rootFolder.nodeUuid &&
        !folderIndexByNodeUuid_.count(*node.parentNodeUuid))
        return std::nullopt;
    return rootFolderUrl / relativePath(node);
}

// Works on the path text alone, without touching the disk or resolving links. Returns nothing for
// the root itself and for paths outside it, which would begin with "..".
std::optional<std::string> FinderCatalogIntegrity::relativePath(const fs::path& url) const {
    const auto relative = url.lexically_normal().lexically_relative(rootFolderUrl.lexically_normal());
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    auto text = relative.string();
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    if (text == ".")
        return std::nullopt;
    return text;
}

void FinderCatalogIntegrity::addFolder(FinderFile folder) {
    folder.catalogIntegrityUuid = rootFolder.uuid;
    folder.type = FinderFile::FileType::folder;
    const auto index = static_cast<std::int64_t>(folders_.size());
    // Needs the parent folders to be indexed already; with an unknown parent the path is just the
    // folder's name.
    const auto path = relativePath(folder);
    // If a node uuid is added twice, both entries stay in the list but the lookup leads to the
    // later one.
    folderIndexByNodeUuid_[folder.nodeUuid] = index;
    folderNodeUuidByPath_[path] = folder.nodeUuid;
    folders_.push_back(std::move(folder));
}

void FinderCatalogIntegrity::addFile(FinderFile file) {
    file.catalogIntegrityUuid = rootFolder.uuid;
    file.type = FinderFile::FileType::file;
    const auto index = static_cast<std::int64_t>(files_.size());
    // Several files may share a node uuid, so the map keeps a list of positions, and fileMatching
    // picks among them.
    filesIndicesByNodeUuid_[file.nodeUuid].push_back(index);
    if (file.parentNodeUuid)
        filesNodeUuidsByFolderNodeUuid_[*file.parentNodeUuid].push_back(file.nodeUuid);
    // For two files with the same path, the later one wins.
    fileIndexByRelativePath_[relativePath(file)] = index;
    files_.push_back(std::move(file));
}

std::optional<FinderFile> FinderCatalogIntegrity::folder(const fs::path& at) const {
    // The root needs its own test because relativePath returns nothing for it.
    if (samePath(at, rootFolderUrl))
        return rootFolder;
    const auto path = relativePath(at);
    if (!path)
        return std::nullopt;
    auto byPath = folderNodeUuidByPath_.find(*path);
    if (byPath == folderNodeUuidByPath_.end())
        return std::nullopt;
    auto byNode = folderIndexByNodeUuid_.find(byPath->second);
    if (byNode == folderIndexByNodeUuid_.end())
        return std::nullopt;
    if (const auto* folder = folderAt(byNode->second))
        return *folder;
    return std::nullopt;
}

std::optional<FinderFile> FinderCatalogIntegrity::file(const fs::path& at) const {
    const auto path = relativePath(at);
    if (!path)
        return std::nullopt;
    auto it = fileIndexByRelativePath_.find(*path);
    if (it == fileIndexByRelativePath_.end() || it->second < 0 || it->second >= std::int64_t(files_.size()))
        return std::nullopt;
    return files_[static_cast<std::size_t>(it->second)];
}

// Finds the stored folder with the same node uuid. The given folder does the comparing, so its
// reuse flag decides whether the creation dates must agree as well.
std::optional<FinderFile> FinderCatalogIntegrity::folder(const std::optional<FinderFile>& matching) const {
    if (!matching)
        return std::nullopt;
    auto it = folderIndexByNodeUuid_.find(matching->nodeUuid);
    const FinderFile* stored = it == folderIndexByNodeUuid_.end() ? nullptr : folderAt(it->second);
    if (!stored || !matching->isSameNode(*stored))
        return std::nullopt;
    return *stored;
}

// Finds an unchanged file: same node, parent, name, creation and content dates. The attribute date
// is not compared, so a file that differs only there still matches.
std::optional<FinderFile> FinderCatalogIntegrity::fileMatching(const FinderFile& probe) const {
    auto it = filesIndicesByNodeUuid_.find(probe.nodeUuid);
    if (it == filesIndicesByNodeUuid_.end())
        return std::nullopt;
    for (auto index : it->second) {
        if (index < 0 || index >= std::int64_t(files_.size()))
            continue;
        const auto& f = files_[static_cast<std::size_t>(index)];
        if (f.nodeUuid == probe.nodeUuid && f.parentNodeUuid == probe.parentNodeUuid && f.name == probe.name &&
            datesAgree(f.creationDate, probe.creationDate) &&
            datesAgree(f.contentModificationDate, probe.contentModificationDate))
            return f;
    }
    return std::nullopt;
}

// Finds the stored file at the probe's place, not by its identity. The probe's node uuid and dates
// are not compared, so a file that was replaced or edited under the same name is still found.
std::optional<FinderFile> FinderCatalogIntegrity::fileMatching(const FinderFile& probe,
                                                               const std::optional<FinderFile>& parentFolder) const {
    if (parentFolder) {
        // The root is no entry of the folder index: it is checked against the record's root.
        const FinderFile* stored = nullptr;
        if (parentFolder->nodeUuid == rootFolder.nodeUuid) {
            stored = &rootFolder;
        } else {
            auto it = folderIndexByNodeUuid_.find(parentFolder->nodeUuid);
            stored = it == folderIndexByNodeUuid_.end() ? nullptr : folderAt(it->second);
        }
        // The given folder comes from the disk and carries the volume's reuse flag.
        if (!stored || !parentFolder->isSameNode(*stored))
            return std::nullopt;
    }
    // With an unknown parent the relative path would shrink to the bare name and could hit a file
    // of that name directly below the root.
    if (probe.parentNodeUuid && *probe.parentNodeUuid != rootFolder.nodeUuid &&
        !folderIndexByNodeUuid_.count(*probe.parentNodeUuid))
        return std::nullopt;
    auto it = fileIndexByRelativePath_.find(relativePath(probe));
    if (it == fileIndexByRelativePath_.end() || it->second < 0 || it->second >= std::int64_t(files_.size()))
        return std::nullopt;
    return files_[static_cast<std::size_t>(it->second)];
}

// Takes over the node uuid and the three dates for the file stored at this path. Its uuid, name
// and parent stay, which keeps the path index valid. Returns false when no file is stored there.
bool FinderCatalogIntegrity::updateFile(const fs::path& at, const FinderFile& fresh) {
    const auto path = relativePath(at);
    if (!path)
        return false;
    auto it = fileIndexByRelativePath_.find(*path);
    if (it == fileIndexByRelativePath_.end() || it->second < 0 || it->second >= std::int64_t(files_.size()))
        return false;
    const auto index = it->second;
    auto& stored = files_[static_cast<std::size_t>(index)];
    // The maps keyed by node uuid are changed first, while stored still holds the old value needed
    // to find the entry.
    if (stored.nodeUuid != fresh.nodeUuid) {
        auto old = filesIndicesByNodeUuid_.find(stored.nodeUuid);
        if (old != filesIndicesByNodeUuid_.end()) {
            std::erase(old->second, index);
            // An emptied list is removed, so the map has no keys without files.
            if (old->second.empty())
                filesIndicesByNodeUuid_.erase(old);
        }
        filesIndicesByNodeUuid_[fresh.nodeUuid].push_back(index);
        if (stored.parentNodeUuid) {
            auto& siblings = filesNodeUuidsByFolderNodeUuid_[*stored.parentNodeUuid];
            std::replace(siblings.begin(), siblings.end(), stored.nodeUuid, fresh.nodeUuid);
        }
    }
    stored.nodeUuid = fresh.nodeUuid;
    stored.creationDate = fresh.creationDate;
    stored.attributeModificationDate = fresh.attributeModificationDate;
    stored.contentModificationDate = fresh.contentModificationDate;
    return true;
}

// Brings the stored entry up to date after a write of our own. readBefore is the file's state just
// before that write; if its dates disagree with the entry, nothing is changed and the result is
// false.
bool FinderCatalogIntegrity::refreshFile(const fs::path& at, const FinderFile& fresh, const FinderFile& readBefore) {
    const auto stored = file(at);
    if (!stored)
        return false;
    // A stored entry that already differed from the file before our write
    // stands for an outside change, which must still be seen.
    if (!datesAgree(stored->contentModificationDate, readBefore.contentModificationDate) ||
        !datesAgree(stored->attributeModificationDate, readBefore.attributeModificationDate))
        return false;
    return updateFile(at, fresh);
}

// Collects the uuids of files whose extension is a known image or video type, so side cars of
// other types are left out.
std::set<std::string> FinderCatalogIntegrity::mediaFileUuids() const {
    std::set<std::string> uuids;
    for (const auto& f : files_) {
        const auto ext = extensionOf(f.name);
        if (ImageTypes::fromFileExtension(ext) != ImageType::Unknown ||
            VideoTypes::fromFileExtension(ext, false) != VideoType::Unknown)
            uuids.insert(f.uuid);
    }
    return uuids;
}

// The root is kept outside this list, so its uuid is not included.
std::set<std::string> FinderCatalogIntegrity::folderUuids() const {
    std::set<std::string> uuids;
    for (const auto& f : folders_)
        uuids.insert(f.uuid);
    return uuids;
}

// Compares the root path and the nodes regardless of their order. The snapshot and sync dates, the
// version and the root node's own fields do not count.
bool operator==(const FinderCatalogIntegrity& a, const FinderCatalogIntegrity& b) {
    // Takes the list by value: sorting the stored one would break the positions held in the maps.
    auto sorted = [](std::vector<FinderFile> list) {
        std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.uuid < y.uuid; });
        return list;
    };
    return a.rootFolderUrl.lexically_normal() == b.rootFolderUrl.lexically_normal() &&
           sorted(a.files_) == sorted(b.files_) && sorted(a.folders_) == sorted(b.folders_);
}

} // namespace CatalogKit
