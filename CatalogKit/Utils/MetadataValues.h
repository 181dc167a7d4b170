#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/Date.h"

namespace TavikXMPKit {
class XMPFile;
class XMLElement;
} // namespace TavikXMPKit

namespace CatalogKit {

// Readings of loosely typed values (property-dictionary entries: texts,
// numbers, lists; null for nothing) and of metadata texts.

// The first element of a non-empty list of texts; nothing otherwise.
std::optional<std::string> readFirstText(const nlohmann::json& value);
// An optional sign and decimal digits only, within 64 bits.
std::optional<std::int64_t> readInteger(const std::optional<std::string>& fromText);
// A text by the integer rule; a whole number as it is.
std::optional<std::int64_t> readInteger(const nlohmann::json& value);
// A text by the float rule; any number as a 64-bit float.
std::optional<double> readNumber(const nlohmann::json& value);
std::optional<std::vector<std::optional<std::int64_t>>> readIntegerList(const nlohmann::json& value);
std::optional<std::vector<std::optional<double>>> readNumberList(const nlohmann::json& value);
// A text as it is; nothing for any other kind.
std::optional<std::string> readText(const nlohmann::json& value);

// The whole text as a C-locale double (no leading space, nothing after).
std::optional<double> readFloat(const std::string& text);
// Trimmed of white space and line breaks at both ends.
std::string trimmedWhitespace(const std::string& text);

struct DateAndOffset {
    Platform::Date date;
    std::optional<std::int64_t> offset;
    friend bool operator==(const DateAndOffset&, const DateAndOffset&) = default;
};

// An EXIF date text with its sub-second and offset texts; the date is the
// wall clock read as UTC, the offset returned beside it.
struct ExifDateReading {
    std::optional<Platform::Date> date;
    std::optional<std::int64_t> offset;
};
ExifDateReading readExifDate(const std::optional<std::string>& text, const std::optional<std::string>& subseconds,
                             const std::optional<std::string>& offset);
// "exif:DateTimeOriginal", else "photoshop:DateCreated".
std::optional<DateAndOffset> readCaptureDate(const TavikXMPKit::XMPFile& xmp);

// One XMP list property: name > container > "rdf:li" items.
std::unique_ptr<TavikXMPKit::XMLElement>
xmpListElement(const std::string& name, const std::string& container,
               const std::optional<std::map<std::string, std::string>>& attributes,
               const std::optional<std::vector<std::string>>& values);

} // namespace CatalogKit
