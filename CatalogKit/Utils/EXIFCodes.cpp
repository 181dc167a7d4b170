#include "CatalogKit/Utils/EXIFCodes.h"

#include <array>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/DecodingError.h"
#include "CatalogKit/Utils/MetaUtilities.h"

namespace CatalogKit {
namespace {

template <typename E> std::optional<E> inRange(std::int64_t raw, std::initializer_list<std::int64_t> codes) {
    for (auto code : codes)
        if (code == raw)
            return static_cast<E>(raw);
    return std::nullopt;
}

template <typename E>
E decodeInteger(const nlohmann::json& j, std::optional<E> (*make)(std::int64_t), const char* type) {
    if (!j.is_number_integer())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be an integer, but is ") + j.type_name(), &j);
    auto value = make(j.get<std::int64_t>());
    if (!value)
        throw DecodingError(DecodingError::Code::dataCorrupted, type, {},
                            "Cannot initialize " + std::string(type) + " from invalid Int value " + j.dump());
    return *value;
}

template <typename E>
E decodeText(const nlohmann::json& j, std::optional<E> (*make)(const std::string&), const char* type) {
    if (!j.is_string())
        throw nlohmann::json::type_error::create(302, std::string("type must be a string, but is ") + j.type_name(),
                                                 &j);
    auto value = make(j.get<std::string>());
    if (!value)
        throw DecodingError(DecodingError::Code::dataCorrupted, type, {},
                            "Cannot initialize " + std::string(type) + " from invalid String value " + j.dump());
    return *value;
}

} // namespace

std::optional<EXIFSubjectDistanceRange> EXIFSubjectDistanceRanges::fromRawValue(std::int64_t rawValue) {
    return inRange<EXIFSubjectDistanceRange>(rawValue, {0, 1, 2, 3});
}
void to_json(nlohmann::json& j, const EXIFSubjectDistanceRange& value) { j = static_cast<std::int64_t>(value); }
void from_json(const nlohmann::json& j, EXIFSubjectDistanceRange& value) {
    value = decodeInteger(j, &EXIFSubjectDistanceRanges::fromRawValue, "EXIFSubjectDistanceRange");
}

std::optional<EXIFFileSource> EXIFFileSources::fromRawValue(std::int64_t rawValue) {
    return inRange<EXIFFileSource>(rawValue, {1, 2, 3});
}
void to_json(nlohmann::json& j, const EXIFFileSource& value) { j = static_cast<std::int64_t>(value); }
void from_json(const nlohmann::json& j, EXIFFileSource& value) {
    value = decodeInteger(j, &EXIFFileSources::fromRawValue, "EXIFFileSource");
}

std::optional<EXIFSensitivityType> EXIFSensitivityTypes::fromRawValue(std::int64_t rawValue) {
    return inRange<EXIFSensitivityType>(rawValue, {0, 1, 2, 3, 4, 5, 6, 7});
}
void to_json(nlohmann::json& j, const EXIFSensitivityType& value) { j = static_cast<std::int64_t>(value); }
void from_json(const nlohmann::json& j, EXIFSensitivityType& value) {
    value = decodeInteger(j, &EXIFSensitivityTypes::fromRawValue, "EXIFSensitivityType");
}

std::optional<CameraMake> CameraMakes::fromRawValue(std::int64_t rawValue) {
    if (rawValue < -1 || rawValue > 11)
        return std::nullopt;
    return static_cast<CameraMake>(rawValue);
}

CameraMake CameraMakes::fromMake(const std::optional<std::string>& make) {
    if (!make)
        return CameraMake::Unknown;
    const auto text = MetaUtilities::lowercased(*make);
    static const std::pair<std::vector<const char*>, CameraMake> tests[] = {
        {{"sony", "minolta"}, CameraMake::Sony},       {{"canon"}, CameraMake::Canon},
        {{"panasonic", "lumix"}, CameraMake::Panasonic}, {{"nikon", "nikkor"}, CameraMake::Nikon},
        {{"leica"}, CameraMake::Leica},                {{"olympus"}, CameraMake::Olympus},
        {{"pentax"}, CameraMake::Pentax},              {{"sigma"}, CameraMake::Sigma},
        {{"dji", "mavic"}, CameraMake::DJI},           {{"fuji", "fujifilm"}, CameraMake::Fuji},
        {{"ricoh"}, CameraMake::Ricoh},
    };
    for (const auto& [needles, maker] : tests)
        for (const auto* needle : needles)
            if (text.find(needle) != std::string::npos)
                return maker;
    return CameraMake::Other;
}
void to_json(nlohmann::json& j, const CameraMake& value) { j = static_cast<std::int64_t>(value); }
void from_json(const nlohmann::json& j, CameraMake& value) {
    value = decodeInteger(j, &CameraMakes::fromRawValue, "CameraMake");
}

std::optional<ExifLatitudeRef> ExifRefs::latitudeRef(const std::string& rawValue) {
    if (rawValue == "N")
        return ExifLatitudeRef::N;
    if (rawValue == "S")
        return ExifLatitudeRef::S;
    return std::nullopt;
}
std::optional<ExifLongitudeRef> ExifRefs::longitudeRef(const std::string& rawValue) {
    if (rawValue == "E")
        return ExifLongitudeRef::E;
    if (rawValue == "W")
        return ExifLongitudeRef::W;
    return std::nullopt;
}
std::optional<ExifImgDirectionRef> ExifRefs::imgDirectionRef(const std::string& rawValue) {
    if (rawValue == "T")
        return ExifImgDirectionRef::T;
    if (rawValue == "M")
        return ExifImgDirectionRef::M;
    return std::nullopt;
}
std::string ExifRefs::rawValue(ExifLatitudeRef value) { return value == ExifLatitudeRef::N ? "N" : "S"; }
std::string ExifRefs::rawValue(ExifLongitudeRef value) { return value == ExifLongitudeRef::E ? "E" : "W"; }
std::string ExifRefs::rawValue(ExifImgDirectionRef value) { return value == ExifImgDirectionRef::T ? "T" : "M"; }
std::string ExifRefs::name(ExifLatitudeRef value) { return value == ExifLatitudeRef::N ? "North" : "South"; }
std::string ExifRefs::name(ExifLongitudeRef value) { return value == ExifLongitudeRef::E ? "East" : "West"; }
std::string ExifRefs::name(ExifImgDirectionRef value) {
    return value == ExifImgDirectionRef::T ? "True" : "Magnetic";
}
double ExifRefs::sign(ExifLatitudeRef value) { return value == ExifLatitudeRef::N ? 1.0 : -1.0; }
double ExifRefs::sign(ExifLongitudeRef value) { return value == ExifLongitudeRef::E ? 1.0 : -1.0; }
const std::vector<ExifImgDirectionRef>& ExifRefs::allImgDirectionRefs() {
    static const std::vector<ExifImgDirectionRef> all{ExifImgDirectionRef::T, ExifImgDirectionRef::M};
    return all;
}
void to_json(nlohmann::json& j, const ExifLatitudeRef& value) { j = ExifRefs::rawValue(value); }
void from_json(const nlohmann::json& j, ExifLatitudeRef& value) {
    value = decodeText(j, &ExifRefs::latitudeRef, "ExifLatitudeRef");
}
void to_json(nlohmann::json& j, const ExifLongitudeRef& value) { j = ExifRefs::rawValue(value); }
void from_json(const nlohmann::json& j, ExifLongitudeRef& value) {
    value = decodeText(j, &ExifRefs::longitudeRef, "ExifLongitudeRef");
}
void to_json(nlohmann::json& j, const ExifImgDirectionRef& value) { j = ExifRefs::rawValue(value); }
void from_json(const nlohmann::json& j, ExifImgDirectionRef& value) {
    value = decodeText(j, &ExifRefs::imgDirectionRef, "ExifImgDirectionRef");
}

namespace {
struct Geometry {
    int rotation;
    bool mirrored;
    bool swaps;
    const char* lightroom;
    std::array<int, 4> mirroring; // by kind 0...3, raw values
};
const Geometry& geometry(EXIFOrientation value) {
    static const Geometry table[8] = {
        {0, false, false, "AB", {1, 2, 4, 3}},  {0, true, false, "BA", {2, 1, 3, 4}},
        {180, false, false, "CD", {3, 4, 2, 1}}, {180, true, false, "DC", {4, 3, 1, 2}},
        {90, true, true, "AD", {5, 6, 8, 7}},   {90, false, true, "BC", {6, 5, 7, 8}},
        {270, true, true, "CB", {7, 8, 6, 5}},  {270, false, true, "DA", {8, 7, 5, 6}},
    };
    return table[static_cast<int>(value) - 1];
}
} // namespace

int EXIFOrientationGeometry::rotation(EXIFOrientation value) { return geometry(value).rotation; }
EXIFOrientation EXIFOrientationGeometry::fromRotation(int rotation) {
    switch (rotation) {
    case 90: return EXIFOrientation::RightTop;
    case 180: return EXIFOrientation::BottomRight;
    case 270: return EXIFOrientation::LeftBottom;
    default: return EXIFOrientation::TopLeft;
    }
}
bool EXIFOrientationGeometry::isMirrored(EXIFOrientation value) { return geometry(value).mirrored; }
bool EXIFOrientationGeometry::swapsDimensions(EXIFOrientation value) { return geometry(value).swaps; }
std::pair<double, double> EXIFOrientationGeometry::orientedSize(EXIFOrientation value, double width,
                                                               double height) {
    return swapsDimensions(value) ? std::pair{height, width} : std::pair{width, height};
}
EXIFOrientation EXIFOrientationGeometry::applying(EXIFOrientation value, int mirroring) {
    if (mirroring < 0 || mirroring > 3)
        return value;
    return static_cast<EXIFOrientation>(geometry(value).mirroring[static_cast<std::size_t>(mirroring)]);
}
std::string EXIFOrientationGeometry::lightroomCode(EXIFOrientation value) { return geometry(value).lightroom; }

} // namespace CatalogKit
