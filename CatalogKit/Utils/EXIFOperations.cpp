#include "CatalogKit/Utils/EXIFOperations.h"

#include <array>

#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/TimeZone.h"

namespace CatalogKit {

using O = EXIFOrientation;

std::string fractionText(const std::pair<std::int64_t, std::int64_t>& fraction) {
    return std::to_string(fraction.first) + "/" + std::to_string(fraction.second);
}

std::optional<Platform::Date> dateFromExifText(const std::string& text) {
    return Platform::DateText::parse(text, "yyyy:MM:dd HH:mm:ss", Platform::TimeZone::utc());
}

std::optional<Platform::Date> dateFromCompactText(const std::string& text) {
    return Platform::DateText::parse(text, "yyyyMMdd'T'HHmmssZ", Platform::TimeZone::utc());
}

bool isMirrored(EXIFOrientation orientation) {
    return orientation == O::TopRight || orientation == O::BottomLeft || orientation == O::LeftTop ||
           orientation == O::RightBottom;
}

bool isRotated(EXIFOrientation orientation) { return EXIFOrientations::rawValue(orientation) >= 5; }

std::pair<double, double> orientedSize(EXIFOrientation orientation, double width, double height) {
    return isRotated(orientation) ? std::make_pair(height, width) : std::make_pair(width, height);
}

EXIFOrientation applying(EXIFOrientation orientation, OrientationOperation operation) {
    static const std::array<std::array<O, 8>, 4> table{{
        {O::TopLeft, O::TopRight, O::BottomRight, O::BottomLeft, O::LeftTop, O::RightTop, O::RightBottom, O::LeftBottom},
        {O::TopRight, O::TopLeft, O::BottomLeft, O::BottomRight, O::RightTop, O::LeftTop, O::LeftBottom, O::RightBottom},
        {O::BottomLeft, O::BottomRight, O::TopRight, O::TopLeft, O::LeftBottom, O::RightBottom, O::RightTop, O::LeftTop},
        {O::BottomRight, O::BottomLeft, O::TopLeft, O::TopRight, O::RightBottom, O::LeftBottom, O::LeftTop, O::RightTop},
    }};
    return table[static_cast<std::size_t>(operation)][static_cast<std::size_t>(EXIFOrientations::rawValue(orientation) - 1)];
}

std::optional<std::string> joinedList(const std::optional<std::vector<std::string>>& list) {
    if (!list)
        return std::nullopt;
    std::string out;
    for (const auto& item : *list)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

void removeLastCharacter(std::string& text) {
    if (text.empty())
        return;
    auto end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.erase(end);
}

} // namespace CatalogKit
