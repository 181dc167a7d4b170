#include "CoreMediaIO/LUTs/CubeFormat.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "CoreMediaIO/TavikCoreMediaIOModule.h"

namespace CoreMediaIO {
namespace CubeText {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// "LUT[_]?[0-9]*D[_]?SIZE" at `at`: its length, or 0.
std::size_t matchLUTKeyword(std::string_view line, std::size_t at, bool& oneD) {
    if (line.substr(at, 3) != "LUT")
        return 0;
    std::size_t i = at + 3;
    if (i < line.size() && line[i] == '_')
        ++i;
    const std::size_t digitsStart = i;
    while (i < line.size() && isDigit(line[i]))
        ++i;
    oneD = line.substr(digitsStart, i - digitsStart) == "1";
    if (i >= line.size() || line[i] != 'D')
        return 0;
    ++i;
    if (i < line.size() && line[i] == '_')
        ++i;
    if (line.substr(i, 4) != "SIZE")
        return 0;
    return i + 4 - at;
}

} // namespace

std::optional<KeywordMatch> findSizeKeyword(std::string_view line, std::size_t from) {
    for (std::size_t at = from; at < line.size(); ++at) {
        bool oneD = false;
        if (auto length = matchLUTKeyword(line, at, oneD))
            return KeywordMatch{at, length, oneD};
        if (line.substr(at, 9) == "3DLUTSIZE")
            return KeywordMatch{at, 9, false};
    }
    return std::nullopt;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            lines.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    lines.push_back(std::move(current));
    return lines;
}

std::vector<std::string_view> splitWhitespace(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ' || line[i] == '\t') {
            tokens.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return tokens;
}

std::optional<double> readNumber(std::string_view token) {
    if (token.empty())
        return std::nullopt;
    std::string_view body = token;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
        if (body.empty() || body.front() == '+' || body.front() == '-')
            return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (end != body.data() + body.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        value = std::isinf(value) ? value : 0.0;
    else if (ec != std::errc())
        return std::nullopt;
    return negative ? -value : value;
}

bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 99;
        if (extra == 99 || (extra && i + extra >= text.size()))
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

} // namespace CubeText

std::optional<float> CubeFormat::getCubeDimension(const std::vector<std::string>& fromLines) const {
    for (const auto& line : fromLines) {
        // The keyword must be followed by optional white space and digits.
        for (std::size_t from = 0; auto match = CubeText::findSizeKeyword(line, from);) {
            std::size_t i = match->position + match->length;
            while (i < line.size() && CubeText::isSpace(line[i]))
                ++i;
            const std::size_t digitsStart = i;
            while (i < line.size() && CubeText::isDigit(line[i]))
                ++i;
            if (i > digitsStart) {
                const std::string digits = line.substr(digitsStart, i - digitsStart);
                errno = 0;
                const float value = std::strtof(digits.c_str(), nullptr);
                if (errno == ERANGE || !std::isfinite(value))
                    return std::nullopt;
                return value;
            }
            from = match->position + 1;
        }
    }
    mediaLogger()->error("LUT_3D_SIZE not found");
    return std::nullopt;
}

} // namespace CoreMediaIO
