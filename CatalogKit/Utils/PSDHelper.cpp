#include "CatalogKit/Utils/PSDHelper.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Core/ImageIO/ImageSource.h"

namespace CatalogKit {

namespace {

constexpr std::uint16_t rgbMode = 3;

// Big-endian reads of a file whose size is known; false past its end.
class Reader {
public:
    Reader(std::ifstream& in, std::uint64_t size) : in_(in), size_(size) {}
    bool seek(std::uint64_t at) {
        if (at > size_)
            return false;
        in_.seekg(static_cast<std::streamoff>(at));
        at_ = at;
        return bool(in_);
    }
    bool skip(std::uint64_t length) { return length <= size_ - at_ && seek(at_ + length); }
    template <typename T> bool read(T& value) {
        if (sizeof(T) > size_ - at_)
            return false;
        unsigned char bytes[sizeof(T)];
        if (!in_.read(reinterpret_cast<char*>(bytes), sizeof(T)))
            return false;
        std::uint64_t v = 0;
        for (unsigned char b : bytes)
            v = (v << 8) | b;
        value = static_cast<T>(v);
        at_ += sizeof(T);
        return true;
    }
    std::uint64_t at() const { return at_; }
    std::uint64_t size() const { return size_; }

private:
    std::ifstream& in_;
    std::uint64_t size_;
    std::uint64_t at_ = 0;
};

struct Header {
    std::uint16_t channels = 0, depth = 0, mode = 0;
    std::uint32_t height = 0, width = 0;
};

bool readHeader(Reader& r, Header& h) {
    std::uint32_t signature = 0;
    std::uint16_t version = 0;
    if (!r.read(signature) || signature != 0x38425053 /* 8BPS */ || !r.read(version) || version != 1)
        return false;
    return r.skip(6) && r.read(h.channels) && r.read(h.height) && r.read(h.width) && r.read(h.depth) &&
           r.read(h.mode) && h.width > 0 && h.height > 0;
}

// Skips a section that starts with its 32-bit length.
bool skipSection(Reader& r) {
    std::uint32_t length = 0;
    return r.read(length) && r.skip(length);
}

// Whether the layer section says the merged image's first extra channel is
// its transparency (a negative layer count); leaves the reader after the
// whole layer-and-mask section.
bool readLayerSection(Reader& r, bool& transparencyMask) {
    std::uint32_t length = 0;
    if (!r.read(length))
        return false;
    const auto end = r.at() + length;
    if (end > r.size())
        return false;
    transparencyMask = false;
    std::uint32_t layerInfoLength = 0;
    std::int16_t layerCount = 0;
    if (length >= 6 && r.read(layerInfoLength) && layerInfoLength >= 2 && r.read(layerCount))
        transparencyMask = layerCount < 0;
    return r.seek(end);
}

} // namespace

std::shared_ptr<PSDImage> PSDHelper::previewImage() const {
    if (!filePath)
        return nullptr;
    std::error_code error;
    const auto size = std::filesystem::file_size(*filePath, error);
    std::ifstream in(*filePath, std::ios::binary);
    if (error || !in) {
        std::fputs("Cannot open file.\n", stderr);
        return nullptr;
    }
    Reader r(in, size);
    Header h;
    if (!readHeader(r, h)) {
        std::fputs("Cannot create document.\n", stderr);
        return nullptr;
    }
    bool transparencyMask = false;
    if (h.mode != rgbMode || !skipSection(r) || !skipSection(r) || !readLayerSection(r, transparencyMask))
        return nullptr;
    // The image-data section: a compression word and the planes.
    std::uint16_t compression = 0;
    if (!r.read(compression) || r.at() >= r.size() || h.channels < 3)
        return nullptr;
    if (h.depth != 8 && h.depth != 16 && h.depth != 32)
        return nullptr;
    auto image = std::make_shared<PSDImage>();
    image->width = h.width;
    image->height = h.height;
    image->bitsPerChannel = h.depth;
    image->hasAlpha = h.channels >= 4 && transparencyMask;
    if (h.depth == 32)
        return image; // no floating-point rendering
    auto source = Core::ImageSource::make(std::filesystem::path(*filePath));
    auto decoded = source ? source->image(0) : nullptr;
    if (!decoded || decoded->width() != h.width || decoded->height() != h.height)
        return nullptr;
    image->setImage(std::move(decoded));
    return image;
}

} // namespace CatalogKit
