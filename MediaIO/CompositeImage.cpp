/*
 * Moves the mosaic drawing onto the global queue and turns a standard exception from it into a
 * null image, so waiting on the future yields nullptr instead of rethrowing.
 */
#include "MediaIO/CompositeImage.h"

#include "Core/ImageAsync/ImageAsync.h"
#include "Core/ImageUtilities/ImageUtilities.h"

namespace MediaIO {

std::future<Core::CGImageRef> createCompositeCGImage(std::vector<Core::CGImageRef> images, Core::CGSize outputSize,
                                                     int gridWidth, int gridHeight, Core::CGColor backgroundColor,
                                                     double cornerRadius) {
    // The closure owns its arguments because it can run after this function has returned.
    return Core::ImageAsync::onGlobalQueue([images = std::move(images), outputSize, gridWidth, gridHeight,
                                            backgroundColor, cornerRadius]() -> Core::CGImageRef {
        try {
            return Core::createCompositeCGImage(images, outputSize, gridWidth, gridHeight, backgroundColor,
                                                cornerRadius);
        } catch (const std::exception&) {
            return nullptr;
        }
    });
}

} // namespace MediaIO
