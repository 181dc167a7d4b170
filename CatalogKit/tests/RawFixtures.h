#pragma once

// Small camera RAW files the tests write themselves: a DNG of a flat 16-bit
// CFA image, optionally with a JPEG thumbnail in a second IFD.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Data.h"

namespace CatalogKitTest {

struct TiffEntry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<std::uint8_t> data; // tag 273 (strip offset) is filled in
};
struct TiffIFD {
    std::vector<TiffEntry> entries; // in tag order
    std::vector<std::uint8_t> strip;
};

inline std::vector<std::uint8_t> tiffShorts(std::vector<std::uint16_t> values) {
    std::vector<std::uint8_t> d;
    for (auto v : values) {
        d.push_back(v & 0xff);
        d.push_back(v >> 8);
    }
    return d;
}
inline std::vector<std::uint8_t> tiffLongs(std::vector<std::uint32_t> values) {
    std::vector<std::uint8_t> d;
    for (auto v : values)
        for (int i = 0; i < 4; ++i)
            d.push_back((v >> (8 * i)) & 0xff);
    return d;
}
inline std::vector<std::uint8_t> tiffASCII(const std::string& text) {
    std::vector<std::uint8_t> d(text.begin(), text.end());
    d.push_back(0);
    return d;
}

// A little-endian TIFF of the IFDs, chained in order.
inline std::vector<std::uint8_t> tiffBytes(const std::vector<TiffIFD>& ifds) {
    std::vector<std::uint32_t> ifdAt, extraAt, stripAt;
    std::uint32_t at = 8;
    for (const auto& ifd : ifds) {
        ifdAt.push_back(at);
        at += 2 + static_cast<std::uint32_t>(ifd.entries.size()) * 12 + 4;
        extraAt.push_back(at);
        for (const auto& e : ifd.entries)
            if (e.data.size() > 4)
                at += static_cast<std::uint32_t>((e.data.size() + 1) / 2 * 2);
        stripAt.push_back(at);
        at += static_cast<std::uint32_t>((ifd.strip.size() + 1) / 2 * 2);
    }
    std::vector<std::uint8_t> bytes{'I', 'I', 42, 0};
    auto append = [&bytes](const std::vector<std::uint8_t>& d) { bytes.insert(bytes.end(), d.begin(), d.end()); };
    append(tiffLongs({8}));
    for (std::size_t n = 0; n < ifds.size(); ++n) {
        const auto& ifd = ifds[n];
        append(tiffShorts({static_cast<std::uint16_t>(ifd.entries.size())}));
        std::uint32_t extra = extraAt[n];
        std::vector<std::uint8_t> extraBytes;
        for (auto e : ifd.entries) {
            if (e.tag == 273)
                e.data = tiffLongs({stripAt[n]});
            append(tiffShorts({e.tag, e.type}));
            append(tiffLongs({e.count}));
            if (e.data.size() > 4) {
                append(tiffLongs({extra}));
                extraBytes.insert(extraBytes.end(), e.data.begin(), e.data.end());
                if (extraBytes.size() % 2)
                    extraBytes.push_back(0);
                extra = extraAt[n] + static_cast<std::uint32_t>(extraBytes.size());
            } else {
                e.data.resize(4, 0);
                append(e.data);
            }
        }
        append(tiffLongs({n + 1 < ifds.size() ? ifdAt[n + 1] : 0}));
        append(extraBytes);
        append(ifd.strip);
        if (ifd.strip.size() % 2)
            bytes.push_back(0);
    }
    return bytes;
}

// A 32 x 32 DNG; with a JPEG of the given size, that JPEG is its thumbnail.
inline void writeDNG(const std::filesystem::path& path, const std::optional<Platform::Data>& thumbnail = std::nullopt,
                     std::uint32_t thumbnailWidth = 0, std::uint32_t thumbnailHeight = 0) {
    const std::uint32_t side = 32;
    std::vector<std::uint8_t> cfa;
    for (std::uint32_t i = 0; i < side * side; ++i) {
        auto v = tiffShorts({1000});
        cfa.insert(cfa.end(), v.begin(), v.end());
    }
    TiffIFD raw{{
                    {254, 4, 1, tiffLongs({0})},
                    {256, 4, 1, tiffLongs({side})},
                    {257, 4, 1, tiffLongs({side})},
                    {258, 3, 1, tiffShorts({16})},
                    {259, 3, 1, tiffShorts({1})},
                    {262, 3, 1, tiffShorts({32803})},
                    {271, 2, 7, tiffASCII("Quillo")},
                    {272, 2, 5, tiffASCII("Test")},
                    {273, 4, 1, tiffLongs({0})},
                    {277, 3, 1, tiffShorts({1})},
                    {278, 4, 1, tiffLongs({side})},
                    {279, 4, 1, tiffLongs({side * side * 2})},
                    {33421, 3, 2, tiffShorts({2, 2})},
                    {33422, 1, 4, {0, 1, 1, 2}},
                    {50706, 1, 4, {1, 4, 0, 0}},
                    {50708, 2, 12, tiffASCII("Quillo Test")},
                },
                cfa};
    std::vector<TiffIFD> ifds{raw};
    if (thumbnail) {
        TiffIFD preview{{
                            {254, 4, 1, tiffLongs({1})},
                            {256, 4, 1, tiffLongs({thumbnailWidth})},
                            {257, 4, 1, tiffLongs({thumbnailHeight})},
                            {258, 3, 3, tiffShorts({8, 8, 8})},
                            {259, 3, 1, tiffShorts({6})},
                            {262, 3, 1, tiffShorts({6})},
                            {273, 4, 1, tiffLongs({0})},
                            {277, 3, 1, tiffShorts({3})},
                            {278, 4, 1, tiffLongs({thumbnailHeight})},
                            {279, 4, 1, tiffLongs({static_cast<std::uint32_t>(thumbnail->size())})},
                        },
                        std::vector<std::uint8_t>(thumbnail->begin(), thumbnail->end())};
        ifds.push_back(preview);
    }
    auto bytes = tiffBytes(ifds);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace CatalogKitTest
