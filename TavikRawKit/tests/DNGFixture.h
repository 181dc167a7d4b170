#pragma once

// A tiny uncompressed DNG the tests write themselves: a 64 × 64 Bayer
// mosaic with a colour matrix, an as-shot neutral and a D65 calibration.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace TavikRawKitTest {

struct DNGOptions {
    // LibRaw refuses images smaller than 22 pixels either way.
    int width = 64;
    int height = 64;
    // ColorMatrix1 (XYZ to camera), row-major, as rationals over 10000.
    std::vector<int> colorMatrix{32404, -15371, -4985, -9692, 18760, 415, 556, -2040, 10572};
    // AsShotNeutral over 10000.
    std::vector<int> asShotNeutral{5000, 10000, 8000};
};

inline void writeDNG(const std::filesystem::path& path, const DNGOptions& options = {}) {
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count;
        std::vector<std::uint8_t> data;
    };
    auto le16 = [](std::vector<std::uint8_t>& d, std::uint32_t v) {
        d.push_back(v & 0xFF);
        d.push_back((v >> 8) & 0xFF);
    };
    auto le32 = [](std::vector<std::uint8_t>& d, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            d.push_back((v >> (8 * i)) & 0xFF);
    };
    auto shorts = [&](std::uint16_t tag, std::vector<std::uint32_t> values) {
        Entry e{tag, 3, static_cast<std::uint32_t>(values.size()), {}};
        for (auto v : values)
            le16(e.data, v);
        return e;
    };
    auto longs = [&](std::uint16_t tag, std::vector<std::uint32_t> values) {
        Entry e{tag, 4, static_cast<std::uint32_t>(values.size()), {}};
        for (auto v : values)
            le32(e.data, v);
        return e;
    };
    auto bytes = [&](std::uint16_t tag, std::vector<std::uint8_t> values) {
        return Entry{tag, 1, static_cast<std::uint32_t>(values.size()), values};
    };
    auto ascii = [&](std::uint16_t tag, const std::string& text) {
        Entry e{tag, 2, static_cast<std::uint32_t>(text.size() + 1), {text.begin(), text.end()}};
        e.data.push_back(0);
        return e;
    };
    auto rationals = [&](std::uint16_t tag, std::uint16_t type, const std::vector<int>& values) {
        Entry e{tag, type, static_cast<std::uint32_t>(values.size()), {}};
        for (int v : values) {
            le32(e.data, static_cast<std::uint32_t>(v));
            le32(e.data, 10000);
        }
        return e;
    };
    const std::uint32_t pixels = static_cast<std::uint32_t>(options.width * options.height);
    std::vector<Entry> entries{
        longs(254, {0}),
        longs(256, {static_cast<std::uint32_t>(options.width)}),
        longs(257, {static_cast<std::uint32_t>(options.height)}),
        shorts(258, {16}),
        shorts(259, {1}),
        shorts(262, {32803}),
        ascii(271, "Quillo"),
        ascii(272, "Test Sensor"),
        longs(273, {0}), // patched below
        shorts(274, {1}),
        shorts(277, {1}),
        longs(278, {static_cast<std::uint32_t>(options.height)}),
        longs(279, {pixels * 2}),
        shorts(284, {1}),
        shorts(33421, {2, 2}),
        bytes(33422, {0, 1, 1, 2}),
        bytes(50706, {1, 4, 0, 0}),
        ascii(50708, "Quillo Test Sensor"),
        longs(50717, {65535}),
        rationals(50721, 10, options.colorMatrix),
        rationals(50728, 5, options.asShotNeutral),
        shorts(50778, {21}),
    };
    // Layout: header, IFD, out-of-line values, pixels.
    const std::uint32_t ifdSize = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    std::uint32_t extra = 8 + ifdSize;
    std::vector<std::uint8_t> ifd, values;
    std::uint32_t valuesSize = 0;
    for (const auto& e : entries)
        if (e.data.size() > 4)
            valuesSize += static_cast<std::uint32_t>(e.data.size() + (e.data.size() & 1));
    const std::uint32_t pixelOffset = extra + valuesSize;
    le16(ifd, static_cast<std::uint32_t>(entries.size()));
    for (auto e : entries) {
        if (e.tag == 273) {
            e.data.clear();
            le32(e.data, pixelOffset);
        }
        le16(ifd, e.tag);
        le16(ifd, e.type);
        le32(ifd, e.count);
        if (e.data.size() <= 4) {
            auto inline4 = e.data;
            inline4.resize(4, 0);
            ifd.insert(ifd.end(), inline4.begin(), inline4.end());
        } else {
            le32(ifd, extra + static_cast<std::uint32_t>(values.size()));
            values.insert(values.end(), e.data.begin(), e.data.end());
            if (values.size() & 1)
                values.push_back(0);
        }
    }
    le32(ifd, 0);
    std::vector<std::uint8_t> file{'I', 'I', 42, 0};
    le32(file, 8);
    file.insert(file.end(), ifd.begin(), ifd.end());
    file.insert(file.end(), values.begin(), values.end());
    for (std::uint32_t i = 0; i < pixels; ++i)
        le16(file, 2000 + (i * 37) % 20000);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
}

} // namespace TavikRawKitTest
