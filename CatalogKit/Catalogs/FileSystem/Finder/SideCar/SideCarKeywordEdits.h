#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CatalogKit/Catalogs/MetadataSync.h"
#include "CatalogKit/Catalogs/PhotoLabels.h"

namespace CatalogKit {

// The pure edits that turn the hierarchical and flat keyword lists read from
// a file into the lists to write. None throws; none touches a file.
namespace SideCarKeywordEdits {

using KeywordLists = std::pair<std::vector<std::string>, std::vector<std::string>>;

// "Rejected in Quillo" and "Picked in Quillo".
const std::set<std::string>& statusKeywords();
// Trimmed of white space and newlines, NFC, lower-cased.
std::string normalized(const std::string& text);
std::vector<std::string> removingDuplicates(const std::vector<std::string>& texts);
std::vector<std::string> cleanedFaceNames(const std::vector<std::string>& names);

KeywordLists mergeKeywords(const std::vector<std::string>& hierarchical, const std::vector<std::string>& flat,
                           const std::vector<std::string>& newKeywords, const std::set<std::string>& faceRoots);
KeywordLists applyStatusFlag(PhotoStatusFlag flag, const std::vector<std::string>& hierarchical,
                             const std::vector<std::string>& flat);
KeywordLists applyFaceKeywords(const std::vector<std::string>& hierarchical, const std::vector<std::string>& flat,
                               const std::string& root, const std::vector<std::string>& names,
                               const std::set<std::string>& faceRoots);

// Compact JSON with sorted keys ({"names":[...],"root":"..."}); empty on failure.
std::string jsonString(const FaceKeywordsUpdate& update);
// Both keys required.
std::optional<FaceKeywordsUpdate> faceKeywordsUpdate(const std::string& jsonString);

} // namespace SideCarKeywordEdits

} // namespace CatalogKit
