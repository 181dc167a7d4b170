#include "CoreMediaIO/LUTs/LUTFile.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CoreMediaIO/LUTs/CubeFormat.h"
#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "Platform/Foundation/UUID.h"

namespace CoreMediaIO {
namespace {

// Larger cubes are refused: 256³ entries already take 256 MB of floats.
constexpr float kMaximumCubeSize = 256;

// The file as UTF-8 text, or the reason it cannot be read.
std::optional<std::string> readUTF8(const std::filesystem::path& url, std::string& error) {
    std::ifstream in(url, std::ios::binary);
    if (!in) {
        error = std::string("The file “") + url.filename().string() + "” couldn’t be opened: " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    if (in.bad()) {
        error = std::string("The file “") + url.filename().string() + "” couldn’t be read.";
        return std::nullopt;
    }
    if (!CubeText::isValidUTF8(text)) {
        error = std::string("The file “") + url.filename().string() +
                "” couldn’t be opened because the text encoding of its contents can’t be determined.";
        return std::nullopt;
    }
    return text;
}

bool beginsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// Keyword and comment lines never count as table rows (DOMAIN_MIN, TITLE, #...).
bool isKeywordOrComment(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i == line.size())
        return false;
    const char c = line[i];
    return c == '#' || (c >= 'A' && c <= 'Z');
}

} // namespace

LUTFile::LUTFile(const std::filesystem::path& url)
    : LUTHierarchyNode(url.filename().string(), url.lexically_normal()), id(Platform::UUID().uuidString()) {
    source = LUTSource(name, url.parent_path());
}

float LUTFile::cubeDimensionState() const {
    std::lock_guard lock(mutex_);
    return _cubeDimension;
}

std::shared_ptr<ColorCubeFilter> LUTFile::ciFilter() {
    std::lock_guard lock(mutex_);
    auto log = mediaLogger();
    if (!_cubeData && _cubeDimension == 0) {
        log->logMessage(Platform::LogLevel::debug, "LUTManager | Parsing the LUT data for " + name);
        std::string error;
        auto text = readUTF8(url, error);
        if (!text) {
            log->logMessage(Platform::LogLevel::error,
                            "LUTManager | Error creating CiFilter from LUT " + name + ": " + error);
            _cubeDimension = -1;
            return nullptr;
        }
        const auto lines = CubeText::splitLines(*text);
        std::size_t keywordLine = lines.size();
        std::optional<CubeText::KeywordMatch> keyword;
        for (std::size_t i = 0; i < lines.size() && !keyword; ++i)
            if ((keyword = CubeText::findSizeKeyword(lines[i])))
                keywordLine = i;
        if (!keyword) {
            log->logMessage(Platform::LogLevel::error, "LUTManager | LUT_SIZE not found for LUT " + name + ".");
            _cubeDimension = -1;
            return nullptr;
        }
        auto size = CubeFormat().getCubeDimension(lines);
        if (!size) {
            _cubeDimension = -1;
            return nullptr;
        }
        // A 1D table is not a cube, and a huge size would only exhaust memory.
        if (keyword->oneDimensional) {
            log->logMessage(Platform::LogLevel::error, "LUTManager | 1D LUT not supported: " + name + ".");
            _cubeDimension = -1;
            return nullptr;
        }
        if (*size < 2 || *size > kMaximumCubeSize || std::floor(*size) != *size) {
            // The digits may be far beyond what an int holds.
            const auto sizeText = *size < 1e9f ? std::to_string(int(*size)) : std::to_string(*size);
            log->logMessage(Platform::LogLevel::error,
                            "LUTManager | Unsupported LUT size " + sizeText + " for LUT " + name + ".");
            _cubeDimension = -1;
            return nullptr;
        }
        std::vector<float> data;
        for (std::size_t i = keywordLine + 1; i < lines.size(); ++i) {
            const std::string_view line = lines[i];
            if (beginsWith(line, "LUT") || isKeywordOrComment(line))
                continue;
            float values[3];
            int count = 0;
            for (auto token : CubeText::splitWhitespace(line))
                if (auto number = CubeText::readNumber(token)) {
                    if (count < 3)
                        values[count] = static_cast<float>(*number);
                    ++count;
                }
            if (count == 3)
                data.insert(data.end(), {values[0], values[1], values[2], 1.0f});
        }
        const std::size_t n = static_cast<std::size_t>(*size);
        if (data.size() / 4 != n * n * n) {
            log->logMessage(Platform::LogLevel::error, "LUTManager | LUT " + name + " has " +
                                                           std::to_string(data.size() / 4) + " entries instead of " +
                                                           std::to_string(n * n * n) + ".");
            _cubeDimension = -1;
            return nullptr;
        }
        _cubeData = std::move(data);
        _cubeDimension = *size;
    }
    if (_cubeData && _cubeDimension > 0) {
        log->logMessage(Platform::LogLevel::debug, "LUTManager | Building the LUT CoreImage filter for " + name);
        return ColorCubeFilter::colorCubeFilter(*_cubeData, static_cast<int>(_cubeDimension));
    }
    return nullptr;
}

std::optional<Texture> LUTFile::cubeTexture() const {
    auto log = mediaLogger();
    std::string error;
    auto text = readUTF8(url, error);
    if (!text) {
        log->logMessage(Platform::LogLevel::error, "LUTManager | Error creating cube from LUT " + name + ": " + error);
        return std::nullopt;
    }
    const auto lines = CubeText::splitLines(*text);
    long long size = 0;
    std::optional<std::size_t> firstTexelLine;
    for (std::size_t i = 0; i < lines.size() && !firstTexelLine; ++i) {
        const std::string& line = lines[i];
        if (beginsWith(line, "LUT_3D_SIZE")) {
            auto tokens = CubeText::splitWhitespace(line);
            if (tokens.size() >= 2) {
                std::string token(tokens[1]);
                char* end = nullptr;
                errno = 0;
                const long long value = token.empty() ? 0 : std::strtoll(token.c_str(), &end, 10);
                if (!token.empty() && end && *end == '\0' && errno == 0)
                    size = value;
            }
            continue;
        }
        if (beginsWith(line, "#"))
            continue;
        if (size > 0 && line.find(' ') != std::string::npos)
            firstTexelLine = i;
    }
    if (size <= 0 || size > static_cast<long long>(kMaximumCubeSize))
        return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(size);
    Texture texture;
    if (!Texture::make(texture, TexturePixelFormat::rgba8Unorm, n, n, n))
        return std::nullopt;
    auto toByte = [](double c) -> std::uint8_t { return c < 1 ? std::uint8_t(255.0 * std::max(c, 0.0)) : 255; };
    const std::size_t start = firstTexelLine.value_or(0);
    const std::size_t total = n * n * n;
    std::size_t texels = 0;
    for (std::size_t k = 0; k < total && start + k < lines.size(); ++k) {
        std::string_view line = lines[start + k];
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        auto tokens = CubeText::splitWhitespace(line);
        if (tokens.size() != 3)
            continue;
        auto r = CubeText::readNumber(tokens[0]), g = CubeText::readNumber(tokens[1]),
             b = CubeText::readNumber(tokens[2]);
        if (!r || !g || !b)
            continue;
        std::uint8_t* texel = texture.texel(k % n, (k / n) % n, k / (n * n));
        texel[0] = toByte(*r);
        texel[1] = toByte(*g);
        texel[2] = toByte(*b);
        texel[3] = 255;
        ++texels;
    }
    // A block with holes would give a texture of black texels: refuse it.
    if (texels != total) {
        log->logMessage(Platform::LogLevel::error, "LUTManager | Error creating cube from LUT " + name + ": " +
                                                       std::to_string(texels) + " texels instead of " +
                                                       std::to_string(total));
        return std::nullopt;
    }
    return texture;
}

} // namespace CoreMediaIO
