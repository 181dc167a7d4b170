#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Date.h"

namespace CatalogKit {

// The time zone (Sony) or wall clock (Panasonic) that cameras write into
// boxes of their own in a QuickTime or MP4 movie. Every read is bounded by
// the file, the enclosing box or the TIFF structure.
struct QuickTimeCameraDates {
    std::optional<std::int64_t> sonyOffset;
    std::optional<Platform::Date> panasonicWallClock;
    std::optional<std::int64_t> panasonicOffset;

    struct Box {
        std::string type;
        std::size_t payloadStart;
        std::size_t payloadEnd;
        friend bool operator==(const Box&, const Box&) = default;
    };

    // Nothing without a movie box, or with neither a Sony offset nor a Panasonic wall clock.
    static std::optional<QuickTimeCameraDates> make(const std::filesystem::path& url);
    // The payload of the top-level "moov" box (at most 64 MiB).
    static std::optional<Platform::Data> readMovieBox(const std::filesystem::path& url);
    static std::vector<Box> boxes(const Platform::Data& in, std::size_t from, std::size_t to);

    friend bool operator==(const QuickTimeCameraDates&, const QuickTimeCameraDates&) = default;
};

// A bounded reader of a TIFF structure inside a buffer.
struct TIFFReader {
    const Platform::Data& data;
    std::size_t start;
    std::size_t end;
    bool littleEndian;

    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        std::uint32_t value;
        std::size_t valuePosition;
    };

    std::optional<std::uint16_t> readUInt16(std::size_t at) const;
    std::optional<std::uint32_t> readUInt32(std::size_t at) const;
    std::optional<std::vector<Entry>> readIFD(std::size_t at) const;
    std::optional<std::map<std::uint16_t, std::string>> readASCIIStrings(const std::set<std::uint16_t>& tags) const;
};

} // namespace CatalogKit
