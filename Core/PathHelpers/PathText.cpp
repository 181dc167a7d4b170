#include "Core/PathHelpers/PathText.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace Core::PathText {
namespace {

bool startsWith(const std::string& s, const std::string& p) {
    return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}
bool endsWith(const std::string& s, const std::string& p) {
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// Code points of UTF-8 text with their byte offsets; invalid bytes count as U+FFFD.
std::vector<std::pair<UChar32, std::size_t>> codePoints(const std::string& text) {
    std::vector<std::pair<UChar32, std::size_t>> out;
    int32_t i = 0, n = int32_t(text.size());
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, n, c);
        out.emplace_back(c < 0 ? 0xFFFD : c, std::size_t(start));
    }
    return out;
}

} // namespace

std::vector<std::string> splitComponents(const std::string& path) {
    std::vector<std::string> parts;
    if (startsWith(path, "/"))
        parts.push_back("/");
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        if (j > i)
            parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

std::string joinComponents(const std::vector<std::string>& components) {
    std::string out;
    bool rooted = false;
    for (const auto& c : components) {
        if (c == "/") {
            if (out.empty())
                rooted = true;
            continue;
        }
        if (!out.empty())
            out.push_back('/');
        out.append(c);
    }
    return rooted ? "/" + out : out;
}

std::string relativePath(const std::string& path, const std::optional<std::string>& to,
                         bool keepLeadingSlash) {
    if (!to || *to == "/")
        return path;
    const std::string& base = *to;
    if (base == path)
        return keepLeadingSlash ? "/" : "";
    bool baseHasSlash = endsWith(base, "/");
    std::string prefix = baseHasSlash ? base : base + "/";
    if (startsWith(path, prefix)) {
        std::string result = path.substr(prefix.size());
        if (keepLeadingSlash && !baseHasSlash && !startsWith(result, "/"))
            result = "/" + result;
        return result;
    }
    auto baseParts = splitComponents(removingTrailingSlashes(base));
    auto pathParts = splitComponents(path);
    if (baseParts.empty() || pathParts.empty() || baseParts[0] != pathParts[0])
        return path;
    std::size_t common = 0;
    while (common < baseParts.size() && common < pathParts.size() && baseParts[common] == pathParts[common])
        ++common;
    std::vector<std::string> parts;
    for (std::size_t i = common; i < baseParts.size(); ++i)
        parts.push_back("..");
    for (std::size_t i = common; i < pathParts.size(); ++i)
        parts.push_back(pathParts[i]);
    std::string joined = joinComponents(parts);
    if (keepLeadingSlash && !baseHasSlash && !startsWith(joined, "/"))
        joined = "/" + joined;
    if (endsWith(path, "/") && !endsWith(joined, "/"))
        joined += "/";
    return joined;
}

std::string removingTrailingSlashes(const std::string& text) {
    std::string s = text;
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    return s;
}

std::string removingLeadingSlashes(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == '/')
        ++i;
    return text.substr(i);
}

std::string withTrailingSlash(const std::string& text) {
    return endsWith(text, "/") ? text : text + "/";
}
std::string withLeadingSlash(const std::string& text) {
    return startsWith(text, "/") ? text : "/" + text;
}

std::string standardizedPath(const std::string& text) {
    bool absolute = startsWith(text, "/");
    std::vector<std::string> out;
    for (const auto& part : splitComponents(text)) {
        if (part == "/" || part == ".")
            continue;
        if (part == "..") {
            if (!out.empty() && out.back() != "..")
                out.pop_back();
            else if (!absolute)
                out.push_back("..");
            continue;
        }
        out.push_back(part);
    }
    std::string joined;
    for (const auto& p : out)
        joined += (joined.empty() ? "" : "/") + p;
    return absolute ? "/" + joined : joined;
}

std::optional<std::vector<std::string>> pathComponents(const std::string& text, bool requireAbsolute) {
    if (requireAbsolute && !startsWith(text, "/"))
        return std::nullopt;
    std::string trimmed = removingTrailingSlashes(removingLeadingSlashes(text));
    std::vector<std::string> result;
    std::string current;
    for (const auto& part : splitComponents(trimmed)) {
        current = current.empty() ? (requireAbsolute ? "/" + part : part) : current + "/" + part;
        result.push_back(current);
    }
    return result;
}

std::string removingPrefix(const std::string& text, const std::string& prefix) {
    return startsWith(text, prefix) ? text.substr(prefix.size()) : text;
}

std::string removingSuffix(const std::string& text, const std::string& suffix) {
    return endsWith(text, suffix) ? text.substr(0, text.size() - suffix.size()) : text;
}

std::string droppingTrailingWhitespace(const std::string& text) {
    auto points = codePoints(text);
    std::size_t end = text.size();
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        if (!u_isUWhiteSpace(it->first))
            break;
        end = it->second;
    }
    return text.substr(0, end);
}

std::string addingFileNameSuffix(const std::string& text, const std::string& suffix) {
    std::size_t slash = text.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = text.rfind('.');
    std::string stem = text, extension;
    if (dot != std::string::npos && dot > nameStart && dot + 1 < text.size()) {
        stem = text.substr(0, dot);
        extension = text.substr(dot + 1);
    }
    return stem + suffix + "." + extension;
}

bool containsSpecialCharacters(const std::string& text) {
    for (const auto& [c, offset] : codePoints(text)) {
        (void)offset;
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '(' ||
                     (c >= ')' && c <= '/') || u_isUWhiteSpace(c);
        if (!plain)
            return true;
    }
    return false;
}

std::string unescapingSlashes(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '/') {
            out += '/';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string removingWhitespaces(const std::string& text) {
    std::string out;
    auto points = codePoints(text);
    for (std::size_t i = 0; i < points.size(); ++i) {
        auto [c, offset] = points[i];
        std::size_t next = i + 1 < points.size() ? points[i + 1].second : text.size();
        if (u_isUWhiteSpace(c) || c == '\n' || c == '\r')
            continue;
        out += text.substr(offset, next - offset);
    }
    return out;
}

std::string removingWhitespacesLowercased(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(removingWhitespaces(text)).toLower().toUTF8String(out);
    return out;
}

std::string removingWhitespacesUppercased(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(removingWhitespaces(text)).toUpper().toUTF8String(out);
    return out;
}

} // namespace Core::PathText
