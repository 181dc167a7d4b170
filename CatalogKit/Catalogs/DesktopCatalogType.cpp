/*
 * Maps the desktop catalog cases to their catalog kinds and coding keys, and to and from JSON. One
 * table drives it all: lookups by case index straight into it, while lookups by raw value or key
 * walk it from the top. The JSON functions build on the key lookups, and a separate switch gives
 * the kinds of the FSType cases.
 */
#include "CatalogKit/Catalogs/DesktopCatalogType.h"

#include <nlohmann/json.hpp>

namespace CatalogKit {
namespace {

using D = DesktopCatalogType;

struct Row {
    D type;
    const char* key;
    CatalogType (*kind)();
};

const std::vector<Row>& rows() {
    // The rows must stand in the order of the enumerators, with none left out, because rowOf uses
    // the enumerator's value as the index: D::DXO has the value 5 and must be the sixth row. The
    // kind is a function and not a stored value, so each lookup asks CatalogType afresh.
    static const std::vector<Row> table{
        {D::Unknown, "Unknown", [] { return CatalogType::unknown(); }},
        {D::Aperture, "Aperture", [] { return CatalogType::aperture(); }},
        {D::Lightroom, "Lightroom", [] { return CatalogType::lightroom(); }},
        {D::ApplePhotos, "ApplePhotos", [] { return CatalogType::photosLegacy(); }},
        {D::NewApplePhotos, "NewApplePhotos", [] { return CatalogType::newApplePhotos(); }},
        {D::DXO, "DXO", [] { return CatalogType::dxo(); }},
        {D::ACDSee, "ACDSee", [] { return CatalogType::acdSee(); }},
        {D::Luminar2018, "Luminar2018", [] { return CatalogType::luminar2018(); }},
        {D::CaptureOne, "CaptureOne", [] { return CatalogType::captureOne(); }},
        {D::CaptureOneSession, "CaptureOneSession", [] { return CatalogType::captureOneSession(); }},
        {D::Luminar3, "Luminar3", [] { return CatalogType::luminar3(); }},
        {D::Luminar4, "Luminar4", [] { return CatalogType::luminar4(); }},
        {D::LuminarAI, "LuminarAI", [] { return CatalogType::luminarAI(); }},
        {D::LuminarNeo, "LuminarNeo", [] { return CatalogType::luminarNeo(); }},
        {D::MigratedAperture, "MigratedAperture", [] { return CatalogType::migratedAperture(); }},
        {D::FileSystem, "FileSystem", [] { return CatalogType::fileSystem(); }},
        {D::GooglePhotos, "GooglePhotos", [] { return CatalogType::googlePhotos(); }},
        {D::iViewMedia, "iViewMedia", [] { return CatalogType::iViewMedia(); }},
        {D::MediaPro, "MediaPro", [] { return CatalogType::mediaPro(); }},
        {D::AdobePremierePro, "AdobePremierePro", [] { return CatalogType::premierePro(); }},
        {D::iMovieLibrary, "iMovieLibrary", [] { return CatalogType::iMovie(); }},
        {D::FinalCutProLibrary, "FinalCutProLibrary", [] { return CatalogType::finalCutPro(); }},
    };
    return table;
}

const Row& rowOf(D type) {
    // There is no range check, so the value must be a declared enumerator; an integer cast to the
    // enum from outside would read past the table.
    return rows()[static_cast<std::size_t>(type)];
}

} // namespace

namespace DesktopCatalogTypes {

const std::vector<DesktopCatalogType>& allCases() {
    static const std::vector<DesktopCatalogType> cases = [] {
        std::vector<DesktopCatalogType> all;
        for (const auto& row : rows())
            all.push_back(row.type);
        return all;
    }();
    return cases;
}

CatalogType rawValue(DesktopCatalogType type) {
    return rowOf(type).kind();
}

std::optional<DesktopCatalogType> fromRawValue(const CatalogType& type) {
    // Compares raw values alone, and the first matching row wins, so table order would decide
    // between two kinds with the same raw value.
    for (const auto& row : rows())
        if (row.kind().rawValue == type.rawValue)
            return row.type;
    return std::nullopt;
}

std::string codingKey(DesktopCatalogType type) {
    return rowOf(type).key;
}

std::optional<DesktopCatalogType> fromCodingKey(const std::string& key) {
    for (const auto& row : rows())
        if (key == row.key)
            return row.type;
    return std::nullopt;
}

} // namespace DesktopCatalogTypes

void to_json(nlohmann::json& j, const DesktopCatalogType& type) {
    j = nlohmann::json::object();
    j[DesktopCatalogTypes::codingKey(type)] = nlohmann::json::object();
}

void from_json(const nlohmann::json& j, DesktopCatalogType& type) {
    // Error id 302 is the one the JSON library uses for its own type mismatches, so callers can
    // handle both alike.
    if (!j.is_object())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be object, but is ") + j.type_name(), &j);
    std::optional<DesktopCatalogType> found;
    std::string foundKey;
    int keys = 0;
    for (const auto& [name, value] : j.items()) {
        // Names that are no case are passed over without an error: {"Lightroom": {}, "x": 1}
        // decodes as Lightroom. With {} the count stays 0, and with both "DXO" and "Aperture" it
        // reaches 2; either way the check below throws.
        if (auto key = DesktopCatalogTypes::fromCodingKey(name)) {
            ++keys;
            found = key;
            foundKey = name;
        }
    }
    if (keys != 1)
        throw DecodingError(DecodingError::Code::typeMismatch, "DesktopCatalogType", {},
                            "Invalid number of keys found, expected one.");
    const auto& content = j.at(foundKey);
    if (!content.is_object())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be object, but is ") + content.type_name(), &content);
    // Assigned last, so the caller's value is unchanged when an error is thrown above.
    type = *found;
}

namespace FSTypes {

const std::vector<FSType>& allCases() {
    static const std::vector<FSType> cases{FSType::Finder, FSType::GooglePhoto, FSType::FinalCutPro,
                                           FSType::iMovie, FSType::AdobePremierePro};
    return cases;
}

CatalogType catalogType(FSType type) {
    switch (type) {
    case FSType::Finder:
        return CatalogType::fileSystem();
    case FSType::GooglePhoto:
        return CatalogType::googlePhotos();
    case FSType::FinalCutPro:
        return CatalogType::finalCutPro();
    case FSType::iMovie:
        return CatalogType::iMovie();
    case FSType::AdobePremierePro:
        return CatalogType::premierePro();
    }
    // Reached just for a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new case is not handled.
    return CatalogType::unknown();
}

} // namespace FSTypes

} // namespace CatalogKit
