#pragma once

#include <optional>
#include <string>
#include <vector>

// Text treated as a slash-separated path, and small text clean-ups. All
// textual: nothing here looks at the file system.
namespace Core::PathText {

std::string relativePath(const std::string& path, const std::optional<std::string>& to,
                         bool keepLeadingSlash = false);
std::string removingTrailingSlashes(const std::string& text);
std::string removingLeadingSlashes(const std::string& text);
std::string withTrailingSlash(const std::string& text);
std::string withLeadingSlash(const std::string& text);
std::string standardizedPath(const std::string& text);
std::optional<std::vector<std::string>> pathComponents(const std::string& text, bool requireAbsolute);
std::string removingPrefix(const std::string& text, const std::string& prefix);
std::string removingSuffix(const std::string& text, const std::string& suffix);
std::string droppingTrailingWhitespace(const std::string& text);
std::string addingFileNameSuffix(const std::string& text, const std::string& suffix);
bool containsSpecialCharacters(const std::string& text);
std::string unescapingSlashes(const std::string& text);
std::string removingWhitespaces(const std::string& text);
std::string removingWhitespacesLowercased(const std::string& text);
std::string removingWhitespacesUppercased(const std::string& text);

// The platform's path-component rule: "/" first for absolute paths, empty parts dropped.
std::vector<std::string> splitComponents(const std::string& path);
// The platform's joining rule.
std::string joinComponents(const std::vector<std::string>& components);

} // namespace Core::PathText
