#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"

namespace CatalogKit {

// A corrected capture date prepared for the metadata writers: the wall clock
// read as UTC and the offset east of UTC when the text gave one.
struct CaptureDateWrite {
    Platform::Date date;
    std::optional<int> offset;

    // Nothing for a text the metadata date parser refuses.
    static std::optional<CaptureDateWrite> make(const std::string& string);
    // "+02:00"; none without an offset.
    std::optional<std::string> offsetString() const;
    // "2023-05-01T14:30:00.000+02:00".
    std::string xmpDateString() const;
    // Formats in UTC with the pattern, en_US_POSIX, Gregorian.
    static std::function<std::string(Platform::Date)> formatter(const std::string& format);

    friend bool operator==(const CaptureDateWrite&, const CaptureDateWrite&) = default;
};

} // namespace CatalogKit
