#include "CatalogKit/Catalogs/FileSystem/Finder/CatalogIdentityFile.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace CatalogKit {

std::string rawValue(SidecarFiles) { return ".tavik-uuid.json"; }

std::optional<SidecarFiles> sidecarFilesFromRaw(const std::string& raw) {
    if (raw == rawValue(SidecarFiles::sidecarFile))
        return SidecarFiles::sidecarFile;
    return std::nullopt;
}

fs::path FinderCatalogSidecarFile::sidecarURL() const {
    return getCatalogURL() / rawValue(SidecarFiles::sidecarFile);
}

bool FinderCatalogSidecarFile::sidecarExists() const {
    std::error_code ec;
    return fs::exists(sidecarURL(), ec);
}

std::optional<CatalogSidecar> FinderCatalogSidecarFile::readSidecarFile() const {
    if (!sidecarExists())
        return std::nullopt;
    const auto path = sidecarURL();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw std::system_error(EIO, std::generic_category(), "cannot read " + path.string());
    return nlohmann::json::parse(text.str()).get<CatalogSidecar>();
}

fs::path packageCatalogSidecarURL(const fs::path& packagePath, const fs::path& ourRootFolder) {
    auto text = packagePath.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    // FNV-1a: a stable name for the package path across runs.
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    const auto name = fs::path(text).stem().string();
    return ourRootFolder / "CatalogIdentities" / (name + "-" + hex) / rawValue(SidecarFiles::sidecarFile);
}

} // namespace CatalogKit
