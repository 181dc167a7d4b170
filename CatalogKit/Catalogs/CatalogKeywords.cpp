#include "CatalogKit/Catalogs/CatalogKeywords.h"

#include <openssl/evp.h>

#include "CatalogKit/Catalogs/KeywordTree.h"
#include "Platform/Foundation/UUID.h"

namespace CatalogKit {

std::optional<CatalogKeywordType> catalogKeywordType(std::int64_t rawValue) {
    if (rawValue < 0 || rawValue > 4)
        return std::nullopt;
    return static_cast<CatalogKeywordType>(rawValue);
}

CatalogKeyword::CatalogKeyword(std::int64_t id) : id(id), _uuid(Platform::UUID().uuidString()) {}

std::string CatalogKeyword::description() const {
    return name.value_or("???") + (isReferenced ? "(*)" : "") + " [" + std::to_string(id) + "]";
}

bool operator<(const CatalogKeyword& a, const CatalogKeyword& b) {
    if (!a.name)
        return b.name.has_value();
    if (!b.name)
        return false;
    return *a.name < *b.name;
}

std::string sha256Hex(const std::string& text) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), bytes, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

void KeywordManager::add(const CatalogKeyword& keyword) {
    if (_keywordsMap.count(keyword.id))
        return;
    _keywordsMap[keyword.id] = keyword;
    _keywordsUUIDMap[keyword._uuid] = keyword;
    _requiredKeywordsMap.reset();
}

CatalogKeywordSet KeywordManager::allKeywords() const {
    CatalogKeywordSet all;
    for (const auto& [id, keyword] : _keywordsMap)
        all.insert(keyword);
    return all;
}

CatalogKeywordSet KeywordManager::referencedKeywords() const {
    CatalogKeywordSet referenced;
    for (const auto& [id, keyword] : _keywordsMap)
        if (keyword.isReferenced)
            referenced.insert(keyword);
    return referenced;
}

CatalogKeywordSet KeywordManager::requiredKeywords() {
    if (!_requiredKeywordsMap) {
        std::map<std::int64_t, CatalogKeyword> required;
        for (const auto& [id, keyword] : _keywordsMap) {
            if (!keyword.isReferenced)
                continue;
            required[keyword.id] = keyword;
            for (const auto& ancestor : ancestors(keyword))
                required[ancestor.id] = ancestor;
        }
        _requiredKeywordsMap = std::move(required);
    }
    CatalogKeywordSet set;
    for (const auto& [id, keyword] : *_requiredKeywordsMap)
        set.insert(keyword);
    return set;
}

std::optional<CatalogKeyword> KeywordManager::keyword(std::int64_t withId) const {
    auto it = _keywordsMap.find(withId);
    if (it == _keywordsMap.end())
        return std::nullopt;
    return it->second;
}

std::optional<CatalogKeyword> KeywordManager::keyword(const std::string& withUUID) const {
    auto it = _keywordsUUIDMap.find(withUUID);
    if (it == _keywordsUUIDMap.end())
        return std::nullopt;
    return it->second;
}

std::vector<CatalogKeyword> KeywordManager::keywords(const std::string& named) const {
    std::vector<CatalogKeyword> found;
    for (const auto& [id, keyword] : _keywordsMap)
        if (keyword.name == named)
            found.push_back(keyword);
    return found;
}

std::optional<CatalogKeyword> KeywordManager::parent(const std::optional<CatalogKeyword>& of) const {
    if (!of || !of->parent)
        return std::nullopt;
    return keyword(*of->parent);
}

std::vector<CatalogKeyword> KeywordManager::ancestors(const std::optional<CatalogKeyword>& of) const {
    std::vector<CatalogKeyword> chain;
    if (!of)
        return chain;
    std::set<std::int64_t> seen{of->id};
    for (auto current = parent(of); current; current = parent(current)) {
        if (!seen.insert(current->id).second)
            break; // a loop in the catalog's data
        chain.push_back(*current);
    }
    return chain;
}

std::string KeywordManager::path(const CatalogKeyword& of, const std::optional<std::string>& prefix) const {
    std::vector<std::string> parts;
    auto chain = ancestors(of);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        parts.push_back(it->name.value_or("-"));
    parts.push_back(of.name.value_or("-"));
    std::string text = prefix ? *prefix : "";
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i || prefix ? "|" : "") + parts[i];
    return text;
}

void KeywordManager::rebuildUUIDsFromPaths() {
    std::map<std::int64_t, CatalogKeyword> byId;
    std::map<std::string, CatalogKeyword> byUuid;
    for (const auto& [id, keyword] : _keywordsMap) {
        auto copy = keyword;
        copy._uuid = sha256Hex(path(keyword));
        byId[id] = copy;
        byUuid[copy._uuid] = copy;
    }
    _keywordsMap = std::move(byId);
    _keywordsUUIDMap = std::move(byUuid);
    _requiredKeywordsMap.reset();
}

} // namespace CatalogKit
