#include "TavikRawKit/LibRawHelper.h"

#include <cstring>

#include <libraw/libraw.h>
#include <nlohmann/json.hpp>

#include "Core/Image/CGColorSpace.h"
#include "Core/Image/CGImage.h"
#include "Core/ImageEncoding/ImageEncoder.h"
#include "TavikRawKit/TavikRawKitModule.h"

namespace TavikRawKit {

namespace {

std::string message(const char* pattern, const std::string& path, int code) {
    std::string text = pattern;
    const auto at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, path);
    const auto second = text.find("%s");
    if (second != std::string::npos)
        text.replace(second, 2, libraw_strerror(code));
    return text;
}

std::optional<std::vector<float>> preset(const int (&row)[4]) {
    if (row[0] == 0 || row[1] == 0)
        return std::nullopt;
    const float g = static_cast<float>(row[1]);
    return std::vector<float>{row[0] / g, 1.0f, row[2] / g, row[3] == row[1] ? 1.0f : row[3] / g};
}

std::vector<float> matrixRows(const float (*matrix)[3], int colors) {
    std::vector<float> out;
    for (int c = 0; c < colors && c < 4; ++c)
        for (int i = 0; i < 3; ++i)
            out.push_back(matrix[c][i]);
    return out;
}

} // namespace

std::optional<Platform::Data> jpegFromRGB(const std::uint8_t* rgb, std::size_t width, std::size_t height) {
    if (!rgb || width == 0 || height == 0)
        return std::nullopt;
    const std::size_t n = width * height * 3;
    // Each pixel takes four bytes, the fourth skipped by the bitmap's layout.
    Platform::Data pixels(n + n / 3 + 1, 0);
    for (std::size_t i = 0, out = 0; i < n; ++i) {
        if (i != 0 && i % 3 == 0)
            pixels[out++] = 0;
        pixels[out++] = rgb[i];
    }
    pixels.resize(width * height * 4);
    Core::CGImage::Format format;
    format.bitsPerComponent = 8;
    format.bitmapInfo = static_cast<std::uint32_t>(Core::CGImageAlphaInfo::noneSkipLast);
    format.colorSpace = Core::CGColorSpace::named(Core::CGColorSpace::deviceRGB);
    auto image = Core::CGImage::make(width, height, format, pixels, 4 * width);
    if (!image)
        return std::nullopt;
    return Core::ImageEncoder::encode(*image, "public.jpeg", nlohmann::json::object());
}

std::optional<Platform::Data> LibRawImage::imageData() const {
    if (format != 1 && format != 2)
        return std::nullopt;
    return imageData_;
}

LibRawHelper::LibRawHelper() : processor_(std::make_unique<LibRaw>(0)) {}

LibRawHelper::~LibRawHelper() {
    if (processor_)
        processor_->recycle();
}

std::unique_ptr<LibRawHelper> LibRawHelper::make() {
    std::unique_ptr<LibRawHelper> helper(new LibRawHelper());
    if (!helper->processor_)
        return nullptr;
    return helper;
}

std::unique_ptr<LibRawHelper> LibRawHelper::make(const std::string& filePath) {
    auto helper = make();
    if (!helper || !helper->setFile(filePath))
        return nullptr;
    return helper;
}

int LibRawHelper::getVersion() { return LibRaw::versionNumber(); }

bool LibRawHelper::ready(bool needsFile) const {
    if (!processor_) {
        LogError("LibRawKit | Error Object LibRaw has not been initialized.");
        return false;
    }
    if (needsFile && !filePath_) {
        LogError("LibRawKit | Error, call setFile(FilePath) before calling this method.");
        return false;
    }
    return true;
}

int LibRawHelper::dngVersion() const {
    if (!ready(false))
        return -1;
    return static_cast<int>(processor_->imgdata.idata.dng_version);
}

bool LibRawHelper::setFile(const std::string& filePath) {
    filePath_ = filePath;
    if (!ready())
        return false;
    const int code = processor_->open_file(filePath.c_str());
    if (code != LIBRAW_SUCCESS) {
        LogErrorStr(message("LibRawKit | Cannot decode %s (error %s)", filePath, code));
        return false;
    }
    return true;
}

std::vector<float> LibRawHelper::cam_xyz() const {
    if (!ready())
        return {};
    return matrixRows(processor_->imgdata.color.cam_xyz, processor_->imgdata.idata.colors);
}

std::vector<float> LibRawHelper::cam_mul() const {
    if (!ready())
        return {};
    const auto& m = processor_->imgdata.color.cam_mul;
    return {m[0], m[1], m[2], m[3]};
}

std::vector<float> LibRawHelper::cam_mul_XYZ() const {
    if (!ready())
        return {};
    const auto& m = processor_->imgdata.color.cam_mul;
    if (m[1] == 0) {
        LogError("LibRawKit | Error, zero  G component in WB.");
        return {};
    }
    return {m[0] / m[1], m[1] / m[1], m[2] / m[1]};
}

std::vector<float> LibRawHelper::dng_matrix2() const {
    if (!ready())
        return {};
    const auto& dng = processor_->imgdata.color.dng_color;
    const auto& chosen = dng[1].illuminant == 21 ? dng[1] : dng[0];
    std::vector<float> out;
    for (int c = 0; c < processor_->imgdata.idata.colors && c < 4; ++c)
        for (int i = 0; i < 3; ++i)
            out.push_back(chosen.colormatrix[c][i]);
    return out;
}

std::map<std::int64_t, std::vector<float>> LibRawHelper::wb_coeff() const {
    std::map<std::int64_t, std::vector<float>> out;
    if (!ready())
        return out;
    for (int code = 0; code < 32; ++code)
        if (auto values = preset(processor_->imgdata.color.WB_Coeffs[code]))
            out[code] = *values;
    return out;
}

std::optional<std::vector<float>> LibRawHelper::wb_coeffForCameraWB(int code) const {
    if (!ready())
        return std::nullopt;
    if (code < 0 || code > 255) {
        LogError("LibRawKit | Error, trying to get a WB code outside the valid range.");
        return std::nullopt;
    }
    return preset(processor_->imgdata.color.WB_Coeffs[code]);
}

bool LibRawHelper::unpackRaw() {
    if (processor_->imgdata.rawdata.raw_image || processor_->imgdata.rawdata.color3_image ||
        processor_->imgdata.rawdata.color4_image)
        return true;
    const int code = processor_->unpack();
    if (code != LIBRAW_SUCCESS) {
        LogErrorStr(message("LibRawKit | Cannot unpack raw for %s (error %s)", *filePath_, code));
        return false;
    }
    return true;
}

bool LibRawHelper::unpackThumbnail(const char* failure) {
    if (processor_->imgdata.thumbnail.thumb)
        return true;
    const int code = processor_->unpack_thumb();
    if (code != LIBRAW_SUCCESS) {
        LogErrorStr(message(failure, *filePath_, code));
        return false;
    }
    return true;
}

RawSize LibRawHelper::thumbnailSize() {
    if (!ready() || !unpackThumbnail("LibRawKit | Cannot unpack raw for %s (error %s)"))
        return {};
    return {static_cast<double>(processor_->imgdata.thumbnail.twidth),
            static_cast<double>(processor_->imgdata.thumbnail.theight)};
}

std::optional<LibRawImage> LibRawHelper::thumbnail() {
    if (!ready() || !unpackThumbnail("LibRawKit | Cannot unpack thumbnail for %s (error %s)"))
        return std::nullopt;
    const auto& t = processor_->imgdata.thumbnail;
    LibRawImage image;
    image.width = t.twidth;
    image.height = t.theight;
    switch (static_cast<int>(t.tformat)) {
    case LIBRAW_THUMBNAIL_JPEG:
        image.format = 1;
        image.setImageData(Platform::Data(reinterpret_cast<const std::uint8_t*>(t.thumb),
                                          reinterpret_cast<const std::uint8_t*>(t.thumb) + t.tlength));
        break;
    case LIBRAW_THUMBNAIL_BITMAP:
        image.format = 2;
        if (t.tcolors == 3)
            image.setImageData(jpegFromRGB(reinterpret_cast<const std::uint8_t*>(t.thumb), t.twidth, t.theight));
        break;
    case 3:
    case 4:
    case 5:
    case 6: image.format = t.tformat; break;
    default: image.format = 0; break;
    }
    return image;
}

std::optional<LibRawImage> LibRawHelper::rawImage() { return rawImage(false); }

std::optional<LibRawImage> LibRawHelper::rawImage(bool halfSize) {
    if (!ready() || !unpackRaw())
        return std::nullopt;
    auto& params = processor_->imgdata.params;
    params.half_size = halfSize ? 1 : 0;
    params.use_camera_wb = 1;
    params.use_auto_wb = 0;
    params.user_flip = 0;
    params.user_qual = 3;
    int code = processor_->dcraw_process();
    if (code != LIBRAW_SUCCESS) {
        LogErrorStr(message("LibRawKit | Cannot process raw for %s (error %s)", *filePath_, code));
        return std::nullopt;
    }
    libraw_processed_image_t* processed = processor_->dcraw_make_mem_image(&code);
    if (!processed || code != LIBRAW_SUCCESS) {
        LogErrorStr(message("LibRawKit | Cannot process raw for %s (error %s)", *filePath_, code));
        if (processed)
            LibRaw::dcraw_clear_mem(processed);
        return std::nullopt;
    }
    std::optional<LibRawImage> result;
    if (processed->colors == 3) {
        LibRawImage image;
        image.width = processed->width;
        image.height = processed->height;
        if (processed->type == LIBRAW_IMAGE_BITMAP && processed->bits == 8) {
            image.format = 2;
            image.setImageData(jpegFromRGB(processed->data, processed->width, processed->height));
        } else if (processed->type == LIBRAW_IMAGE_JPEG) {
            // A processed image of JPEG type is the file's own JPEG: its bytes
            // are the processed image's, not the thumbnail buffer's.
            image.format = 1;
            image.setImageData(Platform::Data(processed->data, processed->data + processed->data_size));
        }
        result = image;
    }
    LibRaw::dcraw_clear_mem(processed);
    processor_->free_image();
    return result;
}

std::optional<LibRawImage> LibRawHelper::bestPreview(double size) {
    if (!processor_)
        return std::nullopt;
    const auto& t = processor_->imgdata.thumbnail;
    const double longThumb = std::max(t.twidth, t.theight);
    if (size <= longThumb)
        return thumbnail();
    const double longRaw = std::max(processor_->imgdata.sizes.raw_width, processor_->imgdata.sizes.raw_height);
    if (size <= longRaw * 0.5) {
        if (auto half = rawImage(true))
            return half;
        return rawImage();
    }
    if (size <= longRaw)
        return rawImage();
    return std::nullopt;
}

std::optional<std::map<std::string, ExifInfoValue>> LibRawHelper::extractExifInfo() {
    if (!ready() || !unpackRaw())
        return std::nullopt;
    const auto& d = processor_->imgdata;
    return std::map<std::string, ExifInfoValue>{
        {"Width", static_cast<std::int64_t>(d.rawdata.sizes.width)},
        {"Height", static_cast<std::int64_t>(d.rawdata.sizes.height)},
        {"Orientation", static_cast<std::int64_t>(d.rawdata.sizes.flip)},
        {"Make", std::string(d.idata.normalized_make)},
        {"Model", std::string(d.idata.normalized_model)},
        {"Lens", std::string(d.lens.Lens)},
        {"Iso", static_cast<double>(d.other.iso_speed)},
        {"Aperture", static_cast<double>(d.other.aperture)},
        {"ShutterSpeed", static_cast<double>(d.other.shutter)},
        {"CaptureTimestamp", static_cast<std::int64_t>(d.other.timestamp)},
    };
}

} // namespace TavikRawKit
