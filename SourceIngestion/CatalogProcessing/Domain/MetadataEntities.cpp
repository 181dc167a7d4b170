/*
 * Converts the EXIF and IPTC entities to and from JSON. The main record is required and goes
 * through its own JSON conversion, while the optional lookup records go through the keyed coding
 * in the two helpers below. Writer and reader must therefore use the same key and the same coding
 * for a field.
 */
#include "SourceIngestion/CatalogProcessing/Domain/MetadataEntities.h"

#include "Persistence/Models/App/KeyedCoding.h"
#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

namespace {

// An absent record leaves no key at all, which lookup() reads back as nullopt.
template <typename T> void putLookup(JSON& j, const char* key, const std::optional<T>& value) {
    if (value)
        j[key] = Persistence::keyedJSON(*value);
}

// A missing or null member gives nullopt, but one that is present and no object throws
// typeMismatch, with the key standing in for the type name.
template <typename T> std::optional<T> lookup(const JSON& j, const char* key) {
    auto* value = F::optional(j, key);
    if (!value)
        return std::nullopt;
    return Persistence::fromKeyedJSON<T>(F::object(*value, key));
}

} // namespace

void to_json(JSON& j, const EXIFEntity& e) {
    j = JSON::object();
    j["exif"] = e.exif;
    putLookup(j, "cameraMaker", e.cameraMaker);
    putLookup(j, "cameraModel", e.cameraModel);
    putLookup(j, "cameraLens", e.cameraLens);
    putLookup(j, "iso", e.iso);
    putLookup(j, "gps", e.gps);
}

// The fields are filled in place, so a throw partway leaves e partly overwritten.
void from_json(const JSON& j, EXIFEntity& e) {
    F::object(j, "EXIFEntity");
    e.exif = F::requiredValue<Persistence::EXIF>(j, "exif");
    e.cameraMaker = lookup<Persistence::CameraMaker>(j, "cameraMaker");
    e.cameraModel = lookup<Persistence::CameraModel>(j, "cameraModel");
    e.cameraLens = lookup<Persistence::CameraLens>(j, "cameraLens");
    e.iso = lookup<Persistence::ISO>(j, "iso");
    e.gps = lookup<Persistence::GPS>(j, "gps");
}

void to_json(JSON& j, const IPTCEntity& e) {
    j = JSON::object();
    j["iptc"] = e.iptc;
    putLookup(j, "contactPostalCode", e.contactPostalCode);
    putLookup(j, "contactCountry", e.contactCountry);
    putLookup(j, "contactCity", e.contactCity);
    putLookup(j, "imageCountry", e.imageCountry);
    putLookup(j, "imageCity", e.imageCity);
    putLookup(j, "imageLocation", e.imageLocation);
}

// The contact and image places share the types Country and City, so only the key keeps them apart.
void from_json(const JSON& j, IPTCEntity& e) {
    F::object(j, "IPTCEntity");
    e.iptc = F::requiredValue<Persistence::IPTC>(j, "iptc");
    e.contactPostalCode = lookup<Persistence::PostalCode>(j, "contactPostalCode");
    e.contactCountry = lookup<Persistence::Country>(j, "contactCountry");
    e.contactCity = lookup<Persistence::City>(j, "contactCity");
    e.imageCountry = lookup<Persistence::Country>(j, "imageCountry");
    e.imageCity = lookup<Persistence::City>(j, "imageCity");
    e.imageLocation = lookup<Persistence::Location>(j, "imageLocation");
}

} // namespace SourceIngestion
