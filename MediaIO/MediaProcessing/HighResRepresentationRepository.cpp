/*
 * Looks up representations and what belongs to them in two databases, the record database and the
 * user-data database. Album membership, annotations and face matches come from user data, the rest
 * from the records, and the internal uuid is the key that links the two. Album reads therefore run
 * in two steps: collect uuids in one database, then fetch rows for them in the other. Long lists
 * are cut into batches, each batch gets one placeholder per value, and the row reads share one
 * select to which a condition is added.
 */
#include "MediaIO/MediaProcessing/HighResRepresentationRepository.h"

#include <algorithm>
#include <set>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Database/Limits.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/FileURL.h"

namespace MediaProcessing {

using CorePersistence::Database;
using CorePersistence::DatabaseValue;
using CorePersistence::StatementArguments;
using CorePersistence::toDatabaseValue;
using CorePersistence::placeholderList;

namespace {

// Splits the values into consecutive runs that keep their order: five values with size 2 give runs
// of 2, 2 and 1. Empty input gives no runs, so callers never build an empty IN list from it.
template <typename T> std::vector<std::vector<T>> chunked(const std::vector<T>& values, std::size_t size) {
    std::vector<std::vector<T>> chunks;
    // A size of 0 would keep the loop from advancing.
    size = std::max<std::size_t>(size, 1);
    for (std::size_t start = 0; start < values.size(); start += size)
        chunks.emplace_back(values.begin() + std::ptrdiff_t(start),
                            values.begin() + std::ptrdiff_t(std::min(values.size(), start + size)));
    return chunks;
}

// Gives one argument per value in list order, which must match the number of placeholders written
// for the same list.
template <typename T> StatementArguments bound(const std::vector<T>& values) {
    StatementArguments args;
    for (const auto& value : values)
        args.push_back(toDatabaseValue(value));
    return args;
}

// Keeps the first occurrence and the order, so a, b, a becomes a, b. Inside one IN list a repeated
// uuid is harmless, but split over two batches it would return its rows twice.
std::vector<std::string> withoutDuplicates(const std::vector<std::string>& uuids) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const auto& uuid : uuids)
        if (seen.insert(uuid).second)
            kept.push_back(uuid);
    return kept;
}

// Leaves argumentMargin places of the connection's limit unused: a limit of 999 gives batches of
// 899. A limit at or below the margin still gives 1, which also keeps a negative number from
// turning into a huge unsigned one.
std::size_t uuidBatchSize(Database& db) {
    return std::size_t(std::max(1, CorePersistence::hostParameterLimit(db) - HighResRepresentationRepository::argumentMargin));
}

// The condition is pasted into the SQL as text, so it should hold placeholders and fixed names,
// with the values passed in args. There is no ORDER BY, so callers can't rely on the order of the
// rows.
std::vector<HighResRepresentation> rowsOf(Database& db, const std::string& condition, const StatementArguments& args) {
    std::vector<HighResRepresentation> rows;
    db.forEachRow(HighResRepresentationRepository::highResRowQuery() + " WHERE " + condition, args,
                  [&rows](const CorePersistence::Row& row) { rows.push_back(HighResRepresentation::decode(row)); });
    return rows;
}

// The rows of the uuids, in batches below the argument limit, in one read.
std::vector<HighResRepresentation> rowsForUuids(CorePersistence::GRDBConnection& app,
                                                const std::vector<std::string>& uuids) {
    auto unique = withoutDuplicates(uuids);
    // Without uuids there is nothing to ask, and the database is not touched.
    if (unique.empty())
        return {};
    return app.dbPool().read([&](Database& db) {
        std::vector<HighResRepresentation> rows;
        // The batch size depends on the connection, so it is worked out inside the read, where the
        // database is at hand.
        for (const auto& batch : chunked(unique, uuidBatchSize(db))) {
            auto part = rowsOf(db, "rep.internalUuid IN (" + placeholderList(batch.size()) + ")", bound(batch));
            rows.insert(rows.end(), part.begin(), part.end());
        }
        return rows;
    });
}

// Returns one uuid per content row, so a representation found in two of the albums appears twice;
// rowsForUuids removes the repeat. The list is not split here: callers pass one batch at a time,
// and not an empty one.
std::vector<std::string> albumContentUuids(CorePersistence::GRDBConnection& userData,
                                           const std::vector<std::optional<std::int64_t>>& albumIds) {
    return userData.dbPool().read([&](Database& db) {
        std::vector<std::string> uuids;
        db.forEachRow("SELECT representationInternalUuid FROM albumContent WHERE albumId IN (" +
                          placeholderList(albumIds.size()) + ")",
                      bound(albumIds),
                      [&uuids](const CorePersistence::Row& row) { uuids.push_back(row.get<std::string>(0)); });
        return uuids;
    });
}

} // namespace

HighResRepresentationRepository::HighResRepresentationRepository(
    std::shared_ptr<CorePersistence::GRDBConnection> grdbAppConnection,
    std::shared_ptr<CorePersistence::GRDBConnection> userDataConnection)
    : grdbAppConnection(std::move(grdbAppConnection)), userDataConnection(std::move(userDataConnection)) {}

// Built on the first call and shared afterwards. The inner joins drop a representation that has no
// master, path location, volume or source, while the left joins keep one without exif, metadata or
// camera model and leave those columns null. The source's type, url, name and uuid are those of
// the master's source, whereas sourceId is the representation's own. Callers append their WHERE
// directly, so the text has to end after the last join.
const std::string& HighResRepresentationRepository::highResRowQuery() {
    // The orientation goes under the record's own key so the record receives it.
    static const std::string query =
        "SELECT rep.sourceId AS sourceId, source.type AS sourceType, source.url AS sourcePath, rep.id AS id, "
        "rep.internalUuid AS internalUuid, rep.type AS type, rep.editOrigin AS editOrigin, "
        "rep.fileName AS fileName, rep.versionName AS versionName, rep.hasPreview AS hasPreview, "
        "rep.quilloOrigin AS quilloOrigin, rep.quilloFidelity AS quilloFidelity, rep.previewPath AS previewPath, "
        "rep.fullSizePreviewPath AS fullSizePreviewPath, rep.pyramidPreviewPath AS pyramidPreviewPath, "
        "rep.pyramidColorProfile AS pyramidColorProfile, rep.rotation AS rotation, "
        "rep.orientation AS representationOrientation, rep.adjustmentStatus AS adjustmentStatus, "
        "rep.pixelWidth AS pixelWidth, rep.pixelHeight AS pixelHeight, "
        "rep.thumbnailComputationStatus AS thumbnailComputationStatus, master.id AS masterId, "
        "master.internalUuid AS masterInternalUuid, master.externalId AS masterExternalUuid, "
        "volume.url AS volumeUrl, pl.relativePath AS masterFolderRelativePath, master.masterPath AS masterPath, "
        "master.referenced AS referenced, master.previewPath AS masterPreviewPath, "
        "master.orientation AS masterOrientation, master.volumeId AS volumeId, "
        "master.mediaFileType AS mediaFileType, cameraModel.model AS cameraModel, volume.uuid AS volumeUuid, "
        "volume.name AS volumeName, source.name AS sourceName, source.internalUuid AS sourceUuid, "
        "master.duration AS duration, rep.captureDate AS captureDate, md.title AS metadataTitle "
        "FROM representation rep "
        "INNER JOIN master ON rep.masterId = master.id "
        "INNER JOIN pathlocation pl ON pl.id = master.locationId "
        "INNER JOIN volume ON volume.id = master.volumeId "
        "INNER JOIN source ON master.sourceId = source.id "
        "LEFT JOIN exif ON exif.metadataId = rep.metadataId "
        "LEFT JOIN metadata md ON md.id = rep.metadataId "
        "LEFT JOIN cameraModel ON cameraModel.id = exif.cameraModelId";
    return query;
}

std::vector<HighResRepresentation>
HighResRepresentationRepository::getHighResRepresentations(std::optional<std::int64_t> forAlbumId) const {
    // No album id means an empty result, without a query.
    if (!forAlbumId)
        return {};
    // Membership and rows come from two separate reads on two databases, so a uuid listed in the
    // album but absent from the record database simply yields no row.
    return rowsForUuids(*grdbAppConnection, albumContentUuids(*userDataConnection, {forAlbumId}));
}

std::vector<HighResRepresentation> HighResRepresentationRepository::getHighResRepresentationsForAlbumIds(
    const std::vector<std::optional<std::int64_t>>& albumIds) const {
    std::vector<HighResRepresentation> rows;
    // With 1500 album ids the batches hold 1000 and 500. Repeats are removed within a batch, so a
    // representation in an album of each batch is returned twice.
    for (const auto& batch : chunked(albumIds, idBatchSize)) {
        auto part = rowsForUuids(*grdbAppConnection, albumContentUuids(*userDataConnection, batch));
        rows.insert(rows.end(), part.begin(), part.end());
    }
    return rows;
}

std::vector<HighResRepresentation> HighResRepresentationRepository::getHighResRepresentationsForRepresentationIds(
    const std::vector<std::optional<std::int64_t>>& representationIds) const {
    std::vector<HighResRepresentation> rows;
    for (const auto& batch : chunked(representationIds, idBatchSize)) {
        std::vector<std::int64_t> ids;
        // Null ids are dropped after the split, so a batch may bind fewer values than idBatchSize:
        // 1000 ids with 3 nulls bind 997.
        for (const auto& id : batch)
            if (id)
                ids.push_back(*id);
        // A batch made up of nulls would otherwise produce an IN list with nothing in it.
        if (ids.empty())
            continue;
        // The subquery turns ids into uuids and the rows are matched on the uuid, as in the other
        // row reads. Each batch is a read of its own, so a write may fall between two batches.
        auto part = grdbAppConnection->dbPool().read([&](Database& db) {
            return rowsOf(db,
                          "rep.internalUuid IN (SELECT internalUuid FROM representation WHERE id IN (" +
                              placeholderList(ids.size()) + "))",
                          bound(ids));
        });
        rows.insert(rows.end(), part.begin(), part.end());
    }
    return rows;
}

std::optional<HighResRepresentation>
HighResRepresentationRepository::getHighResRepresentation(const std::string& forInternalUuid) const {
    // Uses the same select as the list reads, so a representation that the inner joins drop is
    // reported as absent here too.
    auto rows = grdbAppConnection->dbPool().read(
        [&](Database& db) { return rowsOf(db, "rep.internalUuid IN (?)", CorePersistence::arguments(forInternalUuid)); });
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

std::vector<GeneratePreviewAggregate>
HighResRepresentationRepository::getGeneratePreviewAggregates(const std::vector<std::string>& forInternalUuids) const {
    if (forInternalUuids.empty())
        return {};
    return grdbAppConnection->dbPool().read([&](Database& db) {
        std::vector<GeneratePreviewAggregate> aggregates;
        // The uuids are not made unique first: a repeat inside one batch gives one aggregate, a
        // repeat in a later batch gives another. A representation whose sourceId matches no source
        // gives none.
        for (const auto& batch : chunked(forInternalUuids, uuidBatchSize(db)))
            db.forEachRow("SELECT rep.internalUuid AS uuid, rep.externalId AS externalId, rep.sourceId AS sourceId, "
                          "source.url AS sourceURL FROM representation rep "
                          "INNER JOIN source ON source.id = rep.sourceId WHERE rep.internalUuid IN (" +
                              placeholderList(batch.size()) + ")",
                          bound(batch), [&aggregates](const CorePersistence::Row& row) {
                              aggregates.push_back(GeneratePreviewAggregate::decode(row));
                          });
        return aggregates;
    });
}

std::optional<RepresentationSource>
HighResRepresentationRepository::getSource(const std::string& forInternalUuid) const {
    auto row = grdbAppConnection->dbPool().read([&](Database& db) {
        // The subquery finds the source through the representation's own sourceId, so an unknown
        // uuid and a missing source both end as no row.
        return db.fetchOne("SELECT id, url FROM source WHERE id IN "
                           "(SELECT sourceId FROM representation WHERE internalUuid = ?) LIMIT 1",
                           CorePersistence::arguments(forInternalUuid));
    });
    if (!row)
        return std::nullopt;
    RepresentationSource source;
    // Columns are read by position, so these indexes must follow the order of the select above.
    source.sourceId = row->get<std::optional<std::int64_t>>(0);
    auto url = row->get<std::string>(1);
    // When the stored url does not convert to a file path, its text is taken as the path itself,
    // so sourceUrl is set whenever a row was found.
    source.sourceUrl = Persistence::FileURL::path(url).value_or(std::filesystem::path(url));
    return source;
}

std::optional<RepresentationMetadataAggregate>
HighResRepresentationRepository::getRepresentationMetadataAggregate(std::optional<std::int64_t> forRepresentationId) const {
    if (!forRepresentationId)
        return std::nullopt;
    const auto id = *forRepresentationId;
    // The return type is spelled out because the lambda returns both nullopt and an aggregate,
    // which would not deduce to one type.
    return grdbAppConnection->dbPool().read([&](Database& db) -> std::optional<RepresentationMetadataAggregate> {
        // The representation row comes first because its sourceId and masterId drive the lookups
        // below. The select list and decode belong to the same record type and have to agree.
        auto row = db.fetchOne("SELECT " + Persistence::Representation::selectionSQL("representation") +
                                   " FROM representation WHERE id = ? LIMIT 1",
                               CorePersistence::arguments(id));
        if (!row)
            return std::nullopt;
        RepresentationMetadataAggregate aggregate;
        aggregate.representation = Persistence::Representation::decode(*row);
        const auto& representation = aggregate.representation;
        // A missing source row is not an error: sourceMinimum stays as it was constructed and the
        // rest is still filled.
        if (auto source = db.fetchOne("SELECT internalUuid FROM source WHERE id = ? LIMIT 1",
                                      CorePersistence::arguments(representation.sourceId)))
            aggregate.sourceMinimum =
                RepresentationMetadataAggregate::SourceMinimum{source->get<std::optional<std::string>>(0)};
        aggregate.metadataDetails = Persistence::MetadataDetails::fetchForRepresentation(db, id);
        // Without a master id both the master and its path details are left as constructed. With
        // one, the path details are fetched by that id even if the master row was not found.
        if (representation.masterId) {
            if (auto master = db.fetchOne("SELECT " + Persistence::Master::databaseSelection() +
                                              " FROM master WHERE id = ? LIMIT 1",
                                          CorePersistence::arguments(*representation.masterId)))
                aggregate.master = Persistence::Master::decode(*master);
            aggregate.masterPathDetails = Persistence::PathDetails::fetch(db, *representation.masterId);
        }
        // The link table ties keywords to this representation, and keywords not marked as
        // referenced are left out. The faces below use the same kind of join without such a
        // filter.
        aggregate.keywords = CorePersistence::fetchAllSQL<Persistence::Keyword>(
            db,
            "SELECT keyword.* FROM keyword JOIN representationKeyword ON representationKeyword.keywordId = keyword.id "
            "WHERE representationKeyword.representationId = ? AND keyword.isReferenced = 1",
            CorePersistence::arguments(id));
        aggregate.faces = CorePersistence::fetchAllSQL<Persistence::Face>(
            db,
            "SELECT face.* FROM face JOIN representationFace ON representationFace.faceId = face.id "
            "WHERE representationFace.representationId = ?",
            CorePersistence::arguments(id));
        return aggregate;
    });
}

std::optional<Persistence::Annotation>
HighResRepresentationRepository::getAnnotation(const std::string& forInternalUuid) const {
    return userDataConnection->dbPool().read([&](Database& db) {
        // Returns nullopt when user data holds no annotation for the uuid.
        return CorePersistence::fetchOneWhere<Persistence::Annotation>(db, "WHERE internalUUID = ?",
                                                                      CorePersistence::arguments(forInternalUuid));
    });
}

std::unordered_set<Persistence::KeywordAnnotation>
HighResRepresentationRepository::getKeywordAnnotations(const std::string& forInternalUuid) const {
    return userDataConnection->dbPool().read([&](Database& db) {
        std::unordered_set<Persistence::KeywordAnnotation> annotations;
        // The keyword table joined here is the one in the user-data database, not the one the
        // metadata aggregate reads. A match whose keywordUuid has no keyword there drops out.
        db.forEachRow("SELECT keyword.*, keywordMatch.representationInternalUuid, keywordMatch.status, "
                      "keywordMatch.timeStamp FROM keywordMatch "
                      "JOIN keyword ON keyword.internalUuid = keywordMatch.keywordUuid "
                      "WHERE keywordMatch.representationInternalUuid = ?",
                      CorePersistence::arguments(forInternalUuid), [&annotations](const CorePersistence::Row& row) {
                          // Rows that decode to equal annotations collapse into one entry, and the
                          // set keeps no order.
                          annotations.insert(Persistence::KeywordAnnotation::decode(row));
                      });
        return annotations;
    });
}

std::vector<Persistence::FaceAnnotation>
HighResRepresentationRepository::getFaceAnnotations(const std::vector<std::string>& forInternalUuids) const {
    if (forInternalUuids.empty())
        return {};
    return userDataConnection->dbPool().read([&](Database& db) {
        std::vector<Persistence::FaceAnnotation> annotations;
        // The uuids are the only arguments of this query, so a batch may use the connection's
        // whole limit: with 999 it takes 999, where uuidBatchSize would give 899.
        const auto limit = std::size_t(std::max(1, CorePersistence::hostParameterLimit(db)));
        for (const auto& batch : chunked(forInternalUuids, limit))
            db.forEachRow(std::string("SELECT ") + Persistence::FaceAnnotation::selectedColumns() +
                              " FROM faceIdentification JOIN faceMatch ON faceIdentification.id = "
                              "faceMatch.identificationId WHERE faceMatch.representationInternalUuid IN (" +
                              placeholderList(batch.size()) + ")",
                          bound(batch), [&annotations](const CorePersistence::Row& row) {
                              // One annotation is added per match row, so a representation with
                              // three matched faces contributes three. Nothing in the query orders
                              // them by the uuids given.
                              annotations.push_back(Persistence::FaceAnnotation::decode(row));
                          });
        return annotations;
    });
}

} // namespace MediaProcessing
