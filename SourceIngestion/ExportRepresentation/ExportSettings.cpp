/*
 * Turns the settings of an export into file names, and into JSON and back. Naming runs in three
 * steps: baseName picks the raw text for a representation, sanitizedFileName makes it usable as a
 * single path component, and fileNames numbers the repeats. The JSON functions rest on the enum
 * tables at the top, so the strings there are the stored format, and changing one makes JSON
 * already written with it decode differently.
 */
#include "SourceIngestion/ExportRepresentation/ExportSettings.h"

#include <filesystem>
#include <set>

#include "MediaIO/HighRes/HighResRepresentation.h"
#include "Platform/Foundation/JSON.h"

namespace SourceIngestion {

// A string missing from its table decodes without an error to the first pair listed, so the order
// of the pairs matters: an unknown exportFileType reads as originalMasters, not as the member's
// default of renderedPreviewJPEG.
NLOHMANN_JSON_SERIALIZE_ENUM(ExportSettings::ExportFileType,
                             {{ExportSettings::ExportFileType::originalMasters, "originalMasters"},
                              {ExportSettings::ExportFileType::renderedPreviewJPEG, "renderedPreviewJPEG"},
                              {ExportSettings::ExportFileType::renderedPreviewTIFF, "renderedPreviewTIFF"},
                              {ExportSettings::ExportFileType::renderedPreviewPNG, "renderedPreviewPNG"}})
NLOHMANN_JSON_SERIALIZE_ENUM(ExportSettings::PreviewSize, {{ExportSettings::PreviewSize::maximumSize, "maximumSize"},
                                                           {ExportSettings::PreviewSize::small, "small"},
                                                           {ExportSettings::PreviewSize::custom, "custom"}})
NLOHMANN_JSON_SERIALIZE_ENUM(ExportSettings::FilenameGenerator,
                             {{ExportSettings::FilenameGenerator::filename, "filename"},
                              {ExportSettings::FilenameGenerator::filenameAndVersion, "filenameAndVersion"},
                              {ExportSettings::FilenameGenerator::customName, "customName"}})
NLOHMANN_JSON_SERIALIZE_ENUM(ExportSettings::ExportMetaSet,
                             {{ExportSettings::ExportMetaSet::All, "All"},
                              {ExportSettings::ExportMetaSet::ExifOnly, "ExifOnly"},
                              {ExportSettings::ExportMetaSet::NoGPS_ExifAndIPTC, "NoGPS_ExifAndIPTC"},
                              {ExportSettings::ExportMetaSet::Nometa, "Nometa"}})

std::string sanitizedFileName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    // As unsigned values, the UTF-8 bytes from 0x80 up pass unchanged; as signed ones they would
    // be negative, fall below 0x20 and turn into underscores.
    for (unsigned char c : name)
        out.push_back(c == '/' || c < 0x20 || c == 0x7F ? '_' : static_cast<char>(c));
    if (out.empty() || out == "." || out == "..")
        return "_";
    return out;
}

namespace {

std::string withoutExtension(const std::string& fileName) {
    // Only the last extension goes: "IMG.1.jpg" gives "IMG.1".
    return std::filesystem::path(fileName).stem().string();
}

} // namespace

std::string ExportSettings::baseName(const MediaIO::HighResRepresentation& r) const {
    switch (filenameGenerator) {
    case FilenameGenerator::filename:
        return r.fileName ? withoutExtension(*r.fileName) : r.internalUuid;
    case FilenameGenerator::filenameAndVersion: {
        std::string name = r.fileName ? withoutExtension(*r.fileName) : std::string();
        if (r.versionName)
            name += " " + *r.versionName;
        // With neither a file name nor a version name the text is empty, and the uuid stands in
        // for it.
        return name.empty() ? r.internalUuid : name;
    }
    case FilenameGenerator::customName:
        return customName ? *customName : std::string("Custom");
    }
    return r.internalUuid;
}

std::map<std::int64_t, std::string>
ExportSettings::fileNames(const std::vector<MediaIO::HighResRepresentation>& representations) const {
    std::map<std::int64_t, std::string> names;
    std::map<std::string, int> uses;
    std::set<std::string> given;
    for (const auto& r : representations) {
        // Cleaning comes before counting, because "a/b" and "a_b" differ as raw names but are both
        // "a_b" afterwards.
        const auto base = sanitizedFileName(baseName(r));
        // In the list "IMG", "IMG - 2", "IMG", the third entry is use 2 of its base, finds "IMG -
        // 2" taken and becomes "IMG - 3".
        int use = ++uses[base];
        std::string name = use == 1 ? base : base + " - " + std::to_string(use);
        // "IMG - 2" may already be a representation's own name: go on counting.
        while (given.count(name))
            name = base + " - " + std::to_string(++use);
        // Storing the raised number lets the next "IMG" start at 4 instead of trying 3 again.
        if (use != uses[base])
            uses[base] = use;
        given.insert(name);
        names[r.id] = name;
    }
    return names;
}

void to_json(nlohmann::json& j, const ExportSettings& s) {
    j = nlohmann::json::object();
    j["exportFileType"] = s.exportFileType;
    if (s.previewSize)
        j["previewSize"] = *s.previewSize;
    if (s.customSize)
        j["customSize"] = *s.customSize;
    j["filenameGenerator"] = s.filenameGenerator;
    if (s.customName)
        j["customName"] = *s.customName;
    j["exportMetaSet"] = s.exportMetaSet;
}

void from_json(const nlohmann::json& j, ExportSettings& s) {
    s.exportFileType = j.at("exportFileType").get<ExportSettings::ExportFileType>();
    // Cleared first, so that a reused object keeps no old value when the key is absent or null.
    // The required keys go through at(), which throws when they are missing and leaves the fields
    // read before it already changed.
    s.previewSize.reset();
    if (auto it = j.find("previewSize"); it != j.end() && !it->is_null())
        s.previewSize = it->get<ExportSettings::PreviewSize>();
    s.customSize.reset();
    if (auto it = j.find("customSize"); it != j.end() && !it->is_null())
        s.customSize = it->get<std::int64_t>();
    s.filenameGenerator = j.at("filenameGenerator").get<ExportSettings::FilenameGenerator>();
    s.customName.reset();
    if (auto it = j.find("customName"); it != j.end() && !it->is_null())
        s.customName = it->get<std::string>();
    s.exportMetaSet = j.at("exportMetaSet").get<ExportSettings::ExportMetaSet>();
}

} // namespace SourceIngestion
