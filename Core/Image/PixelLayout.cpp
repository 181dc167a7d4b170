/*
 * Translates between raw bitmap bytes, laid out as a CGImage::Format describes, and libvips
 * images, which hold colour bands first and straight alpha last. Reading and writing share one
 * slot map per format, so padding, leading alpha and reversed pixels are handled in a single
 * place. Conversion between formats stays inside libvips images and runs in a fixed order: colour
 * space through Little CMS, then depth, then alpha. Component values stay in their native range
 * (255, 65535 or 1.0) throughout, and the alpha arithmetic divides by that maximum.
 */
#include "Core/Image/PixelLayout.h"

#include <cmath>
#include <cstring>

#include <lcms2.h>

namespace {
// The data is copied, so callers may free their buffer as soon as this returns. The VImage takes
// over the reference to the new image, and a failed allocation surfaces as VError.
vips::VImage memoryCopy(const void* data, std::size_t size, int w, int h, int bands, VipsBandFormat format) {
    VipsImage* image = vips_image_new_from_memory_copy(data, size, w, h, bands, format);
    if (!image)
        throw vips::VError();
    return vips::VImage(image);
}
} // namespace

namespace Core::PixelLayout {

// Formats with a skipped component land in the default case: they store an extra slot per pixel,
// but it is padding and gets no vips band.
bool hasAlphaChannel(CGImageAlphaInfo info) {
    switch (info) {
    case CGImageAlphaInfo::premultipliedLast:
    case CGImageAlphaInfo::premultipliedFirst:
    case CGImageAlphaInfo::last:
    case CGImageAlphaInfo::first:
    case CGImageAlphaInfo::only:
        return true;
    default:
        return false;
    }
}

bool isPremultiplied(CGImageAlphaInfo info) {
    return info == CGImageAlphaInfo::premultipliedLast || info == CGImageAlphaInfo::premultipliedFirst;
}

static CGImageAlphaInfo alphaOf(const CGImage::Format& f) {
    return static_cast<CGImageAlphaInfo>(f.bitmapInfo & CGBitmapInfo::alphaInfoMask);
}

// An alpha-only format has no colour components even when it carries a colour space; a format
// without a colour space counts as having three.
static std::size_t colourComponents(const CGImage::Format& f) {
    if (alphaOf(f) == CGImageAlphaInfo::only)
        return 0;
    return f.colorSpace ? f.colorSpace->numberOfComponents() : 3;
}

static bool alphaFirst(CGImageAlphaInfo a) {
    return a == CGImageAlphaInfo::premultipliedFirst || a == CGImageAlphaInfo::first ||
           a == CGImageAlphaInfo::noneSkipFirst;
}

std::size_t storedComponents(const CGImage::Format& f) {
    auto a = alphaOf(f);
    bool extra = a != CGImageAlphaInfo::none;
    return colourComponents(f) + (extra ? 1 : 0);
}

// Float and 32 bits per component go strictly together: 32-bit integers and 16-bit floats are both
// refused. The helpers that pick a type by depth rely on this, since they treat whatever is
// neither 8 nor 16 bits as float.
bool isValid(const CGImage::Format& f) {
    auto a = static_cast<std::uint32_t>(f.bitmapInfo & CGBitmapInfo::alphaInfoMask);
    if (a > 7 || !f.colorSpace)
        return false;
    bool isFloat = f.bitmapInfo & CGBitmapInfo::floatComponents;
    if (f.bitsPerComponent == 32)
        return isFloat;
    if (isFloat)
        return false;
    return f.bitsPerComponent == 8 || f.bitsPerComponent == 16;
}

// Unlike storedComponents, this leaves padding out: RGB with a skipped first component stores 4
// values per pixel but has 3 bands. Alpha-only gives 1.
std::size_t vipsBands(const CGImage::Format& f) {
    return colourComponents(f) + (hasAlphaChannel(alphaOf(f)) ? 1 : 0);
}

VipsBandFormat vipsFormat(const CGImage::Format& f) {
    return f.bitsPerComponent == 8    ? VIPS_FORMAT_UCHAR
           : f.bitsPerComponent == 16 ? VIPS_FORMAT_USHORT
                                      : VIPS_FORMAT_FLOAT;
}

double maxValue(const CGImage::Format& f) {
    return f.bitsPerComponent == 8 ? 255.0 : f.bitsPerComponent == 16 ? 65535.0 : 1.0;
}

VipsInterpretation interpretationOf(const CGImage::Format& f) {
    auto model = f.colorSpace ? f.colorSpace->model() : CGColorSpace::Model::rgb;
    // Depth is tested before the colour model because float components run from 0 to 1, while
    // libvips reads its sRGB and B_W tags as 0 to 255. MULTIBAND keeps it from assuming such a
    // scale.
    if (f.bitsPerComponent == 32)
        return VIPS_INTERPRETATION_MULTIBAND;
    if (model == CGColorSpace::Model::cmyk)
        return VIPS_INTERPRETATION_CMYK;
    if (model == CGColorSpace::Model::monochrome)
        return f.bitsPerComponent == 16 ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W;
    return f.bitsPerComponent == 16 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB;
}

namespace {

// Component layout inside one stored pixel: index of each vips band, -1 for padding.
std::vector<int> memoryOrder(const CGImage::Format& f) {
    auto a = alphaOf(f);
    std::size_t n = colourComponents(f);
    std::vector<int> order;
    bool hasA = hasAlphaChannel(a);
    bool extra = a != CGImageAlphaInfo::none;
    // Alpha is the band after the n colours, so its index is n even when it is stored first. RGB
    // with leading alpha gives {3, 0, 1, 2}.
    if (extra && alphaFirst(a))
        order.push_back(hasA ? int(n) : -1);
    for (std::size_t i = 0; i < n; ++i)
        order.push_back(int(i));
    if (extra && !alphaFirst(a) && a != CGImageAlphaInfo::only)
        order.push_back(hasA ? int(n) : -1);
    if (a == CGImageAlphaInfo::only)
        order = {0};
    // A little-endian 32-bit word of 8-bit components puts the whole pixel in memory backwards:
    // {3, 0, 1, 2} becomes {2, 1, 0, 3}, that is blue, green, red, alpha. Deeper components keep
    // their slot order here and have their bytes swapped one by one instead, as
    // littleEndianComponents decides.
    if ((f.bitmapInfo & CGBitmapInfo::byteOrderMask) == CGBitmapInfo::byteOrder32Little &&
        f.bitsPerComponent == 8)
        std::reverse(order.begin(), order.end());
    return order;
}

// The defaults differ by depth. 16-bit components are big-endian unless the format says
// byteOrder16Little, whereas 32-bit floats are little-endian unless it says byteOrder32Big.
bool littleEndianComponents(const CGImage::Format& f) {
    auto order = f.bitmapInfo & CGBitmapInfo::byteOrderMask;
    if (f.bitsPerComponent == 16)
        return order == CGBitmapInfo::byteOrder16Little;
    if (f.bitsPerComponent == 32)
        return order != CGBitmapInfo::byteOrder32Big;
    return false;
}

// Returns the value in its native range, not scaled to 0..1: little-endian bytes 0x34 0x12 read as
// 0x1234, or 4660. The top byte of a float is widened to unsigned before the shift so that it
// cannot run into a sign bit, and memcpy reinterprets the bits without breaking aliasing rules.
double readComponent(const std::uint8_t* p, const CGImage::Format& f, bool le) {
    if (f.bitsPerComponent == 8)
        return *p;
    if (f.bitsPerComponent == 16)
        return le ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
    std::uint32_t bits = le ? (p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24))
                            : ((std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Integer components are rounded and clamped to their range, so callers can pass unrounded
// results. Floats are stored as they are, even outside 0..1.
void writeComponent(std::uint8_t* p, double v, const CGImage::Format& f, bool le) {
    if (f.bitsPerComponent == 8) {
        *p = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
    } else if (f.bitsPerComponent == 16) {
        auto x = std::uint16_t(std::clamp(std::lround(v), 0L, 65535L));
        if (le) {
            p[0] = x & 0xFF;
            p[1] = x >> 8;
        } else {
            p[0] = x >> 8;
            p[1] = x & 0xFF;
        }
    } else {
        float fv = float(v);
        std::uint32_t bits;
        std::memcpy(&bits, &fv, 4);
        // Here i counts bytes from the least significant upwards; big-endian output fills the slot
        // from its far end.
        for (int i = 0; i < 4; ++i)
            p[le ? i : 3 - i] = (bits >> (8 * i)) & 0xFF;
    }
}

// The index counts elements of T, not bytes. The cast truncates, which is why integer values are
// rounded by the caller.
template <typename T> void storeBand(void* base, std::size_t index, double v) {
    static_cast<T*>(base)[index] = static_cast<T>(v);
}

} // namespace

std::optional<vips::VImage> fromBytes(std::size_t width, std::size_t height, const CGImage::Format& f,
                                      const Platform::Data& bytes, std::size_t bytesPerRow) {
    std::size_t bpc = f.bitsPerComponent / 8;
    auto order = memoryOrder(f);
    std::size_t pixelBytes = order.size() * bpc;
    // A stride of zero means tightly packed rows.
    if (bytesPerRow == 0)
        bytesPerRow = width * pixelBytes;
    // The last row needs only its pixels, not a full stride. Three 8-bit RGBA pixels per row with
    // a stride of 16 and two rows need 16 + 12 = 28 bytes, not 32.
    if (bytesPerRow < width * pixelBytes || bytes.size() < bytesPerRow * (height - 1) + width * pixelBytes)
        return std::nullopt;
    std::size_t bands = vipsBands(f);
    bool le = littleEndianComponents(f);
    bool premultiplied = isPremultiplied(alphaOf(f));
    double maxV = maxValue(f);
    std::vector<std::uint8_t> out(width * height * bands * bpc);
    std::vector<double> px(bands);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = bytes.data() + y * bytesPerRow;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = row + x * pixelBytes;
            // k walks the slots in memory and order[k] names the band each one feeds; padding
            // slots are read past.
            for (std::size_t k = 0; k < order.size(); ++k)
                if (order[k] >= 0)
                    px[order[k]] = readComponent(p + k * bpc, f, le);
            // Undoes premultiplication: colour 64 under alpha 128 gives 64 * 255 / 128 = 127.5,
            // stored as 128. A colour larger than its alpha would overshoot, hence the cap, and
            // zero alpha yields black instead of a division by zero.
            if (premultiplied && bands > 1) {
                double a = px[bands - 1];
                for (std::size_t c = 0; c + 1 < bands; ++c)
                    px[c] = a > 0 ? std::min(maxV, px[c] * maxV / a) : 0.0;
            }
            std::size_t idx = (y * width + x) * bands;
            for (std::size_t c = 0; c < bands; ++c) {
                if (bpc == 1)
                    storeBand<std::uint8_t>(out.data(), idx + c, std::round(px[c]));
                else if (bpc == 2)
                    storeBand<std::uint16_t>(out.data(), idx + c, std::round(px[c]));
                else
                    storeBand<float>(out.data(), idx + c, px[c]);
            }
        }
    }
    auto image = memoryCopy(out.data(), out.size(), int(width), int(height), int(bands), vipsFormat(f));
    return image.copy(vips::VImage::option()->set("interpretation", interpretationOf(f)));
}

// Inverse of fromBytes, with tightly packed rows. The pixels must already have the band count and
// number type of the format, as conform leaves them, because the raw memory is reinterpreted by
// depth alone. If libvips cannot compute the pixels, the result is empty data.
Platform::Data toBytes(const vips::VImage& pixels, const CGImage::Format& f) {
    std::size_t bpc = f.bitsPerComponent / 8;
    auto order = memoryOrder(f);
    std::size_t pixelBytes = order.size() * bpc;
    std::size_t width = pixels.width(), height = pixels.height(), bands = pixels.bands();
    size_t size = 0;
    void* mem = nullptr;
    try {
        mem = pixels.write_to_memory(&size);
    } catch (const vips::VError&) {
        return {};
    }
    Platform::Data out(width * height * pixelBytes, 0);
    bool le = littleEndianComponents(f);
    bool premultiplied = isPremultiplied(alphaOf(f));
    double maxV = maxValue(f);
    std::vector<double> px(bands);
    for (std::size_t i = 0; i < width * height; ++i) {
        for (std::size_t c = 0; c < bands; ++c) {
            std::size_t idx = i * bands + c;
            px[c] = bpc == 1   ? static_cast<std::uint8_t*>(mem)[idx]
                    : bpc == 2 ? static_cast<std::uint16_t*>(mem)[idx]
                               : static_cast<float*>(mem)[idx];
        }
        // Puts premultiplication back: 128 under alpha 128 becomes 64.25, which writeComponent
        // rounds to 64.
        if (premultiplied && bands > 1) {
            double a = px[bands - 1];
            for (std::size_t c = 0; c + 1 < bands; ++c)
                px[c] = px[c] * a / maxV;
        }
        std::uint8_t* p = out.data() + i * pixelBytes;
        for (std::size_t k = 0; k < order.size(); ++k) {
            // Padding slots are filled with the maximum value, so a reader that takes them for
            // alpha sees an opaque pixel.
            double v = order[k] >= 0 ? px[order[k]] : maxV;
            writeComponent(p + k * bpc, v, f, le);
        }
    }
    // write_to_memory hands over a buffer allocated by GLib, so it has to go back through g_free.
    g_free(mem);
    return out;
}

std::optional<vips::VImage> convertColors(const vips::VImage& pixels, const CGColorSpace& from,
                                          const CGColorSpace& to) {
    if (from.isEquivalent(to))
        return pixels;
    const auto& inIcc = from.iccData();
    const auto& outIcc = to.iccData();
    if (inIcc.empty() || outIcc.empty())
        return std::nullopt;
    cmsHPROFILE inP = cmsOpenProfileFromMem(inIcc.data(), cmsUInt32Number(inIcc.size()));
    cmsHPROFILE outP = cmsOpenProfileFromMem(outIcc.data(), cmsUInt32Number(outIcc.size()));
    if (!inP || !outP) {
        // Either profile may have opened without the other, so each is closed on its own.
        if (inP)
            cmsCloseProfile(inP);
        if (outP)
            cmsCloseProfile(outP);
        return std::nullopt;
    }
    std::size_t inColours = from.numberOfComponents();
    int bands = pixels.bands();
    // Bands beyond the source colours, normally alpha, are passed to Little CMS as extra channels:
    // RGBA gives 4 - 3 = 1.
    int extra = bands - int(inColours);
    if (extra < 0)
        extra = 0;
    std::size_t outColours = to.numberOfComponents();
    auto bandFormat = pixels.format();
    // The band format is expected to be uchar, ushort or float; whatever is not one of the first
    // two is handled as 4-byte float.
    int bytes = bandFormat == VIPS_FORMAT_UCHAR ? 1 : bandFormat == VIPS_FORMAT_USHORT ? 2 : 4;
    auto lcmsType = [&](CGColorSpace::Model model, std::size_t colours) -> cmsUInt32Number {
        int cs = model == CGColorSpace::Model::rgb          ? PT_RGB
                 : model == CGColorSpace::Model::monochrome ? PT_GRAY
                                                            : PT_CMYK;
        cmsUInt32Number t =
            COLORSPACE_SH(cs) | CHANNELS_SH(colours) | EXTRA_SH(extra) | BYTES_SH(bytes == 4 ? 0 : bytes);
        if (bytes == 4)
            t |= FLOAT_SH(1) | BYTES_SH(4);
        return t;
    };
    cmsUInt32Number inType = lcmsType(from.model(), inColours);
    cmsUInt32Number outType = lcmsType(to.model(), outColours);
    // Little CMS leaves extra channels unwritten by default. Without the copy flag, alpha would
    // keep the zeros of the output buffer and the image would turn fully transparent.
    cmsHTRANSFORM transform =
        cmsCreateTransform(inP, inType, outP, outType, INTENT_PERCEPTUAL, extra ? cmsFLAGS_COPY_ALPHA : 0);
    // The finished transform no longer needs the profiles, so they can be closed before it is
    // used, whether or not it was created.
    cmsCloseProfile(inP);
    cmsCloseProfile(outP);
    if (!transform)
        return std::nullopt;
    std::optional<vips::VImage> result;
    try {
        size_t size = 0;
        void* mem = pixels.write_to_memory(&size);
        std::size_t count = std::size_t(pixels.width()) * pixels.height();
        // The band count can change: RGBA converted to grey has 1 + 1 = 2 bands.
        std::size_t outBands = outColours + extra;
        std::vector<std::uint8_t> out(count * outBands * bytes);
        // The count is in pixels, not bytes; the two type descriptors tell Little CMS how wide
        // each pixel is.
        cmsDoTransform(transform, mem, out.data(), cmsUInt32Number(count));
        g_free(mem);
        auto image =
            memoryCopy(out.data(), out.size(), pixels.width(), pixels.height(), int(outBands), bandFormat);
        VipsInterpretation interp = to.model() == CGColorSpace::Model::monochrome
                                        ? (bytes == 2 ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                                    : to.model() == CGColorSpace::Model::cmyk
                                        ? VIPS_INTERPRETATION_CMYK
                                        : (bytes == 2 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
        if (bytes == 4)
            interp = VIPS_INTERPRETATION_MULTIBAND;
        result = image.copy(vips::VImage::option()->set("interpretation", interp));
    } catch (const vips::VError&) {
        result.reset();
    }
    cmsDeleteTransform(transform);
    return result;
}

std::optional<vips::VImage> conform(const vips::VImage& pixels, const CGImage::Format& from,
                                    const CGImage::Format& to) {
    try {
        vips::VImage image = pixels;
        std::size_t fromColours = colourComponents(from);
        bool fromAlpha = hasAlphaChannel(alphaOf(from));
        // Colour space first, at the source depth.
        if (from.colorSpace && to.colorSpace && !from.colorSpace->isEquivalent(*to.colorSpace) &&
            fromColours > 0) {
            auto converted = convertColors(image, *from.colorSpace, *to.colorSpace);
            if (!converted)
                return std::nullopt;
            image = *converted;
        }
        // Depth.
        double fromMax = maxValue(from), toMax = maxValue(to);
        if (vipsFormat(from) != vipsFormat(to)) {
            // cast truncates, so integer targets get half a step first
            double bias = vipsFormat(to) == VIPS_FORMAT_FLOAT ? 0.0 : 0.5;
            // Going from 16 to 8 bits, 32768 scales to about 127.502; with the half step it
            // becomes 128.002 and is cut to 128 instead of 127.
            image = (image * (toMax / fromMax) + bias).cast(vipsFormat(to));
        }
        // Counted from the current image, not from the source format, because the colour
        // conversion may have changed the number of colour bands.
        std::size_t colours = std::size_t(image.bands()) - (fromAlpha ? 1 : 0);
        bool toAlpha = hasAlphaChannel(alphaOf(to));
        if (fromAlpha && !toAlpha) {
            auto alpha = image.extract_band(int(colours));
            auto colour = image.extract_band(0, vips::VImage::option()->set("n", int(colours)));
            // Alpha was rescaled with the colours in the depth step, so the target maximum is the
            // right divisor: 200 under alpha 128 gives 200 * 128 / 255, about 100.
            image = (colour * alpha / toMax).cast(vipsFormat(to));
        } else if (!fromAlpha && toAlpha) {
            // Added after the depth step, so full opacity is the maximum of the target depth.
            image = image.bandjoin_const({toMax});
        }
        image = image.cast(vipsFormat(to));
        return image.copy(vips::VImage::option()->set("interpretation", interpretationOf(to)));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

} // namespace Core::PixelLayout
