#include "CatalogKit/Utils/ImageWriting.h"

#include <fstream>

#include <exiv2/exiv2.hpp>

#include "CatalogKit/Utils/MetaContainer.h"
#include "CatalogKit/Utils/XMPPacket.h"
#include "Core/ImageIO/ImageSource.h"
#include "Core/ImageUtilities/ImageUtilities.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/UUID.h"
#include "TavikRawKit/LibRawHelper.h"

namespace CatalogKit {

namespace fs = std::filesystem;

namespace {

const char* codeName(CopyAsTiffError::Code code) {
    switch (code) {
    case CopyAsTiffError::Code::noFileAtPath: return "noFileAtPath";
    case CopyAsTiffError::Code::cannotDecodeSourceImage: return "cannotDecodeSourceImage";
    case CopyAsTiffError::Code::cannotAccessDestinationImage: return "cannotAccessDestinationImage";
    case CopyAsTiffError::Code::cannotWriteTiffRepresentation: return "cannotWriteTiffRepresentation";
    case CopyAsTiffError::Code::cannotCopyMetadata: break;
    }
    return "cannotCopyMetadata";
}

fs::path temporaryBeside(const fs::path& path) {
    return path.parent_path() / ("." + path.filename().string() + "." + Platform::UUID().uuidString() + ".tmp");
}

void writeFile(const fs::path& path, const Platform::Data& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::system_error(std::make_error_code(std::errc::io_error), "could not write " + path.string());
}

// Writes `bytes`, lets `edit` change the temporary file, then renames it into place.
void writeThroughTemporary(const fs::path& path, const Platform::Data& bytes, const std::function<void(const fs::path&)>& edit) {
    auto temporary = temporaryBeside(path);
    try {
        writeFile(temporary, bytes);
        if (edit)
            edit(temporary);
        fs::rename(temporary, path);
    } catch (...) {
        std::error_code ec;
        fs::remove(temporary, ec);
        throw;
    }
}

} // namespace

CopyAsTiffError::CopyAsTiffError(Code code) : QuilloError(codeName(code)), code_(code) {}

void writeImageWithMeta(const Core::CGImageRef& image, const std::string& atPath, const std::string& format,
                        const MetaContainer* metaContainer, bool includeIPTC, bool includeGPS) {
    if (!image)
        throw std::invalid_argument("no image to write");
    auto bytes = image->data(format);
    if (!bytes)
        throw std::runtime_error("the image cannot be encoded as " + format);
    std::function<void(const fs::path&)> edit;
    if (metaContainer) {
        // The container's metadata travels as its XMP packet; groups left
        // out by the caller are left out of the copy it is built from.
        MetaContainer copy = *metaContainer;
        if (!includeIPTC)
            copy.iptc.reset();
        if (!includeGPS && copy.exif)
            copy.exif->gps = EXIF::ExifGPS();
        auto packet = xmpPacket(copy, true);
        edit = [packet](const fs::path& file) {
            auto target = Exiv2::ImageFactory::open(file.string());
            target->readMetadata();
            target->setXmpPacket(packet);
            target->writeMetadata();
        };
    }
    writeThroughTemporary(atPath, *bytes, edit);
}

void writeImageWithMeta(Core::CGImageRef image, std::string atPath, std::string format,
                        std::shared_ptr<const MetaContainer> metaContainer, bool includeIPTC, bool includeGPS,
                        std::function<void(std::exception_ptr)> completion) {
    Platform::DispatchQueue::global().async([=] {
        try {
            writeImageWithMeta(image, atPath, format, metaContainer.get(), includeIPTC, includeGPS);
            completion(nullptr);
        } catch (...) {
            completion(std::current_exception());
        }
    });
}

bool writeImageData(const Platform::Data& data, const std::string& toPath, EXIFOrientation orientation) {
    if (!Core::ImageSource::make(data))
        return false;
    try {
        writeThroughTemporary(toPath, data, [&](const fs::path& file) {
            auto target = Exiv2::ImageFactory::open(file.string());
            target->readMetadata();
            target->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(EXIFOrientations::rawValue(orientation));
            target->writeMetadata();
        });
        return true;
    } catch (...) {
        return false;
    }
}

void copyAsTiff(const fs::path& from, const fs::path& to, bool copyingMetadata) {
    std::error_code ec;
    if (!fs::is_regular_file(from, ec))
        throw CopyAsTiffError(CopyAsTiffError::Code::noFileAtPath);
    Core::CGImageRef image = Core::ImageUtilities::cgImage(from.string());
    if (!image) {
        if (auto raw = TavikRawKit::LibRawHelper::make(from.string()))
            if (auto decoded = raw->rawImage())
                if (auto jpeg = decoded->imageData())
                    if (auto source = Core::ImageSource::make(*jpeg))
                        image = source->image(0);
    }
    if (!image)
        throw CopyAsTiffError(CopyAsTiffError::Code::cannotDecodeSourceImage);
    if (!image->writeImage(to, "public.tiff", true, 1.0, true))
        throw CopyAsTiffError(CopyAsTiffError::Code::cannotWriteTiffRepresentation);
    if (!copyingMetadata)
        return;
    // Image I/O's property copy has no stand-in here: every source's metadata
    // is copied through the metadata library.
    try {
        auto source = Exiv2::ImageFactory::open(from.string());
        source->readMetadata();
        auto destination = Exiv2::ImageFactory::open(to.string());
        destination->readMetadata();
        destination->setExifData(source->exifData());
        destination->setIptcData(source->iptcData());
        destination->setXmpData(source->xmpData());
        destination->writeMetadata();
    } catch (const std::exception&) {
        throw CopyAsTiffError(CopyAsTiffError::Code::cannotCopyMetadata);
    }
}

} // namespace CatalogKit
