#include "Persistence/Models/App/Faces/FaceKeywordsRoot.h"

#include <unicode/normalizer2.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "Persistence/Models/App/Source/Source.h"

namespace Persistence {

namespace FaceKeywordsRoot {

const std::map<std::string, std::string>& names() {
    static const std::map<std::string, std::string> table = {
        {"en", "Quillo Faces"},     {"fr", "Visages Quillo"},
        {"de", "Quillo-Gesichter"}, {"es", "Caras de Quillo"},
        {"ja", "Quillo \u306E\u9854"},
    };
    return table;
}

const std::set<std::string>& allNames() {
    static const std::set<std::string> all = [] {
        std::set<std::string> s;
        for (const auto& [language, name] : names())
            s.insert(name);
        return s;
    }();
    return all;
}

namespace {

icu::UnicodeString trimmedUnicode(std::string_view text) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int32_t start = 0, end = u.length();
    while (start < end && u_isUWhiteSpace(u.char32At(start)))
        start = u.moveIndex32(start, 1);
    while (end > start) {
        int32_t previous = u.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(u.char32At(previous)))
            break;
        end = previous;
    }
    return icu::UnicodeString(u, start, end - start);
}

std::string utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string trimmed(std::string_view text) {
    return utf8(trimmedUnicode(text));
}

const std::set<std::string>& normalizedRootNames() {
    static const std::set<std::string> all = [] {
        std::set<std::string> s;
        for (const auto& name : allNames())
            s.insert(normalized(name));
        return s;
    }();
    return all;
}

} // namespace

std::string normalized(std::string_view name) {
    auto u = trimmedUnicode(name);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        auto composed = nfc->normalize(u, status);
        if (U_SUCCESS(status))
            u = composed;
    }
    u.toLower(icu::Locale::getRoot());
    return utf8(u);
}

bool isRootName(std::string_view name) {
    return normalizedRootNames().count(normalized(name)) > 0;
}

std::string localizedName(const std::optional<std::string>& language) {
    if (language) {
        std::string piece;
        for (char c : *language) {
            if (c == '-' || c == '_') {
                if (!piece.empty())
                    break;
                continue;
            }
            piece += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        auto it = names().find(piece);
        if (it != names().end())
            return it->second;
    }
    return names().at(defaultLanguage);
}

std::string resolvedName(const std::optional<std::string>& stored, const std::vector<std::string>& existingNames,
                         const std::optional<std::string>& language) {
    if (stored) {
        auto name = trimmed(*stored);
        if (!name.empty())
            return name;
    }
    std::vector<std::string> roots;
    for (const auto& name : existingNames)
        if (isRootName(name))
            roots.push_back(name);
    const auto localized = localizedName(language);
    if (roots.empty())
        return localized;
    const auto wanted = normalized(localized);
    for (const auto& name : roots)
        if (normalized(name) == wanted)
            return name;
    return roots.front();
}

} // namespace FaceKeywordsRoot

std::optional<std::string> faceKeywordsRoot(const Source& source) {
    auto info = source.userInfo();
    return info ? info->faceKeywordsRoot : std::nullopt;
}

void setFaceKeywordsRoot(Source& source, const std::optional<std::string>& name) {
    auto info = source.userInfo().value_or(Source::SourceUserInfo{});
    info.faceKeywordsRoot = name;
    source.setInfo(info);
}

} // namespace Persistence
