#include "CatalogKit/Utils/QuickTimeCameraDates.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "CatalogKit/Utils/AVURLAsset.h"
#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/MetadataDates.h"
#include "CatalogKit/Utils/MetadataValues.h"

namespace CatalogKit {

namespace {

constexpr std::uint64_t maximumMovieBox = std::uint64_t(1) << 26;
const std::uint8_t sonyIdentifier[16] = {0x55, 0x53, 0x4D, 0x54, 0x21, 0xD2, 0x4F, 0xCE,
                                         0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};

std::uint64_t bigEndian(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

std::string latin1(const std::uint8_t* bytes) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const unsigned c = bytes[i];
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// Whether a + b stays within limit without overflowing.
bool fits(std::size_t a, std::uint64_t b, std::size_t limit) { return a <= limit && b <= limit - a; }

void readSony(const Platform::Data& m, const QuickTimeCameraDates::Box& uuid, QuickTimeCameraDates& dates) {
    if (uuid.payloadEnd - uuid.payloadStart < 17 ||
        std::memcmp(m.data() + uuid.payloadStart, sonyIdentifier, 16) != 0)
        return;
    for (const auto& child : QuickTimeCameraDates::boxes(m, uuid.payloadStart + 16, uuid.payloadEnd)) {
        if (child.type != "MTDT" || child.payloadEnd - child.payloadStart < 2)
            continue;
        const auto count = bigEndian(m.data() + child.payloadStart, 2);
        std::size_t at = child.payloadStart + 2;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (child.payloadEnd - at < 10)
                break;
            const auto size = bigEndian(m.data() + at, 2);
            const auto type = bigEndian(m.data() + at + 2, 4);
            if (size < 10 || !fits(at, size, child.payloadEnd))
                break;
            if (type == 11 && size == 12) {
                const auto minutes = static_cast<std::int16_t>(bigEndian(m.data() + at + 10, 2));
                if (minutes >= -840 && minutes <= 840)
                    dates.sonyOffset = static_cast<std::int64_t>(minutes) * 60;
                break;
            }
            at += size;
        }
    }
}

void readPanasonic(const Platform::Data& m, const QuickTimeCameraDates::Box& pana, QuickTimeCameraDates& dates) {
    static const std::uint8_t marker[6] = {'E', 'x', 'i', 'f', 0, 0};
    const auto begin = m.begin() + static_cast<std::ptrdiff_t>(pana.payloadStart);
    const auto end = m.begin() + static_cast<std::ptrdiff_t>(pana.payloadEnd);
    const auto found = std::search(begin, end, std::begin(marker), std::end(marker));
    if (found == end)
        return;
    const auto t = static_cast<std::size_t>(found - m.begin()) + 6;
    if (pana.payloadEnd < t || pana.payloadEnd - t < 8)
        return;
    bool little;
    if (m[t] == 'I' && m[t + 1] == 'I')
        little = true;
    else if (m[t] == 'M' && m[t + 1] == 'M')
        little = false;
    else
        return;
    TIFFReader reader{m, t, pana.payloadEnd, little};
    if (reader.readUInt16(t + 2) != 42)
        return;
    const auto texts = reader.readASCIIStrings({36867, 37521, 36881});
    if (!texts || !texts->count(36867))
        return;
    auto wallClock = exifDateFormatter().date(texts->at(36867));
    if (!wallClock)
        return;
    const auto sub = texts->count(37521) ? std::optional(texts->at(37521)) : std::nullopt;
    const auto offset = texts->count(36881) ? std::optional(texts->at(36881)) : std::nullopt;
    *wallClock += std::chrono::duration_cast<Platform::Date::duration>(
        std::chrono::duration<double>(subSecondInterval(sub)));
    dates.panasonicWallClock = wallClock;
    dates.panasonicOffset = offsetSeconds(offset);
}

} // namespace

std::optional<Platform::Data> QuickTimeCameraDates::readMovieBox(const std::filesystem::path& url) {
    std::ifstream in(url, std::ios::binary);
    if (!in)
        return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end < 0)
        return std::nullopt;
    const auto s = static_cast<std::uint64_t>(end);
    std::uint64_t p = 0;
    while (p + 8 <= s) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(p));
        std::uint8_t header[16];
        in.read(reinterpret_cast<char*>(header), 16);
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got < 8)
            return std::nullopt;
        std::uint64_t size = bigEndian(header, 4);
        std::uint64_t headerSize = 8;
        if (size == 0) {
            size = s - p;
            if (size < 8)
                return std::nullopt;
        } else if (size == 1) {
            if (got != 16)
                return std::nullopt;
            size = bigEndian(header + 8, 8);
            if (size < 16)
                return std::nullopt;
            headerSize = 16;
        } else if (size < 8) {
            return std::nullopt;
        }
        if (size > s - p)
            return std::nullopt;
        if (latin1(header + 4) == "moov") {
            const auto payload = size - headerSize;
            if (payload > maximumMovieBox)
                return std::nullopt;
            Platform::Data data(static_cast<std::size_t>(payload));
            in.clear();
            in.seekg(static_cast<std::streamoff>(p + headerSize));
            in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(payload));
            if (static_cast<std::uint64_t>(in.gcount()) != payload)
                return std::nullopt;
            return data;
        }
        p += size;
    }
    return std::nullopt;
}

std::vector<QuickTimeCameraDates::Box> QuickTimeCameraDates::boxes(const Platform::Data& in, std::size_t a,
                                                                   std::size_t b) {
    std::vector<Box> out;
    b = std::min(b, in.size());
    while (a < b && b - a >= 8) {
        std::uint64_t size = bigEndian(in.data() + a, 4);
        std::uint64_t header = 8;
        if (size == 0) {
            size = b - a;
        } else if (size == 1) {
            if (b - a < 16)
                break;
            size = bigEndian(in.data() + a + 8, 8);
            header = 16;
            if (size >= (std::uint64_t(1) << 63))
                break;
        }
        if (size < header || !fits(a, size, b))
            break;
        out.push_back({latin1(in.data() + a + 4), a + static_cast<std::size_t>(header),
                       a + static_cast<std::size_t>(size)});
        a += static_cast<std::size_t>(size);
    }
    return out;
}

std::optional<QuickTimeCameraDates> QuickTimeCameraDates::make(const std::filesystem::path& url) {
    const auto m = readMovieBox(url);
    if (!m)
        return std::nullopt;
    QuickTimeCameraDates dates;
    for (const auto& box : boxes(*m, 0, m->size())) {
        if (box.type == "uuid")
            readSony(*m, box, dates);
        else if (box.type == "udta")
            for (const auto& child : boxes(*m, box.payloadStart, box.payloadEnd))
                if (child.type == "PANA")
                    readPanasonic(*m, child, dates);
    }
    if (!dates.sonyOffset && !dates.panasonicWallClock)
        return std::nullopt;
    return dates;
}

std::optional<std::uint16_t> TIFFReader::readUInt16(std::size_t at) const {
    if (at < start || !fits(at, 2, end) || !fits(at, 2, data.size()))
        return std::nullopt;
    const std::uint8_t* p = data.data() + at;
    return static_cast<std::uint16_t>(littleEndian ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]));
}

std::optional<std::uint32_t> TIFFReader::readUInt32(std::size_t at) const {
    if (at < start || !fits(at, 4, end) || !fits(at, 4, data.size()))
        return std::nullopt;
    const std::uint8_t* p = data.data() + at;
    return littleEndian ? (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                           std::uint32_t(p[3]) << 24)
                        : static_cast<std::uint32_t>(bigEndian(p, 4));
}

std::optional<std::vector<TIFFReader::Entry>> TIFFReader::readIFD(std::size_t at) const {
    const auto count = readUInt16(at);
    if (!count)
        return std::nullopt;
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < *count; ++i) {
        const std::size_t position = at + 2 + 12 * i;
        const auto tag = readUInt16(position), type = readUInt16(position + 2);
        const auto n = readUInt32(position + 4), value = readUInt32(position + 8);
        if (!tag || !type || !n || !value)
            return std::nullopt;
        entries.push_back({*tag, *type, *n, *value, position + 8});
    }
    return entries;
}

std::optional<std::map<std::uint16_t, std::string>> TIFFReader::readASCIIStrings(
    const std::set<std::uint16_t>& tags) const {
    const auto firstOffset = readUInt32(start + 4);
    if (!firstOffset)
        return std::nullopt;
    const auto first = readIFD(start + *firstOffset);
    if (!first)
        return std::nullopt;
    const auto pointer = std::find_if(first->begin(), first->end(), [](const Entry& e) { return e.tag == 34665; });
    if (pointer == first->end())
        return std::nullopt;
    const auto exif = readIFD(start + pointer->value);
    if (!exif)
        return std::nullopt;
    std::map<std::uint16_t, std::string> texts;
    for (const auto& entry : *exif) {
        if (!tags.count(entry.tag) || entry.type != 2 || entry.count == 0)
            continue;
        const std::size_t position = entry.count > 4 ? start + entry.value : entry.valuePosition;
        if (position < start || !fits(position, entry.count, end) || !fits(position, entry.count, data.size()))
            continue;
        std::string text;
        bool ascii = true;
        for (std::size_t i = 0; i < entry.count && data[position + i] != 0; ++i) {
            ascii = ascii && data[position + i] < 0x80;
            text += static_cast<char>(data[position + i]);
        }
        if (ascii)
            texts[entry.tag] = trimmedWhitespace(text);
    }
    return texts;
}

void EXIF::applyQuickTimeCameraDates(const AVURLAsset& asset) {
    if (_captureDateOffset)
        return;
    const auto dates = QuickTimeCameraDates::make(asset.url());
    if (!dates)
        return;
    if (dates->panasonicWallClock) {
        _captureDateLocal = dates->panasonicWallClock;
        _captureDateOffset = dates->panasonicOffset;
        return;
    }
    if (dates->sonyOffset && _captureDateLocal && std::abs(*dates->sonyOffset) <= 18 * 3600) {
        const auto zone = Platform::TimeZone::gmtOffset(static_cast<int>(*dates->sonyOffset));
        const auto [converted, offset] = convertLocalDate(*_captureDateLocal, zone);
        _captureDateLocal = converted;
        _captureDateOffset = offset;
    }
}

} // namespace CatalogKit
