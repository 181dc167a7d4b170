#pragma once

#include <optional>
#include <string>

#include "CatalogKit/Utils/EXIFCodes.h"

namespace CatalogKit {

class ExifToolLib;

// The position group of the EXIF record: unsigned coordinates with their
// hemisphere references; signed degrees (south and west negative) derived.
struct ExifGPS {
    std::optional<double> _longitude;
    std::optional<double> _latitude;
    std::optional<ExifLongitudeRef> _longitudeRef;
    std::optional<ExifLatitudeRef> _latitudeRef;
    std::optional<double> _imgDirection;
    std::optional<ExifImgDirectionRef> _imgDirectionRef;
    std::optional<double> altitude;

    ExifGPS() = default;
    ExifGPS(std::optional<double> latitude, std::optional<double> longitude, std::optional<double> imgDirection,
            std::optional<double> altitude);

    std::optional<double> latitude() const;
    void setLatitude(std::optional<double> value);
    std::optional<double> longitude() const;
    void setLongitude(std::optional<double> value);
    std::optional<double> imgDirection() const { return _imgDirection; }
    void setImgDirection(std::optional<double> value);

    void setLatitude(std::optional<double> value, const std::optional<std::string>& reference);
    void setLongitude(std::optional<double> value, const std::optional<std::string>& reference);
    void setLatitude(std::optional<double> degrees, std::optional<double> minutes,
                     const std::optional<std::string>& reference);
    void setLongitude(std::optional<double> degrees, std::optional<double> minutes,
                      const std::optional<std::string>& reference);

    void merge(const ExifGPS& other);
    void fill(const std::string& fromISO6709);
    static std::optional<double> altitudeFromISO6709(const std::string& text);

    std::optional<std::string> latitudeText() const;
    std::optional<std::string> longitudeText() const;
    std::optional<std::string> altitudeText() const;
    std::optional<std::string> latitudeDMS() const;
    std::optional<std::string> longitudeDMS() const;
    std::optional<std::string> latitudeDM(const std::string& format = "%.0f°%.6f' %s") const;
    std::optional<std::string> longitudeDM(const std::string& format = "%.0f°%.6f' %s") const;
    std::optional<std::string> xmpLatitude() const;
    std::optional<std::string> xmpLongitude() const;
    std::string description() const;

    // Writes the position into the file; throws MetadataError.
    void write(const std::string& toFile) const;
    void write(const std::string& toFile, ExifToolLib& writer) const;

    friend bool operator==(const ExifGPS&, const ExifGPS&) = default;
};

} // namespace CatalogKit
