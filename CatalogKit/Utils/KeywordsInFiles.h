#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Exiv2 {
class Xmpdatum;
class XmpData;
} // namespace Exiv2

namespace CatalogKit {

// How a file already stores its hierarchical keywords.
struct ExistingHierarchicalKeywords {
    std::optional<std::string> prefix;
    std::vector<std::string> keywords;
    bool isOrdered = false;
    static ExistingHierarchicalKeywords none() { return {}; }
};

inline constexpr const char* lightroomNamespace = "http://ns.adobe.com/lightroom/1.0/";
inline constexpr const char* hierarchicalKeywordsTagName = "hierarchicalSubject";

// The first top-level "hierarchicalSubject" of the Lightroom namespace.
ExistingHierarchicalKeywords existingHierarchicalKeywords(const Exiv2::XmpData& metadata);
// The texts of an array tag in order; any other value gives none.
std::vector<std::string> tagStringValues(const Exiv2::Xmpdatum& tag);
// Replaces the hierarchical keywords, keeping the existing prefix and array
// kind; an empty list removes them. Failures are warning lines.
void setHierarchical(const std::vector<std::string>& keywords, Exiv2::XmpData& metadata,
                     const ExistingHierarchicalKeywords& existing);
// Replaces the flat keywords (the Dublin Core subject); an empty list removes them.
void setFlat(const std::vector<std::string>& keywords, Exiv2::XmpData& metadata);

} // namespace CatalogKit
