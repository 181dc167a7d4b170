#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Foundation/Data.h"

class LibRaw;

namespace TavikRawKit {

// One image of a RAW file as JPEG data with its size.
class LibRawImage {
public:
    double width = 0;
    double height = 0;
    // 0 none, 1 JPEG from the file, 2 a bitmap made JPEG, 3...6 other
    // thumbnail kinds without data.
    std::int64_t format = 0;

    // The data only for formats 1 and 2.
    std::optional<Platform::Data> imageData() const;
    void setImageData(std::optional<Platform::Data> data) { imageData_ = std::move(data); }
    double longDimension() const { return std::max(height, width); }

private:
    std::optional<Platform::Data> imageData_;
};

struct RawSize {
    double width = 0;
    double height = 0;
};

using ExifInfoValue = std::variant<std::int64_t, double, std::string>;

// One RAW file opened with LibRaw. Serves one thread at a time.
class LibRawHelper {
public:
    // Nothing when no processor could be made, or (with a path) the file
    // could not be opened.
    static std::unique_ptr<LibRawHelper> make();
    static std::unique_ptr<LibRawHelper> make(const std::string& filePath);
    ~LibRawHelper();
    LibRawHelper(const LibRawHelper&) = delete;
    LibRawHelper& operator=(const LibRawHelper&) = delete;

    static int getVersion();
    int dngVersion() const;
    bool setFile(const std::string& filePath);
    std::vector<float> cam_xyz() const;
    std::vector<float> cam_mul() const;
    std::vector<float> cam_mul_XYZ() const;
    std::vector<float> dng_matrix2() const;
    std::map<std::int64_t, std::vector<float>> wb_coeff() const;
    std::optional<std::vector<float>> wb_coeffForCameraWB(int code) const;
    std::optional<LibRawImage> bestPreview(double size);
    std::optional<LibRawImage> rawImage();
    std::optional<LibRawImage> rawImage(bool halfSize);
    RawSize thumbnailSize();
    std::optional<LibRawImage> thumbnail();
    std::optional<std::map<std::string, ExifInfoValue>> extractExifInfo();

    const std::optional<std::string>& _filePath() const { return filePath_; }

private:
    LibRawHelper();
    bool ready(bool needsFile = true) const;
    bool unpackRaw();
    bool unpackThumbnail(const char* failure);

    std::unique_ptr<LibRaw> processor_;
    std::optional<std::string> filePath_;
};

// 8-bit RGB pixels as JPEG data, through a four-byte-per-pixel bitmap.
std::optional<Platform::Data> jpegFromRGB(const std::uint8_t* rgb, std::size_t width, std::size_t height);

} // namespace TavikRawKit
