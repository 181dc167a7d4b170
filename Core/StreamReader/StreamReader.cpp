/*
 * Reads a file in chunks and cuts it at a delimiter, returning each piece as UTF-8 text.
 * nextLine() searches the bytes in buffer_, appends another chunk while no delimiter is found, and
 * passes the finished piece through decode(). Splitting happens on raw bytes before decoding, so a
 * character cut by a chunk border is whole again by then. The reader owns the file handle and
 * closes it.
 */
#include "Core/StreamReader/StreamReader.h"

#include <algorithm>

namespace Core {

namespace {
// Collects the code point while checking the bytes: E2 82 AC gives 0x20AC and passes.
bool validUTF8(const std::uint8_t* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        std::uint8_t c = s[i];
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else
            return false;
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Rejects code points written longer than needed (C0 80 for 0), those above the Unicode
        // limit, and surrogates.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}
} // namespace

std::unique_ptr<StreamReader> StreamReader::make(const std::filesystem::path& url,
                                                 const std::string& delimiter, StringEncoding encoding,
                                                 std::int64_t chunkSize) {
    std::error_code ec;
    // On Linux, fopen can open a folder for reading and only the later reads fail, so folders are
    // refused here.
    if (std::filesystem::is_directory(url, ec))
        return nullptr;
    std::FILE* f = std::fopen(url.c_str(), "rb");
    if (!f)
        return nullptr;
    return std::unique_ptr<StreamReader>(new StreamReader(f, delimiter, encoding, chunkSize));
}

// The chunk size is raised to at least 1, because a read of zero bytes would look like the end of
// the file.
StreamReader::StreamReader(std::FILE* file, std::string delimiter, StringEncoding encoding,
                           std::int64_t chunkSize)
    : encoding_(encoding), chunkSize_(std::max<std::int64_t>(chunkSize, 1)), fileHandle_(file),
      delimPattern_(delimiter.begin(), delimiter.end()) {
    buffer_.reserve(static_cast<std::size_t>(chunkSize_));
}

StreamReader::~StreamReader() {
    if (fileHandle_)
        std::fclose(fileHandle_);
}

std::optional<std::string> StreamReader::decode(const std::uint8_t* bytes, std::size_t count) const {
    switch (encoding_) {
    case StringEncoding::utf8:
        if (!validUTF8(bytes, count))
            return std::nullopt;
        return std::string(bytes, bytes + count);
    case StringEncoding::ascii:
        for (std::size_t i = 0; i < count; ++i)
            if (bytes[i] >= 0x80)
                return std::nullopt;
        return std::string(bytes, bytes + count);
    case StringEncoding::isoLatin1: {
        std::string out;
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t c = bytes[i];
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else {
                // Latin-1 bytes equal their code points, so two UTF-8 bytes are enough: E9 becomes
                // C3 A9.
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        return out;
    }
    }
    return std::nullopt;
}

// "a\nb" split at "\n" gives "a", "b", then nothing. Two delimiters in a row give an empty string,
// which is not the same as no value. An empty delimiter returns the whole file as one piece.
std::optional<std::string> StreamReader::nextLine() {
    if (isAtEOF_)
        return std::nullopt;
    std::size_t searchFrom = 0;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(chunkSize_));
    while (true) {
        if (!delimPattern_.empty()) {
            auto it = std::search(buffer_.begin() + static_cast<std::ptrdiff_t>(searchFrom), buffer_.end(),
                                  delimPattern_.begin(), delimPattern_.end());
            if (it != buffer_.end()) {
                const auto lineLength = static_cast<std::size_t>(it - buffer_.begin());
                auto line = decode(buffer_.data(), lineLength);
                // The delimiter is removed along with its line and is not part of the result.
                buffer_.erase(buffer_.begin(), it + static_cast<std::ptrdiff_t>(delimPattern_.size()));
                return line;
            }
            // Only the tail can still start a delimiter that straddles chunks.
            if (buffer_.size() >= delimPattern_.size())
                searchFrom = buffer_.size() - delimPattern_.size() + 1;
        }
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), fileHandle_);
        if (got > 0) {
            buffer_.insert(buffer_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
            continue;
        }
        isAtEOF_ = true;
        // A file that ends with a delimiter yields no extra empty line.
        if (buffer_.empty())
            return std::nullopt;
        return decode(buffer_.data(), buffer_.size());
    }
}

void StreamReader::rewind() {
    std::fseek(fileHandle_, 0, SEEK_SET);
    // Bytes read ahead belong to the old position and would otherwise come before the start of the
    // file.
    buffer_.clear();
    isAtEOF_ = false;
}

} // namespace Core
