#include "Persistence/Models/App/CaptureDate/CaptureDateValue.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/TimeZone.h"

namespace Persistence {

namespace {

constexpr const char* pattern = "yyyy-MM-dd'T'HH:mm:ss.SSS";

std::vector<std::string_view> splitAll(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

// A whole decimal 64-bit integer: an optional sign, then digits only.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    if (text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string CaptureDateValue::wallClockText(Platform::Date date) {
    return Platform::DateText::format(date, pattern, Platform::TimeZone::utc(), "en_US_POSIX");
}

std::optional<Platform::Date> CaptureDateValue::dateFromWallClockText(const std::string& text) {
    return Platform::DateText::parse(text, pattern, Platform::TimeZone::utc(), "en_US_POSIX");
}

std::string CaptureDateValue::serialized() const {
    return wallClockText(date) + "|" + (offset ? std::to_string(*offset) : "") + "|" + timeZoneID.value_or("");
}

std::optional<CaptureDateValue> CaptureDateValue::fromSerialized(std::string_view text) {
    auto parts = splitAll(text, '|');
    if (parts.size() != 3)
        return std::nullopt;
    auto date = dateFromWallClockText(std::string(parts[0]));
    if (!date)
        return std::nullopt;
    CaptureDateValue value{*date, std::nullopt, std::nullopt};
    if (!parts[1].empty()) {
        auto offset = parseInteger(parts[1]);
        if (!offset || !isValidOffset(*offset))
            return std::nullopt;
        value.offset = offset;
    }
    if (!parts[2].empty()) {
        if (parts[2].size() > maximumTimeZoneIDLength)
            return std::nullopt;
        std::string zone(parts[2]);
        if (!Platform::TimeZone::named(zone))
            return std::nullopt;
        value.timeZoneID = zone;
    }
    return value;
}

std::string CaptureDateValue::isoTextWithOffset() const {
    std::string text = wallClockText(date);
    if (!offset)
        return text;
    // The magnitude of the lowest 64-bit value has no 64-bit form; it is
    // clamped, which no parsed offset can reach.
    const std::int64_t o = *offset == INT64_MIN ? INT64_MAX : (*offset < 0 ? -*offset : *offset);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld", *offset < 0 ? "-" : "+",
                  static_cast<long long>(o / 3600), static_cast<long long>((o / 60) % 60));
    return text + buffer;
}

void to_json(Platform::JSON& j, const CaptureDateValue& v) {
    j = Platform::JSON::object();
    j["date"] = v.date;
    Platform::encodeIfPresent(j, "offset", v.offset);
    Platform::encodeIfPresent(j, "timeZoneID", v.timeZoneID);
}

void from_json(const Platform::JSON& j, CaptureDateValue& v) {
    if (!j.contains("date") || j.at("date").is_null())
        throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound, "missing key date");
    v.date = j.at("date").get<Platform::Date>();
    v.offset = Platform::decodeIfPresent<std::int64_t>(j, "offset");
    v.timeZoneID = Platform::decodeIfPresent<std::string>(j, "timeZoneID");
}

} // namespace Persistence
