#include "Persistence/Models/App/Representation/PathDetails.h"

#include <system_error>

#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/JoinedRows.h"

namespace Persistence {

using CorePersistence::quoteIdentifier;
using CorePersistence::Row;

namespace {

std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code ec;
    auto r = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : r;
}

// Appends below the current path, also a component with a leading slash.
std::filesystem::path below(std::filesystem::path base, const std::string& component) {
    std::string c = component;
    while (!c.empty() && c.front() == '/')
        c.erase(c.begin());
    return c.empty() ? base : base / c;
}

// A folder source is its own root; a catalog file's root is its folder.
std::optional<std::filesystem::path> sourceRootOf(const std::string& url) {
    auto path = FileURL::path(url);
    if (!path)
        return std::nullopt;
    std::error_code ec;
    if (std::filesystem::is_directory(*path, ec))
        return *path;
    return path->parent_path();
}

std::optional<PathDetails> fetchOne(CorePersistence::Database& db, const std::string& where,
                                    const CorePersistence::StatementArguments& args,
                                    std::optional<std::string>* internalUuid) {
    std::string sql = "SELECT " + PathDetails::selectionSQL("master", "") +
                      (internalUuid ? ", \"master\".\"internalUuid\" AS \"internalUuid\"" : "") +
                      " FROM \"master\"" + PathDetails::joinsSQL("master", "") + " WHERE " + where +
                      " LIMIT 1";
    auto row = db.fetchOne(sql, args);
    if (!row)
        return std::nullopt;
    auto details = PathDetails::decode(*row);
    if (internalUuid)
        *internalUuid = row->get<std::optional<std::string>>(PathDetails::width());
    return details;
}

} // namespace

std::optional<std::filesystem::path> PathDetails::url() const {
    if (!relativePath)
        return std::nullopt;
    if (volume && location) {
        auto root = FileURL::path(volume->url).value_or(std::filesystem::path(volume->url));
        return resolved(below(below(root, location->relativePath), *relativePath));
    }
    std::filesystem::path path(*relativePath);
    if (path.is_absolute())
        return resolved(path);
    if (!sourceRoot)
        return std::nullopt;
    return resolved(below(*sourceRoot, *relativePath));
}

std::string PathDetails::selectionSQL(const std::string& masterAlias, const std::string& prefix) {
    return quoteIdentifier(masterAlias) + ".\"masterPath\" AS \"relativePath\", " +
           qualifiedColumns(prefix + "location", CorePersistence::columnNames<PathLocation>()) + ", " +
           qualifiedColumns(prefix + "volume", CorePersistence::columnNames<Volume>()) +
           ", (SELECT \"source\".\"url\" FROM \"source\" WHERE \"source\".\"id\" = " +
           quoteIdentifier(masterAlias) + ".\"sourceId\") AS \"sourceURL\"";
}

std::string PathDetails::joinsSQL(const std::string& masterAlias, const std::string& prefix) {
    return " LEFT JOIN \"pathLocation\" AS " + quoteIdentifier(prefix + "location") + " ON " +
           quoteIdentifier(prefix + "location") + ".\"id\" = " + quoteIdentifier(masterAlias) +
           ".\"locationId\" LEFT JOIN \"volume\" AS " + quoteIdentifier(prefix + "volume") + " ON " +
           quoteIdentifier(prefix + "volume") + ".\"id\" = " + quoteIdentifier(masterAlias) + ".\"volumeId\"";
}

std::size_t PathDetails::width() {
    return 2 + CorePersistence::columnNames<PathLocation>().size() +
           CorePersistence::columnNames<Volume>().size();
}

PathDetails PathDetails::decode(const Row& row) {
    const std::size_t locationWidth = CorePersistence::columnNames<PathLocation>().size();
    const std::size_t volumeWidth = CorePersistence::columnNames<Volume>().size();
    auto scoped =
        row.hasScope("location")
            ? row
            : row.withScopes({{"location", 1, locationWidth}, {"volume", 1 + locationWidth, volumeWidth}});
    PathDetails d;
    d.relativePath = row.get<std::optional<std::string>>(std::size_t(0));
    d.location = joinedRecord<PathLocation>(scoped, "location");
    d.volume = joinedRecord<Volume>(scoped, "volume");
    const std::size_t sourceColumn = 1 + locationWidth + volumeWidth;
    if (row.count() > sourceColumn)
        if (auto url = row.get<std::optional<std::string>>(sourceColumn))
            d.sourceRoot = sourceRootOf(*url);
    return d;
}

std::optional<PathDetails> PathDetails::fetch(CorePersistence::Database& db, std::int64_t masterId) {
    return fetchOne(db, "\"master\".\"id\" = ?", CorePersistence::arguments(masterId), nullptr);
}

std::optional<std::string> PathDetailsOfReferencedObject::path() const {
    if (!volume || !location || !relativePath)
        return relativePath;
    auto root = FileURL::path(volume->url);
    std::string base = root ? root->string() : volume->url;
    return appendingPathComponent(appendingPathComponent(base, location->relativePath), *relativePath);
}

std::optional<PathDetailsOfReferencedObject>
PathDetailsOfReferencedObject::fetch(CorePersistence::Database& db, std::int64_t masterId) {
    std::optional<std::string> uuid;
    auto d = fetchOne(db, "\"master\".\"id\" = ?", CorePersistence::arguments(masterId), &uuid);
    if (!d)
        return std::nullopt;
    return PathDetailsOfReferencedObject{uuid, d->volume, d->location, d->relativePath};
}

std::optional<PathDetailsOfReferencedObject>
PathDetailsOfReferencedObject::fetch(CorePersistence::Database& db, const std::string& masterInternalUuid) {
    std::optional<std::string> uuid;
    auto d = fetchOne(db, "\"master\".\"internalUuid\" = ?", CorePersistence::arguments(masterInternalUuid),
                      &uuid);
    if (!d)
        return std::nullopt;
    return PathDetailsOfReferencedObject{uuid, d->volume, d->location, d->relativePath};
}

void to_json(Platform::JSON& j, const PathDetails& d) {
    j = Platform::JSON::object();
    Platform::encodeIfPresent(j, "volume", d.volume);
    Platform::encodeIfPresent(j, "location", d.location);
    Platform::encodeIfPresent(j, "relativePath", d.relativePath);
}

void from_json(const Platform::JSON& j, PathDetails& d) {
    d.volume = Platform::decodeIfPresent<Volume>(j, "volume");
    d.location = Platform::decodeIfPresent<PathLocation>(j, "location");
    d.relativePath = Platform::decodeIfPresent<std::string>(j, "relativePath");
    d.sourceRoot.reset();
}

void to_json(Platform::JSON& j, const PathDetailsOfReferencedObject& d) {
    j = Platform::JSON::object();
    Platform::encodeIfPresent(j, "internalUuid", d.internalUuid);
    Platform::encodeIfPresent(j, "volume", d.volume);
    Platform::encodeIfPresent(j, "location", d.location);
    Platform::encodeIfPresent(j, "relativePath", d.relativePath);
}

void from_json(const Platform::JSON& j, PathDetailsOfReferencedObject& d) {
    d.internalUuid = Platform::decodeIfPresent<std::string>(j, "internalUuid");
    d.volume = Platform::decodeIfPresent<Volume>(j, "volume");
    d.location = Platform::decodeIfPresent<PathLocation>(j, "location");
    d.relativePath = Platform::decodeIfPresent<std::string>(j, "relativePath");
}

} // namespace Persistence
