#include "CatalogKit/Catalogs/FileSystem/IntegrityFiles.h"

#include <array>
#include <fstream>
#include <sstream>
#include <system_error>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Log/Logger.h"

namespace CatalogKit {

namespace {
constexpr std::array<std::pair<IntegrityFiles, const char*>, 4> kNames{{
    {IntegrityFiles::hiddenIntegrityFile, ".tavik-integrity.json"},
    {IntegrityFiles::hiddenBackupIntegrityFile, ".tavik-integrity.backup.json"},
    {IntegrityFiles::integrityFile, "tavik-integrity.json"},
    {IntegrityFiles::backupIntegrityFile, "tavik-integrity.backup.json"},
}};

std::filesystem::path temporarySibling(const std::filesystem::path& path) {
    return path.parent_path() / ("." + path.filename().string() + "." + Platform::UUID().uuidString() + ".tmp");
}
} // namespace

std::string rawValue(IntegrityFiles file) {
    for (const auto& [value, name] : kNames)
        if (value == file)
            return name;
    return {};
}

std::optional<IntegrityFiles> integrityFilesFromRaw(const std::string& raw) {
    for (const auto& [value, name] : kNames)
        if (raw == name)
            return value;
    return std::nullopt;
}

namespace IntegrityFileIO {

bool exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw IntegrityFileError(path, "cannot open integrity file");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw IntegrityFileError(path, "cannot read integrity file");
    return text.str();
}

void writeAtomically(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    const auto temporary = temporarySibling(path);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(temporary, ec);
            throw IntegrityFileError(path, "cannot write integrity file");
        }
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw IntegrityFileError(path, "cannot replace integrity file: " + ec.message());
    }
}

void copyReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!IntegrityFileIO::exists(from))
        return;
    writeAtomically(to, readText(from));
}

bool remove(const std::filesystem::path& path) {
    if (!IntegrityFileIO::exists(path))
        return false;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) {
        catalogKitLogger()->error("cannot remove integrity file {}: {}", path.string(), ec.message());
        return false;
    }
    return true;
}

} // namespace IntegrityFileIO

} // namespace CatalogKit
