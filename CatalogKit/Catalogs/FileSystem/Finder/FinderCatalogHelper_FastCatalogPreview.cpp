#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper_FastCatalogPreview.h"

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/ImageType.h"
#include "Core/ImageIO/ImageSource.h"
#include "Core/ImageUtilities/ImageUtilities.h"
#include "Core/Scanner/URLResourceValues.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Log/Logger.h"
#include "TavikRawKit/LibRawHelper.h"

namespace CatalogKit {

namespace fs = std::filesystem;

namespace {

constexpr double kPreviewPixels = 200.0;

// The embedded JPEG preview only: decoding the raw data is far too slow here.
Core::CGImageRef rawPreview(const fs::path& file) {
    auto helper = TavikRawKit::LibRawHelper::make(file.string());
    if (!helper)
        return nullptr;
    auto preview = helper->bestPreview(kPreviewPixels);
    if (!preview || preview->format != 1)
        return nullptr;
    auto data = preview->imageData();
    if (!data)
        return nullptr;
    auto source = Core::ImageSource::make(*data);
    return source ? source->image(0) : nullptr;
}

// Shrink-on-load through the image library: only the pixels needed are decoded.
Core::CGImageRef smallThumbnail(const fs::path& file) {
    try {
        if (auto image = Core::ImageUtilities::thumbnail(file.string(), true, kPreviewPixels))
            return image;
        catalogKitLogger()->notice("[FastCatalogPreview] Failed to compute thumbnail ");
    } catch (const std::exception& error) {
        catalogKitLogger()->notice("[FastCatalogPreview] Failed to compute thumbnail ");
        catalogKitLogger()->alert("[FastCatalogPreview] Error in computing thumbnail : {} ", error.what());
    }
    return nullptr;
}

Core::CGImageRef previewOf(const fs::path& file) {
    const auto ext = file.extension().string();
    const auto type = ImageTypes::fromFileExtension(ext.size() > 1 ? std::optional(ext.substr(1)) : std::nullopt);
    switch (type) {
    case ImageType::Unknown:
        return nullptr;
    case ImageType::DNG:
    case ImageType::RAW:
    case ImageType::EIP:
        return rawPreview(file);
    default:
        return smallThumbnail(file);
    }
}

void produce(const fs::path& root, std::int64_t limit, const Core::AsyncStream<Core::CGImageRef>::Continuation& out) {
    catalogKitLogger()->notice("[FastCatalogPreview] will enumerate {}", Core::urlDescription(root));
    std::int64_t delivered = 0;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // A consumer that went away ends the walk.
        if (out.isTerminated() || delivered >= limit)
            break;
        const auto& entry = *it;
        std::error_code kindError;
        if (entry.is_directory(kindError)) {
            // Packages are listed as one item, never entered.
            auto values = Core::readResourceValues(entry.path(), {Core::URLResourceKey::isPackage});
            if (values && values->isPackage.value_or(false))
                it.disable_recursion_pending();
            continue;
        }
        auto image = previewOf(entry.path());
        if (!image)
            continue;
        ++delivered;
        out.yield(std::move(image));
    }
    catalogKitLogger()->notice("[FastCatalogPreview] finish to send thumbnail to computecompute thumbnail ");
    out.finish();
}

} // namespace

Core::AsyncStream<Core::CGImageRef> fetchPreviewImages(const fs::path& rootFolder, std::int64_t limit) {
    auto [stream, continuation] = Core::AsyncStream<Core::CGImageRef>::makeStream();
    Platform::DispatchQueue::global().async([root = rootFolder, limit, out = continuation] { produce(root, limit, out); });
    return std::move(stream);
}

} // namespace CatalogKit
