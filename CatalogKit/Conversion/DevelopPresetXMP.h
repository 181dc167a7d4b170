#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CatalogKit/Adjustments/ColorMix.h"
#include "CatalogKit/Adjustments/DGControlPoint.h"
#include "CatalogKit/Adjustments/PhotoDevelopmentAdjustment.h"

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

namespace CatalogKit {

// A settings value as a preset can hold it: a text, an integer, a number or
// anything else.
using XMPAttributeValue = std::variant<std::monostate, std::string, std::int64_t, double>;

// A whole text as a floating-point number ("+0.35", "-12"); white space or
// any other character around it gives none.
std::optional<double> xmpDoubleValue(const XMPAttributeValue& value);
// An optional sign and decimal digits within 64 bits; nothing else.
std::optional<std::int64_t> xmpIntValue(const XMPAttributeValue& value);

// For every "rdf:li" of the named child's "rdf:Seq": its integers between
// commas. None when there is no "rdf:li" at all.
std::optional<std::vector<std::vector<std::int64_t>>> integerSequence(const pugi::xml_node& element,
                                                                      const char* childName);

// Points 0-255 as (x, y) pairs become a curve 0-1; any entry that is not a
// pair refuses the whole curve (logged).
std::optional<ControlPoints> extractCurve(const std::optional<std::vector<std::vector<std::int64_t>>>& list);

enum class XMPHSLComponent { Hue, Saturation, Luminance };
// The eight "crs:<component>Adjustment<Colour>" values of the preset as an RGB mix.
std::shared_ptr<ColorMix> hslColorMix(const pugi::xml_document& xmp, const CatalogType& source,
                                      XMPHSLComponent component);

// Parses a preset's text the way the reader expects: no document type
// declaration (so no entities from outside), white space trimmed. None when
// the text is not well-formed.
std::shared_ptr<pugi::xml_document> parseXMPPreset(const std::string& text);

} // namespace CatalogKit
