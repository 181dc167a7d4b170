#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "CatalogKit/Utils/EXIFEnumerations.h"
#include "Core/Image/CGImage.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/QuilloError.h"

namespace CatalogKit {

class MetaContainer;

class CopyAsTiffError : public Platform::QuilloError {
public:
    enum class Code {
        noFileAtPath,
        cannotDecodeSourceImage,
        cannotAccessDestinationImage,
        cannotWriteTiffRepresentation,
        cannotCopyMetadata
    };
    explicit CopyAsTiffError(Code code);
    Code code() const { return code_; }

private:
    Code code_;
};

// Writes the image encoded as `format` (a type identifier such as
// "public.jpeg") with the container's metadata, through a temporary file
// renamed into place. Throws when the image cannot be encoded or written.
void writeImageWithMeta(const Core::CGImageRef& image, const std::string& atPath, const std::string& format,
                        const MetaContainer* metaContainer, bool includeIPTC, bool includeGPS);
// The same on the global queue; the completion runs once, with the error when it failed.
void writeImageWithMeta(Core::CGImageRef image, std::string atPath, std::string format,
                        std::shared_ptr<const MetaContainer> metaContainer, bool includeIPTC, bool includeGPS,
                        std::function<void(std::exception_ptr)> completion);

// Writes encoded image data with a new orientation; the pixels are not
// decoded again. False (nothing written) when the data is no image.
bool writeImageData(const Platform::Data& data, const std::string& toPath, EXIFOrientation orientation);

// Copies an image file as a TIFF file, with all its metadata when asked.
void copyAsTiff(const std::filesystem::path& from, const std::filesystem::path& to, bool copyingMetadata);

} // namespace CatalogKit
