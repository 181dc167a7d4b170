#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/CaptureDateWrite.h"

#include "CatalogKit/Catalogs/MetadataSync.h"

namespace CatalogKit {

std::optional<CaptureDateWrite> CaptureDateWrite::make(const std::string& string) {
    auto parsed = dateAndOffset(string);
    if (!parsed)
        return std::nullopt;
    return CaptureDateWrite{parsed->first, parsed->second};
}

std::optional<std::string> CaptureDateWrite::offsetString() const {
    if (!offset)
        return std::nullopt;
    return offsetText(*offset);
}

std::string CaptureDateWrite::xmpDateString() const {
    return formatter("yyyy-MM-dd'T'HH:mm:ss.SSS")(date) + offsetString().value_or(std::string());
}

std::function<std::string(Platform::Date)> CaptureDateWrite::formatter(const std::string& format) {
    return [format](Platform::Date value) { return captureDateText(value, format); };
}

} // namespace CatalogKit
