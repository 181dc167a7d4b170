#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CoreMediaIO {

// Reads the cube size of a .cube file.
class CubeFormat {
public:
    // The digits after the first size keyword (LUT_3D_SIZE, LUT_1D_SIZE, their
    // forms without underscores, 3DLUTSIZE) of the first line that has one.
    std::optional<float> getCubeDimension(const std::vector<std::string>& fromLines) const;
};

namespace CubeText {
// Where a size keyword starts in `line` and how long it is; none without one.
struct KeywordMatch {
    std::size_t position = 0, length = 0;
    bool oneDimensional = false; // LUT_1D_SIZE and its forms
};
std::optional<KeywordMatch> findSizeKeyword(std::string_view line, std::size_t from = 0);
// The file's lines, split at every newline character (a CR LF pair leaves an empty line).
std::vector<std::string> splitLines(std::string_view text);
// Splits at non-newline white space; runs of separators give empty tokens.
std::vector<std::string_view> splitWhitespace(std::string_view line);
// The whole token as a floating-point number in the C locale (signs, exponents, nan, inf).
std::optional<double> readNumber(std::string_view token);
bool isValidUTF8(std::string_view text);
} // namespace CubeText

} // namespace CoreMediaIO
