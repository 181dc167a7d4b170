#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Core/Image/CGImage.h"
#include "CoreMediaIO/LUTs/LUTFile.h"
#include "CoreMediaIO/Utils/Extensions/Texture.h"
#include "Platform/Foundation/QuilloError.h"

namespace CoreMediaIO {

class LUTProcessorError : public Platform::QuilloError {
public:
    enum class Code {
        MetalError,
        MetalInitializationFailed,
        FailedToCreateTexture,
        FailedToProcessImage,
        FailedToCreateImageDestination,
        FailedToCreateImage,
        invalidSource,
        invalidImageExtend
    };
    explicit LUTProcessorError(Code code, std::string reason = {});
    Code code() const { return code_; }
    const std::string& reason() const { return reason_; }

private:
    Code code_;
    std::string reason_;
};

// Applies one 3D LUT to image files: every pixel is looked up in the LUT's
// RGBA8 cube with trilinear interpolation (on the CPU). Holds no mutable
// state after set-up; a caller sharing one between threads needs no lock.
class LUTProcessor {
public:
    // Throws FailedToCreateTexture when the LUT's cube texture or filter cannot be made.
    LUTProcessor(const std::shared_ptr<LUTFile>& lut, Core::CGColorSpaceRef colorspace = nullptr);

    Core::CGImageRef applyLUT(const std::filesystem::path& toImageAt) const;
    // A BGRA8 texture of the source's size holding the looked-up image.
    Texture render(const Texture& source) const;
    Core::CGImageRef makeCGImage(const Texture& from) const;

    const Texture& lutTexture() const { return lutTexture_; }

private:
    Texture lutTexture_;
    std::shared_ptr<ColorCubeFilter> ciFilter_;
    Core::CGColorSpaceRef colorspace_;
};

} // namespace CoreMediaIO
