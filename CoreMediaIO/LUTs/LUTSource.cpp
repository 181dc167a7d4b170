#include "CoreMediaIO/LUTs/LUTSource.h"

#include <openssl/evp.h>

#include "Platform/Folders/Folders.h"

namespace CoreMediaIO {

std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0xF]);
    }
    return out;
}

LUTSource::LUTSource(std::string name, std::filesystem::path url, Core::CGImageRef icon)
    : id(sha256Hex(url.string())), name(std::move(name)), standardResourceURL(std::move(url)), icon(std::move(icon)) {}

std::optional<LUTSource> LUTSource::davinciResolve(const std::optional<std::filesystem::path>& systemDataFolder) {
    if (!systemDataFolder)
        return std::nullopt;
    auto folder = *systemDataFolder / "Blackmagic Design" / "DaVinci Resolve" / "LUT";
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec))
        return std::nullopt;
    return LUTSource(davinciResolveName, folder);
}

std::optional<LUTSource> LUTSource::davinciResolve() {
    // The system domain's data folder is the first of the XDG data folders.
    auto dirs = Platform::BaseFolders().dataDirs();
    return davinciResolve(dirs.empty() ? std::nullopt : std::optional<std::filesystem::path>(dirs.front()));
}

LUTSource LUTSource::creative(const std::filesystem::path& url) { return LUTSource("Creative", url); }

} // namespace CoreMediaIO
