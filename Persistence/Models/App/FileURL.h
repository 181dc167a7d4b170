#pragma once

// File URLs as the records store them: "file://" and the percent-encoded
// absolute path.

#include <filesystem>
#include <optional>
#include <string>

namespace Persistence::FileURL {

std::string text(const std::filesystem::path& absolutePath);
// The path of a "file://" URL text (percent-decoded); none for other URLs.
std::optional<std::filesystem::path> path(const std::string& urlText);
// The URL with the symbolic links of its path resolved (as far as the path
// exists); other URLs unchanged.
std::string resolvingSymlinks(const std::string& urlText);

} // namespace Persistence::FileURL
