#include "Core/ImageEncoding/ImageEncoder.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/Image/PixelLayout.h"

namespace Core::ImageEncoder {
namespace {

struct Saver {
    const char* type;
    const char* suffix;
    bool alpha;
    bool sixteen;
};

constexpr Saver kSavers[] = {
    {"public.jpeg", ".jpg", false, false},       {"public.png", ".png", true, true},
    {"public.tiff", ".tif", true, true},         {"public.heic", ".heic", true, false},
    {"public.avif", ".avif", true, false},       {"org.webmproject.webp", ".webp", true, false},
    {"com.compuserve.gif", ".gif", true, false},
};

const Saver* saverFor(const std::string& type) {
    for (const auto& s : kSavers)
        if (type == s.type)
            return &s;
    return nullptr;
}

// Only the colour profile travels with the pixels; other metadata of the
// decoded file (orientation, EXIF) no longer describes them.
vips::VImage withCleanMetadata(vips::VImage image, const CGColorSpaceRef& space) {
    image = image.copy();
    gchar** fields = vips_image_get_fields(image.get_image());
    for (int i = 0; fields && fields[i]; ++i)
        vips_image_remove(image.get_image(), fields[i]);
    g_strfreev(fields);
    if (space && !space->iccData().empty() && space->name() != CGColorSpace::sRGB &&
        space->name() != CGColorSpace::deviceRGB) {
        const auto& icc = space->iccData();
        vips_image_set_blob_copy(image.get_image(), "icc-profile-data", icc.data(), icc.size());
    }
    return image;
}

std::optional<double> number(const nlohmann::json& properties, const char* key) {
    if (!properties.is_object())
        return std::nullopt;
    auto it = properties.find(key);
    if (it == properties.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

} // namespace

std::optional<Platform::Data> encode(const CGImage& image, const std::string& type,
                                     const nlohmann::json& properties, const CGImage* keepMetadataOf) {
    const Saver* saver = saverFor(type);
    if (!saver)
        return std::nullopt;
    try {
        CGImage::Format target = image.format();
        bool alpha = image.hasAlphaChannel() && saver->alpha;
        std::size_t bpc = image.bitsPerComponent() == 8 || !saver->sixteen ? 8 : 16;
        auto model = image.colorSpace() ? image.colorSpace()->model() : CGColorSpace::Model::rgb;
        if (model == CGColorSpace::Model::cmyk && type != "public.jpeg" && type != "public.tiff") {
            target.colorSpace = CGColorSpace::named(CGColorSpace::sRGB);
            model = CGColorSpace::Model::rgb;
        }
        target.bitsPerComponent = bpc;
        target.bitmapInfo =
            static_cast<std::uint32_t>(alpha ? CGImageAlphaInfo::last : CGImageAlphaInfo::none);
        if (bpc == 16)
            target.bitmapInfo |= CGBitmapInfo::byteOrder16Little;
        auto pixels = PixelLayout::conform(pixelsOf(image), image.format(), target);
        if (!pixels)
            return std::nullopt;
        auto clean = withCleanMetadata(*pixels, target.colorSpace);
        if (keepMetadataOf) {
            for (const char* field : {"exif-data", "xmp-data", "iptc-data"}) {
                const auto& source = pixelsOf(*keepMetadataOf);
                if (!source.get_typeof(field))
                    continue;
                size_t length = 0;
                const void* blob = source.get_blob(field, &length);
                vips_image_set_blob_copy(clean.get_image(), field, blob, length);
            }
            clean.set("orientation", 1);
        }
        auto options = vips::VImage::option();
        auto quality = number(properties, kLossyCompressionQuality);
        if (quality && saver->suffix != std::string(".png") && saver->suffix != std::string(".tif")) {
            int q = int(std::lround(*quality * 100.0));
            options->set("Q", std::clamp(q, 1, 100));
        }
        if (type == "public.tiff") {
            auto compression = number(properties, kTIFFCompression).value_or(1.0);
            int code = int(std::lround(compression));
            VipsForeignTiffCompression c = code == 5   ? VIPS_FOREIGN_TIFF_COMPRESSION_LZW
                                           : code == 7 ? VIPS_FOREIGN_TIFF_COMPRESSION_JPEG
                                           : (code == 8 || code == 32946)
                                               ? VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE
                                               : VIPS_FOREIGN_TIFF_COMPRESSION_NONE;
            options->set("compression", c);
        }
        if (type == "public.heic")
            options->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC);
        if (type == "public.avif")
            options->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1);
        void* buffer = nullptr;
        size_t length = 0;
        clean.write_to_buffer(saver->suffix, &buffer, &length, options);
        std::optional<Platform::Data> bytes;
        if (buffer && length > 0) {
            bytes.emplace(length);
            std::memcpy(bytes->data(), buffer, length);
        }
        g_free(buffer);
        return bytes;
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

bool writeAtomically(const std::filesystem::path& url, const Platform::Data& bytes) {
    if (url.empty() || !url.has_filename())
        return false;
    auto folder = url.parent_path().empty() ? std::filesystem::path(".") : url.parent_path();
    std::string hidden = ".";
    hidden += url.filename().string();
    hidden += ".XXXXXX";
    std::string pattern = (folder / hidden).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += n;
        left -= std::size_t(n);
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(name.data(), url.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(name.data());
    return ok;
}

} // namespace Core::ImageEncoder
