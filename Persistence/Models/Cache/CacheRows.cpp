#include "Persistence/Models/Cache/CacheRows.h"

#include "CorePersistence/Database/Database.h"

namespace Persistence {

const char* Ql_fileSystemFolder::createTableSQL() {
    return "CREATE OR REPLACE TABLE QO_fileSystemFolder (\n"
           "    id BIGINT PRIMARY KEY,\n"
           "    sourceId BIGINT,\n"
           "    name TEXT NOT NULL,\n"
           "    parentId BIGINT\n"
           ")";
}

std::optional<RepresentationColumnIndex> representationColumnIndex(std::int64_t raw) {
    if (raw < 0 || raw > 10)
        return std::nullopt;
    return static_cast<RepresentationColumnIndex>(raw);
}

const std::vector<std::string>& Ql_RepresentationItemCache::selectionColumns() {
    static const std::vector<std::string> columns{"id",
                                                  "internalUuid",
                                                  "masterId",
                                                  "instantId",
                                                  "width",
                                                  "height",
                                                  "sourceId",
                                                  "keywordIds",
                                                  "faceIds",
                                                  "collectionIds",
                                                  "thumbnailComputationStatus"};
    return columns;
}

std::string Ql_RepresentationItemCache::databaseSelection() {
    static const std::string selection = [] {
        std::string out;
        for (const auto& c : selectionColumns())
            out += (out.empty() ? "" : ", ") + CorePersistence::quoteIdentifier(c);
        return out;
    }();
    return selection;
}

ThumbnailComputationStatusSet thumbnailStatuses(std::int64_t word) {
    return ThumbnailComputationStatusSet::fromBitWord(word);
}

Ql_RepresentationItemCache Ql_RepresentationItemCache::decode(const CorePersistence::Row& row) {
    using I = RepresentationColumnIndex;
    if (row.count() < 11)
        throw CorePersistence::RowDecodingError("An item cache row needs 11 columns, it has " +
                                                std::to_string(row.count()));
    auto at = [](I i) { return static_cast<std::size_t>(i); };
    Ql_RepresentationItemCache c;
    c.id = row.get<std::optional<std::int64_t>>(at(I::id));
    c.internalUuid = row.get<std::string>(at(I::internalUuid));
    c.masterId = row.get<std::optional<std::int64_t>>(at(I::masterId));
    c.instantId = row.get<std::optional<std::int64_t>>(at(I::instantId));
    c.width = row.get<std::optional<double>>(at(I::width));
    c.height = row.get<std::optional<double>>(at(I::height));
    c.sourceId = row.get<std::optional<std::int64_t>>(at(I::sourceId));
    const auto& status = row.value(at(I::thumbnailComputationStatus));
    if (const auto* word = status.integer()) {
        if (*word < 0)
            throw CorePersistence::RowDecodingError("A thumbnail status word cannot be negative");
        c.thumbnailComputationStatus = thumbnailStatuses(*word);
    }
    return c;
}

} // namespace Persistence
