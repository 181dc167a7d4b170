#include "CatalogKit/Utils/MetadataValues.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <regex>

#include <nlohmann/json.hpp>

#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/MetadataDates.h"
#include "TavikXMPKit/XMLElement.h"
#include "TavikXMPKit/XMPFile.h"

namespace CatalogKit {

namespace {

bool isSpaceOrNewline(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::optional<std::int64_t> wholeNumber(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

} // namespace

std::string trimmedWhitespace(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpaceOrNewline(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrNewline(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::optional<double> readFloat(const std::string& text) {
    if (text.empty() || isSpaceOrNewline(text.front()))
        return std::nullopt;
    // strtod_l in the C locale: a decimal comma of the user's locale never counts.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    errno = 0;
    const double value = ::strtod_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::string> readFirstText(const nlohmann::json& value) {
    if (!value.is_array() || value.empty())
        return std::nullopt;
    for (const auto& element : value)
        if (!element.is_string())
            return std::nullopt;
    return value.front().get<std::string>();
}

std::optional<std::int64_t> readInteger(const std::optional<std::string>& fromText) {
    if (!fromText || fromText->empty())
        return std::nullopt;
    const std::string& text = *fromText;
    std::size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    std::int64_t value = 0;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> readInteger(const nlohmann::json& value) {
    if (value.is_string())
        return readInteger(std::optional<std::string>(value.get<std::string>()));
    return wholeNumber(value);
}

std::optional<double> readNumber(const nlohmann::json& value) {
    if (value.is_string())
        return readFloat(value.get<std::string>());
    if (value.is_number())
        return value.get<double>();
    return std::nullopt;
}

std::optional<std::string> readText(const nlohmann::json& value) {
    if (value.is_string())
        return value.get<std::string>();
    return std::nullopt;
}

std::optional<std::vector<std::optional<std::int64_t>>> readIntegerList(const nlohmann::json& value) {
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::optional<std::int64_t>> out;
    for (const auto& element : value)
        out.push_back(readInteger(element));
    return out;
}

std::optional<std::vector<std::optional<double>>> readNumberList(const nlohmann::json& value) {
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::optional<double>> out;
    for (const auto& element : value)
        out.push_back(readNumber(element));
    return out;
}

ExifDateReading readExifDate(const std::optional<std::string>& text, const std::optional<std::string>& subseconds,
                             const std::optional<std::string>& offset) {
    if (!text)
        return {};
    auto date = exifDateFormatter().date(*text);
    if (!date)
        return {};
    const double fraction = subSecondInterval(subseconds);
    *date += std::chrono::duration_cast<Platform::Date::duration>(std::chrono::duration<double>(fraction));
    return {date, offsetSeconds(offset)};
}

std::optional<DateAndOffset> readCaptureDate(const TavikXMPKit::XMPFile& xmp) {
    for (const char* key : {"exif:DateTimeOriginal", "photoshop:DateCreated"})
        if (auto text = xmp.value(std::string(key)))
            if (auto parsed = MetaUtilities::dateAndOffset(*text))
                return parsed;
    return std::nullopt;
}

std::unique_ptr<TavikXMPKit::XMLElement>
xmpListElement(const std::string& name, const std::string& container,
               const std::optional<std::map<std::string, std::string>>& attributes,
               const std::optional<std::vector<std::string>>& values) {
    if (!values)
        return nullptr;
    auto element = std::make_unique<TavikXMPKit::XMLElement>(name);
    auto& list = element->addChild(container);
    for (const auto& value : *values) {
        auto& item = list.addChild("rdf:li", value);
        if (attributes)
            for (const auto& [key, text] : *attributes)
                item.setAttribute(key, text);
    }
    return element;
}

std::optional<DateAndOffset> MetaUtilities::dateAndOffset(const std::string& from) {
    std::string text = trimmedWhitespace(from);
    std::optional<std::int64_t> offset;
    static const std::regex trailingOffset("[+-]\\d{2}:?\\d{2}$");
    std::smatch match;
    if (std::regex_search(text, match, trailingOffset)) {
        offset = offsetSeconds(match.str());
        text.erase(static_cast<std::size_t>(match.position(0)));
    } else if (!text.empty() && text.back() == 'Z') {
        // UTC written as "Z" is an offset of zero, not an unreadable date.
        offset = 0;
        text.pop_back();
    }
    double fraction = 0;
    static const std::regex trailingFraction(":\\d{2}\\.(\\d+)$");
    if (std::regex_search(text, match, trailingFraction)) {
        fraction = subSecondInterval(match.str(1));
        text.erase(static_cast<std::size_t>(match.position(1)) - 1);
    }
    std::optional<Platform::Date> date = exifDateFormatter().date(text);
    for (const auto& parser : isoDateFormatters()) {
        if (date)
            break;
        date = parser.date(text);
    }
    if (!date)
        return std::nullopt;
    *date += std::chrono::duration_cast<Platform::Date::duration>(std::chrono::duration<double>(fraction));
    return DateAndOffset{*date, offset};
}

} // namespace CatalogKit
