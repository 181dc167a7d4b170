#pragma once

#include <cstdint>
#include <string>

namespace CatalogKit::MXFEssenceProbe {

// What the picture essence of an MXF file is.
struct Verdict {
    enum class Kind {
        supported,
        unsupportedUncompressed,
        unsupportedPrivate,
        unsupportedUnknownCoding,
        undetermined
    };
    Kind kind = Kind::undetermined;
    // The coding label as 32 lower-case hexadecimal digits, or the reason of
    // an undetermined verdict.
    std::string text;

    static Verdict supported(std::string codingLabel) { return {Kind::supported, std::move(codingLabel)}; }
    static Verdict unsupportedUncompressed(std::string codingLabel) {
        return {Kind::unsupportedUncompressed, std::move(codingLabel)};
    }
    static Verdict unsupportedPrivate(std::string codingLabel) {
        return {Kind::unsupportedPrivate, std::move(codingLabel)};
    }
    static Verdict unsupportedUnknownCoding(std::string codingLabel) {
        return {Kind::unsupportedUnknownCoding, std::move(codingLabel)};
    }
    static Verdict undetermined(std::string reason) { return {Kind::undetermined, std::move(reason)}; }

    std::string description() const;
    friend bool operator==(const Verdict&, const Verdict&) = default;
};

// A file's identity for the cache: path, size and modification date
// (seconds since 1970), 0 where unknown.
struct CacheKey {
    std::string path;
    std::int64_t size = 0;
    double modificationDate = 0;

    static CacheKey make(const std::string& path);
    friend bool operator==(const CacheKey& a, const CacheKey& b) {
        return a.path == b.path && a.size == b.size && a.modificationDate == b.modificationDate;
    }
};

// Cached by file identity; any thread.
Verdict verdict(const std::string& path);
bool isSupported(const std::string& path);
void clearCache();
// The probes run so far (cache misses).
std::uint64_t probeCount();
// Reads at most the first 4 MiB of the file; uncached.
Verdict probe(const std::string& path);

} // namespace CatalogKit::MXFEssenceProbe
