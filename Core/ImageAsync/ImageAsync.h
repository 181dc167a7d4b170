/*
 * Runs image operations in the background by way of one helper, onGlobalQueue, which ties a queued
 * closure to a future. The wrappers take their arguments by value and copy them into the closure,
 * so nothing refers back to the caller's stack once the call has returned. A few overloads only
 * translate their arguments and forward to another wrapper, so they still cost a single work item.
 * The image must not be null, because the worker dereferences it without a check.
 */
#pragma once

#include <future>
#include <memory>
#include <type_traits>

#include "Core/Image/CGImage.h"
#include "Core/Rotation/Rotation90.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "Platform/Dispatch/DispatchQueue.h"

// Asynchronous twins of the image operations: each runs its synchronous
// namesake as one work item on the global queue and hands back a future that
// carries the result or the error. Cancelling the caller does not stop the work.
namespace Core::ImageAsync {

// The promise sits behind a shared_ptr because std::promise can only be moved, and capturing it
// directly would make the closure move-only too. The closure is mutable so that `work` is called
// as a non-const object, matching the F& from which the result type is deduced.
template <typename F> auto onGlobalQueue(F work) -> std::future<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    Platform::DispatchQueue::global().async([promise, work = std::move(work)]() mutable {
        try {
            // A promise of void takes no value, so the call and the completion have to be separate
            // steps.
            if constexpr (std::is_void_v<R>) {
                work();
                promise->set_value();
            } else {
                promise->set_value(work());
            }
        } catch (...) {
            // An exception must not leave the work item; it is stored here and thrown again from
            // the future's get().
            promise->set_exception(std::current_exception());
        }
    });
    // A future obtained from a promise does not block when destroyed, unlike one from std::async,
    // so a caller may drop it and the work still runs.
    return future;
}

// The captured CGImageRef shares ownership, so the image stays alive until the work item is done
// even if the caller lets go of it at once.
inline std::future<CGImageRef> resized(CGImageRef image, CGSize to, CGImage::ResizeMethod using_) {
    return onGlobalQueue([=] { return image->resized(to, using_); });
}
inline std::future<CGImageRef> resized(CGImageRef image, double longestDimension,
                                       CGImage::ResizeMethod using_, std::optional<int> applyOrientation) {
    return onGlobalQueue([=] { return image->resized(longestDimension, using_, applyOrientation); });
}
inline std::future<CGImageRef> resized(CGImageRef image, double longestDimension,
                                       CGImage::ResizeMethod using_, Rotation90 rotation) {
    // The rotation is turned into an orientation number on the calling thread, then the overload
    // above does the queueing.
    return resized(std::move(image), longestDimension, using_,
                   std::optional<int>(Rotation90s::cgImagePropertyOrientation(rotation)));
}
inline std::future<CGImageRef> scaled(CGImageRef image, CGSize toFit) {
    return onGlobalQueue([=] { return image->scaled(toFit); });
}
inline std::future<CGImageRef> resizeWithPadding(CGImageRef image, CGSize to, CGColor paddingColor) {
    return onGlobalQueue([=] { return image->resizeWithPadding(to, paddingColor); });
}
// There are two ways to fail: get() can throw, or it can return an empty optional when the encoder
// produced no data.
inline std::future<std::optional<Platform::Data>> jpegAsData(CGImageRef image, double quality) {
    return onGlobalQueue([=] { return image->jpegAsData(quality); });
}
inline std::future<std::optional<Platform::Data>> pngAsData(CGImageRef image) {
    return onGlobalQueue([=] { return image->pngAsData(); });
}
inline std::future<std::optional<Platform::Data>> tiffAsData(CGImageRef image) {
    return onGlobalQueue([=] { return image->tiffAsData(); });
}
inline std::future<bool> writeImage(CGImageRef image, std::filesystem::path to, std::string format,
                                    bool createPath, std::optional<double> quality, bool convertToArgb) {
    return onGlobalQueue([=] { return image->writeImage(to, format, createPath, quality, convertToArgb); });
}
// Maps the thumbnail format to a type identifier and asks for ARGB conversion. Folders are not
// created, so the target folder must already exist or the future yields false.
inline std::future<bool> write(CGImageRef image, std::filesystem::path to, ThumbnailFormat format,
                               double quality) {
    switch (format) {
    case ThumbnailFormat::JPEG:
        return writeImage(std::move(image), std::move(to), "public.jpeg", false, quality, true);
    case ThumbnailFormat::HEIC:
        return writeImage(std::move(image), std::move(to), "public.heic", false, quality, true);
    case ThumbnailFormat::PNG:
        break;
    }
    // PNG gets no quality value, so the argument is ignored for it.
    return writeImage(std::move(image), std::move(to), "public.png", false, std::nullopt, true);
}
inline std::future<CGImageRef> byFixingOrientation(CGImageRef image, std::optional<int> orientation) {
    return onGlobalQueue([=] { return image->byFixingOrientation(orientation); });
}
inline std::future<CGImageRef> rotated(CGImageRef image, Rotation90 by) {
    return onGlobalQueue([=] { return image->rotated(by); });
}
inline std::future<CGImageRef> imageRotatedBy(CGImageRef image, double radiant, CGPoint center) {
    return onGlobalQueue([=] { return image->imageRotatedBy(radiant, center); });
}
inline std::future<CGImageRef> imageRotatedByDegrees(CGImageRef image, double degrees, CGPoint center) {
    // Degrees become radians before queueing: 90 / 180 * pi is about 1.5708.
    return imageRotatedBy(std::move(image), degrees / 180.0 * 3.141592653589793, center);
}
// Both images are captured, so the overlay is also kept alive until the work has run.
inline std::future<CGImageRef> composite(CGImageRef image, CGImageRef overlay, CGPoint at) {
    return onGlobalQueue([=] { return image->composite(overlay, at); });
}
inline std::future<CGImageRef> compositeAndScale(CGImageRef image, CGImageRef with, CGPoint at,
                                                 CGRect safeArea) {
    return onGlobalQueue([=] { return image->compositeAndScale(with, at, safeArea); });
}
// The optional corner colour is copied with its state, so an empty one reaches the synchronous
// method still empty.
inline std::future<CGImageRef> masking(CGImageRef image, CGRect with, CGColor maskColor,
                                       std::optional<CGColor> cornerColor, double cornerLineWidth) {
    return onGlobalQueue([=] { return image->masking(with, maskColor, cornerColor, cornerLineWidth); });
}
inline std::future<CGImageRef> maskingAndPlaceHolder(CGImageRef image, CGColor maskColor,
                                                     std::string placeholderText) {
    return onGlobalQueue([=] { return image->maskingAndPlaceHolder(maskColor, placeholderText); });
}
inline std::future<CGImageRef> roundedImage(CGImageRef image, double cornerRadius) {
    return onGlobalQueue([=] { return image->roundedImage(cornerRadius); });
}

} // namespace Core::ImageAsync
