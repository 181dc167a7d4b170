#include <map>
#include <set>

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

namespace SourceIngestion {

using CorePersistence::arguments;
using CorePersistence::Database;

namespace {

template <typename T> std::optional<T> byId(Database& db, const std::optional<std::int64_t>& id) {
    if (!id)
        return std::nullopt;
    return CorePersistence::fetchOne<T>(db, *id);
}

std::int64_t sourceIdOf(Database& db, const std::string& sourceUuid) {
    auto id = db.fetchValue<std::int64_t>("SELECT \"id\" FROM \"source\" WHERE \"internalUuid\" = ?", arguments(sourceUuid));
    if (!id)
        throw MasterRepositoryError::emptySourceId();
    return *id;
}

} // namespace

void GRDBMasterRepository::refreshMetadata(const std::string& masterUuid, const MasterEditFields& edit,
                                           const std::vector<VersionAggregate>& versions) {
    connection_->dbPool().write([&](Database& db) {
        db.execute("UPDATE \"master\" SET \"lastEditedDate\" = ?, \"lastMetadataSyncDate\" = ?, \"changeTag\" = ?, "
                   "\"captureDateRereadPending\" = 0 WHERE \"internalUuid\" = ?",
                   arguments(edit.lastEditedDate(), edit.lastMetadataSyncDate(), edit.changeTag(), masterUuid));
        if (edit.captureDate())
            db.execute("UPDATE \"master\" SET \"captureDate\" = ? WHERE \"internalUuid\" = ?",
                       arguments(*edit.captureDate(), masterUuid));
        for (auto version : versions) {
            auto row = db.fetchOne("SELECT \"id\", \"metadataId\", \"sourceId\" FROM \"representation\" WHERE "
                                   "\"internalUuid\" = ?",
                                   arguments(version.version.internalUuid));
            auto metadataId = row ? row->get<std::optional<std::int64_t>>(std::size_t(1)) : std::nullopt;
            if (!metadataId)
                throw VersionAggregate::Errors::cannotSaveVersion();
            auto representationId = row->get<std::int64_t>(std::size_t(0));
            auto sourceId = row->get<std::optional<std::int64_t>>(std::size_t(2));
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
            if (r.captureDate) {
                auto dates = Persistence::RepresentationDates::make(*r.captureDate, sourceId, representationId);
                CorePersistence::save(db, dates);
            }
            db.execute("UPDATE \"representation\" SET \"lastEditedDate\" = ?, \"lastMetadataSyncDate\" = ?, "
                       "\"changeTag\" = ? WHERE \"internalUuid\" = ?",
                       arguments(r.lastEditedDate, r.lastMetadataSyncDate, r.changeTag, r.internalUuid));
            if (r.captureDate)
                db.execute("UPDATE \"representation\" SET \"captureDate\" = ?, \"captureDateOffset\" = ?, "
                           "\"captureDateTimeZoneID\" = ? WHERE \"internalUuid\" = ?",
                           arguments(*r.captureDate, r.captureDateOffset, r.captureDateTimeZoneID, r.internalUuid));
            if (r.renderSignature)
                db.execute("UPDATE \"representation\" SET \"renderSignature\" = ?, \"renderSignatureKind\" = ? WHERE "
                           "\"internalUuid\" = ?",
                           arguments(*r.renderSignature, r.renderSignatureKind, r.internalUuid));
        }
    });
}

std::vector<StructureOfVersionAggregate>
GRDBMasterRepository::save(const std::string& sourceUuid, const std::vector<StructureOfVersionAggregate>& structures) {
    return connection_->dbPool().write([&](Database& db) {
        auto sourceId = sourceIdOf(db, sourceUuid);
        std::vector<StructureOfVersionAggregate> saved;
        for (auto structure : structures) {
            if (!structure.versionId)
                throw MasterRepositoryError::emptyVersionId();
            const auto versionId = *structure.versionId;
            for (const auto& node : structure.nodes)
                if (node.id) {
                    Persistence::RepresentationNode link{versionId, *node.id};
                    CorePersistence::updateOrInsert(db, link, Persistence::RepresentationNode::databasePrimaryKey());
                }
            // Keywords of the version, parents first; one whose parent is not
            // among them is neither saved nor linked.
            std::map<std::string, std::int64_t> savedIds;
            std::vector<Persistence::Keyword> pending = structure.keywords, kept;
            std::set<std::string> known;
            for (const auto& k : pending)
                known.insert(k.externalId);
            bool progress = true;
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
                    if (auto found = CorePersistence::fetchOneWhere<Persistence::Keyword>(
                            db, "WHERE \"externalId\" = ? AND \"sourceId\" = ?", arguments(k.externalId, sourceId)))
                        k.id = found->id;
                    CorePersistence::save(db, k);
                    savedIds[k.externalId] = *k.id;
                    kept.push_back(k);
                    progress = true;
                }
                pending = std::move(later);
            }
            db.execute("DELETE FROM \"representationKeyword\" WHERE \"representationId\" = ?", arguments(versionId));
            for (const auto& k : kept) {
                Persistence::RepresentationKeyword link{versionId, *k.id};
                CorePersistence::updateOrInsert(db, link, Persistence::RepresentationKeyword::databasePrimaryKey());
            }
            structure.keywords = kept;
            db.execute("DELETE FROM \"representationFace\" WHERE \"representationId\" = ?", arguments(versionId));
            for (auto& face : structure.representationFaces) {
                face.representationId = versionId;
                CorePersistence::updateOrInsert(db, face, Persistence::RepresentationFace::databasePrimaryKey());
            }
            if (auto& dates = structure.representationDates) {
                if (!dates->representationId)
                    dates->representationId = versionId;
                if (!dates->sourceId)
                    dates->sourceId = sourceId;
                CorePersistence::save(db, *dates);
            }
            saved.push_back(std::move(structure));
        }
        return saved;
    });
}

std::optional<MasterAggregate> GRDBMasterRepository::getMasterAggregate(const std::string& byUuid) {
    return connection_->dbPool().read([&](Database& db) -> std::optional<MasterAggregate> {
        auto master = CorePersistence::fetchOneWhere<Persistence::Master>(db, "WHERE \"internalUuid\" = ?",
                                                                         arguments(byUuid));
        if (!master)
            return std::nullopt;
        auto volume = byId<Persistence::Volume>(db, master->volumeId);
        auto sourceUuid = master->sourceId ? db.fetchValue<std::string>(
                                                 "SELECT \"internalUuid\" FROM \"source\" WHERE \"id\" = ?",
                                                 arguments(*master->sourceId))
                                           : std::nullopt;
        if (!volume || !sourceUuid)
            return std::nullopt;
        return MasterAggregate(*master, *volume, byId<Persistence::PathLocation>(db, master->locationId), *sourceUuid);
    });
}

std::vector<VersionAggregate> GRDBMasterRepository::getVersionsAggregates(const std::string& byMasterUuid) {
    return connection_->dbPool().read([&](Database& db) {
        std::vector<VersionAggregate> versions;
        auto masterRow = db.fetchOne("SELECT m.\"id\", s.\"internalUuid\" FROM \"master\" m JOIN \"source\" s ON s.\"id\" "
                                     "= m.\"sourceId\" WHERE m.\"internalUuid\" = ?",
                                     arguments(byMasterUuid));
        if (!masterRow)
            return versions;
        auto masterId = masterRow->get<std::int64_t>(std::size_t(0));
        auto sourceUuid = masterRow->get<std::string>(std::size_t(1));
        for (const auto& r : CorePersistence::fetchAll<Persistence::Representation>(
                 db, "WHERE \"masterId\" = ? AND \"internalUuid\" IS NOT NULL", arguments(masterId))) {
            auto metadata = byId<Persistence::Metadata>(db, r.metadataId);
            if (!metadata)
                continue;
            VersionAggregate v;
            v.version = r;
            v.metadata = *metadata;
            v.masterUuid = byMasterUuid;
            v.sourceUuid = sourceUuid;
            if (auto exif = CorePersistence::fetchOneWhere<Persistence::EXIF>(db, "WHERE \"metadataId\" = ?",
                                                                             arguments(*metadata->id))) {
                EXIFEntity e;
                e.exif = *exif;
                e.cameraMaker = byId<Persistence::CameraMaker>(db, exif->cameraMakerId);
                e.cameraModel = byId<Persistence::CameraModel>(db, exif->cameraModelId);
                e.cameraLens = byId<Persistence::CameraLens>(db, exif->cameraLensId);
                e.iso = byId<Persistence::ISO>(db, exif->isoId);
                e.gps = byId<Persistence::GPS>(db, exif->gpsId);
                v.exif = e;
            }
            if (auto iptc = CorePersistence::fetchOneWhere<Persistence::IPTC>(db, "WHERE \"metadataId\" = ?",
                                                                             arguments(*metadata->id))) {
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
            v.socialMetadata = CorePersistence::fetchOneWhere<Persistence::SocialMetadata>(
                db, "WHERE \"metadataId\" = ?", arguments(*metadata->id));
            v.videoMetadata = CorePersistence::fetchOneWhere<Persistence::VideoMetadataEx>(
                db, "WHERE \"metadataId\" = ?", arguments(*metadata->id));
            versions.push_back(std::move(v));
        }
        return versions;
    });
}

} // namespace SourceIngestion
