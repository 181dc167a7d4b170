#include "CatalogKit/Catalogs/CatalogSidecar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Foundation/UUID.h"

namespace CatalogKit {
namespace fs = std::filesystem;

void to_json(nlohmann::json& j, const CatalogSidecar& sidecar) {
    j = nlohmann::json{{"uuid", sidecar.uuid},
                       {"creationDate", Platform::timeIntervalSinceReferenceDate(sidecar.creationDate)},
                       {"author", sidecar.author}};
}

void from_json(const nlohmann::json& j, CatalogSidecar& sidecar) {
    sidecar.uuid = j.at("uuid").get<std::string>();
    sidecar.creationDate = Platform::dateWithTimeIntervalSinceReferenceDate(j.at("creationDate").get<double>());
    sidecar.author = j.at("author").get<std::string>();
}

std::optional<fs::path> catalogSidecarPath(const CatalogHelper& reader) {
    if (const auto* own = dynamic_cast<const HasCatalogSidecarFile*>(&reader))
        return own->sidecarURL();
    if (const auto* database = dynamic_cast<const DatabaseCatalogHelper*>(&reader)) {
        auto url = database->databaseURL();
        if (!url)
            return std::nullopt;
        return url->parent_path() / ".catalog.uuid";
    }
    auto url = reader.getCatalogURL().string();
    while (url.size() > 1 && url.back() == '/')
        url.pop_back();
    return fs::path(url + ".catalog.uuid");
}

namespace {

void logFailure(const CatalogHelper& reader, const std::string& error) {
    catalogKitLogger()->severe("Failed to get the sidecar UUID for catalog at path {} because of error {}",
                               reader.getCatalogURL().string(), error);
}

std::optional<std::string> readSidecar(const CatalogHelper& reader, const fs::path& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
        std::stringstream text;
        text << in.rdbuf();
        return nlohmann::json::parse(text.str()).get<CatalogSidecar>().uuid;
    } catch (const std::exception& error) {
        logFailure(reader, error.what());
        return std::nullopt;
    }
}

// Writes the text under a temporary name in the same folder and links it to
// `path` without replacing anything. False when `path` appeared meanwhile.
bool createExclusively(const fs::path& path, const std::string& text) {
    auto pattern = (path.parent_path() / (path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot create a file beside " + path.string());
    struct Cleanup {
        std::string path;
        ~Cleanup() { ::unlink(path.c_str()); }
    } cleanup{pattern};
    std::size_t written = 0;
    while (written < text.size()) {
        auto n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int code = errno;
            ::close(fd);
            throw std::system_error(code, std::generic_category(), "cannot write " + path.string());
        }
        written += std::size_t(n);
    }
    ::fchmod(fd, 0644);
    ::fsync(fd);
    ::close(fd);
    if (::link(pattern.c_str(), path.c_str()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK)
        throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
    // File systems without hard links (FAT, exFAT): create the name
    // exclusively and write it in place; a racing reader finds it taken.
    int direct = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (direct < 0) {
        if (errno == EEXIST)
            return false;
        throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
    }
    bool complete = ::write(direct, text.data(), text.size()) == ssize_t(text.size());
    ::fsync(direct);
    ::close(direct);
    if (!complete)
        throw std::system_error(EIO, std::generic_category(), "cannot write " + path.string());
    return true;
}

} // namespace

std::optional<std::string> getSidecarUUID(const CatalogHelper& reader) {
    auto path = catalogSidecarPath(reader);
    if (!path)
        return std::nullopt;
    std::error_code ec;
    if (fs::exists(*path, ec))
        return readSidecar(reader, *path);
    CatalogSidecar sidecar{Platform::UUID().uuidString(), Platform::now(),
                           CatalogSidecar::makerAuthor};
    try {
        if (createExclusively(*path, nlohmann::json(sidecar).dump()))
            return sidecar.uuid;
    } catch (const std::exception& error) {
        logFailure(reader, error.what());
        return std::nullopt;
    }
    // Another reader created it first: its uuid is the catalog's.
    return readSidecar(reader, *path);
}

namespace {

void report(const std::function<void(const CatalogReadingProgress&)>& observable, const std::string& key,
            const char* comment, double fraction) {
    if (observable)
        observable({catalogKitBundle().localizedString(key, key, comment), fraction});
}

void cancelAndReset(ConversionCoordinating& coordinator) {
    coordinator.callCancelCompletion();
    coordinator.setCancelled(false);
    coordinator.resetCancelCompletion();
}

// A registering stage's check point.
void checkRegistering(ConversionCoordinating& coordinator, const std::weak_ptr<CatalogHelper>& reader) {
    if (coordinator.isCancelled()) {
        cancelAndReset(coordinator);
        throw CoreError::operationCancelledByUser("Preparation was cancelled");
    }
    if (reader.expired())
        throw CoreError::instanceMissing();
}

void checkReading(const ConversionCoordinating& coordinator, const char* detail) {
    if (coordinator.isCancelled())
        throw CoreError::operationCancelledByUser(detail);
}

bool prepareStages(const std::weak_ptr<CatalogHelper>& weakReader, ConversionCoordinating& coordinator,
                   const std::function<void(const CatalogReadingProgress&)>& observable) {
    auto lock = [&weakReader] {
        auto reader = weakReader.lock();
        if (!reader)
            throw CoreError::instanceMissing();
        return reader;
    };
    auto masters = [&] {
        auto reader = lock();
        auto list = dynamic_cast<HasMasters&>(*reader).masters(&coordinator);
        checkReading(coordinator, "Masters building was cancelled");
        return list;
    }();
    checkRegistering(coordinator, weakReader);
    for (const auto& master : masters)
        coordinator.registerMaster(master);

    std::vector<VersionDefinitionPtr> versions;
    if (auto* withVersions = dynamic_cast<HasVersions*>(lock().get())) {
        report(observable, "Converter.ReadingAllVersions", "Progress message during export when versions are being read",
               0.4);
        versions = withVersions->versions(&coordinator);
        checkReading(coordinator, "Versions building was cancelled");
    }
    checkRegistering(coordinator, weakReader);
    for (const auto& version : versions)
        coordinator.registerVersion(version);

    std::vector<VideoMasterDefinitionPtr> videos;
    if (auto* withVideos = dynamic_cast<HasVideos*>(lock().get())) {
        report(observable, "Converter.ReadingAllVideos", "Progress message during export when videos are being read",
               0.8);
        videos = withVideos->videos(&coordinator);
        checkReading(coordinator, "Videos building was cancelled");
    }
    checkRegistering(coordinator, weakReader);
    for (const auto& video : videos)
        coordinator.registerVideoMaster(video);

    std::vector<VideoVersionDefinitionPtr> videoVersions;
    if (auto* withVideoVersions = dynamic_cast<HasVideoVersions*>(lock().get())) {
        report(observable, "Converter.ReadingAllVideoVersions",
               "Progress message during export when videos versions are being read", 0.9);
        videoVersions = withVideoVersions->videoVersions(&coordinator);
        checkReading(coordinator, "Video Versions building was cancelled");
    }
    checkRegistering(coordinator, weakReader);
    for (const auto& version : videoVersions)
        coordinator.registerVideoVersion(version);
    return true;
}

} // namespace

bool rxPrepare(const std::shared_ptr<CatalogHelper>& reader, ConversionCoordinating& coordinator,
               const std::function<void(const CatalogReadingProgress&)>& observable) {
    report(observable, "Converter.StartingExport", "Progress message when export is starting (with ...)", 0);
    if (coordinator.isCancelled()) {
        cancelAndReset(coordinator);
        return false;
    }
    if (!reader || !dynamic_cast<HasMasters*>(reader.get()))
        return false;
    report(observable, "Converter.ReadingAllMasters", "Progress message during export when masters are being read",
           0.05);
    bool result = false;
    std::weak_ptr<CatalogHelper> weakReader = reader;
    try {
        result = prepareStages(weakReader, coordinator, observable);
        catalogKitLogger()->debug("CatalogHelper [RX] prepared with flag : {}", result ? "true" : "false");
    } catch (const std::exception& error) {
        catalogKitLogger()->error("The coordinator failed to prepare the data because of error: {}", error.what());
        result = false;
    }
    catalogKitLogger()->info("The coordinator completed the preparation");
    return result;
}

} // namespace CatalogKit
