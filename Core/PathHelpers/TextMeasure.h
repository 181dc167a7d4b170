#pragma once

#include <string>

#include "Core/Geometry/CGGeometry.h"

namespace Core::PathText {

// The rendered size of one line of text in a font given as a description
// such as "Sans 12" (points at 72 dots per inch); zero for empty text.
CGSize size(const std::string& text, const std::string& withFont);
double width(const std::string& text, const std::string& withFont);

} // namespace Core::PathText
