/*
 * Parses version text into numbers and pre-release identifiers, and orders two versions by them.
 * parse cuts the text from the right, build part first and pre-release next, so only the dotted
 * numbers are left, and any malformed piece makes the whole result nullopt. compare relies on what
 * parse has enforced, above all that numeric identifiers carry no leading zeros. The build part is
 * checked but not kept, so it has no influence on the order.
 */
#include "Shared/OnDemandResources/SemanticVersion.h"

#include <algorithm>
#include <cctype>

namespace Shared {
namespace {

bool isNumber(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The limit of 18 digits keeps std::stoull from overflowing, as the largest such value is below
// 2^64. "0" passes while "01" is refused.
std::optional<unsigned long long> number(std::string_view s) {
    if (!isNumber(s) || (s.size() > 1 && s[0] == '0') || s.size() > 18)
        return std::nullopt;
    return std::stoull(std::string(s));
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and empty text gives one empty piece. The
// callers reject such pieces, which is how doubled or trailing separators fail.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto pos = s.find(sep, start);
        parts.push_back(
            s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos)
            break;
        start = pos + 1;
    }
    return parts;
}

bool validIdentifier(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    // The build part goes first because it may itself hold a hyphen: in "1.0+a-b" the hyphen must
    // not start a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto id : split(text.substr(plus + 1), '.'))
            if (!validIdentifier(id))
                return std::nullopt;
        text = text.substr(0, plus);
    }
    SemanticVersion v;
    // Only the first hyphen separates, so "1.0-rc-1.2" yields the identifiers "rc-1" and "2".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto id : split(text.substr(dash + 1), '.')) {
            if (!validIdentifier(id) || (isNumber(id) && id.size() > 1 && id[0] == '0'))
                return std::nullopt;
            v.preRelease.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    auto parts = split(text, '.');
    // At most three parts, or the loop below would index past the end of fields.
    if (parts.empty() || parts.size() > 3)
        return std::nullopt;
    unsigned long long* fields[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto n = number(parts[i]);
        if (!n)
            return std::nullopt;
        *fields[i] = *n;
    }
    return v;
}

int compare(const SemanticVersion& a, const SemanticVersion& b) {
    auto cmp = [](unsigned long long x, unsigned long long y) { return x < y ? -1 : x > y ? 1 : 0; };
    if (int c = cmp(a.major, b.major))
        return c;
    if (int c = cmp(a.minor, b.minor))
        return c;
    if (int c = cmp(a.patch, b.patch))
        return c;
    if (a.preRelease.empty() || b.preRelease.empty())
        return a.preRelease.empty() == b.preRelease.empty() ? 0 : (a.preRelease.empty() ? 1 : -1);
    for (std::size_t i = 0; i < std::min(a.preRelease.size(), b.preRelease.size()); ++i) {
        const auto &x = a.preRelease[i], &y = b.preRelease[i];
        bool nx = isNumber(x), ny = isNumber(y);
        int c;
        // Without leading zeros the longer number is the larger, so "10" beats "9" with no
        // conversion and no limit on its length.
        if (nx && ny)
            c = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : x.compare(y);
        else if (nx != ny)
            c = nx ? -1 : 1;
        else
            c = x.compare(y);
        if (c)
            return c < 0 ? -1 : 1;
    }
    // All shared identifiers are equal, so the longer list is later: "alpha" comes before
    // "alpha.1".
    return cmp(a.preRelease.size(), b.preRelease.size());
}

} // namespace Shared
