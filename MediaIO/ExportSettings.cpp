/*
 * Turns export choices into a hash, file names and JSON, and copies stored thumbnails out under
 * names that do not overwrite existing files. Decoding follows one pattern: required keys must be
 * there and not null, optional ones become empty when absent or null, and enum numbers are
 * range-checked before the cast. The naming functions build on each other, from a base name per
 * record to a numbered name per batch. Thumbnail export picks the source from the record's
 * statuses, then finds a free destination and copies.
 */
#include "MediaIO/ExportSettings.h"

#include <functional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "CorePersistence/Database/Row.h"
#include "MediaIO/HighRes/HighResRepresentation.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"

namespace MediaIO {

namespace fs = std::filesystem;
using Platform::DecodingError;

namespace {

// Accepts raw values from 0 to count - 1, so the enum must number its cases from 0 without gaps
// and count must match them: with a count of 3, 2 passes while 3 and -1 throw. The cast itself
// checks nothing.
template <typename E> E caseOf(const Platform::JSON& j, const char* key, int count) {
    auto raw = j.at(key).get<std::int64_t>();
    if (raw < 0 || raw >= count)
        throw DecodingError(DecodingError::Code::dataCorrupted,
                            std::string("Cannot initialize ") + key + " from invalid raw value " + std::to_string(raw));
    return static_cast<E>(raw);
}

// An explicit null counts as missing. The returned reference points into j and is valid only as
// long as j is.
const Platform::JSON& required(const Platform::JSON& j, const char* key) {
    if (!j.contains(key) || j.at(key).is_null())
        throw DecodingError(DecodingError::Code::keyNotFound, std::string("No value associated with key ") + key);
    return j.at(key);
}

bool present(const Platform::JSON& j, const char* key) { return j.contains(key) && !j.at(key).is_null(); }

// A dot counts only after the last slash: "a/b.c" becomes "a/b", while "a.b/c" stays whole. Just
// the last extension goes, so "x.tar.gz" becomes "x.tar".
std::string withoutExtension(const std::string& name) {
    auto slash = name.rfind('/');
    auto dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return name;
    return name.substr(0, dot);
}

// Mixes the value with the seed so far, so the same values in another order generally give another
// hash.
void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

} // namespace

std::size_t ExportSettings::hash() const {
    std::size_t seed = 0;
    combine(seed, std::size_t(exportFileType));
    // Whether an optional is set is mixed in before its value, which keeps an unset field apart
    // from one set to zero.
    combine(seed, previewSize.has_value());
    if (previewSize)
        combine(seed, std::size_t(*previewSize));
    combine(seed, customSize.has_value());
    if (customSize)
        combine(seed, std::hash<std::int64_t>()(*customSize));
    combine(seed, std::size_t(filenameGenerator));
    combine(seed, customName.has_value());
    if (customName)
        combine(seed, std::hash<std::string>()(*customName));
    combine(seed, std::size_t(exportMetaSet));
    return seed;
}

// Names one record without regard to the others, so results can repeat. With file name "IMG_1.CR2"
// and version "Copy", the second mode gives "IMG_1 Copy"; the UUID steps in there when both are
// missing.
std::string ExportSettings::exportBaseName(const HighResRepresentation& record) const {
    switch (filenameGenerator) {
    case FileNameGenerator::filename:
        return record.fileName ? withoutExtension(*record.fileName) : record.internalUuid;
    case FileNameGenerator::filenameAndVersion: {
        std::string name = record.fileName ? withoutExtension(*record.fileName) : std::string();
        if (record.versionName)
            name += " " + *record.versionName;
        return name.empty() ? record.internalUuid : name;
    }
    case FileNameGenerator::customName:
        // Each record gets the same name in this mode, which leaves telling them apart to the
        // numbering in exportFileNames.
        return customName ? *customName : std::string("Custom");
    }
    // Reached only for a value outside the three cases, which from_json does not let through.
    return record.internalUuid;
}

// Maps each export name to its record id. Repeats are numbered from 2 in the order of records:
// bases "a", "a", "b" give "a", "a - 2" and "b", so reordering the input changes which record gets
// the plain name.
std::map<std::string, std::int64_t> ExportSettings::exportFileNames(const std::vector<HighResRepresentation>& records) const {
    std::map<std::string, int> counts;
    std::map<std::string, std::int64_t> names;
    for (const auto& record : records) {
        auto base = exportBaseName(record);
        auto& count = counts[base];
        ++count;
        names[count == 1 ? base : base + " - " + std::to_string(count)] = record.id;
    }
    return names;
}

// Unset optionals are left out rather than written as null, and enums are stored as their numbers,
// so renumbering a case changes what saved settings mean.
void to_json(Platform::JSON& j, const ExportSettings& s) {
    j = Platform::JSON::object();
    j["exportFileType"] = int(s.exportFileType);
    if (s.previewSize)
        j["previewSize"] = int(*s.previewSize);
    if (s.customSize)
        j["customSize"] = *s.customSize;
    j["filenameGenerator"] = int(s.filenameGenerator);
    if (s.customName)
        j["customName"] = *s.customName;
    j["exportMetaSet"] = int(s.exportMetaSet);
}

void from_json(const Platform::JSON& j, ExportSettings& s) {
    // These checks come before the first assignment, so a missing key is reported as keyNotFound
    // and leaves s untouched.
    required(j, "exportFileType");
    required(j, "filenameGenerator");
    required(j, "exportMetaSet");
    s.exportFileType = caseOf<ExportSettings::ExportFileType>(j, "exportFileType", 4);
    s.previewSize = present(j, "previewSize")
                        ? std::optional(caseOf<ExportSettings::ExportPreviewSize>(j, "previewSize", 3))
                        : std::nullopt;
    s.customSize = present(j, "customSize") ? std::optional(j.at("customSize").get<std::int64_t>()) : std::nullopt;
    s.filenameGenerator = caseOf<ExportSettings::FileNameGenerator>(j, "filenameGenerator", 3);
    s.customName = present(j, "customName") ? std::optional(j.at("customName").get<std::string>()) : std::nullopt;
    s.exportMetaSet = caseOf<ExportSettings::MetadataSetToExport>(j, "exportMetaSet", 4);
}

// Matches the two exact numbers; a near value such as 1981 gives nothing instead of being rounded.
std::optional<ExportableSizes> exportableSize(std::int64_t rawValue) {
    if (rawValue == 3960)
        return ExportableSizes::size4k;
    if (rawValue == 1980)
        return ExportableSizes::sizeFullHD;
    return std::nullopt;
}

ExportableRepresentation ExportableRepresentation::decode(const CorePersistence::Row& row) {
    ExportableRepresentation r;
    r.id = row.get<std::int64_t>("id");
    r.fileName = row.get<std::optional<std::string>>("fileName");
    r.versionName = row.get<std::optional<std::string>>("versionName");
    r.internalUuid = row.get<std::string>("internalUuid");
    r.sourceId = row.get<std::optional<std::int64_t>>("sourceId");
    // A NULL status column is read as bit word 0.
    r.thumbnailComputationStatus = Persistence::ThumbnailComputationStatusSet::fromBitWord(
        row.get<std::optional<std::int64_t>>("thumbnailComputationStatus").value_or(0));
    return r;
}

void to_json(Platform::JSON& j, const ExportableRepresentation& r) {
    j = Platform::JSON::object();
    j["id"] = r.id;
    if (r.fileName)
        j["fileName"] = *r.fileName;
    if (r.versionName)
        j["versionName"] = *r.versionName;
    j["internalUuid"] = r.internalUuid;
    if (r.sourceId)
        j["sourceId"] = *r.sourceId;
    // Statuses are written as names, unlike the bit word in the database row. The array is written
    // even when empty, because from_json requires the key.
    auto statuses = Platform::JSON::array();
    for (auto status : r.thumbnailComputationStatus.statuses())
        statuses.push_back(Persistence::toString(status));
    j["thumbnailComputationStatus"] = statuses;
}

void from_json(const Platform::JSON& j, ExportableRepresentation& r) {
    r.id = required(j, "id").get<std::int64_t>();
    r.internalUuid = required(j, "internalUuid").get<std::string>();
    r.fileName = present(j, "fileName") ? std::optional(j.at("fileName").get<std::string>()) : std::nullopt;
    r.versionName = present(j, "versionName") ? std::optional(j.at("versionName").get<std::string>()) : std::nullopt;
    r.sourceId = present(j, "sourceId") ? std::optional(j.at("sourceId").get<std::int64_t>()) : std::nullopt;
    Persistence::ThumbnailComputationStatusSet statuses;
    for (const auto& text : required(j, "thumbnailComputationStatus")) {
        auto status = Persistence::thumbnailComputationStatusFromString(text.get<std::string>());
        // An unknown name fails the whole decode instead of being dropped, so a status is not lost
        // unnoticed.
        if (!status)
            throw DecodingError(DecodingError::Code::dataCorrupted, "Unknown thumbnail status " + text.get<std::string>());
        statuses.insert(*status);
    }
    r.thumbnailComputationStatus = statuses;
}

// Returns the path itself if free, otherwise the first free numbered one: with "a.jpg" and "a
// 1.jpg" taken, the result is "a 2.jpg". Testing the link itself makes a dangling symlink count as
// taken. Nothing is created here, so the name is not reserved.
fs::path uniqueFileURL(const fs::path& url) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(url, ec)))
        return url;
    const auto stem = url.stem().string();
    auto extension = url.extension().string();
    for (int i = 1;; ++i) {
        auto candidate = url.parent_path() / (stem + " " + std::to_string(i) + extension);
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
}

// MARK: Thumbnail copies for export

namespace {

// Chooses by the recorded statuses: the largest available size, or large if none is recorded, and
// HEIC only when that flag is set. An empty result tells the callers there is nothing to copy.
OptionalURL bestStoredThumbnail(const ImageThumbnailUrlManager& manager, const ExportableRepresentation& r) {
    const auto& statuses = r.thumbnailComputationStatus;
    auto size = statuses.largestAvailableSize().value_or(Core::ThumbnailsSize::large);
    auto format = statuses.contains(Persistence::ThumbnailComputationStatuses::heicFormat) ? Core::ThumbnailFormat::HEIC
                                                                                           : Core::ThumbnailFormat::JPEG;
    return manager.thumbnailURL(r.sourceId, r.internalUuid, size, format);
}

} // namespace

// Does nothing when there is no thumbnail. The folder must already exist, since copying a file
// does not create directories.
void ThumbnailService::exportThumbnail(const ExportableRepresentation& of, const fs::path& toFolder) const {
    auto thumbnail = bestStoredThumbnail(*thumbnailUrlManager_, of);
    if (!thumbnail)
        return;
    std::string name = of.fileName      ? withoutExtension(*of.fileName)
                       : of.versionName ? withoutExtension(*of.versionName)
                                        : of.internalUuid;
    // The name is one file inside the folder, whatever separators it holds.
    for (auto& c : name)
        if (c == '/')
            c = '_';
    auto destination = uniqueFileURL(toFolder / (name + ".jpg"));
    // With no options set, copying onto an existing file throws, so a file that appears after the
    // name was chosen is not overwritten.
    fs::copy_file(*thumbnail, destination, fs::copy_options::none);
}

// Unlike exportThumbnail, this uses the exact destination given and looks for no free name, so an
// existing file there makes the copy throw.
void ThumbnailService::copyThumbnail(const ExportableRepresentation& of, const fs::path& to) const {
    auto thumbnail = bestStoredThumbnail(*thumbnailUrlManager_, of);
    if (!thumbnail)
        return;
    fs::copy_file(*thumbnail, to, fs::copy_options::none);
}

} // namespace MediaIO
