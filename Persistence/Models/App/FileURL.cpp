#include "Persistence/Models/App/FileURL.h"

#include <cctype>
#include <system_error>

namespace Persistence::FileURL {

std::string text(const std::filesystem::path& absolutePath) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : absolutePath.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::filesystem::path> path(const std::string& urlText) {
    if (urlText.rfind("file://", 0) != 0)
        return std::nullopt;
    std::string rest = urlText.substr(7);
    if (rest.rfind("localhost/", 0) == 0)
        rest = rest.substr(9);
    if (rest.empty() || rest.front() != '/')
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            out += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return std::filesystem::path(out);
}

std::string resolvingSymlinks(const std::string& urlText) {
    auto p = path(urlText);
    if (!p)
        return urlText;
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(*p, ec);
    if (ec)
        return urlText;
    std::string out = text(resolved);
    // Keep a folder URL's trailing slash.
    if (!urlText.empty() && urlText.back() == '/' && out.back() != '/')
        out += '/';
    return out;
}

} // namespace Persistence::FileURL
