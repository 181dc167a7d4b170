#include "CatalogKit/Catalogs/CatalogApplications.h"

#include <cctype>
#include <system_error>

#include "CatalogKit/Catalogs/PropertyListFile.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Folders/Folders.h"
#include "Platform/Process/Process.h"

namespace CatalogKit {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

bool numeric(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Pre-release precedence: identifiers compared in order, numbers below texts.
bool preReleaseOlder(const std::string& a, const std::string& b) {
    auto left = split(a, '.'), right = split(b, '.');
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        if (left[i] == right[i])
            continue;
        bool ln = numeric(left[i]), rn = numeric(right[i]);
        if (ln && rn)
            return left[i].size() != right[i].size() ? left[i].size() < right[i].size() : left[i] < right[i];
        if (ln != rn)
            return ln;
        return left[i] < right[i];
    }
    return left.size() < right.size();
}

bool isURLPathCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string("-._~!$&'()*+,;=:@/%").find(c) != std::string::npos;
}

} // namespace

bool isOlder(const SemanticVersion& a, const SemanticVersion& b) {
    auto key = [](const SemanticVersion& v) { return std::make_tuple(v.major, v.minor.value_or(0), v.patch.value_or(0)); };
    if (key(a) != key(b))
        return key(a) < key(b);
    if (!a.preRelease)
        return false;
    if (!b.preRelease)
        return true;
    return preReleaseOlder(*a.preRelease, *b.preRelease);
}

bool isReferenceEqual(const SemanticVersion& a, const SemanticVersion& b) {
    return a.major == b.major && a.minor.value_or(0) == b.minor.value_or(0) &&
           a.patch.value_or(0) == b.patch.value_or(0) && a.preRelease == b.preRelease;
}

std::optional<SemanticVersion> lenientVersion(const std::string& text) {
    std::size_t at = 0;
    auto readNumber = [&]() -> std::optional<std::uint64_t> {
        std::size_t start = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            ++at;
        if (at == start)
            return std::nullopt;
        try {
            return std::stoull(text.substr(start, at - start));
        } catch (...) {
            return std::nullopt;
        }
    };
    auto readTail = [&]() -> std::optional<std::string> {
        std::size_t start = at;
        while (at < text.size() && isURLPathCharacter(text[at]))
            ++at;
        if (at == start)
            return std::nullopt;
        return text.substr(start, at - start);
    };
    auto major = readNumber();
    if (!major)
        return std::nullopt;
    SemanticVersion version{*major, 0, 0, std::nullopt, std::nullopt};
    if (at + 1 < text.size() && text[at] == '.' && std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
        ++at;
        version.minor = readNumber();
        if (at < text.size() && text[at] == '.') {
            auto saved = at++;
            if (auto patch = readNumber()) {
                version.patch = patch;
                if (at < text.size() && text[at] == '.')
                    ++at;
                if (at < text.size() && text[at] == '-')
                    ++at;
                version.preRelease = readTail();
            } else {
                at = saved;
            }
        }
    }
    if (at < text.size() && text[at] == '-')
        ++at;
    if (auto tail = readTail())
        version.preRelease = tail;
    return version;
}

namespace CatalogAppOperations {

std::optional<fs::path> applicationURL(const CatalogApp& app, const Platform::Workspace& workspace) {
    return workspace.urlForApplication(app.bundleIdentifier());
}

bool isInstalled(const CatalogApp& app, const Platform::Workspace& workspace) {
    return applicationURL(app, workspace).has_value();
}

bool isRunning(const CatalogApp& app, const Platform::Workspace& workspace) {
    return runningApplication(app, workspace).has_value();
}

std::optional<Platform::RunningApplication> runningApplication(const CatalogApp& app,
                                                              const Platform::Workspace& workspace) {
    auto running = workspace.runningApplications(app.bundleIdentifier());
    if (running.empty())
        return std::nullopt;
    return running.front();
}

std::optional<std::string> installedVersionString(const CatalogApp& app, const VersionKeyInPList& key,
                                                  const Platform::Workspace& workspace) {
    auto url = applicationURL(app, workspace);
    if (!url)
        return std::nullopt;
    auto entries = readPropertyListDictionary(*url / "Contents" / "Info.plist");
    if (!entries)
        return std::nullopt;
    std::string name = key.kind == VersionKeyInPList::Kind::Custom ? key.key
                       : key.kind == VersionKeyInPList::Kind::CFBundleVersion ? "CFBundleVersion"
                                                                               : "CFBundleShortVersionString";
    auto it = entries->find(name);
    if (it == entries->end() || !it->second.text())
        return std::nullopt;
    return *it->second.text();
}

std::optional<SemanticVersion> installedVersion(const CatalogApp& app, const Platform::Workspace& workspace) {
    auto text = installedVersionString(app, app.versionKeyInPList(), workspace);
    if (!text)
        return std::nullopt;
    return lenientVersion(*text);
}

std::optional<std::any> readAppPreferences(const CatalogApp& app, const std::string& key, const std::string& tool) {
    auto folder = Platform::makePrivateFolder(Platform::BaseFolders().privateCacheFolder() / "preferences");
    auto path = folder / (Platform::UUID().uuidString() + ".plist");
    Platform::ProcessConfiguration configuration;
    configuration.executable = tool;
    configuration.arguments = {"export", app.bundleIdentifier(), path.string()};
    configuration.timeout = std::chrono::minutes(1);
    Platform::Process::run(configuration); // a tool that cannot start throws
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        catalogKitLogger()->error("Failed to read the preferences");
        throw CatalogAppError();
    }
    auto entries = readPropertyListDictionary(path);
    if (!entries)
        throw CatalogAppError();
    auto it = entries->find(key);
    if (it == entries->end())
        return std::nullopt;
    if (auto text = it->second.text())
        return std::any(*text);
    if (auto number = it->second.integer())
        return std::any(*number);
    return std::any(it->second.value);
}

} // namespace CatalogAppOperations

bool CatalogAppVersionBounds::isSupported(const std::optional<SemanticVersion>& version) const {
    if (!version)
        return false;
    if (majorsOnly)
        return version->major >= supportBound.major;
    return !isOlder(*version, supportBound);
}

bool CatalogAppVersionBounds::isReferenceVersion(const std::optional<SemanticVersion>& version) const {
    if (!version)
        return false;
    if (majorsOnly)
        return version->major == reference.major;
    return isReferenceEqual(*version, reference);
}

namespace {

SemanticVersion v(std::uint64_t major, std::uint64_t minor, std::uint64_t patch,
                  std::optional<std::string> preRelease = std::nullopt) {
    return SemanticVersion{major, minor, patch, std::move(preRelease), std::nullopt};
}

} // namespace

#define QUILLO_BOUNDS(name, ...)                                                                                   \
    const CatalogAppVersionBounds& CatalogAppVersionBounds::name() {                                               \
        static const CatalogAppVersionBounds bounds{__VA_ARGS__};                                                  \
        return bounds;                                                                                             \
    }
QUILLO_BOUNDS(lightroom, v(5, 0, 6), v(5, 0, 6), v(9, 3, 0))
QUILLO_BOUNDS(captureOne11, v(11, 0, 0), v(11, 0, 0), v(11, 1, 0, std::string("135")))
QUILLO_BOUNDS(captureOne12, v(12, 0, 0), v(12, 0, 0), v(12, 1, 0, std::string("150")))
QUILLO_BOUNDS(captureOne20, v(12, 0, 0), v(12, 0, 0), v(14, 0, 0))
QUILLO_BOUNDS(captureOne21, v(12, 0, 0), v(12, 0, 0), v(14, 4, 0, std::string("135")))
QUILLO_BOUNDS(captureOne22, v(12, 0, 0), v(12, 0, 0), v(15, 3, 2, std::string("11")))
QUILLO_BOUNDS(captureOne23, v(12, 0, 0), v(12, 0, 0), v(16, 0, 0, std::string("157")))
QUILLO_BOUNDS(aperture, v(3, 4, 2), v(3, 6, 0), v(3, 6, 0))
QUILLO_BOUNDS(applePhotosLegacy, v(4, 0, 0), v(3, 6, 0), v(3, 6, 0))
QUILLO_BOUNDS(newApplePhotos, v(5, 0, 0), v(3, 6, 0), v(3, 6, 0))
QUILLO_BOUNDS(luminar, v(4, 0, 0), v(4, 0, 0), v(4, 3, 3))
QUILLO_BOUNDS(luminarAI, v(1, 0, 0), v(1, 0, 0), v(1, 5, 2))
QUILLO_BOUNDS(luminarNeo, v(1, 0, 0), v(1, 0, 0), v(1, 0, 2))
QUILLO_BOUNDS(iView, v(3, 1, 0), v(3, 1, 0), v(3, 1, 3))
QUILLO_BOUNDS(mediaPro, v(2, 2, 0), v(2, 2, 0), v(2, 3, 0))
QUILLO_BOUNDS(preview, v(0, 0, 0), v(0, 0, 0), v(0, 0, 0))
QUILLO_BOUNDS(premierePro, v(23, 0, 0), v(23, 0, 0), v(23, 0, 0), true)
QUILLO_BOUNDS(finalCutPro, v(9, 0, 0), v(9, 0, 0), v(10, 0, 0), true)
QUILLO_BOUNDS(iMovie, v(9, 0, 0), v(9, 0, 0), v(10, 0, 0), true)
QUILLO_BOUNDS(daVinciResolve, v(18, 0, 0), v(18, 0, 0), v(19, 0, 0), true)
#undef QUILLO_BOUNDS

} // namespace CatalogKit
