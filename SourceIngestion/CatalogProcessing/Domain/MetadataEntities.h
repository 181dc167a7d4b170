#pragma once

// One version's EXIF and IPTC records with the lookup records they point
// to, handled as one piece. Built without ids; the master repository fills
// them when it stores the entity.

#include <optional>

#include "Persistence/Models/App/Metadata/EXIF.h"
#include "Persistence/Models/App/Metadata/IPTC.h"
#include "Persistence/Models/App/Metadata/LookupRecords.h"
#include "Platform/Foundation/JSON.h"

namespace SourceIngestion {

// Identified by the EXIF record's row id (two unsaved ones are equal).
struct EXIFEntity {
    Persistence::EXIF exif;
    std::optional<Persistence::CameraMaker> cameraMaker;
    std::optional<Persistence::CameraModel> cameraModel;
    std::optional<Persistence::CameraLens> cameraLens;
    std::optional<Persistence::ISO> iso;
    std::optional<Persistence::GPS> gps;

    const std::optional<std::int64_t>& entityUuid() const { return exif.id; }
    friend bool operator==(const EXIFEntity& a, const EXIFEntity& b) { return a.exif.id == b.exif.id; }
};

void to_json(Platform::JSON& j, const EXIFEntity& entity);
void from_json(const Platform::JSON& j, EXIFEntity& entity);

// Identified by the catalog version the IPTC record was read from.
struct IPTCEntity {
    Persistence::IPTC iptc;
    std::optional<Persistence::PostalCode> contactPostalCode;
    std::optional<Persistence::Country> contactCountry;
    std::optional<Persistence::City> contactCity;
    std::optional<Persistence::Country> imageCountry;
    std::optional<Persistence::City> imageCity;
    std::optional<Persistence::Location> imageLocation;

    const std::string& entityUuid() const { return iptc.externalId; }
    friend bool operator==(const IPTCEntity& a, const IPTCEntity& b) {
        return a.iptc.externalId == b.iptc.externalId;
    }
};

void to_json(Platform::JSON& j, const IPTCEntity& entity);
void from_json(const Platform::JSON& j, IPTCEntity& entity);

} // namespace SourceIngestion
