#include "Core/FileIdentity/FileIdentity.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/RecordLayer.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterRepository.h"

namespace SourceIngestion {

using CorePersistence::arguments;
using CorePersistence::Database;

namespace {

template <typename T> std::optional<std::int64_t> lookupId(Database& db, const std::optional<T>& record) {
    return Persistence::findOrInsertId(db, record);
}

} // namespace

GRDBMasterRepository::GRDBMasterRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection)
    : connection_(std::move(connection)) {}

bool GRDBMasterRepository::isRenderSignatureChanged(const std::optional<std::string>& newSignature,
                                                    const std::optional<std::string>& newKind,
                                                    const std::optional<std::string>& storedSignature,
                                                    const std::optional<std::string>& storedKind) {
    if (!storedSignature || storedKind == std::string(Persistence::Representation::thumbnailFingerprintSignatureKind) ||
        !newSignature)
        return false;
    if (*newSignature != *storedSignature)
        return true;
    return newKind != storedKind;
}

SavedMasterWithVersions GRDBMasterRepository::save(const MasterAggregate& masterAggregate,
                                                   const std::vector<VersionAggregate>& versionsAggregates) {
    return connection_->dbPool().write([&](Database& db) {
        auto sourceId = db.fetchValue<std::int64_t>("SELECT \"id\" FROM \"source\" WHERE \"internalUuid\" = ?",
                                                    arguments(masterAggregate.sourceUuid));
        if (!sourceId)
            throw MasterRepositoryError::emptySourceId();
        SavedMasterWithVersions saved;
        saved.masterAggregate = saveMaster(db, masterAggregate, *sourceId);
        if (!saved.masterAggregate.master.id)
            throw MasterRepositoryError::emptyMasterId();
        for (const auto& version : versionsAggregates) {
            auto [stored, changed] = saveVersion(db, version, *saved.masterAggregate.master.id, *sourceId);
            if (changed)
                saved.renderSignatureChangedVersionsUuids.push_back(stored.version.internalUuid);
            saved.versionsAggregates.push_back(std::move(stored));
        }
        return saved;
    });
}

MasterAggregate GRDBMasterRepository::saveMaster(Database& db, MasterAggregate aggregate, std::int64_t sourceId) {
    auto& volume = aggregate.volume;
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
        if (linked.value_or(0) == 0) {
            Persistence::SourceVolume link{sourceId, volume.id, Persistence::SourceVolume::Types::master};
            CorePersistence::insert(db, link);
        }
    }
    if (auto& location = aggregate.pathLocation) {
        location->volumeId = volume.id;
        if (volume.id)
            location->uuid = Persistence::PathLocation::derivedUuid(*volume.id, location->relativePath);
        if (auto found = CorePersistence::fetchOneWhere<Persistence::PathLocation>(db, "WHERE \"uuid\" = ?",
                                                                                  arguments(location->uuid)))
            location = *found;
        else {
            location->id.reset();
            CorePersistence::insert(db, *location);
        }
    }
    auto& master = aggregate.master;
    master.sourceId = sourceId;
    master.volumeId = volume.id;
    master.locationId = aggregate.pathLocation ? aggregate.pathLocation->id : std::nullopt;
    auto stored = db.fetchOne("SELECT \"id\", \"instantId\" FROM \"master\" WHERE \"internalUuid\" = ?",
                              arguments(master.internalUuid));
    if (stored) {
        master.id = stored->get<std::optional<std::int64_t>>(std::size_t(0));
        master.instantId = stored->get<std::optional<std::int64_t>>(std::size_t(1));
        CorePersistence::update(db, master);
    } else {
        master.id.reset();
        CorePersistence::insert(db, master);
    }
    db.execute("UPDATE \"master\" SET \"captureDateRereadPending\" = 0 WHERE \"id\" = ?", arguments(master.id));
    return aggregate;
}

std::pair<VersionAggregate, bool> GRDBMasterRepository::saveVersion(Database& db, VersionAggregate aggregate,
                                                                     std::int64_t masterId, std::int64_t sourceId) {
    auto stored = db.fetchOne("SELECT \"metadataId\", \"thumbnailFingerPrint\", \"renderSignature\", "
                              "\"renderSignatureKind\" FROM \"representation\" WHERE \"internalUuid\" = ?",
                              arguments(aggregate.version.internalUuid));
    std::optional<std::string> storedFingerprint, storedSignature, storedKind;
    if (stored) {
        if (auto metadataId = stored->get<std::optional<std::int64_t>>(std::size_t(0)))
            aggregate.metadata.id = metadataId;
        storedFingerprint = stored->get<std::optional<std::string>>(std::size_t(1));
        storedSignature = stored->get<std::optional<std::string>>(std::size_t(2));
        storedKind = stored->get<std::optional<std::string>>(std::size_t(3));
    }
    CorePersistence::save(db, aggregate.metadata);
    if (!aggregate.metadata.id)
        throw VersionAggregate::Errors::cannotSaveMetadata();
    auto& version = aggregate.version;
    version.masterId = masterId;
    version.sourceId = sourceId;
    version.metadataId = aggregate.metadata.id;
    version.thumbnailFingerPrint = storedFingerprint;
    if (!version.renderSignature && storedKind == std::string(Persistence::Representation::thumbnailFingerprintSignatureKind)) {
        version.renderSignature = storedSignature;
        version.renderSignatureKind = storedKind;
    }
    bool changed = isRenderSignatureChanged(version.renderSignature, version.renderSignatureKind, storedSignature, storedKind);
    if (auto existing = db.fetchValue<std::int64_t>("SELECT \"id\" FROM \"representation\" WHERE \"internalUuid\" = ?",
                                                    arguments(version.internalUuid)))
        version.id = existing;
    CorePersistence::save(db, version);
    if (!version.id)
        throw VersionAggregate::Errors::cannotSaveVersion();
    const auto metadataId = *aggregate.metadata.id;
    if (aggregate.iptc)
        aggregate.iptc = saveIPTCEntity(db, *aggregate.iptc, metadataId);
    if (aggregate.exif)
        aggregate.exif = saveEXIFEntity(db, *aggregate.exif, metadataId);
    if (aggregate.videoMetadata) {
        aggregate.videoMetadata->id = db.fetchValue<std::int64_t>(
            "SELECT \"id\" FROM \"videoMetadataEx\" WHERE \"metadataId\" = ?", arguments(metadataId));
        aggregate.videoMetadata->metadataId = metadataId;
        CorePersistence::save(db, *aggregate.videoMetadata);
    }
    if (aggregate.socialMetadata)
        aggregate.socialMetadata->metadataId = metadataId;
    return {aggregate, changed};
}

EXIFEntity GRDBMasterRepository::saveEXIFEntity(Database& db, EXIFEntity entity, std::int64_t metadataId) {
    auto row = db.fetchOne("SELECT \"id\", \"gpsId\" FROM \"exif\" WHERE \"metadataId\" = ?", arguments(metadataId));
    auto& exif = entity.exif;
    exif.id = row ? row->get<std::optional<std::int64_t>>(std::size_t(0)) : std::nullopt;
    auto storedGps = row ? row->get<std::optional<std::int64_t>>(std::size_t(1)) : std::nullopt;
    exif.cameraMakerId = lookupId(db, entity.cameraMaker);
    exif.cameraModelId = lookupId(db, entity.cameraModel);
    exif.cameraLensId = lookupId(db, entity.cameraLens);
    exif.isoId = lookupId(db, entity.iso);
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
