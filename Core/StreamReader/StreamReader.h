#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Core {

// Text encodings a line can be decoded in.
enum class StringEncoding { utf8, ascii, isoLatin1 };

// Reads a text file in chunks and hands it out one delimited line at a time.
class StreamReader {
public:
    // Empty when the file cannot be opened.
    static std::unique_ptr<StreamReader> make(const std::filesystem::path& url, const std::string& delimiter,
                                              StringEncoding encoding, std::int64_t chunkSize);
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // The next line without its delimiter; empty at the end, or for a line
    // that does not decode in the encoding (that line is consumed).
    std::optional<std::string> nextLine();
    void rewind();

private:
    StreamReader(std::FILE* file, std::string delimiter, StringEncoding encoding, std::int64_t chunkSize);
    std::optional<std::string> decode(const std::uint8_t* bytes, std::size_t count) const;

    StringEncoding encoding_;
    std::int64_t chunkSize_;
    std::FILE* fileHandle_;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> delimPattern_;
    bool isAtEOF_ = false;
};

} // namespace Core
