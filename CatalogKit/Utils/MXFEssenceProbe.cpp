#include "CatalogKit/Utils/MXFEssenceProbe.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace CatalogKit::MXFEssenceProbe {
namespace {

constexpr std::uint64_t kMaxRead = 4 * 1024 * 1024;
constexpr std::size_t kChunk = 65536;
constexpr std::size_t kMaxCacheEntries = 4096;

constexpr std::array<std::uint8_t, 14> kPartitionPackPrefix{0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                                            0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02};
constexpr std::array<std::uint8_t, 14> kMetadataSetPrefix{0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01,
                                                          0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01};
constexpr std::uint16_t kPictureEssenceCodingTag = 0x3201;

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// The start of a file, read in chunks into one buffer, never past 4 MiB.
class HeadReader {
public:
    explicit HeadReader(const std::string& path) : in_(path, std::ios::binary) {}
    bool isOpen() const { return in_.is_open(); }

    // Reads until the buffer holds `count` bytes, the file ends or 4 MiB
    // are read; true when it holds them.
    bool ensure(std::uint64_t count) {
        while (buffer_.size() < count && !ended_ && buffer_.size() < kMaxRead) {
            const auto want = std::min<std::uint64_t>(kChunk, kMaxRead - buffer_.size());
            const auto old = buffer_.size();
            buffer_.resize(old + want);
            in_.read(reinterpret_cast<char*>(buffer_.data() + old), static_cast<std::streamsize>(want));
            const auto got = in_.gcount() > 0 ? static_cast<std::size_t>(in_.gcount()) : 0;
            buffer_.resize(old + got);
            if (got < want)
                ended_ = true;
        }
        return buffer_.size() >= count;
    }
    std::uint64_t size() const { return buffer_.size(); }
    bool ended() const { return ended_; }
    const std::uint8_t* at(std::uint64_t offset) const { return buffer_.data() + offset; }

    template <std::size_t N>
    bool startsWith(std::uint64_t offset, const std::array<std::uint8_t, N>& prefix) const {
        return offset + N <= buffer_.size() && std::equal(prefix.begin(), prefix.end(), at(offset));
    }
    // The value of a BER length at `offset` and the bytes it takes.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> berLength(std::uint64_t offset) const {
        if (offset >= buffer_.size())
            return std::nullopt;
        const auto first = buffer_[offset];
        if (first < 0x80)
            return std::pair<std::uint64_t, std::uint64_t>{first, 1};
        const std::uint64_t count = first & 0x7F;
        if (count < 1 || count > 8 || offset + 1 + count > buffer_.size())
            return std::nullopt;
        std::uint64_t value = 0;
        for (std::uint64_t i = 0; i < count; ++i)
            value = (value << 8) | buffer_[offset + 1 + i];
        return std::pair<std::uint64_t, std::uint64_t>{value, 1 + count};
    }
    std::uint64_t bigEndian(std::uint64_t offset, std::size_t bytes) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value = (value << 8) | buffer_[offset + i];
        return value;
    }

private:
    std::ifstream in_;
    std::vector<std::uint8_t> buffer_;
    bool ended_ = false;
};

std::string hexText(const std::uint8_t* bytes, std::size_t count) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

Verdict classify(const std::uint8_t* label, std::size_t length) {
    if (length != 16)
        return Verdict::undetermined("malformed picture coding label");
    const auto text = hexText(label, length);
    const std::uint8_t* c = label + 8; // bytes 9-12
    if (c[0] == 0x04 && c[1] == 0x01 && c[2] == 0x02 && c[3] == 0x02)
        return Verdict::supported(text);
    if (c[0] == 0x04 && c[1] == 0x01 && c[2] == 0x02 && c[3] == 0x01)
        return Verdict::unsupportedUncompressed(text);
    if (c[0] == 0x0E)
        return Verdict::unsupportedPrivate(text);
    return Verdict::unsupportedUnknownCoding(text);
}

// The picture coding label among the local items of one metadata set.
std::optional<Verdict> codingLabelIn(const HeadReader& reader, std::uint64_t start, std::uint64_t end) {
    auto pos = start;
    while (pos + 4 <= end) {
        const auto tag = static_cast<std::uint16_t>(reader.bigEndian(pos, 2));
        const auto length = reader.bigEndian(pos + 2, 2);
        if (pos + 4 + length > end)
            return std::nullopt;
        if (tag == kPictureEssenceCodingTag && length == 16)
            return classify(reader.at(pos + 4), 16);
        pos += 4 + length;
    }
    return std::nullopt;
}

struct KeyHash {
    std::size_t operator()(const CacheKey& key) const noexcept {
        const double date = key.modificationDate == 0 ? 0.0 : key.modificationDate;
        std::size_t h = std::hash<std::string>()(key.path);
        h ^= std::hash<std::int64_t>()(key.size) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<std::uint64_t>()(std::bit_cast<std::uint64_t>(date)) + 0x9e3779b97f4a7c15ULL +
             (h << 6) + (h >> 2);
        return h;
    }
};

struct Cache {
    std::mutex mutex;
    std::unordered_map<CacheKey, Verdict, KeyHash> verdicts;
    std::uint64_t probes = 0;
};

Cache& cache() {
    static Cache c;
    return c;
}

} // namespace

std::string Verdict::description() const {
    switch (kind) {
    case Kind::supported:
        return "supported compressed picture coding " + text;
    case Kind::unsupportedUncompressed:
        return "uncompressed picture coding " + text + " (camera RAW such as ARRIRAW)";
    case Kind::unsupportedPrivate:
        return "vendor private picture coding " + text + " (camera RAW such as Sony X-OCN)";
    case Kind::unsupportedUnknownCoding:
        return "unrecognized picture coding " + text;
    case Kind::undetermined:
        return "codec could not be determined: " + text;
    }
    return text;
}

CacheKey CacheKey::make(const std::string& path) {
    CacheKey key{path, 0, 0};
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec)
        key.size = static_cast<std::int64_t>(size);
    const auto modified = std::filesystem::last_write_time(path, ec);
    if (!ec) {
        const auto system = std::chrono::file_clock::to_sys(modified);
        key.modificationDate = std::chrono::duration<double>(system.time_since_epoch()).count();
    }
    return key;
}

Verdict probe(const std::string& path) {
    HeadReader reader(path);
    if (!reader.isOpen())
        return Verdict::undetermined("cannot open file");
    if (!reader.ensure(14))
        return Verdict::undetermined("file shorter than an MXF key");
    if (!reader.startsWith(0, kPartitionPackPrefix))
        return Verdict::undetermined("not an MXF header partition");
    const auto partitionLength = reader.ensure(32) ? reader.berLength(16) : std::nullopt;
    if (!partitionLength)
        return Verdict::undetermined("unreadable partition length");
    const auto [length, lengthBytes] = *partitionLength;
    const std::uint64_t packStart = 16 + lengthBytes;

    std::uint64_t limit = kMaxRead;
    if (reader.ensure(packStart + 40)) {
        const auto headerByteCount = reader.bigEndian(packStart + 32, 8);
        if (headerByteCount != 0)
            limit = std::min(add(add(packStart, length), headerByteCount), kMaxRead);
    }

    for (std::uint64_t offset = add(packStart, length); offset < limit;) {
        if (!reader.ensure(offset + 25))
            break;
        const auto triplet = reader.berLength(offset + 16);
        if (!triplet)
            break;
        const auto valueStart = offset + 16 + triplet->second;
        const auto valueEnd = add(valueStart, triplet->first);
        if (reader.startsWith(offset, kMetadataSetPrefix) && reader.ensure(valueEnd))
            if (auto found = codingLabelIn(reader, valueStart, valueEnd))
                return *found;
        if (valueEnd <= offset)
            break;
        offset = valueEnd;
    }
    return Verdict::undetermined("no picture essence descriptor in the header metadata");
}

Verdict verdict(const std::string& path) {
    const auto key = CacheKey::make(path);
    auto& c = cache();
    {
        std::lock_guard lock(c.mutex);
        if (auto it = c.verdicts.find(key); it != c.verdicts.end())
            return it->second;
    }
    auto result = probe(path);
    std::lock_guard lock(c.mutex);
    ++c.probes;
    if (c.verdicts.size() > kMaxCacheEntries)
        c.verdicts.clear();
    c.verdicts[key] = result;
    return result;
}

bool isSupported(const std::string& path) {
    return verdict(path).kind == Verdict::Kind::supported;
}

void clearCache() {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    c.verdicts.clear();
}

std::uint64_t probeCount() {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    return c.probes;
}

} // namespace CatalogKit::MXFEssenceProbe
