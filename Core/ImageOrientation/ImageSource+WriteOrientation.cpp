/*
 * Saves a source's first image under a new orientation. HEIC images are decoded, turned and
 * encoded again; other types, or a HEIC that cannot be decoded, keep their pixels and get new
 * metadata through Exiv2. Both routes build the complete output in memory before the atomic write.
 */
#include <fstream>

#include <exiv2/exiv2.hpp>

#include "Core/ImageEncoding/ImageEncoder.h"
#include "Core/ImageIO/ImageSource.h"

namespace Core {
namespace {

// Prefers the in-memory bytes; an empty buffer falls through to the path, whose file is read at
// the time of the call.
std::optional<Platform::Data> readAll(const CGImageSource& source) {
    if (auto buffer = source.buffer(); buffer && !buffer->empty())
        return *buffer;
    auto path = source.path();
    if (!path)
        return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return Platform::Data((std::istreambuf_iterator<char>(in)), {});
}

// The same file with the orientation set in its EXIF and XMP; pixels are not re-encoded.
std::optional<Platform::Data> withOrientation(const Platform::Data& bytes, int orientation) {
    try {
        // This level is global to Exiv2, so it stays muted for the whole process afterwards.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        auto image = Exiv2::ImageFactory::open(bytes.data(), long(bytes.size()));
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        // The 16-bit type matters: Exiv2 picks the stored tag type from it, and EXIF defines
        // orientation as a SHORT.
        image->exifData()["Exif.Image.Orientation"] = std::uint16_t(orientation);
        image->xmpData()["Xmp.tiff.Orientation"] = std::to_string(orientation);
        image->writeMetadata();
        auto& io = image->io();
        // writeMetadata() changed the in-memory file, so reading it whole has to start from the
        // beginning again.
        io.seek(0, Exiv2::BasicIo::beg);
        auto data = io.read(long(io.size()));
        if (data.size_ <= 0)
            return std::nullopt;
        return Platform::Data(data.pData_, data.pData_ + data.size_);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

bool ImageSource::writeWithOrientation(const std::filesystem::path& toURL, int orientation) const {
    auto type = typeIdentifier();
    if (!type)
        return false;
    std::error_code ec;
    // A bare name such as "photo.jpg" has an empty parent path, so the current directory is
    // checked instead.
    auto folder = toURL.parent_path().empty() ? std::filesystem::path(".") : toURL.parent_path();
    if (!std::filesystem::is_directory(folder, ec))
        return false;
    if (*type == "public.heic" && orientation >= 1 && orientation <= 8) {
        if (auto decoded = image(0)) {
            auto upright = decoded->byFixingOrientation(orientation);
            auto bytes = ImageEncoder::encode(
                *upright, "public.heic", {{ImageEncoder::kLossyCompressionQuality, 0.95}}, decoded.get());
            // Once decoding has worked, a failed encode or write returns false without trying the
            // metadata route.
            return bytes && ImageEncoder::writeAtomically(toURL, *bytes);
        }
    }
    auto bytes = readAll(*cgImageSource_);
    if (!bytes)
        return false;
    auto rewritten = withOrientation(*bytes, orientation);
    return rewritten && ImageEncoder::writeAtomically(toURL, *rewritten);
}

} // namespace Core
