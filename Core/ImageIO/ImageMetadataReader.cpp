/*
 * Turns image metadata into JSON in two stages. First, read opens the file or buffer with exiv2,
 * sorts the tags into brace-named groups and keeps the orientation and embedded thumbnail apart.
 * Then properties takes a decoded libvips image, records its pixel facts and merges those groups
 * in, so one FileMetadata can serve many calls. Opening a file, converting a tag and decoding an
 * EXIF block each catch their own failures, so one bad piece does not cost the rest. The only
 * state shared between calls is exiv2's process-wide setup, made before the first open.
 */
#include "Core/ImageIO/ImageMetadataReader.h"

#include <cstring>
#include <mutex>

#include <exiv2/exiv2.hpp>

#include "Core/Image/CGColorSpace.h"

namespace Core::ImageMetadataReader {
namespace {

// Both settings are global to exiv2, so they are made once per process. A thread that arrives
// during the first call waits until they are in place.
void setUpExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // HEIF, AVIF and other ISO-BMFF files are read only when asked for.
        Exiv2::enableBMFF(true);
    });
}

// A non-empty path wins over the buffer. With neither, the result is a null pointer, the same as
// after a failure, so callers test get() before use.
Exiv2::Image::AutoPtr openExiv2(const std::filesystem::path& path, const Platform::Data* buffer) {
    setUpExiv2();
    try {
        Exiv2::Image::AutoPtr image;
        if (!path.empty())
            image = Exiv2::ImageFactory::open(path.string());
        else if (buffer && !buffer->empty())
            image = Exiv2::ImageFactory::open(buffer->data(), long(buffer->size()));
        // Opening only recognises the format; the tags are empty until readMetadata has run.
        if (image.get())
            image->readMetadata();
        return image;
    } catch (...) {
        // A throw from readMetadata also lands here and drops the opened image, so callers see
        // fully read metadata or none. read can then still fall back on the decoder's EXIF block.
        return Exiv2::Image::AutoPtr();
    }
}

// Picks the JSON type from the exiv2 type: whole numbers become integers, rationals and floats
// become doubles, the rest becomes text. One component gives a plain value, several give an array,
// so 8, 8, 8 becomes [8, 8, 8]. A value that cannot be converted gives null.
nlohmann::json valueOf(const Exiv2::Metadatum& datum) {
    try {
        const auto& value = datum.value();
        auto type = value.typeId();
        long count = value.count();
        switch (type) {
        case Exiv2::unsignedByte:
        case Exiv2::unsignedShort:
        case Exiv2::unsignedLong:
        case Exiv2::signedByte:
        case Exiv2::signedShort:
        case Exiv2::signedLong:
            if (count == 1)
                return std::int64_t(value.toLong(0));
            {
                nlohmann::json list = nlohmann::json::array();
                // Arrays stop at 64 entries, which keeps a tag with a huge component count from
                // swelling the dictionary. A count of 0 gives an empty array.
                for (long i = 0; i < count && i < 64; ++i)
                    list.push_back(std::int64_t(value.toLong(i)));
                return list;
            }
        // toFloat yields single precision that is then widened, so 28/10 arrives as about
        // 2.79999995, not 2.8. Compare such values with a tolerance.
        case Exiv2::unsignedRational:
        case Exiv2::signedRational:
        case Exiv2::tiffFloat:
        case Exiv2::tiffDouble:
            if (count == 1)
                return double(value.toFloat(0));
            {
                nlohmann::json list = nlohmann::json::array();
                for (long i = 0; i < count && i < 64; ++i)
                    list.push_back(double(value.toFloat(i)));
                return list;
            }
        // Untyped bytes go through the tag's own printer, which gives readable text where exiv2
        // knows the layout; toString would list the byte values.
        case Exiv2::undefined:
            return datum.print();
        default:
            return trimmedText(value.toString());
        }
    } catch (...) {
        return nullptr;
    }
}

// Keeps only the main image, photo and GPS groups; tags of other groups, such as the thumbnail's
// or maker notes, are dropped.
void addExif(nlohmann::json& props, const Exiv2::ExifData& exif) {
    for (const auto& datum : exif) {
        std::string group = datum.groupName();
        const char* dictionary = group == "Image"     ? "{TIFF}"
                                 : group == "Photo"   ? "{Exif}"
                                 : group == "GPSInfo" ? "{GPS}"
                                                      : nullptr;
        if (!dictionary)
            continue;
        // Converted before the dictionary is touched, so an unreadable tag cannot leave an empty
        // group behind.
        auto value = valueOf(datum);
        if (value.is_null())
            continue;
        auto& d = props[dictionary];
        if (!d.is_object())
            d = nlohmann::json::object();
        // A tag that occurs twice keeps its last value, unlike in addIptc.
        d[datum.tagName()] = value;
    }
}

void addIptc(nlohmann::json& props, const Exiv2::IptcData& iptc) {
    for (const auto& datum : iptc) {
        auto& d = props["{IPTC}"];
        if (!d.is_object())
            d = nlohmann::json::object();
        std::string key = datum.tagName();
        auto value = valueOf(datum);
        // IPTC allows repeated datasets, so the second value turns the entry into an array.
        // Keywords sea, sky, sun go from "sea" to ["sea", "sky"] to ["sea", "sky", "sun"]. Readers
        // must expect either shape.
        if (d.contains(key)) {
            if (!d[key].is_array())
                d[key] = nlohmann::json::array({d[key]});
            d[key].push_back(value);
        } else {
            d[key] = value;
        }
    }
}

} // namespace

nlohmann::json properties(const vips::VImage& image, const std::string& loader, int page,
                          const FileMetadata& metadata) {
    nlohmann::json props = nlohmann::json::object();
    props["PixelWidth"] = image.width();
    // Animated and multi-page images may be loaded as one tall strip. Ten pages of 100 rows have
    // height 1000 and page-height 100, so page 3 reports 100, while a negative page reports 1000.
    int height = image.height();
    if (image.get_typeof("page-height") && page >= 0)
        height = image.get_int("page-height");
    props["PixelHeight"] = height;
    auto format = image.format();
    props["Depth"] = format == VIPS_FORMAT_UCHAR || format == VIPS_FORMAT_CHAR     ? 8
                     : format == VIPS_FORMAT_USHORT || format == VIPS_FORMAT_SHORT ? 16
                                                                                   : 32;
    if (format == VIPS_FORMAT_FLOAT || format == VIPS_FORMAT_DOUBLE)
        props["IsFloat"] = true;
    bool cmyk = image.interpretation() == VIPS_INTERPRETATION_CMYK;
    int bands = image.bands();
    // Alpha is inferred from the band count: gray plus alpha is 2, RGB plus alpha is 4. CMYK
    // already fills 4 bands with ink, so it needs a fifth.
    props["HasAlpha"] = cmyk ? bands > 4 : (bands == 2 || bands == 4);
    props["ColorModel"] = cmyk ? "CMYK" : bands <= 2 ? "Gray" : "RGB";
    if (image.get_typeof("icc-profile-data")) {
        size_t length = 0;
        auto bytes = static_cast<const std::uint8_t*>(image.get_blob("icc-profile-data", &length));
        if (auto space = CGColorSpace::withICCData(Platform::Data(bytes, bytes + length)))
            if (auto name = space->profileDescription())
                props["ProfileName"] = *name;
    }
    // libvips holds resolution in pixels per millimetre, and 25.4 converts to inches: 11.811
    // becomes about 300. Without resolution-unit the figure may be just the libvips default of 1,
    // which would pass for 25.4 DPI.
    double xres = image.xres(), yres = image.yres();
    if (xres > 0 && yres > 0 && image.get_typeof("resolution-unit")) {
        props["DPIWidth"] = xres * 25.4;
        props["DPIHeight"] = yres * 25.4;
    }
    if (image.get_typeof("orientation")) {
        int orientation = image.get_int("orientation");
        // A value outside 1 to 8 is left out, so the EXIF orientation can still fill the gap
        // below.
        if (orientation >= 1 && orientation <= 8)
            props["Orientation"] = orientation;
    }
    if (loader.find("Jpeg") != std::string::npos) {
        nlohmann::json jfif = nlohmann::json::object();
        if (xres > 0)
            jfif["XDensity"] = std::round(xres * 25.4);
        if (yres > 0)
            jfif["YDensity"] = std::round(yres * 25.4);
        props["{JFIF}"] = jfif;
    }
    if (loader.find("Gif") != std::string::npos) {
        nlohmann::json gif = nlohmann::json::object();
        if (image.get_typeof("loop"))
            gif["LoopCount"] = image.get_int("loop");
        if (image.get_typeof("delay")) {
            try {
                auto delays = image.get_array_int("delay");
                int index = std::clamp(page, 0, int(delays.size()) - 1);
                if (!delays.empty()) {
                    // Delays are in milliseconds. Those under 11 ms are raised to 0.1 s in
                    // DelayTime only: 10 gives 0.01 unclamped and 0.1 clamped, while 20 gives 0.02
                    // for both.
                    double seconds = delays[std::size_t(index)] / 1000.0;
                    gif["UnclampedDelayTime"] = seconds;
                    gif["DelayTime"] = seconds < 0.011 ? 0.1 : seconds;
                }
            } catch (const vips::VError&) {
                // libvips keeps error text in a shared buffer; clearing it stops this tolerated
                // failure from showing up in a later error message.
                vips_error_clear();
            }
        }
        props["{GIF}"] = gif;
    }
    if (loader.find("Png") != std::string::npos)
        props["{PNG}"] = nlohmann::json::object();
    // As read fills them, the groups are {TIFF}, {Exif}, {GPS} and {IPTC}, so nothing set above is
    // overwritten.
    for (const auto& [group, values] : metadata.groups.items())
        props[group] = values;
    // The HEIF decoder has already applied the file's rotation and mirroring
    // (irot, imir); the EXIF tag of such a file describes the stored pixels
    // before that and must not turn them a second time.
    if (loader.find("Heif") != std::string::npos)
        props["Orientation"] = 1;
    else if (!props.contains("Orientation") && metadata.exifOrientation)
        props["Orientation"] = *metadata.exifOrientation;
    return props;
}

namespace {

// EXIF as a decoder hands it over: "Exif\0\0" (sometimes left out), then TIFF.
Exiv2::ExifData decodeExifBlob(const Platform::Data& blob) {
    Exiv2::ExifData exif;
    // The parser must start at the TIFF header, because the offsets inside the block count from
    // there. The size is tested first so that memcmp stays within a short block.
    std::size_t skip = blob.size() >= 6 && std::memcmp(blob.data(), "Exif\0\0", 6) == 0 ? 6 : 0;
    try {
        Exiv2::ExifParser::decode(exif, blob.data() + skip, long(blob.size() - skip));
    } catch (const Exiv2::AnyError&) {
        // Drops tags decoded before the failure, so a damaged block counts as no EXIF.
        exif.clear();
    }
    return exif;
}

} // namespace

// The EXIF data is settled first, since the groups, orientation and thumbnail are all taken from
// that one set. IPTC comes only from the opened file or buffer; the decoder's block has none to
// offer.
FileMetadata read(const std::filesystem::path& path, const Platform::Data* buffer,
                  const Platform::Data* decodedExif) {
    setUpExiv2();
    FileMetadata metadata;
    auto meta = openExiv2(path, buffer);
    Exiv2::ExifData exif = meta.get() ? meta->exifData() : Exiv2::ExifData();
    // exiv2 0.27 misreads the item locations of some HEIF files (grids kept in
    // `idat`); the decoder's own copy of the EXIF block stands in then.
    if (exif.empty() && decodedExif && !decodedExif->empty())
        exif = decodeExifBlob(*decodedExif);
    addExif(metadata.groups, exif);
    if (meta.get())
        addIptc(metadata.groups, meta->iptcData());
    try {
        auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it != exif.end()) {
            long o = it->toLong();
            // Other values leave the optional empty, though the raw tag still appears in {TIFF}.
            if (o >= 1 && o <= 8)
                metadata.exifOrientation = int(o);
        }
        // The thumbnail reader refers to exif instead of owning the data, so exif must outlive it.
        // No thumbnail means zero bytes, and the field stays unset.
        Exiv2::ExifThumbC thumb(exif);
        auto bytes = thumb.copy();
        if (bytes.size_ > 0)
            metadata.embeddedThumbnail = Platform::Data(bytes.pData_, bytes.pData_ + bytes.size_);
    } catch (const Exiv2::AnyError&) {
        // A damaged tag leaves the rest of the metadata usable.
    }
    return metadata;
}

// Strips blanks and NULs in any mix, but only from the end: "Canon", blank, NUL, blank becomes
// "Canon", while leading blanks stay. Text that is all padding becomes empty.
std::string trimmedText(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

} // namespace Core::ImageMetadataReader
