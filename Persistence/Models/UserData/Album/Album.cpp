#include "Persistence/Models/UserData/Album/Album.h"

#include <chrono>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Persistence/Resources/PersistenceStrings.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

using CorePersistence::Row;
using Platform::JSON;

std::optional<AlbumType> albumTypeFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<AlbumType>(raw);
}

Album::Album(std::string name)
    : internalUuid(Platform::UUID().uuidString()), name(std::move(name)),
      createdDate(Platform::now()) {}

Album::Album(std::optional<std::int64_t> id, std::string internalUuid, std::string name, std::int64_t order,
             RecordStatus status, Platform::Date createdDate, std::optional<bool> isDemo,
             std::optional<AlbumType> albumType, std::optional<SmartAlbumContent> smartQuery,
             std::optional<std::int64_t> parent, std::optional<std::int64_t> count)
    : id(id), internalUuid(std::move(internalUuid)), name(std::move(name)), order(order), status(status),
      createdDate(createdDate), isDemo(isDemo), albumType(albumType), smartQuery(std::move(smartQuery)),
      parent(parent), count(count) {}

Album Album::decode(const Row& row) {
    Album album;
    album.id = row.get<std::optional<std::int64_t>>("id");
    if (auto uuid = row.get<std::optional<std::string>>("internalUuid")) {
        album.internalUuid = *uuid;
    } else {
        album.internalUuid = Platform::UUID().uuidString();
        album.internalUuidWasGenerated = true;
    }
    album.name = row.get<std::string>("name");
    album.order = row.get<std::int64_t>("order");
    album.smartQuery = row.get<std::optional<SmartAlbumContent>>("smartQuery");
    album.status = row.get<RecordStatus>("status");
    album.createdDate = row.get<Platform::Date>("createdDate");
    album.albumType = row.get<std::optional<AlbumType>>("albumType");
    album.parent = row.get<std::optional<std::int64_t>>("parent");
    album.count = row.get<std::optional<std::int64_t>>("count");
    // The stored flag is kept, so that a read followed by a write does not
    // turn demonstration albums into the user's own; older rows have none.
    album.isDemo = row.get<std::optional<bool>>("isDemo").value_or(false);
    return album;
}

Album Album::duplicated() const {
    std::string format = localizedString("Album.NameWithCopySuffix");
    if (auto at = format.find("%@"); at != std::string::npos)
        format.replace(at, 2, name);
    Album copy(format);
    copy.order = order;
    copy.parent = parent;
    copy.status = status;
    copy.createdDate = Platform::now();
    copy.smartQuery = smartQuery;
    copy.albumType = albumType;
    return copy;
}

std::string Album::defaultName() {
    static const std::string name = localizedString("Album.DefaultName");
    return name;
}

std::string Album::smartAlbumDefaultName() {
    static const std::string name = localizedString("SmartAlbum.DefaultName");
    return name;
}

namespace {
Platform::Date wholeSeconds(Platform::Date date) {
    // Toward zero, also before 1970.
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch());
    return Platform::Date(std::chrono::duration_cast<Platform::Date::duration>(whole));
}

icu::UnicodeString trimmed(std::string_view text) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int32_t start = 0, end = u.length();
    while (start < end && u_isUWhiteSpace(u.char32At(start)))
        start = u.moveIndex32(start, 1);
    while (end > start) {
        int32_t before = u.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(u.char32At(before)))
            break;
        end = before;
    }
    return icu::UnicodeString(u, start, end - start);
}
} // namespace

bool operator==(const Album& a, const Album& b) {
    return a.id == b.id && a.name == b.name && wholeSeconds(a.createdDate) == wholeSeconds(b.createdDate) &&
           a.status == b.status && a.order == b.order;
}

std::size_t Album::hash() const {
    return id ? std::hash<std::int64_t>()(*id) ^ 0x9e3779b97f4a7c15ull : 0;
}

bool hasSibling(const std::vector<Album>& albums, std::string_view name,
                std::optional<std::int64_t> underParent, std::optional<std::int64_t> excluding) {
    const icu::UnicodeString candidate = trimmed(name);
    if (candidate.isEmpty())
        return false;
    for (const auto& album : albums) {
        if (album.parent != underParent || album.id == excluding)
            continue;
        if (album.status != RecordStatus::active && album.status != RecordStatus::synchronized)
            continue;
        if (trimmed(album.name).caseCompare(candidate, U_FOLD_CASE_DEFAULT) == 0)
            return true;
    }
    return false;
}

namespace {
template <typename T> std::optional<T> optionalKey(const JSON& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    return it->get<T>();
}

RecordStatus statusFromJSON(const JSON& j) {
    auto s = recordStatusFromRaw(j.get<std::int64_t>());
    if (!s)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      "no record status " + j.dump());
    return *s;
}
} // namespace

void to_json(JSON& j, const Album& album) {
    j = JSON::object();
    Platform::encodeIfPresent(j, "id", album.id);
    j["internalUuid"] = album.internalUuid;
    j["name"] = album.name;
    j["order"] = album.order;
    j["status"] = static_cast<std::int64_t>(album.status);
    j["createdDate"] = album.createdDate;
    Platform::encodeIfPresent(j, "isDemo", album.isDemo);
    if (album.albumType)
        j["albumType"] = static_cast<std::int64_t>(*album.albumType);
    if (album.smartQuery)
        j["smartQuery"] = *album.smartQuery;
    Platform::encodeIfPresent(j, "parent", album.parent);
    Platform::encodeIfPresent(j, "count", album.count);
}

void from_json(const JSON& j, Album& album) {
    album = Album();
    album.id = optionalKey<std::int64_t>(j, "id");
    album.internalUuid = j.at("internalUuid").get<std::string>();
    album.name = j.at("name").get<std::string>();
    album.order = j.at("order").get<std::int64_t>();
    album.status = statusFromJSON(j.at("status"));
    album.createdDate = j.at("createdDate").get<Platform::Date>();
    album.isDemo = optionalKey<bool>(j, "isDemo");
    album.albumType.reset();
    if (auto raw = optionalKey<std::int64_t>(j, "albumType")) {
        album.albumType = albumTypeFromRaw(*raw);
        if (!album.albumType)
            throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                          "no album type " + std::to_string(*raw));
    }
    album.smartQuery = optionalKey<SmartAlbumContent>(j, "smartQuery");
    album.parent = optionalKey<std::int64_t>(j, "parent");
    album.count = optionalKey<std::int64_t>(j, "count");
}

AlbumContent AlbumContent::decode(const Row& row) {
    AlbumContent content;
    content.albumId = row.get<std::optional<std::int64_t>>(std::size_t(0));
    content.representationInternalUuid = row.get<std::string>(std::size_t(1));
    return content;
}

void to_json(JSON& j, const AlbumContent& content) {
    j = JSON::object();
    Platform::encodeIfPresent(j, "albumId", content.albumId);
    j["representationInternalUuid"] = content.representationInternalUuid;
}

void from_json(const JSON& j, AlbumContent& content) {
    content.albumId = optionalKey<std::int64_t>(j, "albumId");
    content.representationInternalUuid = j.at("representationInternalUuid").get<std::string>();
}

} // namespace Persistence
