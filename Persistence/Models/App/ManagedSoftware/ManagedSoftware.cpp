#include "Persistence/Models/App/ManagedSoftware/ManagedSoftware.h"

#include <algorithm>
#include <map>

#include "Persistence/Models/App/ManagedSoftware/ManagedSoftwareDetails.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Workspace/Workspace.h"

namespace Persistence {

using Software = ManagedSoftware::Software;

namespace {

struct SoftwareInfo {
    const char* displayName;
    std::vector<std::string> bundleIdentifiers;
    std::set<std::string> applicationNames;
    std::set<std::string> documentExtensions;
};

const std::map<Software, SoftwareInfo>& softwareTable() {
    static const std::map<Software, SoftwareInfo> table = {
        {Software::PixelMatorPro,
         {"Pixelmator Pro",
          {"com.pixelmatorteam.pixelmator.x"},
          {"Pixelmator Pro.app"},
          {"pxd", "pxm", "photo", "pxd-sidecar"}}},
        {Software::AffinityPhoto,
         {"Affinity Photo",
          {"com.seriflabs.affinityphoto2", "com.seriflabs.affinityphoto"},
          {"Affinity Photo.app", "Affinity Photo 2.app"},
          {"afphoto"}}},
        {Software::AffinityDesigner,
         {"Affinity Designer",
          {"com.seriflabs.affinitydesign2", "com.seriflabs.affinitydesigner"},
          {"Affinity Designer.app", "Affinity Designer 2.app"},
          {"afdesign"}}},
        {Software::AffinityPublisher,
         {"Affinity Publisher",
          {"com.seriflabs.affinitypublisher2", "com.seriflabs.affinitypublisher"},
          {"Affinity Publisher.app", "Affinity Publisher 2.app"},
          {"afpub"}}},
        {Software::DxOPhotoLab,
         {"DxO PhotoLab",
          {"com.dxo.PhotoLab10", "com.dxo.PhotoLab9", "com.dxo.PhotoLab8", "com.dxo.PhotoLab7",
           "com.dxo.PhotoLab6", "com.dxo.PhotoLab5"},
          {"DXOPhotoLab10.app", "DXOPhotoLab9.app", "DXOPhotoLab8.app", "DXOPhotoLab7.app", "DXOPhotoLab6.app",
           "DXOPhotoLab5.app"},
          {}}},
        {Software::DxOPureRAW,
         {"DxO PureRAW",
          {"com.dxo-labs.PureRAWv5.standalone", "com.dxo-labs.PureRawv4.standalone",
           "com.dxo-labs.PureRawv3.standalone", "com.dxo-labs.PureRawv2.standalone"},
          {"DxO PureRAW 3.app", "DxO PureRAW 4.app", "DxO PureRAW 5.app"},
          {}}},
        {Software::ManagedLuminar,
         {"Luminar",
          {"com.skylum.luminarneo-setapp", "com.skylum.luminarneo", "com.skylum.luminarAI", "com.skylum.luminar4",
           "com.skylum.luminar4-setapp"},
          {"Luminar Neo.app", "Luminar AI.app", "Luminar 4.app"},
          {}}},
        {Software::Vespiro, {"Vespiro", {"com.drumo.Vespiro6.macOS"}, {"Vespiro.app"}, {"vsx"}}},
        {Software::ON1PhotoRAW,
         {"ON1 Photo RAW",
          {"com.ononesoftware.ON1PhotoRAWMax2025.premium", "com.ononesoftware.ON1PhotoRAW2025.premium",
           "com.ononesoftware.ON1PhotoRAWMax2024.premium", "com.ononesoftware.ON1PhotoRAW2024.premium",
           "com.ononesoftware.ON1PhotoRAW2023.premium", "com.ononesoftware.ON1PhotoRAW2022.premium"},
          {"ON1 Photo RAW 2023.app", "ON1 Photo RAW 2022.app", "ON1 Photo RAW 2024.app", "ON1 Photo RAW 2025.app"},
          {}}},
        {Software::TopazPhotoAI, {"Topaz Photo AI", {"com.topazlabs.TopazPhotoAI"}, {"Topaz Photo AI.app"}, {}}},
        {Software::Nitro, {"Nitro", {"com.gentlemencoders.nitro"}, {"Nitro.app"}, {}}},
        {Software::Affinity, {"Affinity", {"com.canva.affinity"}, {"Affinity.app"}, {"af", "afpackage"}}},
        {Software::Unknown, {"Unknown", {}, {"Unknown.app"}, {}}},
    };
    return table;
}

const SoftwareInfo& info(Software s) {
    return softwareTable().at(s);
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

std::optional<std::pair<std::string, std::filesystem::path>>
firstInstalledApplicationURL(const Platform::Workspace& workspace, const std::vector<std::string>& bundleIdentifiers) {
    for (const auto& identifier : bundleIdentifiers)
        if (auto url = workspace.urlForApplication(identifier))
            return std::pair{identifier, *url};
    return std::nullopt;
}

const std::vector<Software>& ManagedSoftware::allSoftware() {
    static const std::vector<Software> all = {
        Software::PixelMatorPro, Software::AffinityPhoto,  Software::AffinityDesigner, Software::AffinityPublisher,
        Software::DxOPhotoLab,   Software::DxOPureRAW,     Software::ManagedLuminar,   Software::Vespiro,
        Software::ON1PhotoRAW,   Software::TopazPhotoAI,   Software::Nitro,            Software::Affinity,
        Software::Unknown};
    return all;
}

std::optional<Software> ManagedSoftware::softwareFromRaw(std::int64_t raw) {
    for (auto s : allSoftware())
        if (static_cast<std::int64_t>(s) == raw)
            return s;
    return std::nullopt;
}

ManagedSoftware::ManagedSoftware(Software software) : uuid(Platform::UUID().uuidString()), software(software) {}

ManagedSoftware::ManagedSoftware(const ManagedSoftwareDetails& details)
    : id(details.id), uuid(details.uuid), software(details.software) {}

std::string displayName(Software software, const Platform::Workspace& workspace) {
    if (software != Software::ManagedLuminar)
        return info(software).displayName;
    auto installed = installedApplication(software, workspace);
    if (!installed)
        return "Luminar";
    if (installed->first == "com.skylum.luminarneo" || installed->first == "com.skylum.luminarneo-setapp")
        return "Luminar Neo";
    if (installed->first == "com.skylum.luminarAI")
        return "Luminar AI";
    return "Luminar";
}

std::string displayName(Software software) {
    return displayName(software, Platform::Workspace());
}

const std::vector<std::string>& bundleIdentifiers(Software software) {
    return info(software).bundleIdentifiers;
}

std::optional<std::pair<std::string, std::filesystem::path>> installedApplication(Software software,
                                                                                  const Platform::Workspace& workspace) {
    return firstInstalledApplicationURL(workspace, bundleIdentifiers(software));
}

bool isInstalled(Software software, const Platform::Workspace& workspace) {
    return installedApplication(software, workspace).has_value();
}

SoftwareIcon icon(Software software, double width, double height, const Platform::Workspace& workspace) {
    SoftwareIcon result;
    result.width = width;
    result.height = height;
    if (auto installed = installedApplication(software, workspace))
        result.applicationURL = installed->second;
    else
        result.symbolName = std::string("a.square.fill");
    return result;
}

const std::set<std::string>& applicationNames(Software software) {
    return info(software).applicationNames;
}

std::optional<std::vector<std::string>> launchArguments(Software software) {
    if (software == Software::TopazPhotoAI)
        return std::vector<std::string>{"--editor=Quillo", "--socket=8082"};
    return std::nullopt;
}

bool opensDocument(Software software, std::string_view withExtension) {
    return info(software).documentExtensions.count(asciiLowercased(withExtension)) > 0;
}

void to_json(nlohmann::json& j, Software s) {
    j = static_cast<std::int64_t>(s);
}

void from_json(const nlohmann::json& j, Software& s) {
    auto software = j.is_number_integer() ? ManagedSoftware::softwareFromRaw(j.get<std::int64_t>()) : std::nullopt;
    if (!software)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      "managed software: no application has the raw value " + j.dump());
    s = *software;
}

void to_json(nlohmann::json& j, const ManagedSoftware& m) {
    j = nlohmann::json::object();
    if (m.id)
        j["id"] = *m.id;
    j["uuid"] = m.uuid;
    j["software"] = m.software;
}

void from_json(const nlohmann::json& j, ManagedSoftware& m) {
    m.id = Platform::decodeIfPresent<std::int64_t>(j, "id");
    m.uuid = j.at("uuid").get<std::string>();
    m.software = j.at("software").get<Software>();
}

const Association& ManagedSoftware::Associations::managedSoftwareSources() {
    static const Association association =
        Association::hasMany("managedSoftwareSources", "managedSoftwareSources", "managedSoftwareId");
    return association;
}

const Association& ManagedSoftware::Associations::sources() {
    static const Association association =
        Association::through("sources", managedSoftwareSources(), ManagedSoftwareSources::Associations::source());
    return association;
}

const Association& ManagedSoftwareSources::Associations::source() {
    static const Association association = Association::belongsTo("source", "source", "sourceId");
    return association;
}

const Association& ManagedSoftwareSources::Associations::managedSoftware() {
    static const Association association =
        Association::belongsTo("managedSoftware", "managedSoftware", "managedSoftwareId");
    return association;
}

std::optional<ManagedSoftware> ManagedSoftwareSources::managedSoftware(CorePersistence::Database& db) const {
    return CorePersistence::fetchOne<ManagedSoftware>(db, managedSoftwareId);
}

bool ManagedSoftwareSources::deleteLink(CorePersistence::Database& db, std::int64_t managedSoftwareId,
                                        std::int64_t sourceId) {
    db.execute("DELETE FROM \"managedSoftwareSources\" WHERE \"managedSoftwareId\" = ? AND \"sourceId\" = ?",
               CorePersistence::arguments(managedSoftwareId, sourceId));
    return true;
}

std::vector<ManagedSoftwareSources> managedSoftwareSources(CorePersistence::Database& db,
                                                           const ManagedSoftware& software) {
    if (!software.id)
        return {};
    return CorePersistence::fetchAll<ManagedSoftwareSources>(db, "WHERE \"managedSoftwareId\" = ? ORDER BY rowid",
                                                             CorePersistence::arguments(*software.id));
}

} // namespace Persistence

Persistence::ManagedSoftware::Software
CorePersistence::DatabaseValueConvertible<Persistence::ManagedSoftware::Software>::fromDatabaseValue(
    const DatabaseValue& value) {
    const auto* raw = value.integer();
    if (!raw)
        throwConversionError(value, "managed software");
    return Persistence::ManagedSoftware::softwareFromRaw(*raw).value_or(Persistence::ManagedSoftware::Software::Unknown);
}
