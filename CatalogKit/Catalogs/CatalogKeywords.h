#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogHelper.h"

namespace CatalogKit {

enum class CatalogKeywordType : std::int64_t { none = 0, person = 1, place = 2, event = 3, folder = 4 };
std::optional<CatalogKeywordType> catalogKeywordType(std::int64_t rawValue);

// One keyword of a catalog. Equal and hashed by its uuid alone; ordered by name.
struct CatalogKeyword {
    std::int64_t id = 0;
    std::string _uuid;
    std::optional<std::string> name;
    std::optional<std::int64_t> parent;
    std::optional<std::string> searchName;
    bool isReferenced = false;
    std::optional<CatalogKeywordType> type;

    CatalogKeyword() = default;
    // A fresh uuid, nothing else.
    explicit CatalogKeyword(std::int64_t id);

    const std::string& uuid() const { return _uuid; }
    // "Sky(*) [12]", "??? [7]".
    std::string description() const;

    friend bool operator==(const CatalogKeyword& a, const CatalogKeyword& b) { return a._uuid == b._uuid; }
    friend bool operator<(const CatalogKeyword& a, const CatalogKeyword& b);
    friend bool operator>(const CatalogKeyword& a, const CatalogKeyword& b) { return b < a; }
    friend bool operator<=(const CatalogKeyword& a, const CatalogKeyword& b) { return !(b < a); }
    friend bool operator>=(const CatalogKeyword& a, const CatalogKeyword& b) { return !(a < b); }
};

struct CatalogKeywordHash {
    std::size_t operator()(const CatalogKeyword& keyword) const noexcept { return std::hash<std::string>()(keyword._uuid); }
};

// Sets of keywords are keyed by uuid, as the keyword's identity is.
struct CatalogKeywordUuidLess {
    bool operator()(const CatalogKeyword& a, const CatalogKeyword& b) const { return a._uuid < b._uuid; }
};
using CatalogKeywordSet = std::set<CatalogKeyword, CatalogKeywordUuidLess>;

class CatalogKeywordTreeNode;

// A catalog's keyword vocabulary, owned by its reader, which serialises use.
class KeywordManager {
public:
    KeywordManager() = default;
    virtual ~KeywordManager() = default;

    // The first keyword added with an id wins.
    virtual void add(const CatalogKeyword& keyword);
    virtual std::size_t count() const { return _keywordsMap.size(); }
    virtual CatalogKeywordSet allKeywords() const;
    virtual CatalogKeywordSet referencedKeywords() const;
    // The referenced keywords and all their ancestors.
    virtual CatalogKeywordSet requiredKeywords();
    virtual std::optional<CatalogKeyword> keyword(std::int64_t withId) const;
    virtual std::optional<CatalogKeyword> keyword(const std::string& withUUID) const;
    virtual std::vector<CatalogKeyword> keywords(const std::string& named) const;
    virtual std::optional<CatalogKeyword> parent(const std::optional<CatalogKeyword>& of) const;
    // Nearest first; a parent id that loops back ends the walk.
    virtual std::vector<CatalogKeyword> ancestors(const std::optional<CatalogKeyword>& of) const;
    // "Places|France|Paris"; "-" for a missing name.
    virtual std::string path(const CatalogKeyword& of, const std::optional<std::string>& prefix = std::nullopt) const;

    // Every keyword gets the SHA-256 hex of its path as uuid.
    void rebuildUUIDsFromPaths();
    std::shared_ptr<CatalogKeywordTreeNode> keywordTree(bool requiredOnly);

    const std::map<std::int64_t, CatalogKeyword>& keywordsMap() const { return _keywordsMap; }
    const std::map<std::string, CatalogKeyword>& keywordsUUIDMap() const { return _keywordsUUIDMap; }

private:
    std::map<std::int64_t, CatalogKeyword> _keywordsMap;
    std::map<std::string, CatalogKeyword> _keywordsUUIDMap;
    std::optional<std::map<std::int64_t, CatalogKeyword>> _requiredKeywordsMap;
};

class HasKeywords : public virtual CatalogHelper {
public:
    virtual std::shared_ptr<KeywordManager> keywordManager() = 0;
    virtual std::optional<std::vector<CatalogKeyword>> keywords(const MasterDefinition* master) = 0;
};

class HasEmbededKeywords {
public:
    virtual ~HasEmbededKeywords() = default;
    virtual void collectEmbeddedKeywords(CatalogHelper& into) = 0;
};

// SHA-256 of the UTF-8 bytes, lower-case hexadecimal.
std::string sha256Hex(const std::string& text);

} // namespace CatalogKit
