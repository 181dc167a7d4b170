/*
 * Turns the audit of a representation's image files, and the two enums inside it, into readable
 * text and JSON and back. Two constant tables hold one row per enum case, and the lookups in both
 * directions walk them, so text, stored key and decoding stay in step as long as the rows do. The
 * struct's JSON functions rest on the enum ones, which the JSON library finds by argument type.
 * maxAvailableLongDimension sums up the sizes of a filled audit in one number.
 */
#include "MediaIO/HighRes/AvailablePreviewQuality.h"

#include "MediaIO/HighRes/JSONFields.h"

#include <algorithm>
#include <array>
#include <utility>

namespace MediaIO {
namespace {

struct TypeInfo {
    AvailablePreviewType type;
    const char* name;
    const char* text;
};
// The name column is the stored JSON key, so respelling one, even originalMasterNotAjusted, makes
// audits saved under the old key fail to decode. The text column only feeds description and can
// change freely. A new enumerator needs a row here and a larger array size; without it caseName
// returns an empty string, and the key written from that is rejected on reading.
constexpr std::array<TypeInfo, 7> typeInfos{{
    {AvailablePreviewType::quilloPreview, "quilloPreview", "quillo preview"},
    {AvailablePreviewType::fullSizedPreview, "fullSizedPreview", "full size preview"},
    {AvailablePreviewType::fullpreview, "fullpreview", "large preview"},
    {AvailablePreviewType::pyramidPreview, "pyramidPreview", "pyramid"},
    {AvailablePreviewType::originalMasterNotAjusted, "originalMasterNotAjusted", "unadjusted master"},
    {AvailablePreviewType::originalMasterAdjusted, "originalMasterAdjusted", "adjusted master"},
    {AvailablePreviewType::quilloThumbnail, "quilloThumbnail", "quillo thumbnail"},
}};

struct PolicyInfo {
    RawDecodingPolicy policy;
    const char* name;
    const char* text;
};
constexpr std::array<PolicyInfo, 3> policyInfos{{
    {RawDecodingPolicy::cannotDecodeRaw, "cannotDecodeRaw", "cannot Decode"},
    {RawDecodingPolicy::preferEvenSmallerEmbeddedPreview, "preferEvenSmallerEmbeddedPreview", "prefer embedded"},
    {RawDecodingPolicy::maximizeSize, "maximizeSize", "maximizeSize"},
}};

// One template serves both tables: the member pointer names the column to return, and the compiler
// derives the enum type from it. With the type table, {"pyramidPreview":{},"x":1} yields
// pyramidPreview because x matches no row, while {"pyramidPreview":{},"fullpreview":{}} counts two
// matches and throws.
template <typename Value, std::size_t N, typename Info>
Value decodeCase(const Platform::JSON& j, const std::array<Info, N>& infos, Value Info::*member) {
    if (!j.is_object())
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch,
                                      "Invalid number of keys found, expected one.");
    const Info* found = nullptr;
    int count = 0;
    for (const auto& info : infos)
        if (j.contains(info.name)) {
            found = &info;
            ++count;
        }
    if (count != 1)
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch,
                                      "Invalid number of keys found, expected one.");
    // Reaching this point means one row matched, so found is not null. The value under the key
    // must be an object, but its content is not looked at: {"maximizeSize":{}} passes and
    // {"maximizeSize":true} throws.
    if (!j.at(found->name).is_object())
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch,
                                      std::string("Expected an object under the key ") + found->name);
    return found->*member;
}

} // namespace

std::string description(AvailablePreviewType type) {
    for (const auto& info : typeInfos)
        if (info.type == type)
            return info.text;
    return {};
}
std::string caseName(AvailablePreviewType type) {
    for (const auto& info : typeInfos)
        if (info.type == type)
            return info.name;
    return {};
}
std::string description(RawDecodingPolicy policy) {
    for (const auto& info : policyInfos)
        if (info.policy == policy)
            return info.text;
    return {};
}
std::string caseName(RawDecodingPolicy policy) {
    for (const auto& info : policyInfos)
        if (info.policy == policy)
            return info.name;
    return {};
}

void to_json(Platform::JSON& j, AvailablePreviewType type) {
    j = Platform::JSON::object();
    j[caseName(type)] = Platform::JSON::object();
}
void from_json(const Platform::JSON& j, AvailablePreviewType& type) {
    type = decodeCase(j, typeInfos, &TypeInfo::type);
}
void to_json(Platform::JSON& j, RawDecodingPolicy policy) {
    j = Platform::JSON::object();
    j[caseName(policy)] = Platform::JSON::object();
}
void from_json(const Platform::JSON& j, RawDecodingPolicy& policy) {
    policy = decodeCase(j, policyInfos, &PolicyInfo::policy);
}

bool AvailablePreviewQuality::has(AvailablePreviewType type) const {
    return std::find(availableTypes.begin(), availableTypes.end(), type) != availableTypes.end();
}

// An unadjusted master of 6000 with a preview of 2048 gives 6000. If the master is adjusted, its
// size plays no part: a preview of 2048 and an own image of 1024 give 2048. A master size that is
// missing, zero or negative falls through to the same comparison.
std::optional<std::int64_t> AvailablePreviewQuality::maxAvailableLongDimension() const {
    if (has(AvailablePreviewType::originalMasterNotAjusted) && masterDimension && *masterDimension > 0)
        return masterDimension;
    if (quilloPreviewDimension)
        return std::max(previewMaxDimension.value_or(0), *quilloPreviewDimension);
    // A negative preview size is raised to 0, so the caller can get 0 here; nullopt is kept for an
    // audit that holds no usable size at all.
    if (previewMaxDimension)
        return std::max<std::int64_t>(*previewMaxDimension, 0);
    return std::nullopt;
}

std::string AvailablePreviewQuality::description() const {
    std::string types;
    // The MediaIO:: prefix is required, because inside this member the name description finds the
    // member itself and hides the free functions.
    for (std::size_t i = 0; i < availableTypes.size(); ++i)
        types += (i ? ", " : "") + MediaIO::description(availableTypes[i]);
    auto online = [](bool flag) { return flag ? "online" : "offline"; };
    // Missing sizes print as 0, so this text cannot tell an unknown size from a recorded zero.
    return "types:[" + types + "] master:" + online(isMasterOnline) + " preview:" + online(isPreviewOnline) +
           " preview ↔︎:" + std::to_string(previewMaxDimension.value_or(0)) +
           " master ↔︎:" + std::to_string(masterDimension.value_or(0)) +
           " quillo ↔︎:" + std::to_string(quilloPreviewDimension.value_or(0)) +
           " raw policy:" + MediaIO::description(rawDecodingPolicy) + " previewPath:" + previewPath.value_or("-");
}

// Optional fields without a value are left out, not written as null. A default audit therefore has
// just four keys: availableTypes, isMasterOnline, rawDecodingPolicy and isPreviewOnline, the same
// four that from_json requires.
void to_json(Platform::JSON& j, const AvailablePreviewQuality& q) {
    j = Platform::JSON::object();
    j["availableTypes"] = q.availableTypes;
    j["isMasterOnline"] = q.isMasterOnline;
    j["rawDecodingPolicy"] = q.rawDecodingPolicy;
    j["isPreviewOnline"] = q.isPreviewOnline;
    auto put = [&](const char* key, const auto& value) {
        if (value)
            j[key] = *value;
    };
    put("previewPath", q.previewPath);
    put("phAssetIdentifier", q.phAssetIdentifier);
    // The image bytes bypass put because they must be converted to text first; from_json reverses
    // this with base64Decoded.
    if (q.pyramidImage)
        j["pyramidImage"] = Platform::base64Encoded(*q.pyramidImage);
    put("previewMaxDimension", q.previewMaxDimension);
    put("colorProfile", q.colorProfile);
    put("masterPath", q.masterPath);
    put("masterDimension", q.masterDimension);
    put("quilloPreviewPath", q.quilloPreviewPath);
    put("quilloPreviewDimension", q.quilloPreviewDimension);
}

void from_json(const Platform::JSON& j, AvailablePreviewQuality& q) {
    if (!j.is_object())
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch,
                                      "AvailablePreviewQuality: expected an object");
    constexpr const char* record = "AvailablePreviewQuality";
    // Fields are decoded into a local value, so an exception from any of them leaves the caller's
    // q as it was instead of half filled.
    AvailablePreviewQuality d;
    d.availableTypes = JSONFields::required<std::vector<AvailablePreviewType>>(j, "availableTypes", record);
    d.isMasterOnline = JSONFields::required<bool>(j, "isMasterOnline", record);
    d.rawDecodingPolicy = JSONFields::required<RawDecodingPolicy>(j, "rawDecodingPolicy", record);
    d.isPreviewOnline = JSONFields::required<bool>(j, "isPreviewOnline", record);
    d.previewPath = JSONFields::optional<std::string>(j, "previewPath");
    d.phAssetIdentifier = JSONFields::optional<std::string>(j, "phAssetIdentifier");
    if (auto bytes = JSONFields::optional<std::string>(j, "pyramidImage"))
        d.pyramidImage = Platform::base64Decoded(*bytes);
    d.previewMaxDimension = JSONFields::optional<std::int64_t>(j, "previewMaxDimension");
    // The profile has its own decoding function in Core, so the lookup is done by hand; an absent
    // key and an explicit null both leave the field empty.
    if (auto it = j.find("colorProfile"); it != j.end() && !it->is_null())
        d.colorProfile = Core::decodeCoreColorProfile(*it);
    d.masterPath = JSONFields::optional<std::string>(j, "masterPath");
    d.masterDimension = JSONFields::optional<std::int64_t>(j, "masterDimension");
    d.quilloPreviewPath = JSONFields::optional<std::string>(j, "quilloPreviewPath");
    d.quilloPreviewDimension = JSONFields::optional<std::int64_t>(j, "quilloPreviewDimension");
    q = std::move(d);
}

} // namespace MediaIO
