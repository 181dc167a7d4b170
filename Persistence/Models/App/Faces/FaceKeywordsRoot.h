#pragma once

// The keyword under which face names are filed when faces are written into
// a catalog as keywords: a default per language, the test that recognises
// such a root among a catalog's keywords, and the name kept per source.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Persistence {

class Source;

namespace FaceKeywordsRoot {

// Root name by language code.
const std::map<std::string, std::string>& names();
inline constexpr const char* defaultLanguage = "en";
const std::set<std::string>& allNames();

// Trimmed of white space and line breaks, composed (NFC), lower-cased.
std::string normalized(std::string_view name);
bool isRootName(std::string_view name);
// By the first piece of the code split at "-" and "_", lower-cased; the
// English name for an absent, empty or unknown code.
std::string localizedName(const std::optional<std::string>& language);
// The stored name when there is one (trimmed), else the catalog's own root
// (the one in the language when several), else the language's default.
std::string resolvedName(const std::optional<std::string>& stored, const std::vector<std::string>& existingNames,
                         const std::optional<std::string>& language);

} // namespace FaceKeywordsRoot

// The root name kept in the source's info document.
std::optional<std::string> faceKeywordsRoot(const Source& source);
// Sets (or clears) it, keeping the document's other values.
void setFaceKeywordsRoot(Source& source, const std::optional<std::string>& name);

} // namespace Persistence
