#pragma once

// A capture date as it travels through the system: the wall clock of the
// capture place (held as if it were UTC), with that place's offset from UTC
// and its time zone when known. Its stored text is "date|offset|zone".

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

struct CaptureDateValue {
    Platform::Date date{};
    // Seconds east of UTC (UTC+2 is 7200).
    std::optional<std::int64_t> offset;
    std::optional<std::string> timeZoneID;

    // UTC-12:00 to UTC+14:00, both ends included.
    static constexpr std::int64_t minimumOffset = -43200;
    static constexpr std::int64_t maximumOffset = 50400;
    static bool isValidOffset(std::int64_t offset) { return offset >= minimumOffset && offset <= maximumOffset; }
    static constexpr std::size_t maximumTimeZoneIDLength = 64;

    // "yyyy-MM-dd'T'HH:mm:ss.SSS" in UTC.
    static std::string wallClockText(Platform::Date date);
    static std::optional<Platform::Date> dateFromWallClockText(const std::string& text);

    // "2023-05-01T14:03:22.120|7200|Europe/Paris"; empty parts when absent.
    std::string serialized() const;
    // None for any malformed text.
    static std::optional<CaptureDateValue> fromSerialized(std::string_view text);
    // The wall clock followed by "+HH:MM" or "-HH:MM" when the offset is known.
    std::string isoTextWithOffset() const;

    friend bool operator==(const CaptureDateValue&, const CaptureDateValue&) = default;
};

// "date" in the encoder's date form; "offset" and "timeZoneID" only when set.
void to_json(Platform::JSON& j, const CaptureDateValue& v);
void from_json(const Platform::JSON& j, CaptureDateValue& v);

// The capture-date operations of an annotation: any record with the six
// fields captureDate, captureDateOffset, captureDateTimeZoneID (the user's
// override) and originalCaptureDate, originalCaptureDateOffset,
// originalCaptureDateTimeZoneID (the value the first override replaced).
namespace CaptureDateAnnotation {

template <typename A> std::optional<CaptureDateValue> captureDateValue(const A& a) {
    if (!a.captureDate)
        return std::nullopt;
    return CaptureDateValue{*a.captureDate, a.captureDateOffset, a.captureDateTimeZoneID};
}

template <typename A> std::optional<CaptureDateValue> originalCaptureDateValue(const A& a) {
    if (!a.originalCaptureDate)
        return std::nullopt;
    return CaptureDateValue{*a.originalCaptureDate, a.originalCaptureDateOffset, a.originalCaptureDateTimeZoneID};
}

// The first override keeps the value it replaces; later ones keep that original.
template <typename A>
void applyCaptureDate(A& a, const CaptureDateValue& value, const std::optional<CaptureDateValue>& original) {
    if (!a.captureDate) {
        a.originalCaptureDate = original ? std::optional(original->date) : std::nullopt;
        a.originalCaptureDateOffset = original ? original->offset : std::nullopt;
        a.originalCaptureDateTimeZoneID = original ? original->timeZoneID : std::nullopt;
    }
    a.captureDate = value.date;
    a.captureDateOffset = value.offset;
    a.captureDateTimeZoneID = value.timeZoneID;
}

template <typename A> void clearCaptureDate(A& a) {
    a.captureDate.reset();
    a.captureDateOffset.reset();
    a.captureDateTimeZoneID.reset();
}

} // namespace CaptureDateAnnotation

} // namespace Persistence

template <> struct std::hash<Persistence::CaptureDateValue> {
    std::size_t operator()(const Persistence::CaptureDateValue& v) const noexcept {
        return std::hash<std::int64_t>()(v.date.time_since_epoch().count()) ^
               (std::hash<std::int64_t>()(v.offset.value_or(INT64_MIN)) << 1) ^
               (std::hash<std::string>()(v.timeZoneID.value_or("")) << 2);
    }
};
