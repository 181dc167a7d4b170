#include "Core/ImageIO/CGImageSource.h"

#include <cstring>
#include <fstream>

#include "Core/Image/PixelLayout.h"
#include "Core/ImageIO/ImageMetadataReader.h"

namespace Core {

struct CGImageSource::MetadataCache {
    std::mutex mutex;
    std::shared_ptr<const ImageMetadataReader::FileMetadata> metadata;
    std::map<std::size_t, nlohmann::json> properties;
};

namespace {

struct LoaderType {
    const char* fragment;
    const char* uti;
};

constexpr LoaderType kLoaderTypes[] = {
    {"Jpeg", "public.jpeg"},
    {"Png", "public.png"},
    {"Tiff", "public.tiff"},
    {"Heif", "public.heic"},
    {"Webp", "org.webmproject.webp"},
    {"Gif", "com.compuserve.gif"},
    {"Jp2k", "public.jpeg-2000"},
    {"Jxl", "public.jxl"},
    {"Svg", "public.svg-image"},
    {"Pdf", "com.adobe.pdf"},
    {"Ppm", "public.pbm"},
    {"Rad", "public.radiance"},
    {"Fits", "gov.nasa.fits"},
    {"Exr", "com.ilm.openexr-image"},
    {"Magick", "public.image"},
};

thread_local FormatProbeCounts tFormatProbes;

// The loaders of the formats photos come in, in the order libvips tries them.
// No loader libvips tries before them claims such content (the slide loader
// only takes slide scanners' files, which are no photos), so asking them
// first gives the answer a search of every loader would, without the search:
// that opens the file once for each loader and starts a slide library on
// every image. The PNG, JPEG and HEIF checks read only the first bytes; the
// TIFF one reads the file's directory, so it runs only on TIFF's signature.
struct PhotoLoader {
    const char* file; // libvips' names of the loaders
    const char* buffer;
    const char* fileCheck; // their nicknames, for the format checks
    const char* bufferCheck;
    bool checksFirstBytesOnly;
};
constexpr PhotoLoader kPhotoLoaders[] = {
    {"VipsForeignLoadPngFile", "VipsForeignLoadPngBuffer", "pngload", "pngload_buffer", true},
    {"VipsForeignLoadJpegFile", "VipsForeignLoadJpegBuffer", "jpegload", "jpegload_buffer", true},
    {"VipsForeignLoadTiffFile", "VipsForeignLoadTiffBuffer", "tiffload", "tiffload_buffer", false},
    {"VipsForeignLoadHeifFile", "VipsForeignLoadHeifBuffer", "heifload", "heifload_buffer", true},
};

// "II*", "MM*" and their BigTIFF forms.
bool hasTIFFSignature(const std::uint8_t* head, std::size_t size) {
    if (size < 4)
        return false;
    if (head[0] == 'I' && head[1] == 'I')
        return (head[2] == 42 || head[2] == 43) && head[3] == 0;
    if (head[0] == 'M' && head[1] == 'M')
        return head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return false;
}

// The photo loader of content beginning with `head`: of the file at `path`,
// or of the bytes `whole`.
std::optional<std::string> photoLoaderOf(const std::uint8_t* head, std::size_t size,
                                         const std::filesystem::path* path, const Platform::Data* whole) {
    if (!head || size == 0)
        return std::nullopt;
    ensureVips();
    for (const auto& loader : kPhotoLoaders) {
        bool claimed;
        if (loader.checksFirstBytesOnly)
            claimed = vips_foreign_is_a_buffer(loader.bufferCheck, head, size);
        else if (!hasTIFFSignature(head, size))
            continue;
        else
            claimed = path ? vips_foreign_is_a(loader.fileCheck, path->c_str())
                           : vips_foreign_is_a_buffer(loader.bufferCheck, whole->data(), whole->size());
        vips_error_clear();
        if (claimed)
            return std::string(path ? loader.file : loader.buffer);
        if (!loader.checksFirstBytesOnly)
            return std::nullopt; // a damaged TIFF: what else takes it is the search's to say
    }
    return std::nullopt;
}

// The first bytes of a file, as many as the format checks read.
constexpr std::size_t kHeadSize = 64;

Platform::Data headOf(std::istream& in) {
    Platform::Data head(kHeadSize);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    head.resize(std::size_t(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

void keepAlive(VipsImage* image, std::shared_ptr<const Platform::Data> buffer) {
    auto* holder = new std::shared_ptr<const Platform::Data>(std::move(buffer));
    g_signal_connect_data(
        image, "postclose", G_CALLBACK(+[](VipsImage*, gpointer) {}), holder,
        +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<const Platform::Data>*>(data); },
        GConnectFlags(0));
}

// Whether the JPEG's segments and scans run up to an end-of-image marker.
// Walking the structure, not looking for the last two bytes, keeps files with
// data after their image (motion photos, maker trailers) complete and skips
// the marker of an embedded EXIF thumbnail.
bool jpegReachesEnd(const Platform::Data& d) {
    std::size_t i = 2, n = d.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return false;
    bool inScan = false;
    while (i + 1 < n) {
        if (inScan) {
            auto* ff = static_cast<const std::uint8_t*>(std::memchr(&d[i], 0xFF, n - i));
            if (!ff)
                return false;
            i = std::size_t(ff - d.data());
            if (i + 1 >= n)
                return false;
            std::uint8_t next = d[i + 1];
            if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
                i += next == 0xFF ? 1 : 2;
                continue;
            }
            inScan = false;
        }
        if (d[i] != 0xFF)
            return false;
        std::uint8_t marker = d[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (i + 3 >= n)
            return false;
        std::size_t length = (std::size_t(d[i + 2]) << 8) | d[i + 3];
        if (length < 2)
            return false;
        i += 2 + length;
        inScan = marker == 0xDA;
    }
    return false;
}

// Whether the PNG's chunks run up to IEND.
bool pngReachesEnd(const Platform::Data& d) {
    std::size_t i = 8, n = d.size();
    while (i + 8 <= n) {
        std::size_t length = (std::size_t(d[i]) << 24) | (std::size_t(d[i + 1]) << 16) |
                             (std::size_t(d[i + 2]) << 8) | d[i + 3];
        if (std::memcmp(&d[i + 4], "IEND", 4) == 0)
            return true;
        if (length > n)
            return false;
        i += 12 + length;
    }
    return false;
}

bool tailLooksComplete(const std::string& loader, const std::uint8_t* tail, std::size_t n) {
    if (loader.find("Jpeg") != std::string::npos) {
        while (n > 0 && tail[n - 1] == 0)
            --n;
        return n >= 2 && tail[n - 2] == 0xFF && tail[n - 1] == 0xD9;
    }
    static const std::uint8_t iend[] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    return n >= 8 && std::memcmp(tail + n - 8, iend, 8) == 0;
}

bool checksEnd(const std::string& loader) {
    return loader.find("Jpeg") != std::string::npos || loader.find("Png") != std::string::npos;
}

// True unless a JPEG or PNG stops before its end; other formats are not checked.
bool endsLikeComplete(const std::string& loader, const Platform::Data& d) {
    if (!checksEnd(loader))
        return true;
    std::size_t tail = std::min<std::size_t>(d.size(), 64);
    if (tailLooksComplete(loader, d.data() + d.size() - tail, tail))
        return true;
    return loader.find("Jpeg") != std::string::npos ? jpegReachesEnd(d) : pngReachesEnd(d);
}

// The same for a file: its last bytes first, the whole file only when they do not end it.
bool fileEndsLikeComplete(const std::string& loader, const std::filesystem::path& path) {
    if (!checksEnd(loader))
        return true;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    auto end = in.tellg();
    if (end < 0)
        return false;
    auto size = std::size_t(end);
    std::uint8_t tail[64];
    std::size_t n = std::min<std::size_t>(size, sizeof tail);
    in.seekg(std::streamoff(size - n));
    if (in.read(reinterpret_cast<char*>(tail), std::streamsize(n)) && tailLooksComplete(loader, tail, n))
        return true;
    in.clear();
    in.seekg(0);
    Platform::Data whole(size);
    if (!in.read(reinterpret_cast<char*>(whole.data()), std::streamsize(size)))
        return false;
    return endsLikeComplete(loader, whole);
}

std::optional<std::string> hint(const nlohmann::json* options) {
    if (!options || !options->is_object())
        return std::nullopt;
    auto it = options->find(ImageSourceOptionKey::TypeIdentifierHint);
    if (it == options->end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool boolOption(const nlohmann::json* options, const char* key, bool fallback) {
    if (!options || !options->is_object())
        return fallback;
    auto it = options->find(key);
    if (it == options->end())
        return fallback;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() != 0;
    return fallback;
}

} // namespace

std::optional<std::string> photoLoader(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const auto head = headOf(in);
    return photoLoaderOf(head.data(), head.size(), &file, nullptr);
}

std::optional<std::string> photoLoader(const Platform::Data& bytes) {
    return photoLoaderOf(bytes.data(), bytes.size(), nullptr, &bytes);
}

FormatProbeCounts formatProbeCounts() {
    return tFormatProbes;
}

// A snapshot's image read by its own loader, by name: libvips' own opening by
// file name or bytes would search every loader again. Options are consumed.
// The caller keeps the bytes of a buffer alive.
template <class Snapshot> static vips::VImage load(const Snapshot& s, vips::VOption* options) {
    vips::VImage out;
    options = options ? options : vips::VImage::option();
    if (!s.path.empty()) {
        vips::VImage::call(s.loader.c_str(), options->set("filename", s.path.c_str())->set("out", &out));
        return out;
    }
    VipsBlob* blob = vips_blob_new(nullptr, s.buffer->data(), s.buffer->size());
    options->set("buffer", blob)->set("out", &out);
    vips_area_unref(VIPS_AREA(blob));
    vips::VImage::call(s.loader.c_str(), options);
    return out;
}

// The image at `index` of a snapshot, opened lazily (header only until pixels are read).
template <class Snapshot> static std::optional<vips::VImage> open(const Snapshot& s, std::size_t index) {
    if (s.loader.empty() || index >= std::size_t(std::max(s.pages, 0)))
        return std::nullopt;
    try {
        auto options = vips::VImage::option();
        if (s.pages > 1)
            options->set("page", int(index));
        auto image = load(s, options);
        if (s.path.empty())
            keepAlive(image.get_image(), s.buffer);
        return image;
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

std::optional<std::string> typeIdentifierForLoader(const std::string& loader) {
    for (const auto& t : kLoaderTypes)
        if (loader.find(t.fragment) != std::string::npos)
            return std::string(t.uti);
    return std::nullopt;
}

std::shared_ptr<CGImageSource> CGImageSource::createWithURL(const std::filesystem::path& url,
                                                            const nlohmann::json* options) {
    ensureVips();
    (void)hint(options);
    std::error_code ec;
    if (url.empty() || !std::filesystem::is_regular_file(url, ec))
        return nullptr;
    std::ifstream in(url, std::ios::binary);
    if (!in)
        return nullptr;
    const auto head = headOf(in);
    in.close();
    std::shared_ptr<CGImageSource> source(new CGImageSource());
    source->state_.path = url;
    source->state_.cache = std::make_shared<MetadataCache>();
    source->probe(source->state_, head.data(), head.size());
    return source;
}

std::shared_ptr<CGImageSource> CGImageSource::createWithData(Platform::Data data,
                                                             const nlohmann::json* options) {
    ensureVips();
    (void)hint(options);
    std::shared_ptr<CGImageSource> source(new CGImageSource());
    source->state_.buffer = std::make_shared<const Platform::Data>(std::move(data));
    source->state_.cache = std::make_shared<MetadataCache>();
    source->probe(source->state_, source->state_.buffer->data(), source->state_.buffer->size());
    return source;
}

std::shared_ptr<CGImageSource> CGImageSource::createIncremental(const nlohmann::json* options) {
    ensureVips();
    (void)hint(options);
    std::shared_ptr<CGImageSource> source(new CGImageSource());
    source->state_.buffer = std::make_shared<const Platform::Data>();
    source->state_.cache = std::make_shared<MetadataCache>();
    source->state_.incremental = true;
    source->state_.final = false;
    source->probe(source->state_, source->state_.buffer->data(), source->state_.buffer->size());
    return source;
}

void CGImageSource::probe(Snapshot& s, const std::uint8_t* head, std::size_t size) const {
    ++tFormatProbes.probes;
    s.loader.clear();
    s.pages = 0;
    s.av1 = false;
    const bool file = !s.path.empty();
    std::optional<std::string> loader = photoLoaderOf(head, size, file ? &s.path : nullptr, s.buffer.get());
    if (!loader && (file || (s.buffer && !s.buffer->empty()))) {
        ++tFormatProbes.loaderSearches;
        const char* found = file ? vips_foreign_find_load(s.path.c_str())
                                 : vips_foreign_find_load_buffer(s.buffer->data(), s.buffer->size());
        if (found)
            loader = std::string(found);
    }
    vips_error_clear();
    if (!loader) {
        bool tooShort = !s.buffer || s.buffer->size() < 16;
        s.status = (s.incremental && !s.final && tooShort) ? -2 : -3;
        if (s.incremental && s.final && (!s.buffer || s.buffer->empty()))
            s.status = -3;
        return;
    }
    s.loader = *loader;
    try {
        vips::VImage header = load(s, nullptr);
        s.pages = header.get_typeof("n-pages") ? std::max(1, header.get_int("n-pages")) : 1;
        s.av1 = header.get_typeof("heif-compression") && std::string(header.get_string("heif-compression")) == "av1";
        if (s.incremental && !s.final)
            s.status = -1;
        else if (s.path.empty() ? !endsLikeComplete(s.loader, *s.buffer)
                                : !fileEndsLikeComplete(s.loader, s.path))
            s.status = -5;
        else
            s.status = 0;
    } catch (const vips::VError&) {
        vips_error_clear();
        s.status = (s.incremental && !s.final) ? -2 : -4;
    }
}

CGImageSource::Snapshot CGImageSource::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void CGImageSource::updateData(const Platform::Data& data, bool final) {
    Snapshot s = snapshot();
    if (!s.incremental)
        return;
    s.buffer = std::make_shared<const Platform::Data>(data);
    s.final = final;
    s.cache = std::make_shared<MetadataCache>();
    probe(s, s.buffer->data(), s.buffer->size());
    std::lock_guard lock(mutex_);
    state_ = std::move(s);
}

CGImageSourceStatus CGImageSource::status() const {
    return snapshot().status;
}

CGImageSourceStatus CGImageSource::status(std::size_t index) const {
    auto s = snapshot();
    if (s.status != 0 && s.status != -1)
        return s.status;
    if (index >= std::size_t(s.pages))
        return -4;
    return s.status;
}

std::size_t CGImageSource::count() const {
    auto s = snapshot();
    return (s.status == 0 || s.status == -1) ? std::size_t(s.pages) : 0;
}

std::optional<std::string> CGImageSource::type() const {
    auto s = snapshot();
    if (s.loader.empty())
        return std::nullopt;
    auto uti = typeIdentifierForLoader(s.loader);
    if (uti && *uti == "public.heic" && s.av1)
        return std::string("public.avif");
    return uti;
}

std::optional<std::filesystem::path> CGImageSource::path() const {
    auto s = snapshot();
    if (s.path.empty())
        return std::nullopt;
    return s.path;
}

std::shared_ptr<const Platform::Data> CGImageSource::buffer() const {
    return snapshot().buffer;
}

// The format a decoded libvips image is presented in.
static std::optional<std::pair<vips::VImage, CGImage::Format>> present(vips::VImage image, bool allowFloat) {
    CGImage::Format format;
    auto bandFormat = image.format();
    if (bandFormat == VIPS_FORMAT_CHAR || bandFormat == VIPS_FORMAT_UCHAR) {
        format.bitsPerComponent = 8;
        if (bandFormat != VIPS_FORMAT_UCHAR)
            image = image.cast(VIPS_FORMAT_UCHAR);
    } else if (bandFormat == VIPS_FORMAT_USHORT || bandFormat == VIPS_FORMAT_SHORT) {
        format.bitsPerComponent = 16;
        if (bandFormat != VIPS_FORMAT_USHORT)
            image = image.cast(VIPS_FORMAT_USHORT);
    } else if (allowFloat) {
        format.bitsPerComponent = 32;
        image = (image.interpretation() == VIPS_INTERPRETATION_scRGB ? image : image / 255.0)
                    .cast(VIPS_FORMAT_FLOAT);
    } else {
        format.bitsPerComponent = 16;
        double scale = image.interpretation() == VIPS_INTERPRETATION_scRGB ? 65535.0 : 257.0;
        image = (image * scale).cast(VIPS_FORMAT_USHORT);
    }
    bool cmyk = image.interpretation() == VIPS_INTERPRETATION_CMYK && image.bands() >= 4;
    CGColorSpaceRef space;
    if (image.get_typeof("icc-profile-data")) {
        size_t length = 0;
        auto bytes = static_cast<const std::uint8_t*>(image.get_blob("icc-profile-data", &length));
        space = CGColorSpace::withICCData(Platform::Data(bytes, bytes + length));
    }
    int bands = image.bands();
    using A = CGImageAlphaInfo;
    A alpha;
    if (cmyk) {
        if (!space || space->model() != CGColorSpace::Model::cmyk) {
            image = image.colourspace(VIPS_INTERPRETATION_sRGB).cast(PixelLayout::vipsFormat(format));
            cmyk = false;
            space = nullptr;
            bands = image.bands();
        } else {
            image = image.extract_band(0, vips::VImage::option()->set("n", 4));
            alpha = A::none;
        }
    }
    if (!cmyk) {
        if (bands <= 2) {
            alpha = bands == 2 ? A::last : A::none;
            if (!space || space->model() != CGColorSpace::Model::monochrome)
                space = CGColorSpace::named(CGColorSpace::genericGrayGamma2_2);
        } else {
            if (bands > 4)
                image = image.extract_band(0, vips::VImage::option()->set("n", 4));
            alpha = image.bands() == 4 ? A::premultipliedLast : A::noneSkipLast;
            if (!space || space->model() != CGColorSpace::Model::rgb)
                space = CGColorSpace::named(CGColorSpace::sRGB);
        }
    }
    format.bitmapInfo = static_cast<std::uint32_t>(alpha);
    if (format.bitsPerComponent == 16)
        format.bitmapInfo |= CGBitmapInfo::byteOrder16Little;
    if (format.bitsPerComponent == 32)
        format.bitmapInfo |= CGBitmapInfo::floatComponents | CGBitmapInfo::byteOrder32Little;
    format.colorSpace = space;
    return std::make_pair(image, format);
}

CGImageRef CGImageSource::createImage(std::size_t index, const nlohmann::json* options) const {
    auto s = snapshot();
    auto image = open(s, index);
    if (!image)
        return nullptr;
    try {
        bool allowFloat = boolOption(options, ImageSourceOptionKey::ShouldAllowFloat, false);
        auto presented = present(*image, allowFloat);
        if (!presented)
            return nullptr;
        auto origin = std::make_shared<DecodeOrigin>();
        origin->path = s.path;
        origin->buffer = s.buffer;
        origin->page = s.pages > 1 ? int(index) : 0;
        // Only an image presented exactly as decoded can be re-decoded at a smaller size.
        bool untouched = presented->first.get_image() == image->get_image();
        return imageWithPixels(presented->first, presented->second, untouched ? origin : nullptr);
    } catch (const vips::VError&) {
        vips_error_clear();
        return nullptr;
    }
}

CGImageRef CGImageSource::createThumbnail(std::size_t index, const nlohmann::json* options) const {
    bool always = boolOption(options, ImageSourceOptionKey::CreateThumbnailFromImageAlways, false);
    bool ifAbsent = boolOption(options, ImageSourceOptionKey::CreateThumbnailFromImageIfAbsent, false);
    bool transform = boolOption(options, ImageSourceOptionKey::CreateThumbnailWithTransform, false);
    std::optional<double> maxSize;
    if (options && options->is_object()) {
        auto it = options->find(ImageSourceOptionKey::ThumbnailMaxPixelSize);
        if (it != options->end() && it->is_number() && !it->is_boolean())
            maxSize = it->get<double>();
    }
    auto s = snapshot();
    CGImageRef full;
    if (!always) {
        // An embedded preview is the thumbnail when there is one.
        if (auto meta = metadata(s); meta->embeddedThumbnail) {
            auto thumbSource = createWithData(*meta->embeddedThumbnail, nullptr);
            if (thumbSource && thumbSource->status() == 0)
                full = thumbSource->createImage(0, nullptr);
        }
        if (!full && !ifAbsent)
            return nullptr;
    }
    if (!full)
        full = createImage(index, nullptr);
    if (!full)
        return nullptr;
    CGImageRef image = full;
    // Shrunk before it is turned upright: a quarter turn only swaps the sides,
    // and the unturned image can still be decoded straight at the smaller size.
    if (maxSize && *maxSize > 0 && image->maxDimension() > *maxSize) {
        double factor = *maxSize / image->maxDimension();
        CGSize target{std::max(1.0, std::round(image->width() * factor)),
                      std::max(1.0, std::round(image->height() * factor))};
        try {
            if (auto decoded = shrunkFromOrigin(*image, int(target.width), int(target.height))) {
                image = imageWithPixels(*decoded, image->format());
            } else {
                auto shrunk = pixelsOf(*image).resize(
                    target.width / image->width(),
                    vips::VImage::option()->set("vscale", target.height / image->height()));
                shrunk = shrunk.crop(0, 0, std::min(int(target.width), shrunk.width()),
                                     std::min(int(target.height), shrunk.height()));
                // Held in memory, so that every later use does not run the resize again.
                image = imageWithPixels(shrunk.cast(PixelLayout::vipsFormat(image->format())).copy_memory(),
                                        image->format());
            }
        } catch (const vips::VError&) {
            vips_error_clear();
            return nullptr;
        }
        if (!image)
            return nullptr;
    }
    if (transform) {
        int orientation = 1;
        if (auto props = copyProperties(index, nullptr))
            if (auto o = props->find("Orientation"); o != props->end() && o->is_number_integer())
                orientation = o->get<int>();
        image = image->byFixingOrientation(orientation);
    }
    return image;
}

std::optional<nlohmann::json> CGImageSource::copyProperties(const nlohmann::json*) const {
    auto s = snapshot();
    if (s.status != 0 && s.status != -1)
        return std::nullopt;
    nlohmann::json props = nlohmann::json::object();
    std::error_code ec;
    if (!s.path.empty()) {
        auto size = std::filesystem::file_size(s.path, ec);
        if (!ec)
            props["FileSize"] = std::int64_t(size);
    } else if (s.buffer) {
        props["FileSize"] = std::int64_t(s.buffer->size());
    }
    return props;
}

std::shared_ptr<const ImageMetadataReader::FileMetadata> CGImageSource::metadata(const Snapshot& s) const {
    std::lock_guard lock(s.cache->mutex);
    if (!s.cache->metadata) {
        std::optional<Platform::Data> decodedExif;
        if (s.loader.find("Heif") != std::string::npos)
            if (auto image = open(s, 0); image && image->get_typeof("exif-data")) {
                size_t length = 0;
                auto bytes = static_cast<const std::uint8_t*>(image->get_blob("exif-data", &length));
                decodedExif.emplace(bytes, bytes + length);
            }
        s.cache->metadata = std::make_shared<const ImageMetadataReader::FileMetadata>(
            ImageMetadataReader::read(s.path, s.buffer.get(), decodedExif ? &*decodedExif : nullptr));
    }
    return s.cache->metadata;
}

std::optional<nlohmann::json> CGImageSource::copyProperties(std::size_t index, const nlohmann::json*) const {
    auto s = snapshot();
    {
        std::lock_guard lock(s.cache->mutex);
        if (auto it = s.cache->properties.find(index); it != s.cache->properties.end())
            return it->second;
    }
    auto image = open(s, index);
    if (!image)
        return std::nullopt;
    try {
        auto props = ImageMetadataReader::properties(*image, s.loader, int(index), *metadata(s));
        std::lock_guard lock(s.cache->mutex);
        s.cache->properties.emplace(index, props);
        return props;
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

} // namespace Core
