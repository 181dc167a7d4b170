#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Core/Image/CGImage.h"
#include "Core/ImageIO/CGImageSource.h"
#include "Core/ImageIO/ImageProperties.h"

namespace Core {

// An image file or in-memory image opened for decoding, with a per-index
// cache of decoded images. Copies share the source and the cache.
class ImageSource {
public:
    struct CreateOptions {
        std::optional<std::string> typeIdentifierHint;
        nlohmann::json dictionary() const;
    };

    struct ImageOptions {
        bool shouldAllowFloat = false;
        bool shouldCache = true;
        bool createThumbnailFromImageIfAbsent = false;
        bool createThumbnailFromImageAlways = false;
        std::optional<double> thumbnailMaxPixelSize;
        nlohmann::json dictionary() const;
    };

    // The error that a source's status stands for.
    class Error : public Platform::QuilloError {
    public:
        static constexpr CGImageSourceStatus unexpectedEOF = -5, invalidData = -4, unknownType = -3,
                                             readingHeader = -2, incomplete = -1, complete = 0;
        // None for complete, incomplete and reading header.
        static std::optional<Error> make(CGImageSourceStatus status);
        CGImageSourceStatus status() const { return status_; }
        std::optional<std::string> errorDescription() const;
        std::string description() const;
        static std::string description(CGImageSourceStatus status);
        bool operator==(const Error& other) const { return status_ == other.status_; }

    private:
        explicit Error(CGImageSourceStatus status);
        CGImageSourceStatus status_;
    };

    static std::optional<ImageSource> make(const std::filesystem::path& url,
                                           std::optional<CreateOptions> options = std::nullopt);
    static std::optional<ImageSource> make(const Platform::Data& data,
                                           std::optional<CreateOptions> options = std::nullopt);
    explicit ImageSource(CGImageSourceRef cgImageSource);
    static ImageSource incremental(std::optional<CreateOptions> options = std::nullopt);

    // Notification names posted with the platform source as sender.
    static const std::string& didUpdateData();
    static const std::string& didFinalizeData();

    const CGImageSourceRef& cgImageSource() const { return cgImageSource_; }
    CGImageSourceStatus status() const;
    std::optional<Error> error() const;
    CGImageSourceStatus status(std::size_t at) const;
    std::optional<Error> error(std::size_t at) const;
    std::size_t count() const;
    std::optional<std::string> typeIdentifier() const;
    CGImageRef image(std::size_t at = 0, std::optional<ImageOptions> options = std::nullopt) const;
    CGImageRef thumbnail(std::size_t at = 0, std::optional<ImageOptions> options = std::nullopt) const;
    std::optional<ImageProperties> properties(std::optional<ImageOptions> options = std::nullopt) const;
    std::optional<ImageProperties> properties(std::size_t at,
                                              std::optional<ImageOptions> options = std::nullopt) const;
    void update(const Platform::Data& data, bool isFinal) const;

    // Rewrites image 0 to `toURL` with a new orientation; true when written.
    bool writeWithOrientation(const std::filesystem::path& toURL, int orientation) const;

    // Whether index's image is in the cache (for tests and diagnostics).
    bool isCached(std::size_t index) const;

    bool operator==(const ImageSource& other) const { return cgImageSource_ == other.cgImageSource_; }

private:
    struct Cache {
        std::mutex mutex;
        std::map<std::size_t, CGImageRef> images;
    };
    ImageSource(CGImageSourceRef source, std::shared_ptr<Cache> cache)
        : cgImageSource_(std::move(source)), imageCache_(std::move(cache)) {}
    CGImageSourceRef cgImageSource_;
    std::shared_ptr<Cache> imageCache_;
};

} // namespace Core
