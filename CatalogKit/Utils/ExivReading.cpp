// The EXIF group of an exiv2 reading, in the metadata service or in process.
#include <cmath>
#include <mutex>


#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/ExivMetaData.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "CatalogKit/Utils/XPC/ExifReaderClientPool.h"
#include "Platform/Dispatch/DispatchSemaphore.h"

namespace CatalogKit {

namespace {

std::optional<std::int64_t> wholeSeconds(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value) || std::fabs(*value) >= 9.2233720368547758e18)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

template <typename E> std::optional<E> coded(const std::optional<double>& value, std::optional<E> (*make)(std::int64_t)) {
    auto integer = wholeSeconds(value);
    return integer ? make(*integer) : std::nullopt;
}

std::optional<EXIF> readDirectly(const std::filesystem::path& url) {
    auto metadata = ExivLib().readMetaDataFrom(url.string());
    if (!metadata)
        return std::nullopt;
    return EXIF(*metadata);
}

std::optional<EXIF> readThroughService(ExifReaderClientPool& pool, const std::filesystem::path& url) {
    const auto& configuration = ExifReaderClientPool::sharedConfiguration();
    auto client = pool.dequeue(configuration.clientTimeout);
    if (!client) {
        catalogKitLogger()->logMessage(Platform::LogLevel::error,
                                       "Metadata | XPC | Failed to get a metadata reader from the pool");
        return std::nullopt;
    }
    // The reply only lands in the box: a reply that comes after the wait gave
    // up (even after main returned) must not run any of the kit's code.
    struct Box {
        std::mutex mutex;
        std::optional<ExivMetaData> metadata;
        Platform::DispatchSemaphore semaphore{0};
    };
    auto box = std::make_shared<Box>();
    client->readMetadata(url.string(), [box](std::optional<ExivMetaData> metadata) {
        {
            std::lock_guard lock(box->mutex);
            box->metadata = std::move(metadata);
        }
        box->semaphore.signal();
    });
    const bool answered = box->semaphore.wait(configuration.replyTimeout) == Platform::DispatchTimeoutResult::success;
    if (!answered) {
        // A service that does not answer in time is ended; the next request
        // starts it again.
        catalogKitLogger()->logMessage(Platform::LogLevel::error,
                                       "Metadata | XPC | No reply in time, ending the service");
        ExifReaderClientPool::terminateSharedService();
    }
    std::optional<ExivMetaData> metadata;
    if (answered) {
        std::lock_guard lock(box->mutex);
        metadata = std::move(box->metadata);
    }
    pool.enqueue(client);
    if (!metadata)
        return std::nullopt;
    return EXIF(*metadata);
}

} // namespace

EXIF::EXIF(const ExivMetaData& exivMetaData) : EXIF(std::nullopt, std::nullopt, std::nullopt) {
    if (const auto& f = exivMetaData.fileMetadata) {
        if (f->originalDateLocal) {
            _originalDateLocal = f->originalDateLocal;
            _originalDateOffset = wholeSeconds(f->originalDateOffset);
        }
        if (f->digitizedDateLocal) {
            _digitizedDateLocal = f->digitizedDateLocal;
            _digitizedDateOffset = wholeSeconds(f->digitizedDateOffset);
        }
        if (f->originalDateLocal) {
            _captureDateLocal = _originalDateLocal;
            _captureDateOffset = _originalDateOffset;
        } else if (f->captureDateLocal) {
            if (f->digitizedDateLocal && *f->digitizedDateLocal < *f->captureDateLocal) {
                _captureDateLocal = _digitizedDateLocal;
                _captureDateOffset = _digitizedDateOffset;
            } else {
                _captureDateLocal = f->captureDateLocal;
                _captureDateOffset = wholeSeconds(f->captureDateOffset);
            }
        }
        image.orientation = EXIFOrientations::fromRawValue(f->orientation);
        image.pixelHeight = wholeSeconds(f->height);
        image.pixelWidth = wholeSeconds(f->width);
        photo.focalLength = f->focalLength;
        exposure.meteringMode = coded(f->meteringMode, &EXIFMeteringModes::fromRawValue);
        exposure.exposureMode = coded(f->exposureMode, &EXIFExposureModes::fromRawValue);
        exposure.exposureProgram = coded(f->exposureProgram, &EXIFExposurePrograms::fromRawValue);
        exposure.ISO = wholeSeconds(f->iso);
        exposure.aperture = f->aperture;
        exposure.exposureTime = f->exposureTime;
    }
    if (const auto& g = exivMetaData.gearMetadata) {
        if (g->cameraMake)
            photo.make = g->cameraMake;
        if (g->cameraModel)
            photo.model = g->cameraModel;
        if (g->lensModel)
            photo.lens = g->lensModel;
    }
    if (const auto& g = exivMetaData.gpsMetadata) {
        gps.setLatitude(g->latitude);
        gps.setLongitude(g->longitude);
        gps.altitude = g->altitude;
    }
}

std::optional<EXIF> buildExifWithExivKit(const std::optional<std::filesystem::path>& imageUrl) {
    if (!imageUrl)
        return std::nullopt;
    auto& pool = ExifReaderClientPool::shared();
    if (pool.isEmpty()) {
        catalogKitLogger()->logMessage(Platform::LogLevel::debug,
                                       "Metadata | XPC | Fallback on direct call as XPC client pool is empty.");
        return readDirectly(*imageUrl);
    }
    return readThroughService(pool, *imageUrl);
}

} // namespace CatalogKit
