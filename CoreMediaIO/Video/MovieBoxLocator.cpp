#include "CoreMediaIO/Video/MovieBoxLocator.h"

#include <algorithm>

#include "CoreMediaIO/Video/ByteReaders.h"

namespace CoreMediaIO::MovieBoxLocator {

namespace {

void seek(std::istream& handle, std::uint64_t offset) {
    // A failed seek is not reported by itself: the read that follows decides.
    handle.clear();
    handle.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
}

// Up to `length` bytes from the current position; nothing on a read error.
std::optional<Platform::Data> readUpTo(std::istream& handle, std::uint64_t length) {
    if (!handle.good())
        return std::nullopt;
    Platform::Data data(static_cast<std::size_t>(length));
    handle.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(length));
    if (handle.bad())
        return std::nullopt;
    data.resize(static_cast<std::size_t>(handle.gcount()));
    return data;
}

// The bytes from..to of the file, from the header when it holds them.
std::optional<Platform::Data> readRange(std::istream& handle, const Platform::Data* header, std::uint64_t from,
                                        std::uint64_t to) {
    if (to <= from)
        return Platform::Data{};
    to = std::min(to, from + maximumPayloadLength);
    if (header && to <= header->size())
        return Platform::Data(header->begin() + static_cast<std::ptrdiff_t>(from),
                              header->begin() + static_cast<std::ptrdiff_t>(to));
    seek(handle, from);
    return readUpTo(handle, to - from);
}

} // namespace

std::optional<Platform::Data> movieBoxPayload(std::istream& handle, const Platform::Data& header,
                                              std::uint64_t fileSize) {
    std::uint64_t offset = 0;
    for (int count = 0;; ++count) {
        if (offset >= fileSize || fileSize - offset <= 8 || count >= maximumTopLevelBoxes)
            return movieBoxPayloadFromTail(handle, fileSize);
        Platform::Data box;
        if (offset <= header.size() && header.size() - offset >= 16) {
            box.assign(header.begin() + static_cast<std::ptrdiff_t>(offset),
                       header.begin() + static_cast<std::ptrdiff_t>(offset + 16));
        } else {
            seek(handle, offset);
            auto read = readUpTo(handle, 16);
            if (!read)
                return std::nullopt;
            box = std::move(*read);
        }
        if (box.size() < 8)
            return std::nullopt;
        std::uint64_t size = bigEndianUInt32(box, 0);
        const auto type = asciiText(box, 4);
        if (!type)
            return std::nullopt;
        std::uint64_t headerLength = 8;
        if (size == 1) {
            if (box.size() < 16)
                return std::nullopt;
            size = bigEndianUInt64(box, 8);
            headerLength = 16;
        } else if (size == 0) {
            size = fileSize - offset;
        }
        if (size < headerLength)
            return std::nullopt;
        // Sizes past the file's end are clipped to it; the sum never wraps.
        const auto end = size > fileSize - offset ? fileSize : offset + size;
        if (*type == "moov")
            return readRange(handle, &header, std::min(offset + headerLength, end), end);
        offset = end;
    }
}

std::optional<Platform::Data> movieBoxPayloadFromTail(std::istream& handle, std::uint64_t fileSize) {
    if (fileSize < 9)
        return std::nullopt;
    const auto tailLength = std::min(fileSize, tailScanLength);
    const auto tailStart = fileSize - tailLength;
    seek(handle, tailStart);
    const auto tail = readUpTo(handle, tailLength);
    if (!tail || tail->size() < 8)
        return std::nullopt;
    const auto count = tail->size();
    for (std::size_t i = count - 4; i >= 4; --i) {
        if (!hasBytes(*tail, "moov", i))
            continue;
        const std::uint64_t size = bigEndianUInt32(*tail, i - 4);
        if (size <= 7 || size > count - (i - 4))
            continue;
        const auto position = tailStart + (i - 4);
        return readRange(handle, nullptr, position + 8, std::min(fileSize, position + size));
    }
    return std::nullopt;
}

bool containsHEVCSampleEntry(const Platform::Data& data) {
    for (std::size_t i = 0; i + 4 <= data.size(); ++i)
        if (hasBytes(data, "hev1", i) || hasBytes(data, "hvc1", i))
            return true;
    return false;
}

} // namespace CoreMediaIO::MovieBoxLocator
