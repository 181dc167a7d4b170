/*
 * Stores masters, their versions and each version's nodes, keywords, faces and dates in the
 * catalog database, and reads them back as aggregates. A save first overlays the capture dates
 * found in the user data database, then does its catalog work inside one write: source id, master,
 * versions, then structures, because each step needs the ids the previous one produced. A metadata
 * refresh takes the same path but expects the version rows to exist already. Rows are matched by
 * uuid, url or metadata id before they are written, so that saving again updates them. The readers
 * join the rows, leave out those whose required partners are missing, and split long id lists into
 * chunks.
 */
#include <algorithm>
#include <map>
#include <set>

#include "Core/FileIdentity/FileIdentity.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Database/Limits.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/UserData/Annotation/Annotation.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterService.h"

namespace SourceIngestion {

using CorePersistence::arguments;
using CorePersistence::Database;
using CorePersistence::placeholderList;
using CorePersistence::parameterChunkSize;

namespace {

// Each structure takes the id its version was written with.
template <typename Id>
void giveVersionIds(std::vector<StructureOfVersionAggregate>& structures, const std::map<std::string, Id>& idByUuid) {
    // A structure whose uuid is not in the map keeps the version id it came with; if that is
    // empty, `saveStructures` later throws emptyVersionId. `Id` is a template parameter because a
    // refresh supplies plain ids while a full save supplies optional ones.
    for (auto& structure : structures)
        if (auto found = idByUuid.find(structure.versionUuid); found != idByUuid.end())
            structure.versionId = found->second;
}

// Gives the EXIF and IPTC rows the ids of the lookup rows they refer to, such as a camera maker or
// a city. It works on the caller's `db`, so it belongs to the same write as the row that refers to
// it.
template <typename T> std::optional<std::int64_t> lookupId(Database& db, const std::optional<T>& record) {
    return Persistence::findOrInsertId(db, record);
}

} // namespace

// `userDataConnection` may be null, in which case versions keep the capture dates they were given.
// `connection` must not be null, since the methods use it without a check.
GRDBMasterRepository::GRDBMasterRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection,
                                           std::shared_ptr<CorePersistence::GRDBConnection> userDataConnection)
    : connection_(std::move(connection)), userDataConnection_(std::move(userDataConnection)) {}

// Replaces the capture date of each version that has an annotation with a date in the user data
// database. The callers run it before they open the catalog write, so the read of the second
// database does not happen inside that write. It works on its own copy of the versions and returns
// them in the same order.
std::vector<VersionAggregate> GRDBMasterRepository::applyUserCaptureDates(std::vector<VersionAggregate> versions) const {
    if (!userDataConnection_ || versions.empty())
        return versions;
    std::vector<std::string> uuids;
    for (const auto& v : versions)
        uuids.push_back(v.version.internalUuid);
    auto annotations = userDataConnection_->dbPool().read([&](Database& db) {
        std::map<std::string, Persistence::Annotation> byUuid;
        const auto limit = parameterChunkSize(db, 100);
        // Walks the uuids in ranges of at most `limit`, so that one statement does not bind too
        // many parameters. With 250 uuids and a limit of 100 the ranges are 0 to 99, 100 to 199
        // and 200 to 249.
        for (std::size_t i = 0; i < uuids.size(); i += limit) {
            const auto end = std::min(uuids.size(), i + limit);
            std::string marks;
            CorePersistence::StatementArguments args;
            for (std::size_t k = i; k < end; ++k) {
                // Puts a comma before each mark but the first of the range, so three uuids give
                // "?,?,?". The marks and the bound values must grow together, one of each per
                // uuid.
                marks += k == i ? "?" : ",?";
                args.push_back(CorePersistence::toDatabaseValue(uuids[k]));
            }
            // Annotations without a capture date are filtered out here, so they cannot erase the
            // date of a version.
            for (auto& a : CorePersistence::fetchAll<Persistence::Annotation>(
                     db, "WHERE \"internalUUID\" IN (" + marks + ") AND \"captureDate\" IS NOT NULL", args))
                byUuid.emplace(a.internalUUID, std::move(a)); // the first one read wins
        }
        return byUuid;
    });
    for (auto& v : versions) {
        auto found = annotations.find(v.version.internalUuid);
        if (found == annotations.end())
            continue;
        const auto& a = found->second;
        // Date, offset and time zone are replaced together; otherwise the user's date would be
        // paired with the offset or zone of the date it replaces.
        v.version.captureDate = storableDate(a.captureDate);
        v.version.captureDateOffset = a.captureDateOffset;
        v.version.captureDateTimeZoneID = a.captureDateTimeZoneID;
        // The EXIF original date follows the user's date so that the two agree. A version without
        // EXIF does not get an EXIF record just for this.
        if (v.exif) {
            v.exif->exif.originalDate = storableDate(a.captureDate);
            v.exif->exif.originalDateOffset = a.captureDateOffset;
        }
    }
    return versions;
}

// Tells whether a version's rendering differs from the stored one. The answer is false when there
// is nothing to compare: no stored signature, as for a new version, or no new one. A stored
// thumbnail fingerprint also gives false whatever the new signature is, so moving from a
// fingerprint to another kind is not reported.
bool GRDBMasterRepository::isRenderSignatureChanged(const std::optional<std::string>& newSignature,
                                                    const std::optional<std::string>& newKind,
                                                    const std::optional<std::string>& storedSignature,
                                                    const std::optional<std::string>& storedKind) {
    if (!storedSignature || storedKind == std::string(Persistence::Representation::thumbnailFingerprintSignatureKind) ||
        !newSignature)
        return false;
    if (*newSignature != *storedSignature)
        return true;
    // Equal signatures of different kinds count as a change. Stored "A" of one kind against a new
    // "A" of another gives true, and so does a kind that is set on one side only.
    return newKind != storedKind;
}

// Saves a master with its versions but without structures. The overlay of user dates has to come
// first, because the write below stores whatever dates the versions carry.
SavedMasterWithVersions GRDBMasterRepository::save(const MasterAggregate& masterAggregate,
                                                   const std::vector<VersionAggregate>& givenVersions) {
    const auto versionsAggregates = applyUserCaptureDates(givenVersions);
    return connection_->dbPool().write(
        [&](Database& db) { return saveMasterWithVersions(db, masterAggregate, versionsAggregates); });
}

// Runs inside a write the caller has opened, which lets both the plain save and the save with
// structures share it. The master goes before the versions because each version row stores the
// master's id.
SavedMasterWithVersions GRDBMasterRepository::saveMasterWithVersions(Database& db, const MasterAggregate& masterAggregate,
                                                                     const std::vector<VersionAggregate>& versionsAggregates) {
    auto sourceId = db.fetchValue<std::int64_t>("SELECT \"id\" FROM \"source\" WHERE \"internalUuid\" = ?",
                                                arguments(masterAggregate.sourceUuid));
    // An unknown source stops the save before the master, its volume or its versions are touched.
    if (!sourceId)
        throw MasterRepositoryError::emptySourceId();
    SavedMasterWithVersions saved;
    saved.masterAggregate = saveMaster(db, masterAggregate, *sourceId);
    if (!saved.masterAggregate.master.id)
        throw MasterRepositoryError::emptyMasterId();
    for (const auto& version : versionsAggregates) {
        auto [stored, changed] = saveVersion(db, version, *saved.masterAggregate.master.id, *sourceId);
        // Collects the uuids of the versions whose render signature changed, so the caller learns
        // of them from the result; the old signature has been overwritten by then.
        if (changed)
            saved.renderSignatureChangedVersionsUuids.push_back(stored.version.internalUuid);
        saved.versionsAggregates.push_back(std::move(stored));
    }
    return saved;
}

// Writes the volume, its link to the source, the path location and then the master, in that order,
// since each needs ids from the ones before. The aggregate is taken by value, filled with the
// stored ids and returned; callers must go on with the returned one.
MasterAggregate GRDBMasterRepository::saveMaster(Database& db, MasterAggregate aggregate, std::int64_t sourceId) {
    auto& volume = aggregate.volume;
    // A volume that already has an id is taken as stored and is not written again. Without one, a
    // row with the same url lends its id, so that the save addresses that row instead of adding a
    // second volume for the url.
    if (!volume.id) {
        if (auto found = CorePersistence::fetchOneWhere<Persistence::Volume>(db, "WHERE \"url\" = ?",
                                                                            arguments(volume.url)))
            volume.id = found->id;
        CorePersistence::save(db, volume);
    }
    if (volume.id) {
        auto linked = db.fetchValue<std::int64_t>(
            "SELECT COUNT(*) FROM \"sourceVolume\" WHERE \"sourceId\" = ? AND \"volumeId\" = ?",
            arguments(sourceId, *volume.id));
        // Links the volume to the source as a master volume only when the two are not linked yet.
        // The count ignores the link's type, so an existing link of another type is left as it is.
        if (linked.value_or(0) == 0) {
            Persistence::SourceVolume link{sourceId, volume.id, Persistence::SourceVolume::Types::master};
            CorePersistence::insert(db, link);
        }
    }
    if (auto& location = aggregate.pathLocation) {
        location->volumeId = volume.id;
        // The uuid is derived from the volume id and the relative path, which is why the volume
        // must be resolved first. The same path on the same volume gives the same uuid, and the
        // lookup below then finds the row of an earlier save.
        if (volume.id)
            location->uuid = Persistence::PathLocation::derivedUuid(*volume.id, location->relativePath);
        if (auto found = CorePersistence::fetchOneWhere<Persistence::PathLocation>(db, "WHERE \"uuid\" = ?",
                                                                                  arguments(location->uuid)))
            location = *found;
        else {
            // The stored row, when found, replaces the given record as a whole, id included.
            // Otherwise the id the record came with is dropped, so that the insert creates a row
            // of its own.
            location->id.reset();
            CorePersistence::insert(db, *location);
        }
    }
    auto& master = aggregate.master;
    // The references are overwritten with the ids resolved above, whatever the caller had put
    // there. A master without a path location gets an empty location id.
    master.sourceId = sourceId;
    master.volumeId = volume.id;
    master.locationId = aggregate.pathLocation ? aggregate.pathLocation->id : std::nullopt;
    auto stored = db.fetchOne("SELECT \"id\", \"instantId\" FROM \"master\" WHERE \"internalUuid\" = ?",
                              arguments(master.internalUuid));
    // The master is recognised by its uuid, not by the id it was given. For a known master the
    // stored `instantId` is copied back first, so the update cannot replace it with the caller's
    // value.
    if (stored) {
        master.id = stored->get<std::optional<std::int64_t>>(std::size_t(0));
        master.instantId = stored->get<std::optional<std::int64_t>>(std::size_t(1));
        CorePersistence::update(db, master);
    } else {
        master.id.reset();
        CorePersistence::insert(db, master);
    }
    // Storing the master settles a pending reread of its capture date. This runs after both the
    // update and the insert, once the id is known; a metadata refresh clears the same flag.
    db.execute("UPDATE \"master\" SET \"captureDateRereadPending\" = 0 WHERE \"id\" = ?", arguments(master.id));
    return aggregate;
}

// Stores a version with its metadata, IPTC, EXIF and video records and tells whether its render
// signature changed. It merges what the database already holds into the aggregate first, and
// returns that aggregate with the ids filled in.
std::pair<VersionAggregate, bool> GRDBMasterRepository::saveVersion(Database& db, VersionAggregate aggregate,
                                                                     std::int64_t masterId, std::int64_t sourceId) {
    // Read before anything is written, because saving the version overwrites the signature that
    // the comparison below needs.
    auto stored = db.fetchOne("SELECT \"metadataId\", \"thumbnailFingerPrint\", \"renderSignature\", "
                              "\"renderSignatureKind\" FROM \"representation\" WHERE \"internalUuid\" = ?",
                              arguments(aggregate.version.internalUuid));
    std::optional<std::string> storedFingerprint, storedSignature, storedKind;
    if (stored) {
        // A known version keeps its metadata row. The EXIF, IPTC and video rows are found by that
        // metadata id, so a fresh id would detach the version from them.
        if (auto metadataId = stored->get<std::optional<std::int64_t>>(std::size_t(0)))
            aggregate.metadata.id = metadataId;
        storedFingerprint = stored->get<std::optional<std::string>>(std::size_t(1));
        storedSignature = stored->get<std::optional<std::string>>(std::size_t(2));
        storedKind = stored->get<std::optional<std::string>>(std::size_t(3));
    }
    // Metadata is saved before the version, since the version row stores its id.
    CorePersistence::save(db, aggregate.metadata);
    if (!aggregate.metadata.id)
        throw VersionAggregate::Errors::cannotSaveMetadata();
    auto& version = aggregate.version;
    version.masterId = masterId;
    version.sourceId = sourceId;
    version.metadataId = aggregate.metadata.id;
    // The stored fingerprint wins over the one in the aggregate, so a save from here does not
    // alter it. A version that is not stored yet starts without a fingerprint, even if the caller
    // passed one.
    version.thumbnailFingerPrint = storedFingerprint;
    // When the caller has no signature, a stored one of the thumbnail fingerprint kind is carried
    // over together with its kind; otherwise the save below would blank both columns.
    if (!version.renderSignature && storedKind == std::string(Persistence::Representation::thumbnailFingerprintSignatureKind)) {
        version.renderSignature = storedSignature;
        version.renderSignatureKind = storedKind;
    }
    bool changed = isRenderSignatureChanged(version.renderSignature, version.renderSignatureKind, storedSignature, storedKind);
    // Takes the id of the row with this uuid, so the save below addresses that row rather than
    // whatever id the aggregate came with.
    if (auto existing = db.fetchValue<std::int64_t>("SELECT \"id\" FROM \"representation\" WHERE \"internalUuid\" = ?",
                                                    arguments(version.internalUuid)))
        version.id = existing;
    CorePersistence::save(db, version);
    if (!version.id)
        throw VersionAggregate::Errors::cannotSaveVersion();
    const auto metadataId = *aggregate.metadata.id;
    // A record missing from the aggregate means "nothing new": the stored IPTC, EXIF or video row
    // stays as it is and is not deleted.
    if (aggregate.iptc)
        aggregate.iptc = saveIPTCEntity(db, *aggregate.iptc, metadataId);
    if (aggregate.exif)
        aggregate.exif = saveEXIFEntity(db, *aggregate.exif, metadataId);
    if (aggregate.videoMetadata) {
        // Looks up the video row of this metadata, so there is one row to update. If there is
        // none, the result is empty and clears any id the record came with.
        aggregate.videoMetadata->id = db.fetchValue<std::int64_t>(
            "SELECT \"id\" FROM \"videoMetadataEx\" WHERE \"metadataId\" = ?", arguments(metadataId));
        aggregate.videoMetadata->metadataId = metadataId;
        CorePersistence::save(db, *aggregate.videoMetadata);
    }
    if (aggregate.socialMetadata)
        aggregate.socialMetadata->metadataId = metadataId;
    return {aggregate, changed};
}

// Writes the EXIF row of a metadata row. The row's own id and the id of its GPS row come from the
// database, while camera maker, model, lens and ISO are resolved to lookup ids before the EXIF row
// that refers to them is saved.
EXIFEntity GRDBMasterRepository::saveEXIFEntity(Database& db, EXIFEntity entity, std::int64_t metadataId) {
    auto row = db.fetchOne("SELECT \"id\", \"gpsId\" FROM \"exif\" WHERE \"metadataId\" = ?", arguments(metadataId));
    auto& exif = entity.exif;
    exif.id = row ? row->get<std::optional<std::int64_t>>(std::size_t(0)) : std::nullopt;
    auto storedGps = row ? row->get<std::optional<std::int64_t>>(std::size_t(1)) : std::nullopt;
    exif.cameraMakerId = lookupId(db, entity.cameraMaker);
    exif.cameraModelId = lookupId(db, entity.cameraModel);
    exif.cameraLensId = lookupId(db, entity.cameraLens);
    exif.isoId = lookupId(db, entity.iso);
    // The GPS reference is cleared first and set again only if the entity has GPS data. New data
    // reuses the stored GPS row: with a stored `gpsId` of 7, row 7 is written again and the
    // reference stays 7. Without new data the EXIF row ends up with no GPS reference.
    exif.gpsId.reset();
    if (entity.gps) {
        entity.gps->id = storedGps;
        CorePersistence::save(db, *entity.gps);
        exif.gpsId = entity.gps->id;
    }
    exif.metadataId = metadataId;
    CorePersistence::save(db, exif);
    return entity;
}

// Works like the EXIF save: the row is found by its metadata id, the cities, countries, postal
// code and location are resolved to ids, and only then is the IPTC row written with those
// references.
IPTCEntity GRDBMasterRepository::saveIPTCEntity(Database& db, IPTCEntity entity, std::int64_t metadataId) {
    auto& iptc = entity.iptc;
    iptc.id = db.fetchValue<std::int64_t>("SELECT \"id\" FROM \"iptc\" WHERE \"metadataId\" = ?", arguments(metadataId));
    iptc.contactCityId = lookupId(db, entity.contactCity);
    iptc.contactPostalCodeId = lookupId(db, entity.contactPostalCode);
    iptc.contactCountryId = lookupId(db, entity.contactCountry);
    iptc.imageCountryId = lookupId(db, entity.imageCountry);
    iptc.imageCityId = lookupId(db, entity.imageCity);
    iptc.imageLocationId = lookupId(db, entity.imageLocation);
    iptc.metadataId = metadataId;
    CorePersistence::save(db, iptc);
    return entity;
}

} // namespace SourceIngestion

namespace SourceIngestion {

using CorePersistence::arguments;
using CorePersistence::Database;

namespace {

// An empty id gives an empty result without a query, so optional references can be passed in
// directly.
template <typename T> std::optional<T> byId(Database& db, const std::optional<std::int64_t>& id) {
    if (!id)
        return std::nullopt;
    return CorePersistence::fetchOne<T>(db, *id);
}

// Turns a missing source into an exception, so callers can use the id without a further check.
std::int64_t sourceIdOf(Database& db, const std::string& sourceUuid) {
    auto id = db.fetchValue<std::int64_t>("SELECT \"id\" FROM \"source\" WHERE \"internalUuid\" = ?", arguments(sourceUuid));
    if (!id)
        throw MasterRepositoryError::emptySourceId();
    return *id;
}

} // namespace

// Refreshes the metadata of a stored master and its versions without touching structures. The ids
// returned by `refreshMetadataIn` are not needed here.
void GRDBMasterRepository::refreshMetadata(const std::string& masterUuid, const MasterEditFields& edit,
                                           const std::vector<VersionAggregate>& givenVersions) {
    const auto versions = applyUserCaptureDates(givenVersions);
    connection_->dbPool().write([&](Database& db) { refreshMetadataIn(db, masterUuid, edit, versions); });
}

// Refreshes metadata and then saves the structures within the same write. `structuresOf` is called
// after the user dates are applied, so structures built from the versions see those dates, and
// before the write opens, so its work does not prolong it.
std::vector<StructureOfVersionAggregate>
GRDBMasterRepository::refreshMetadata(const std::string& masterUuid, const MasterEditFields& edit,
                                      const std::vector<VersionAggregate>& givenVersions, const std::string& sourceUuid,
                                      const StructuresOfVersions& structuresOf) {
    const auto versions = applyUserCaptureDates(givenVersions);
    auto structures = structuresOf(versions);
    return connection_->dbPool().write([&](Database& db) {
        // Resolved first so that an unknown source throws before the refresh has changed a row.
        const auto sourceId = sourceIdOf(db, sourceUuid);
        const auto idByUuid = refreshMetadataIn(db, masterUuid, edit, versions);
        giveVersionIds(structures, idByUuid);
        return saveStructures(db, sourceId, structures);
    });
}

// Updates selected columns of a stored master and its versions, and returns the representation id
// for each version uuid so structures can be attached. It adds no master or representation row;
// only dependent records such as EXIF, IPTC or video may be new. It runs inside the caller's
// write.
std::map<std::string, std::int64_t> GRDBMasterRepository::refreshMetadataIn(Database& db, const std::string& masterUuid,
                                                                            const MasterEditFields& edit,
                                                                            const std::vector<VersionAggregate>& versions) {
    std::map<std::string, std::int64_t> idByUuid;
    db.execute("UPDATE \"master\" SET \"lastEditedDate\" = ?, \"lastMetadataSyncDate\" = ?, \"changeTag\" = ?, "
               "\"captureDateRereadPending\" = 0 WHERE \"internalUuid\" = ?",
               arguments(edit.lastEditedDate(), edit.lastMetadataSyncDate(), edit.changeTag(), masterUuid));
    // The capture date has its own statement so that an edit without one leaves the stored date
    // alone instead of setting it to null.
    if (edit.captureDate())
        db.execute("UPDATE \"master\" SET \"captureDate\" = ? WHERE \"internalUuid\" = ?",
                   arguments(*edit.captureDate(), masterUuid));
    // Each version is copied because the ids set below are needed only for writing; the caller's
    // versions stay unchanged.
    for (auto version : versions) {
        auto row = db.fetchOne("SELECT \"id\", \"metadataId\", \"sourceId\" FROM \"representation\" WHERE "
                               "\"internalUuid\" = ?",
                               arguments(version.version.internalUuid));
        auto metadataId = row ? row->get<std::optional<std::int64_t>>(std::size_t(1)) : std::nullopt;
        // Covers both a version that is not stored and one without a metadata row. Past this check
        // `row` is known to hold a value, which the reads below rely on.
        if (!metadataId)
            throw VersionAggregate::Errors::cannotSaveVersion();
        auto representationId = row->get<std::int64_t>(std::size_t(0));
        idByUuid.emplace(version.version.internalUuid, representationId);
        auto sourceId = row->get<std::optional<std::int64_t>>(std::size_t(2));
        // Points the given metadata at the stored row, so that the save updates it and the records
        // below attach to the same id.
        version.metadata.id = metadataId;
        CorePersistence::save(db, version.metadata);
        if (version.iptc)
            saveIPTCEntity(db, *version.iptc, *metadataId);
        if (version.exif)
            saveEXIFEntity(db, *version.exif, *metadataId);
        if (version.videoMetadata) {
            version.videoMetadata->id = db.fetchValue<std::int64_t>(
                "SELECT \"id\" FROM \"videoMetadataEx\" WHERE \"metadataId\" = ?", arguments(*metadataId));
            version.videoMetadata->metadataId = metadataId;
            CorePersistence::save(db, *version.videoMetadata);
        }
        const auto& r = version.version;
        // The separate date record is rebuilt from the capture date, using the source id stored
        // with the version. It is written only when there is a date, under the same condition as
        // the date columns further down, so both keep their old values together.
        if (r.captureDate) {
            auto dates = Persistence::RepresentationDates::make(*r.captureDate, sourceId, representationId);
            CorePersistence::save(db, dates);
        }
        db.execute("UPDATE \"representation\" SET \"lastEditedDate\" = ?, \"lastMetadataSyncDate\" = ?, "
                   "\"changeTag\" = ? WHERE \"internalUuid\" = ?",
                   arguments(r.lastEditedDate, r.lastMetadataSyncDate, r.changeTag, r.internalUuid));
        // Date, offset and time zone change in one statement, so a new date is not left with the
        // offset or zone of the previous one. Without a new date all three columns stay.
        if (r.captureDate)
            db.execute("UPDATE \"representation\" SET \"captureDate\" = ?, \"captureDateOffset\" = ?, "
                       "\"captureDateTimeZoneID\" = ? WHERE \"internalUuid\" = ?",
                       arguments(*r.captureDate, r.captureDateOffset, r.captureDateTimeZoneID, r.internalUuid));
        // Signature and kind are written as a pair, and only when a signature was given; a refresh
        // without one keeps the stored pair.
        if (r.renderSignature)
            db.execute("UPDATE \"representation\" SET \"renderSignature\" = ?, \"renderSignatureKind\" = ? WHERE "
                       "\"internalUuid\" = ?",
                       arguments(*r.renderSignature, r.renderSignatureKind, r.internalUuid));
    }
    return idByUuid;
}

// Saves structures on their own. Their version ids must already be set, since no version is
// written here to take them from.
std::vector<StructureOfVersionAggregate>
GRDBMasterRepository::save(const std::string& sourceUuid, const std::vector<StructureOfVersionAggregate>& structures) {
    return connection_->dbPool().write(
        [&](Database& db) { return saveStructures(db, sourceIdOf(db, sourceUuid), structures); });
}

// Saves master, versions and structures within one write. The structures are built from the
// versions with user dates applied, and receive their version ids only after the versions are
// stored.
SavedMasterWithStructures GRDBMasterRepository::save(const MasterAggregate& masterAggregate,
                                                     const std::vector<VersionAggregate>& givenVersions,
                                                     const StructuresOfVersions& structuresOf) {
    const auto versionsAggregates = applyUserCaptureDates(givenVersions);
    auto structures = structuresOf(versionsAggregates);
    return connection_->dbPool().write([&](Database& db) {
        SavedMasterWithStructures saved;
        saved.master = saveMasterWithVersions(db, masterAggregate, versionsAggregates);
        std::map<std::string, std::optional<std::int64_t>> idByUuid;
        for (const auto& version : saved.master.versionsAggregates)
            idByUuid.emplace(version.version.internalUuid, version.version.id);
        giveVersionIds(structures, idByUuid);
        // The source id can be read without a check because `saveMaster` has just set it on the
        // returned master.
        saved.structures = saveStructures(db, *saved.master.masterAggregate.master.sourceId, structures);
        return saved;
    });
}

// Writes the links and records that hang on each version: nodes, keywords, faces and dates. Each
// structure is copied, completed with ids and returned, so its keyword list in the result holds
// only the keywords that were saved. A structure without a version id throws.
std::vector<StructureOfVersionAggregate>
GRDBMasterRepository::saveStructures(Database& db, std::int64_t sourceId,
                                     const std::vector<StructureOfVersionAggregate>& structures) {
    std::vector<StructureOfVersionAggregate> saved;
    for (auto structure : structures) {
        if (!structure.versionId)
            throw MasterRepositoryError::emptyVersionId();
        const auto versionId = *structure.versionId;
        // Nodes are not created here: one without an id is skipped. Links are added or updated, in
        // contrast to the keyword and face links below, which are removed and written anew.
        for (const auto& node : structure.nodes)
            if (node.id) {
                Persistence::RepresentationNode link{versionId, *node.id};
                CorePersistence::updateOrInsert(db, link, Persistence::RepresentationNode::databasePrimaryKey());
            }
        // Keywords of the version, parents first; one whose parent is not
        // among them is neither saved nor linked.
        std::map<std::string, std::int64_t> savedIds;
        std::vector<Persistence::Keyword> pending = structure.keywords, kept;
        // Holds the external ids of all keywords in this structure. It separates a parent that is
        // still to be saved, for which the child waits, from a parent that is absent, for which
        // the child is dropped.
        std::set<std::string> known;
        for (const auto& k : pending)
            known.insert(k.externalId);
        bool progress = true;
        // Each pass saves the keywords whose parent has an id by now. For C under B, B under A,
        // listed in that order, the first pass saves A, the second B and the third C. A pass that
        // saves nothing ends the loop; that is how two keywords naming each other as parent, or
        // the children of a dropped keyword, are left out instead of looping forever.
        while (progress && !pending.empty()) {
            progress = false;
            std::vector<Persistence::Keyword> later;
            for (auto k : pending) {
                if (k.parentExternalId && known.count(*k.parentExternalId)) {
                    auto parent = savedIds.find(*k.parentExternalId);
                    if (parent == savedIds.end()) {
                        later.push_back(k);
                        continue;
                    }
                    k.parentId = parent->second;
                } else if (k.parentExternalId) {
                    continue;
                }
                k.sourceId = sourceId;
                // A keyword is identified by its external id within the source. Reusing the found
                // id lets several versions of a source share one keyword row.
                if (auto found = CorePersistence::fetchOneWhere<Persistence::Keyword>(
                        db, "WHERE \"externalId\" = ? AND \"sourceId\" = ?", arguments(k.externalId, sourceId)))
                    k.id = found->id;
                CorePersistence::save(db, k);
                // Recorded at once, so a child that comes later in the same pass already finds its
                // parent and need not wait for the next one.
                savedIds[k.externalId] = *k.id;
                kept.push_back(k);
                progress = true;
            }
            pending = std::move(later);
        }
        // All keyword links of the version are removed and then written for the kept keywords, so
        // a keyword no longer in the list loses its link. The keyword rows themselves stay, as
        // other versions may use them.
        db.execute("DELETE FROM \"representationKeyword\" WHERE \"representationId\" = ?", arguments(versionId));
        for (const auto& k : kept) {
            Persistence::RepresentationKeyword link{versionId, *k.id};
            CorePersistence::updateOrInsert(db, link, Persistence::RepresentationKeyword::databasePrimaryKey());
        }
        structure.keywords = kept;
        // Faces are replaced as a whole as well: an empty list leaves the version without faces.
        // Each face is tied to this version, whatever representation id it came with.
        db.execute("DELETE FROM \"representationFace\" WHERE \"representationId\" = ?", arguments(versionId));
        for (auto& face : structure.representationFaces) {
            face.representationId = versionId;
            CorePersistence::updateOrInsert(db, face, Persistence::RepresentationFace::databasePrimaryKey());
        }
        if (auto& dates = structure.representationDates) {
            // Ids already present in the date record are kept; only empty ones are filled from the
            // version and the source.
            if (!dates->representationId)
                dates->representationId = versionId;
            if (!dates->sourceId)
                dates->sourceId = sourceId;
            CorePersistence::save(db, *dates);
        }
        saved.push_back(std::move(structure));
    }
    return saved;
}

namespace {

// The master with its source, volume and path location; none when the
// source or the volume row is missing.
std::optional<MasterAggregate> masterAggregate(Database& db, const Persistence::Master& master,
                                               const std::optional<std::string>& knownSourceUuid = std::nullopt) {
    auto volume = byId<Persistence::Volume>(db, master.volumeId);
    auto sourceUuid = knownSourceUuid;
    // The lookup is skipped when the caller already knows the source, which saves a query per
    // master when a whole source is read.
    if (!sourceUuid && master.sourceId)
        sourceUuid = db.fetchValue<std::string>("SELECT \"internalUuid\" FROM \"source\" WHERE \"id\" = ?",
                                                arguments(*master.sourceId));
    if (!volume || !sourceUuid)
        return std::nullopt;
    // Unlike source and volume, the path location is optional: a master without one is still
    // returned.
    return MasterAggregate(master, *volume, byId<Persistence::PathLocation>(db, master.locationId), *sourceUuid);
}

// The version of one representation with its metadata records; none without
// a metadata row.
std::optional<VersionAggregate> versionAggregate(Database& db, const Persistence::Representation& r,
                                                 const std::string& masterUuid, const std::string& sourceUuid) {
    auto metadata = byId<Persistence::Metadata>(db, r.metadataId);
    if (!metadata)
        return std::nullopt;
    VersionAggregate v;
    v.version = r;
    v.metadata = *metadata;
    v.masterUuid = masterUuid;
    v.sourceUuid = sourceUuid;
    // EXIF is optional, and so is each record it refers to: an empty reference leaves that part of
    // the entity empty. These are the records that `saveEXIFEntity` stores by id.
    if (auto exif =
            CorePersistence::fetchOneWhere<Persistence::EXIF>(db, "WHERE \"metadataId\" = ?", arguments(*metadata->id))) {
        EXIFEntity e;
        e.exif = *exif;
        e.cameraMaker = byId<Persistence::CameraMaker>(db, exif->cameraMakerId);
        e.cameraModel = byId<Persistence::CameraModel>(db, exif->cameraModelId);
        e.cameraLens = byId<Persistence::CameraLens>(db, exif->cameraLensId);
        e.iso = byId<Persistence::ISO>(db, exif->isoId);
        e.gps = byId<Persistence::GPS>(db, exif->gpsId);
        v.exif = e;
    }
    // The counterpart of `saveIPTCEntity`: the stored ids are turned back into city, country,
    // postal code and location records.
    if (auto iptc =
            CorePersistence::fetchOneWhere<Persistence::IPTC>(db, "WHERE \"metadataId\" = ?", arguments(*metadata->id))) {
        IPTCEntity e;
        e.iptc = *iptc;
        e.contactCity = byId<Persistence::City>(db, iptc->contactCityId);
        e.contactCountry = byId<Persistence::Country>(db, iptc->contactCountryId);
        e.contactPostalCode = byId<Persistence::PostalCode>(db, iptc->contactPostalCodeId);
        e.imageCity = byId<Persistence::City>(db, iptc->imageCityId);
        e.imageCountry = byId<Persistence::Country>(db, iptc->imageCountryId);
        e.imageLocation = byId<Persistence::Location>(db, iptc->imageLocationId);
        v.iptc = e;
    }
    v.socialMetadata = CorePersistence::fetchOneWhere<Persistence::SocialMetadata>(db, "WHERE \"metadataId\" = ?",
                                                                                  arguments(*metadata->id));
    v.videoMetadata = CorePersistence::fetchOneWhere<Persistence::VideoMetadataEx>(db, "WHERE \"metadataId\" = ?",
                                                                                  arguments(*metadata->id));
    return v;
}

// The versions of the representations a WHERE clause over "r" selects,
// joined with their source and master.
std::vector<VersionAggregate> versionAggregates(Database& db, const std::string& where,
                                                const CorePersistence::StatementArguments& args) {
    std::vector<VersionAggregate> versions;
    std::vector<std::pair<std::int64_t, std::pair<std::string, std::string>>> rows;
    // `where` becomes part of the SQL text, so callers pass a fixed condition using the aliases r,
    // m and s and bind their values through `args`. The inner joins leave out representations
    // without a source or master row.
    for (const auto& row : db.fetchAll("SELECT r.\"id\", m.\"internalUuid\", s.\"internalUuid\" FROM \"representation\" r "
                                       "JOIN \"source\" s ON s.\"id\" = r.\"sourceId\" JOIN \"master\" m ON m.\"id\" = "
                                       "r.\"masterId\" WHERE r.\"internalUuid\" IS NOT NULL AND " +
                                           where,
                                       args))
        rows.push_back({row.get<std::int64_t>(std::size_t(0)),
                        {row.get<std::string>(std::size_t(1)), row.get<std::string>(std::size_t(2))}});
    // The pair holds the master's uuid first and the source's second, in the order of the selected
    // columns. A representation without a metadata row yields no version and is left out of the
    // result.
    for (const auto& [id, uuids] : rows) {
        auto representation = CorePersistence::fetchOne<Persistence::Representation>(db, id);
        if (!representation)
            continue;
        if (auto v = versionAggregate(db, *representation, uuids.first, uuids.second))
            versions.push_back(std::move(*v));
    }
    return versions;
}

// Room for the values of one IN list.
template <typename T>
std::vector<std::vector<T>> chunks(const std::vector<T>& values, std::size_t size) {
    // Seven values with a size of 3 give chunks of 3, 3 and 1; the `min` keeps the last one within
    // the vector. An empty input gives no chunk, so callers run no query with an empty IN list.
    // `size` must be above zero, or the loop would not advance.
    std::vector<std::vector<T>> out;
    for (std::size_t i = 0; i < values.size(); i += size)
        out.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(i),
                         values.begin() + static_cast<std::ptrdiff_t>(std::min(values.size(), i + size)));
    return out;
}

// Keeps the order of the values and gives one argument for each, to match a placeholder list of
// the same size.
template <typename T> CorePersistence::StatementArguments argumentsOf(const std::vector<T>& values) {
    CorePersistence::StatementArguments args;
    for (const auto& v : values)
        args.push_back(CorePersistence::toDatabaseValue(v));
    return args;
}

} // namespace

// The result is empty both when no master has the uuid and when its source or volume row is
// missing.
std::optional<MasterAggregate> GRDBMasterRepository::getMasterAggregate(const std::string& byUuid) {
    return connection_->dbPool().read([&](Database& db) -> std::optional<MasterAggregate> {
        auto master = CorePersistence::fetchOneWhere<Persistence::Master>(db, "WHERE \"internalUuid\" = ?",
                                                                         arguments(byUuid));
        if (!master)
            return std::nullopt;
        return masterAggregate(db, *master);
    });
}

// Reads the masters of one source, leaving out those without a volume row. An unknown source gives
// an empty list, not an exception as in the saving methods.
std::vector<MasterAggregate> GRDBMasterRepository::getMastersAggregates(const std::string& bySourceUuid) {
    return connection_->dbPool().read([&](Database& db) {
        std::vector<MasterAggregate> masters;
        for (const auto& master : CorePersistence::fetchAll<Persistence::Master>(
                 db, "WHERE \"sourceId\" IN (SELECT \"id\" FROM \"source\" WHERE \"internalUuid\" = ?)",
                 arguments(bySourceUuid)))
            if (auto aggregate = masterAggregate(db, master, bySourceUuid))
                masters.push_back(std::move(*aggregate));
        return masters;
    });
}

// The versions of one master. The condition refers to the alias m that `versionAggregates` gives
// the master table.
std::vector<VersionAggregate> GRDBMasterRepository::getVersionsAggregates(const std::string& byMasterUuid) {
    return connection_->dbPool().read(
        [&](Database& db) { return versionAggregates(db, "m.\"internalUuid\" = ?", arguments(byMasterUuid)); });
}

std::vector<VersionAggregate> GRDBMasterRepository::getVersionsAggregatesOfSource(const std::string& sourceUuid) {
    return connection_->dbPool().read(
        [&](Database& db) { return versionAggregates(db, "s.\"internalUuid\" = ?", arguments(sourceUuid)); });
}

// Reads the versions in chunks and joins the results within one read. Ids without a complete
// version are left out, so the result can be shorter than `byIds` and must not be matched to it by
// position.
std::vector<VersionAggregate> GRDBMasterRepository::getVersionsAggregates(const std::set<std::int64_t>& byIds) {
    return connection_->dbPool().read([&](Database& db) {
        std::vector<VersionAggregate> versions;
        for (const auto& chunk : chunks(std::vector<std::int64_t>(byIds.begin(), byIds.end()), parameterChunkSize(db))) {
            auto more = versionAggregates(db, "r.\"id\" IN (" + placeholderList(chunk.size()) + ")", argumentsOf(chunk));
            versions.insert(versions.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
        return versions;
    });
}

// A master without versions has no entry in the map, so callers must look a uuid up rather than
// expect it there.
std::map<std::string, std::vector<std::string>>
GRDBMasterRepository::getVersionsUuidPerMasters(const std::vector<std::string>& mastersUuids) {
    std::map<std::string, std::vector<std::string>> byMaster;
    if (mastersUuids.empty())
        return byMaster;
    return connection_->dbPool().read([&](Database& db) {
        for (const auto& chunk : chunks(mastersUuids, parameterChunkSize(db)))
            for (const auto& row : db.fetchAll("SELECT master.internalUuid, representation.internalUuid FROM master "
                                               "INNER JOIN representation ON master.id = representation.masterId WHERE "
                                               "master.internalUuid IN (" +
                                                   placeholderList(chunk.size()) +
                                                   ") AND representation.internalUuid IS NOT NULL",
                                               argumentsOf(chunk)))
                byMaster[row.get<std::string>(std::size_t(0))].push_back(row.get<std::string>(std::size_t(1)));
        return byMaster;
    });
}

// Rebuilds the structures of all versions of a source. For each chunk of ids it loads nodes,
// keywords, faces and dates with one query each, groups them by representation id, and then
// assembles them, which avoids separate queries for each version.
std::vector<StructureOfVersionAggregate>
GRDBMasterRepository::getStructuresOfVersionsAggregates(const std::string& bySourceUuid) {
    return connection_->dbPool().read([&](Database& db) {
        std::vector<StructureOfVersionAggregate> structures;
        auto ids = db.fetchValues<std::int64_t>("SELECT r.\"id\" FROM \"representation\" r JOIN \"source\" s ON s.\"id\" "
                                                "= r.\"sourceId\" WHERE s.\"internalUuid\" = ?",
                                                arguments(bySourceUuid));
        for (const auto& chunk : chunks(ids, parameterChunkSize(db))) {
            const auto in = "(" + placeholderList(chunk.size()) + ")";
            const auto args = argumentsOf(chunk);
            std::map<std::int64_t, std::vector<Persistence::Node>> nodes;
            // The link's representation id is selected under its own alias, so it can be read by
            // name beside the node's own columns, from which the record is decoded. The keyword
            // query does the same.
            for (const auto& row : db.fetchAll("SELECT rn.\"representationId\" AS linkedId, n.* FROM \"node\" n JOIN "
                                               "\"representationNode\" rn ON rn.\"nodeId\" = n.\"id\" WHERE "
                                               "rn.\"representationId\" IN " + in,
                                               args))
                nodes[row.get<std::int64_t>("linkedId")].push_back(CorePersistence::decodeRecord<Persistence::Node>(row));
            std::map<std::int64_t, std::vector<Persistence::Keyword>> keywords;
            for (const auto& row : db.fetchAll("SELECT rk.\"representationId\" AS linkedId, k.* FROM \"keyword\" k JOIN "
                                               "\"representationKeyword\" rk ON rk.\"keywordId\" = k.\"id\" WHERE "
                                               "rk.\"representationId\" IN " + in,
                                               args))
                keywords[row.get<std::int64_t>("linkedId")].push_back(CorePersistence::decodeRecord<Persistence::Keyword>(row));
            std::map<std::int64_t, std::vector<Persistence::RepresentationFace>> faces;
            for (const auto& face : CorePersistence::fetchAll<Persistence::RepresentationFace>(
                     db, "WHERE \"representationId\" IN " + in, args))
                faces[*face.representationId].push_back(face);
            std::map<std::int64_t, Persistence::RepresentationDates> dates;
            for (const auto& d : CorePersistence::fetchAll<Persistence::RepresentationDates>(
                     db, "WHERE \"representationId\" IN " + in, args))
                dates[*d.representationId] = d;
            // This query decides which structures are returned: one for each representation of the
            // chunk that has a master row, whether or not it has nodes, keywords, faces or dates.
            for (const auto& row : db.fetchAll("SELECT r.\"id\", r.\"internalUuid\", m.\"internalUuid\" FROM "
                                               "\"representation\" r JOIN \"master\" m ON m.\"id\" = r.\"masterId\" "
                                               "WHERE r.\"id\" IN " + in,
                                               args)) {
                StructureOfVersionAggregate s;
                const auto id = row.get<std::int64_t>(std::size_t(0));
                s.versionId = id;
                s.versionUuid = row.get<std::optional<std::string>>(std::size_t(1)).value_or("");
                s.masterUuid = row.get<std::string>(std::size_t(2));
                s.sourceUuid = bySourceUuid;
                // Indexing the map gives an empty list for a version that has no entry, so the
                // three lists need no check.
                s.nodes = nodes[id];
                s.keywords = keywords[id];
                s.representationFaces = faces[id];
                // Uses `find` and not the index operator, which would insert a default record and
                // make a version without dates look as if it had some.
                if (auto d = dates.find(id); d != dates.end())
                    s.representationDates = d->second;
                structures.push_back(std::move(s));
            }
        }
        return structures;
    });
}

} // namespace SourceIngestion
