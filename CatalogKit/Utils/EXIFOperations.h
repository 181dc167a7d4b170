#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/EXIFEnumerations.h"
#include "Platform/Foundation/Date.h"

namespace CatalogKit {

// "numerator/denominator".
std::string fractionText(const std::pair<std::int64_t, std::int64_t>& fraction);

// "yyyy:MM:dd HH:mm:ss" read in UTC; none when it does not parse.
std::optional<Platform::Date> dateFromExifText(const std::string& text);
// "yyyyMMdd'T'HHmmssZ"; none when it does not parse.
std::optional<Platform::Date> dateFromCompactText(const std::string& text);

enum class OrientationOperation { identity, horizontalMirror, verticalMirror, halfTurn };
bool isMirrored(EXIFOrientation orientation);
// The stored picture is turned by a quarter.
bool isRotated(EXIFOrientation orientation);
std::pair<double, double> orientedSize(EXIFOrientation orientation, double width, double height);
EXIFOrientation applying(EXIFOrientation orientation, OrientationOperation operation);

// A present list joined with ", ".
std::optional<std::string> joinedList(const std::optional<std::vector<std::string>>& list);
// Removes the last character (a whole UTF-8 sequence) of a non-empty text.
void removeLastCharacter(std::string& text);

} // namespace CatalogKit
