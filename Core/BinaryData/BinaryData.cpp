#include "Core/BinaryData/BinaryData.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Core/ImageIO/ImageSource.h"

namespace Core::BinaryData {
namespace {

const Platform::Data kJPEGStart{0xFF, 0xD8, 0xFF};
const Platform::Data kPNGStart{0x89, 0x50, 0x4E, 0x47};
const Platform::Data kPNGEnd{0x49, 0x45, 0x4E, 0x44};

std::vector<Platform::Data> forward(const Platform::Data& d, const Platform::Data& start,
                                    const Platform::Data& end) {
    std::vector<Platform::Data> out;
    auto pos = d.begin();
    while (true) {
        auto s = std::search(pos, d.end(), start.begin(), start.end());
        if (s == d.end())
            break;
        auto e = std::search(s + long(start.size()), d.end(), end.begin(), end.end());
        if (e == d.end())
            break;
        out.emplace_back(s, e + long(end.size()));
        pos = e + long(end.size());
    }
    return out;
}

std::optional<Platform::Data> backward(const Platform::Data& d, const Platform::Data& start,
                                       const Platform::Data& end) {
    auto e = std::find_end(d.begin(), d.end(), end.begin(), end.end());
    if (e == d.end())
        return std::nullopt;
    auto s = std::find_end(d.begin(), e, start.begin(), start.end());
    if (s == e)
        return std::nullopt;
    return Platform::Data(s, e + long(end.size()));
}

} // namespace

std::vector<std::string> hexStrings(const Platform::Data& data, const char* format) {
    std::vector<std::string> out;
    char buffer[16];
    for (auto byte : data) {
        std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned char>(byte));
        out.emplace_back(buffer);
    }
    return out;
}

std::string hexEncodedString(const Platform::Data& data, long options) {
    std::string out;
    for (const auto& s : hexStrings(data, (options & upperCase) ? "%02hhX" : "%02hhx"))
        out += s;
    return out;
}

Platform::Data dataFromHexString(const std::string& hex) {
    Platform::Data out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        std::string group = hex.substr(i, 2);
        std::size_t k = 0;
        bool negative = false;
        if (!group.empty() && (group[0] == '+' || group[0] == '-')) {
            negative = group[0] == '-';
            k = 1;
        }
        if (k >= group.size())
            break;
        unsigned value = 0;
        bool ok = true;
        for (; k < group.size(); ++k) {
            if (!std::isxdigit(static_cast<unsigned char>(group[k]))) {
                ok = false;
                break;
            }
            value = value * 16 + unsigned(std::isdigit(static_cast<unsigned char>(group[k]))
                                              ? group[k] - '0'
                                              : std::tolower(group[k]) - 'a' + 10);
        }
        if (!ok || (negative && value != 0))
            break;
        out.push_back(std::uint8_t(value));
    }
    return out;
}

std::vector<Platform::Data> embeddedJPEGs(const Platform::Data& data) {
    return forward(data, kJPEGStart, dataFromHexString("FFD9"));
}
std::vector<Platform::Data> embeddedPNGs(const Platform::Data& data) {
    return forward(data, kPNGStart, kPNGEnd);
}
std::optional<Platform::Data> lastEmbeddedJPEG(const Platform::Data& data) {
    return backward(data, kJPEGStart, dataFromHexString("FFD9"));
}
std::optional<Platform::Data> lastEmbeddedPNG(const Platform::Data& data) {
    return backward(data, kPNGStart, kPNGEnd);
}

std::optional<Platform::Data> largestEmbeddedJPEG(const Platform::Data& data) {
    auto all = embeddedJPEGs(data);
    if (all.empty())
        return std::nullopt;
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.size() < b.size(); });
    return all.back();
}

std::vector<CGSize> embeddedJPEGSizes(const Platform::Data& data) {
    std::vector<CGSize> sizes;
    for (const auto& jpeg : embeddedJPEGs(data)) {
        auto source = ImageSource::make(jpeg);
        if (!source)
            continue;
        auto props = source->properties(0);
        if (!props)
            continue;
        auto w = props->pixelWidth(), h = props->pixelHeight();
        if (!w || !h || std::isnan(*w) || std::isnan(*h))
            continue;
        int o = props->orientation();
        sizes.push_back(o >= 5 && o <= 8 ? CGSize{*h, *w} : CGSize{*w, *h});
    }
    return sizes;
}

std::optional<std::string> prettyPrintedJSONString(const Platform::Data& data) {
    auto parsed = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    try {
        return parsed.dump(2);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace Core::BinaryData
