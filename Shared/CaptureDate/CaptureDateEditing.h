/*
 * Declares the values that a capture-date edit works on and the stateless functions that transform
 * them. A BatchDate says what happens to the clocks, an optional zone says where they belong, and
 * apply() combines both with the old Moments into new ones. Equality matters here: apply()
 * compares Moments to leave out edits that change nothing.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Foundation/Date.h"

namespace Shared {

// The value model and arithmetic of the capture-date editor.
struct CaptureDateEditing {
    // Offset and zone are independent, and either may be missing.
    struct Moment {
        Platform::Date wallClock;
        std::optional<std::int32_t> offset; // seconds east of UTC
        std::optional<std::string> zoneID;
        friend bool operator==(const Moment&, const Moment&) = default;
    };

    // Shift every clock, or set one wall clock for every item.
    struct BatchDate {
        // The kind decides which field counts: seconds for shift, wallClock for set.
        enum class Kind { shift, set };
        Kind kind = Kind::shift;
        std::int64_t seconds = 0;
        Platform::Date wallClock{};
        static BatchDate shift(std::int64_t s) { return {Kind::shift, s, {}}; }
        static BatchDate set(Platform::Date d) { return {Kind::set, 0, d}; }
        // Compares just the field that the kind uses, so a leftover value in the other one cannot
        // make equal edits differ.
        friend bool operator==(const BatchDate& a, const BatchDate& b) {
            return a.kind == b.kind &&
                   (a.kind == Kind::shift ? a.seconds == b.seconds : a.wallClock == b.wallClock);
        }
    };

    struct City {
        std::string zoneID, name, countryCode;
        // Degrees, positive to the east and north.
        double longitude = 0, latitude = 0;
        friend bool operator==(const City&, const City&) = default;
    };
    static const std::vector<City>& cities();

    static std::optional<std::int32_t> offset(const std::string& zoneID, Platform::Date wallClock);
    // New offset minus stored offset, in seconds.
    static std::optional<std::int64_t> offsetChange(const Moment& moment, const std::string& zoneID);
    static Moment moment(const Moment& m, const std::string& zoneID, bool shiftClock);
    // One output per input; none leaves the item as it was.
    static std::vector<std::optional<Moment>> apply(const BatchDate& batch,
                                                    const std::vector<std::optional<Moment>>& moments,
                                                    const std::optional<std::string>& zoneID,
                                                    bool shiftClock);
    // Distinct non-zero gaps in ascending order; empty for an unknown zone.
    static std::set<std::int64_t> offsetChanges(const std::vector<std::optional<Moment>>& moments,
                                                const std::string& zoneID);
    // "+1 j 1 h 1 min", "−1 h".
    static std::string shiftText(std::int64_t seconds);
    // An empty locale selects ICU's default.
    static std::string displayName(const std::string& zoneID, const std::string& locale = {});
    static City nearestCity(double longitude, double latitude);
};

} // namespace Shared
