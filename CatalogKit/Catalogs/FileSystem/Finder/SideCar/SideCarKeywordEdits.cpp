#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKeywordEdits.h"

#include <algorithm>

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace CatalogKit::SideCarKeywordEdits {

namespace {

const char* const whitespace = " \t\n\r\v\f";

std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(whitespace);
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(whitespace);
    return text.substr(first, last - first + 1);
}

std::string composed(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    auto result = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status))
        return text;
    std::string out;
    result.toUTF8String(out);
    return out;
}

std::string lowercased(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
    return out;
}

std::string topLevel(const std::string& path) { return path.substr(0, path.find('|')); }

std::vector<std::string> levels(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto bar = path.find('|', start);
        auto piece = path.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!piece.empty())
            out.push_back(piece);
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool isFaceKeyword(const std::string& path, const std::set<std::string>& faceRoots) {
    return !faceRoots.empty() && faceRoots.count(normalized(topLevel(path)));
}

} // namespace

const std::set<std::string>& statusKeywords() {
    static const std::set<std::string> keywords{"Rejected in Quillo", "Picked in Quillo"};
    return keywords;
}

std::string normalized(const std::string& text) { return lowercased(composed(trimmed(text))); }

std::vector<std::string> removingDuplicates(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& text : texts)
        if (seen.insert(text).second)
            out.push_back(text);
    return out;
}

std::vector<std::string> cleanedFaceNames(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (auto name : names) {
        std::replace(name.begin(), name.end(), '|', ' ');
        name = composed(trimmed(name));
        if (name.empty() || !seen.insert(lowercased(name)).second)
            continue;
        out.push_back(name);
    }
    return out;
}

KeywordLists mergeKeywords(const std::vector<std::string>& hierarchical, const std::vector<std::string>& flat,
                           const std::vector<std::string>& newKeywords, const std::set<std::string>& faceRoots) {
    std::vector<std::string> wanted;
    for (const auto& keyword : newKeywords) {
        auto text = trimmed(keyword);
        if (text.empty() || isFaceKeyword(text, faceRoots) || statusKeywords().count(text))
            continue;
        wanted.push_back(text);
    }
    wanted = removingDuplicates(wanted);

    std::set<std::string> ancestors;
    for (const auto& path : wanted) {
        auto parts = levels(path);
        std::string prefix;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            prefix += (i ? "|" : "") + parts[i];
            ancestors.insert(normalized(prefix));
        }
    }

    std::vector<std::string> newHierarchical;
    for (const auto& keyword : hierarchical)
        if (isFaceKeyword(keyword, faceRoots) || statusKeywords().count(keyword) || contains(wanted, keyword) ||
            ancestors.count(normalized(keyword)))
            newHierarchical.push_back(keyword);
    const auto kept = newHierarchical;
    for (const auto& keyword : wanted)
        if (!contains(kept, keyword))
            newHierarchical.push_back(keyword);

    std::set<std::string> usedLevels;
    for (const auto& path : newHierarchical)
        for (const auto& level : levels(path))
            usedLevels.insert(normalized(level));
    std::vector<std::string> newFlat;
    for (const auto& keyword : flat)
        if (usedLevels.count(normalized(keyword)))
            newFlat.push_back(keyword);
    for (const auto& path : newHierarchical) {
        if (isFaceKeyword(path, faceRoots))
            continue;
        auto parts = levels(path);
        if (!parts.empty() && !contains(newFlat, parts.back()))
            newFlat.push_back(parts.back());
    }
    return {newHierarchical, newFlat};
}

KeywordLists applyStatusFlag(PhotoStatusFlag flag, const std::vector<std::string>& hierarchical,
                             const std::vector<std::string>& flat) {
    std::optional<std::string> target;
    if (flag == PhotoStatusFlag::rejected)
        target = std::string("Rejected in Quillo");
    else if (flag == PhotoStatusFlag::picked)
        target = std::string("Picked in Quillo");
    auto edit = [&](const std::vector<std::string>& list) {
        std::vector<std::string> out;
        for (const auto& keyword : list)
            if (!statusKeywords().count(keyword) || (target && keyword == *target))
                out.push_back(keyword);
        if (target && !contains(out, *target))
            out.push_back(*target);
        return removingDuplicates(out);
    };
    return {edit(hierarchical), edit(flat)};
}

KeywordLists applyFaceKeywords(const std::vector<std::string>& hierarchical, const std::vector<std::string>& flat,
                               const std::string& root, const std::vector<std::string>& names,
                               const std::set<std::string>& faceRoots) {
    const auto cleanRoot = trimmed(root);
    const auto faceNames = cleanRoot.empty() ? std::vector<std::string>{} : cleanedFaceNames(names);
    std::vector<std::string> facePaths;
    for (const auto& name : faceNames)
        facePaths.push_back(cleanRoot + "|" + name);

    std::vector<std::string> newHierarchical, removed;
    for (const auto& keyword : hierarchical) {
        if (!isFaceKeyword(keyword, faceRoots) || contains(facePaths, keyword))
            newHierarchical.push_back(keyword);
        else
            removed.push_back(keyword);
    }
    const auto stayed = newHierarchical;
    for (const auto& path : facePaths)
        if (!contains(stayed, path))
            newHierarchical.push_back(path);

    std::set<std::string> stillUsed;
    for (const auto& path : newHierarchical)
        for (const auto& level : levels(path))
            stillUsed.insert(normalized(level));
    std::set<std::string> toDrop;
    for (const auto& path : removed)
        for (const auto& level : levels(path))
            if (!stillUsed.count(normalized(level)))
                toDrop.insert(normalized(level));

    std::vector<std::string> newFlat;
    for (const auto& keyword : flat)
        if (!toDrop.count(normalized(keyword)))
            newFlat.push_back(keyword);
    for (const auto& name : faceNames) {
        auto form = normalized(name);
        if (std::none_of(newFlat.begin(), newFlat.end(), [&](const std::string& k) { return normalized(k) == form; }))
            newFlat.push_back(name);
    }
    return {newHierarchical, newFlat};
}

std::string jsonString(const FaceKeywordsUpdate& update) {
    try {
        nlohmann::json j{{"root", update.root}, {"names", update.names}};
        return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return {};
    }
}

std::optional<FaceKeywordsUpdate> faceKeywordsUpdate(const std::string& jsonString) {
    try {
        auto j = nlohmann::json::parse(jsonString);
        return FaceKeywordsUpdate{j.at("root").get<std::string>(), j.at("names").get<std::vector<std::string>>()};
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace CatalogKit::SideCarKeywordEdits
