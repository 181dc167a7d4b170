/*
 * Judges by the name of a colour profile whether an image is HDR. isHDR reads the profile name of
 * the first image, isHDRProfileName searches it for markers, and nclcTransferFunction is the
 * fallback that parses a number out of the name. decodeHDRThumbnail runs the same check, yet
 * returns null on every path.
 */
#include "MediaIO/HighRes/HDRImageDecoder.h"

#include <charconv>
#include <vector>

#include <unicode/unistr.h>

#include "Core/ImageIO/ImageSource.h"

namespace MediaIO::HDRImageDecoder {
namespace {

std::string folded(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).foldCase().toUTF8String(out);
    return out;
}

} // namespace

Core::CGImageRef decodeHDRThumbnail(const std::filesystem::path& at, std::int64_t maxPixelSize) {
    (void)maxPixelSize;
    std::error_code ec;
    if (!std::filesystem::exists(at, ec))
        return nullptr;
    auto source = Core::ImageSource::make(at);
    if (!source || !isHDR(*source))
        return nullptr;
    // No HDR colour space to decode into: the decode would come out in a
    // standard-range space, which this operation never returns.
    return nullptr;
}

bool isHDR(const Core::ImageSource& source) {
    auto properties = source.properties(0);
    if (!properties)
        return false;
    auto name = properties->profileName();
    return name && isHDRProfileName(*name);
}

// Both name and markers are case folded, so "hlg" matches too, anywhere in the name. Without a
// marker the parsed number decides: "nclc(9,16,9)" gives 16 and true, "nclc(1,13,1)" gives 13 and
// false.
bool isHDRProfileName(const std::string& name) {
    auto lower = folded(name);
    for (const char* marker : {"2100", "PQ", "HLG"})
        if (lower.find(folded(marker)) != std::string::npos)
            return true;
    auto transfer = nclcTransferFunction(name);
    return transfer && (*transfer == 16 || *transfer == 18);
}

std::optional<std::int64_t> nclcTransferFunction(const std::string& name) {
    if (name.find("nclc") == std::string::npos)
        return std::nullopt;
    auto open = name.rfind('(');
    auto close = name.rfind(')');
    if (open == std::string::npos || close == std::string::npos || open > close)
        return std::nullopt;
    std::vector<std::string> pieces;
    std::string inside = name.substr(open + 1, close - open - 1), piece;
    // The added comma flushes the last piece. Empty pieces are dropped, so "9,,16,9" still counts
    // as three.
    for (char c : inside + ",") {
        if (c == ',') {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (pieces.size() != 3)
        return std::nullopt;
    auto text = pieces[1];
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    // std::from_chars accepts no plus sign, so one is removed here; "+16" gives 16 and "++16"
    // gives nothing.
    if (text[0] == '+')
        text.erase(0, 1);
    if (text.empty() || text[0] == '+')
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number in range: "16x" is refused.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace MediaIO::HDRImageDecoder
