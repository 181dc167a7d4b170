#include "CatalogKit/Catalogs/CatalogSnapshot.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/CatalogErrors.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Folders/Folders.h"

namespace CatalogKit {

namespace fs = std::filesystem;

namespace {

SnapshotError saveFailed(const char* key, const char* comment, const std::optional<std::string>& detail = std::nullopt,
                         const char* fallback = "") {
    auto text = localizedText(key, fallback, comment);
    return SnapshotError(SnapshotError::Code::snapshotSaveFailed, detail ? fillLocalizedFormat(text, *detail) : text);
}

SnapshotError cannotBuildLocation() {
    return saveFailed("CatalogSnapshot.Error.CannotBuildLocation",
                      "CatalogSnapshot Error reason when the snapshot location cannot be constructed.");
}

SnapshotStatus statusFromRawValue(const nlohmann::json& value) {
    auto raw = value.get<std::int64_t>();
    if (raw != 0 && raw != 1)
        throw std::runtime_error("Cannot initialize SnapshotStatus from invalid Int value " + std::to_string(raw));
    return static_cast<SnapshotStatus>(raw);
}

std::optional<std::string> comparablePath(const CatalogLocation& location) {
    if (!location.url)
        return std::nullopt;
    return location.url->lexically_normal().string();
}

} // namespace

fs::path applicationGroupFolder(const std::string& group, const std::optional<std::string>& subfolder) {
    Platform::BaseFolders folders;
    auto data = folders.dataHome();
    if (!data)
        throw Platform::FoldersError(Platform::FoldersError::Code::noHomeFolder,
                                     "No shared container for the application group " + group);
    auto folder = *data / "quillo" / "Group Containers" / group;
    if (subfolder)
        folder /= *subfolder;
    return Platform::makePrivateFolder(folder);
}

DefaultCatalogSnapshot::DefaultCatalogSnapshot(CatalogLocation location, double timestamp,
                                               std::shared_ptr<CatalogSignature> signature, SnapshotStatus status)
    : _catalogLocation(std::move(location)), _timestamp(timestamp), _signature(std::move(signature)), _status(status) {}

bool operator==(const DefaultCatalogSnapshot& a, const DefaultCatalogSnapshot& b) {
    return comparablePath(a._catalogLocation) == comparablePath(b._catalogLocation) && a._timestamp == b._timestamp;
}

void to_json(nlohmann::json& j, const DefaultCatalogSnapshot& snapshot) {
    j = nlohmann::json::object();
    j["catalogLocation"] = snapshot._catalogLocation;
    j["timestamp"] = snapshot._timestamp;
    if (snapshot._signature)
        j["signature"] = *snapshot._signature;
    else
        j["signature"] = nullptr;
    j["status"] = static_cast<int>(snapshot._status);
}

DefaultCatalogSnapshot DefaultCatalogSnapshot::fromJSON(const nlohmann::json& j) {
    auto location = j.at("catalogLocation").get<CatalogLocation>();
    auto timestamp = j.at("timestamp").get<double>();
    auto signature = std::make_shared<CatalogSignature>(catalogSignatureFromJSON(j.at("signature")));
    return DefaultCatalogSnapshot(std::move(location), timestamp, std::move(signature),
                                  statusFromRawValue(j.at("status")));
}

fs::path DefaultCatalogSnapshot::snapshotURL(const CatalogLocation& location, SnapshotStatus status) {
    auto name = location.locationKey();
    if (!name)
        throw saveFailed("CatalogSnapshot.Error.CannotBuildFileName",
                         "CatalogSnapshot Error reason when the catalog location does not let construct the file "
                         "name.");
    fs::path folder;
    try {
        folder = applicationGroupFolder(applicationGroup, std::string("Snapshots"));
    } catch (const std::exception& error) {
        throw saveFailed("CatalogSnapshot.Error.CannotBuildPersistenceURL",
                         "CatalogSnapshot Error reason when the snapshot url cannot be built. Expects 1 %@ parameter.",
                         std::string(error.what()), "Cannot build persistence url because of error : %@");
    }
    return folder / (*name + (status == SnapshotStatus::Valid ? ".milestone.csnap" : ".csnap"));
}

fs::path DefaultCatalogSnapshot::save(SnapshotStatus status) {
    if (!_catalogLocation.url)
        throw saveFailed("CatalogSnapshot.Error.UnspecifiedLocation",
                         "CatalogSnapshot Error reason when the catalog location is unspecified.");
    fs::path url;
    try {
        url = snapshotURL(_catalogLocation, status);
    } catch (...) {
        throw cannotBuildLocation();
    }
    const auto kept = _status;
    _status = status;
    const std::string data = nlohmann::json(*this).dump(2);
    // Written beside its place and renamed over it, so a reader never sees half a file.
    auto temporary = url;
    temporary += ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << data;
    out.close();
    std::error_code ec;
    if (!out)
        ec = std::make_error_code(std::errc::io_error);
    else
        fs::rename(temporary, url, ec);
    if (ec) {
        fs::remove(temporary, ec);
        _status = kept;
        throw saveFailed("CatalogSnapshot.Error.CannotSaveJSON",
                         "CatalogSnapshot Error reason when the snapshot JSON cannot be saved. Expects 1 %@ "
                         "parameter.",
                         ec.message(), "JSON could not be saved because of error: %@");
    }
    return url;
}

std::optional<DefaultCatalogSnapshot> DefaultCatalogSnapshot::load(const CatalogLocation& location) {
    fs::path url;
    try {
        url = snapshotURL(location, SnapshotStatus::Valid);
    } catch (...) {
        throw cannotBuildLocation();
    }
    std::error_code ec;
    if (!fs::exists(url, ec))
        return std::nullopt;
    try {
        std::ifstream in(url, std::ios::binary);
        return fromJSON(nlohmann::json::parse(in));
    } catch (const std::exception& error) {
        auto text = localizedText("CatalogSnapshot.Error.CannotLoad", "An error occured when loading the snapshot: %@",
                                  "CatalogSnapshot Error reason when the snapshot cannot be loaded. Expects 1 %@ "
                                  "parameter.");
        throw SnapshotError(SnapshotError::Code::snapshotLoadFailed, fillLocalizedFormat(text, error.what()));
    }
}

} // namespace CatalogKit
