#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CatalogKit/Utils/EXIFEnumerations.h"

namespace CatalogKit {

// The coded EXIF values beside those of EXIFEnumerations.h: raw values are
// the EXIF codes (a one-letter text for the GPS references); a code without
// a case gives no case.

enum class EXIFSubjectDistanceRange : std::int64_t { Unknown = 0, Macro = 1, CloseView = 2, DistantView = 3 };
namespace EXIFSubjectDistanceRanges {
std::optional<EXIFSubjectDistanceRange> fromRawValue(std::int64_t rawValue);
}
void to_json(nlohmann::json& j, const EXIFSubjectDistanceRange& value);
void from_json(const nlohmann::json& j, EXIFSubjectDistanceRange& value);

enum class EXIFFileSource : std::int64_t { FilmScanner = 1, ReflexionPrintScanner = 2, DigitalStillCamera = 3 };
namespace EXIFFileSources {
std::optional<EXIFFileSource> fromRawValue(std::int64_t rawValue);
}
void to_json(nlohmann::json& j, const EXIFFileSource& value);
void from_json(const nlohmann::json& j, EXIFFileSource& value);

enum class EXIFSensitivityType : std::int64_t {
    Unknown = 0,
    StandardOutputSensitivity = 1,
    RecommendedExposureIndex = 2,
    ISOSpeed = 3,
    StandardOutputSensitivityAndRecommendedExposureIndex = 4,
    StandardOutputSensitivityAndISOSpeed = 5,
    RecommendedExposureIndexAndISOSpeed = 6,
    StandardOutputSensitivityRecommendedExposureIndexAndISOSpeed = 7,
};
namespace EXIFSensitivityTypes {
std::optional<EXIFSensitivityType> fromRawValue(std::int64_t rawValue);
}
void to_json(nlohmann::json& j, const EXIFSensitivityType& value);
void from_json(const nlohmann::json& j, EXIFSensitivityType& value);

// The camera maker, our own vocabulary.
enum class CameraMake : std::int64_t {
    Unknown = -1,
    Other = 0,
    Sony = 1,
    Canon = 2,
    Nikon = 3,
    Leica = 4,
    Panasonic = 5,
    Olympus = 6,
    Pentax = 7,
    Sigma = 8,
    DJI = 9,
    Fuji = 10,
    Ricoh = 11,
};
namespace CameraMakes {
std::optional<CameraMake> fromRawValue(std::int64_t rawValue);
// The maker a make text names: a substring test on the lower-cased text.
CameraMake fromMake(const std::optional<std::string>& make);
} // namespace CameraMakes
void to_json(nlohmann::json& j, const CameraMake& value);
void from_json(const nlohmann::json& j, CameraMake& value);

enum class ExifLatitudeRef { N, S };
enum class ExifLongitudeRef { E, W };
enum class ExifImgDirectionRef { T, M };
namespace ExifRefs {
std::optional<ExifLatitudeRef> latitudeRef(const std::string& rawValue);
std::optional<ExifLongitudeRef> longitudeRef(const std::string& rawValue);
std::optional<ExifImgDirectionRef> imgDirectionRef(const std::string& rawValue);
std::string rawValue(ExifLatitudeRef value);
std::string rawValue(ExifLongitudeRef value);
std::string rawValue(ExifImgDirectionRef value);
std::string name(ExifLatitudeRef value);
std::string name(ExifLongitudeRef value);
std::string name(ExifImgDirectionRef value);
double sign(ExifLatitudeRef value);
double sign(ExifLongitudeRef value);
const std::vector<ExifImgDirectionRef>& allImgDirectionRefs();
} // namespace ExifRefs
void to_json(nlohmann::json& j, const ExifLatitudeRef& value);
void from_json(const nlohmann::json& j, ExifLatitudeRef& value);
void to_json(nlohmann::json& j, const ExifLongitudeRef& value);
void from_json(const nlohmann::json& j, ExifLongitudeRef& value);
void to_json(nlohmann::json& j, const ExifImgDirectionRef& value);
void from_json(const nlohmann::json& j, ExifImgDirectionRef& value);

// The geometry of an orientation.
namespace EXIFOrientationGeometry {
int rotation(EXIFOrientation value);
// 90 gives RightTop, 180 BottomRight, 270 LeftBottom, anything else TopLeft.
EXIFOrientation fromRotation(int rotation);
bool isMirrored(EXIFOrientation value);
bool swapsDimensions(EXIFOrientation value);
std::pair<double, double> orientedSize(EXIFOrientation value, double width, double height);
// 0 none, 1 horizontal, 2 vertical, 3 both; other kinds change nothing.
EXIFOrientation applying(EXIFOrientation value, int mirroring);
std::string lightroomCode(EXIFOrientation value);
} // namespace EXIFOrientationGeometry

} // namespace CatalogKit
