/*
 * Opens images from a file, from memory or incrementally, and hands out decoded images, thumbnails
 * and properties by index. Options are turned into JSON dictionaries and passed to the platform
 * source by pointer, with null meaning that none were given. Decoded images go into a
 * mutex-guarded cache that copies share. New data passed to update() empties that cache before
 * observers are notified. Status codes become Error values only when they stand for a real
 * failure.
 */
#include "Core/ImageIO/ImageSource.h"

#include "Core/TavikCore/TavikCoreModule.h"
#include "Platform/NotificationCenter/NotificationCenter.h"

namespace Core {

// Without a hint this is an empty object, which still reaches the platform source as a non-null
// pointer, unlike leaving the options out altogether.
nlohmann::json ImageSource::CreateOptions::dictionary() const {
    nlohmann::json d = nlohmann::json::object();
    if (typeIdentifierHint)
        d[ImageSourceOptionKey::TypeIdentifierHint] = *typeIdentifierHint;
    return d;
}

// The four flags are written even at their defaults, so passing a default ImageOptions states them
// explicitly. The size key appears only when a size was set.
nlohmann::json ImageSource::ImageOptions::dictionary() const {
    nlohmann::json d = {
        {ImageSourceOptionKey::ShouldAllowFloat, shouldAllowFloat},
        {ImageSourceOptionKey::ShouldCache, shouldCache},
        {ImageSourceOptionKey::CreateThumbnailFromImageIfAbsent, createThumbnailFromImageIfAbsent},
        {ImageSourceOptionKey::CreateThumbnailFromImageAlways, createThumbnailFromImageAlways}};
    if (thumbnailMaxPixelSize)
        d[ImageSourceOptionKey::ThumbnailMaxPixelSize] = double(*thumbnailMaxPixelSize);
    return d;
}

// The base class is built before status_ is set, so the text must come from the static overload
// that takes the status as an argument.
ImageSource::Error::Error(CGImageSourceStatus status) : QuilloError(description(status)), status_(status) {}

// Statuses 0, -1 and -2 give none, because a source that is still loading has not failed. Any
// other code gives an Error, including codes without a name here.
std::optional<ImageSource::Error> ImageSource::Error::make(CGImageSourceStatus status) {
    if (status == complete || status == incomplete || status == readingHeader)
        return std::nullopt;
    return Error(status);
}

// The case numbers are the constants declared in Error. The names are fixed English for logs and
// messages; errorDescription() holds the localized text.
std::string ImageSource::Error::description(CGImageSourceStatus status) {
    switch (status) {
    case 0:
        return "Complete";
    case -1:
        return "Incomplete";
    case -2:
        return "ReadingHeader";
    case -3:
        return "UnknownType";
    case -4:
        return "InvalidData";
    case -5:
        return "UnexpectedEOF";
    default:
        return "Unknown";
    }
}

std::string ImageSource::Error::description() const {
    return description(status_);
}

std::optional<std::string> ImageSource::Error::errorDescription() const {
    const char* comment = "ImageSource Error description.";
    switch (status_) {
    case 0:
        return std::nullopt;
    case -1:
    case -2:
        return localizedCoreString("Still loading image.", comment);
    case -3:
        return localizedCoreString("Unsupported image file type.", comment);
    case -4:
        return localizedCoreString("Invalid image file.", comment);
    case -5:
        return localizedCoreString("Unexpectedly found the end of the file.", comment);
    // A code outside 0 to -5, such as -9, gets an unlocalized message that ends in "status =
    // Unknown".
    default:
        return std::string("An error was returned in ") + "errorDescription" +
               " but the status was not anticipated: status = " + description();
    }
}

std::optional<ImageSource> ImageSource::make(const std::filesystem::path& url,
                                             std::optional<CreateOptions> options) {
    // Lives until the function returns, so its lifetime spans the creation of the source. The cast
    // to void only marks it as used.
    SignpostObjectIdWrapper trace(url.string());
    (void)trace;
    // Kept in a named local because the call below receives its address, so it has to outlive that
    // call.
    auto dictionary = options ? std::optional<nlohmann::json>(options->dictionary()) : std::nullopt;
    auto source = CGImageSource::createWithURL(url, dictionary ? &*dictionary : nullptr);
    if (!source)
        return std::nullopt;
    return ImageSource(std::move(source));
}

std::optional<ImageSource> ImageSource::make(const Platform::Data& data,
                                             std::optional<CreateOptions> options) {
    SignpostObjectIdWrapper trace(std::to_string(data.size()) + " bytes");
    (void)trace;
    auto dictionary = options ? std::optional<nlohmann::json>(options->dictionary()) : std::nullopt;
    auto source = CGImageSource::createWithData(data, dictionary ? &*dictionary : nullptr);
    if (!source)
        return std::nullopt;
    return ImageSource(std::move(source));
}

// Starts a fresh cache. Two objects built separately from one platform source compare equal yet
// cache separately, while copies share both. The cache sits behind a shared pointer because a
// mutex cannot be copied.
ImageSource::ImageSource(CGImageSourceRef cgImageSource)
    : cgImageSource_(std::move(cgImageSource)), imageCache_(std::make_shared<Cache>()) {}

// Takes no image data; the bytes arrive later through update().
ImageSource ImageSource::incremental(std::optional<CreateOptions> options) {
    auto dictionary = options ? std::optional<nlohmann::json>(options->dictionary()) : std::nullopt;
    return ImageSource(CGImageSource::createIncremental(dictionary ? &*dictionary : nullptr));
}

// A function-local static is initialized once, even with several threads, and each call returns
// the same string.
const std::string& ImageSource::didUpdateData() {
    static const std::string name = "io.tavik.Core.ImageSource.didUpdateData";
    return name;
}

const std::string& ImageSource::didFinalizeData() {
    static const std::string name = "io.tavik.Core.ImageSource.didFinalizeData";
    return name;
}

CGImageSourceStatus ImageSource::status() const {
    return cgImageSource_->status();
}
// Reads the status afresh on each call, so the answer can change after update().
std::optional<ImageSource::Error> ImageSource::error() const {
    return Error::make(status());
}
CGImageSourceStatus ImageSource::status(std::size_t at) const {
    return cgImageSource_->status(at);
}
std::optional<ImageSource::Error> ImageSource::error(std::size_t at) const {
    return Error::make(status(at));
}
std::size_t ImageSource::count() const {
    return cgImageSource_->count();
}
std::optional<std::string> ImageSource::typeIdentifier() const {
    return cgImageSource_->type();
}

// The cache is keyed by index alone, so options affect only the decode that fills an entry. Once
// index 0 is cached, later calls for it return that image whatever options they pass.
CGImageRef ImageSource::image(std::size_t at, std::optional<ImageOptions> options) const {
    {
        // The lock covers only the lookup, so a slow decode does not block other indexes. Two
        // threads that miss together both decode, and the later one's image stays in the map.
        std::lock_guard lock(imageCache_->mutex);
        if (auto it = imageCache_->images.find(at); it != imageCache_->images.end())
            return it->second;
    }
    auto dictionary = options ? std::optional<nlohmann::json>(options->dictionary()) : std::nullopt;
    auto image = cgImageSource_->createImage(at, dictionary ? &*dictionary : nullptr);
    // A failed decode is not stored, so the next call tries again, for example after more data has
    // arrived.
    if (image) {
        std::lock_guard lock(imageCache_->mutex);
        imageCache_->images[at] = image;
    }
    return image;
}

bool ImageSource::isCached(std::size_t index) const {
    std::lock_guard lock(imageCache_->mutex);
    return imageCache_->images.count(index) > 0;
}

// Goes to the platform source on each call; thumbnails neither read nor fill the image cache.
CGImageRef ImageSource::thumbnail(std::size_t at, std::optional<ImageOptions> options) const {
    auto dictionary = options ? std::optional<nlohmann::json>(options->dictionary()) : std::nullopt;
    return cgImageSource_->createThumbnail(at, dictionary ? &*dictionary : nullptr);
}

std::optional<ImageProperties> ImageSource::properties(std::optional<ImageOptions> options) const {
    auto dictionary = options ? std::optional<nlohmann::json>(options->dictionary()) : std::nullopt;
    auto raw = cgImageSource_->copyProperties(dictionary ? &*dictionary : nullptr);
    // The ImageProperties constructor accepts any JSON, so values that are not objects are turned
    // away here.
    if (!raw || !raw->is_object())
        return std::nullopt;
    return ImageProperties(std::move(*raw));
}

std::optional<ImageProperties> ImageSource::properties(std::size_t at,
                                                       std::optional<ImageOptions> options) const {
    auto dictionary = options ? std::optional<nlohmann::json>(options->dictionary()) : std::nullopt;
    auto raw = cgImageSource_->copyProperties(at, dictionary ? &*dictionary : nullptr);
    if (!raw || !raw->is_object())
        return std::nullopt;
    return ImageProperties(std::move(*raw));
}

// The order matters: the data goes in first, then the cache is emptied, then observers hear of it,
// so an observer that calls image() decodes from the new data. The method can be const because it
// changes only what the pointers refer to.
void ImageSource::update(const Platform::Data& data, bool isFinal) const {
    cgImageSource_->updateData(data, isFinal);
    {
        // Scoped so that the lock is released before posting. The mutex is not recursive, so an
        // observer called during post() that asked for an image would otherwise deadlock.
        std::lock_guard lock(imageCache_->mutex);
        imageCache_->images.clear();
    }
    auto& center = Platform::NotificationCenter::defaultCenter();
    // The sender is the raw platform source pointer, so observers should compare with
    // cgImageSource().get(), not with the address of an ImageSource.
    center.post(didUpdateData(), cgImageSource_.get());
    // A final update posts both names, didUpdateData first.
    if (isFinal)
        center.post(didFinalizeData(), cgImageSource_.get());
}

} // namespace Core
