/*
 * Carries out the export of one representation and turns the command and its events to and from
 * JSON. The handler either copies the master file or asks the image provider for a preview, which
 * is then shrunk if needed and encoded with or without metadata. Both ways write through a staging
 * file that is moved to the destination at the end. Errors raised on the way are caught in execute
 * and become a published failure event.
 */
#include "SourceIngestion/ExportRepresentation/ExportRepresentationCommand.h"

#include <filesystem>
#include <system_error>

#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CatalogKit/Utils/ImageWriting.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "Core/Image/CGImage.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/Maintenance/CommandHandlers/HandlerPublishing.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

namespace fs = std::filesystem;
using MediaIO::HighResService;

namespace {

// Text that is not a file URL is taken as a path already, so a command may carry either form.
std::string pathOfURL(const std::string& url) {
    if (auto path = CatalogKit::pathOfFileURLText(url))
        return path->string();
    return url;
}

// A hidden name beside the destination, so the finished file appears in one step.
fs::path stagingPath(const fs::path& destination) {
    // Staying in the destination's folder keeps the final move within one directory, and the new
    // UUID keeps two exports to the same name from sharing a staging file. For "/out/a.jpg" the
    // name starts with "/out/.a.jpg.quillo-export-".
    return destination.parent_path() /
           ("." + destination.filename().string() + ".quillo-export-" + Platform::UUID().uuidString());
}

// Runs `write` to a staging file, then puts it at `destination` without
// replacing anything; no file is left behind when either fails.
template <typename Write> void writeThenPlace(const fs::path& destination, Write&& write) {
    const auto staging = stagingPath(destination);
    try {
        write(staging);
        Platform::moveItemWithoutReplacing(staging, destination);
    } catch (...) {
        // The error_code form of remove does not throw on a file system error, so a missing
        // staging file or a failed removal cannot hide the error that is rethrown.
        std::error_code ignored;
        fs::remove(staging, ignored);
        throw;
    }
}

// The size asked of the image provider. A custom setting without a customSize falls back to 1000.
std::optional<HighResService::SizeImageRequest> sizeRequest(const ExportSettings& settings) {
    if (!settings.previewSize)
        return std::nullopt;
    switch (*settings.previewSize) {
    case ExportSettings::PreviewSize::maximumSize:
        return HighResService::SizeImageRequest::maximumSize(800);
    case ExportSettings::PreviewSize::small:
        return HighResService::SizeImageRequest::longDimensionTarget(1000);
    case ExportSettings::PreviewSize::custom:
        return HighResService::SizeImageRequest::longDimensionTarget(settings.customSize.value_or(1000));
    }
    return std::nullopt;
}

// The upper limit writeImage puts on the longer side, where no value means the image keeps its
// size. With a custom size of 2000, an image of 3000 is brought down to 2000 and one of 1500 is
// left alone.
std::optional<double> resizeTarget(const ExportSettings& settings) {
    if (!settings.previewSize)
        return 1000;
    switch (*settings.previewSize) {
    case ExportSettings::PreviewSize::maximumSize:
        return std::nullopt;
    case ExportSettings::PreviewSize::small:
        return 1024;
    case ExportSettings::PreviewSize::custom:
        return static_cast<double>(settings.customSize.value_or(1000));
    }
    return std::nullopt;
}

} // namespace

// The destination is held as a path but written as file URL text; from_json turns it back into a
// path.
void to_json(Platform::JSON& j, const ExportRepresentationCommand& c) {
    j = {{"sessionUuid", c.sessionUuid},
         {"uuid", c.uuid},
         {"exportableRepresentation", c.exportableRepresentation},
         {"availableQuality", c.availableQuality},
         {"destinationUrl", CatalogKit::fileURLText(c.destinationUrl)},
         {"exportSettings", c.exportSettings}};
}
// Reading with at() throws when a key is missing, so an incomplete command is refused instead of
// being filled with defaults.
void from_json(const Platform::JSON& j, ExportRepresentationCommand& c) {
    c.sessionUuid = j.at("sessionUuid").get<std::string>();
    c.uuid = j.at("uuid").get<std::string>();
    c.exportableRepresentation = j.at("exportableRepresentation").get<MediaIO::HighResRepresentation>();
    c.availableQuality = j.at("availableQuality").get<MediaIO::AvailablePreviewQuality>();
    c.destinationUrl = pathOfURL(j.at("destinationUrl").get<std::string>());
    c.exportSettings = j.at("exportSettings").get<ExportSettings>();
}

// The key "respresentationUuid" is spelled the same in the readers and writers of both events;
// changing it on one side alone would break reading back.
void to_json(Platform::JSON& j, const ExportRepresentationSucceded& e) {
    j = {{"sessionUuid", e.sessionUuid}, {"respresentationUuid", e.respresentationUuid}};
}
void from_json(const Platform::JSON& j, ExportRepresentationSucceded& e) {
    e.sessionUuid = j.at("sessionUuid").get<std::string>();
    e.respresentationUuid = j.at("respresentationUuid").get<std::string>();
}
void to_json(Platform::JSON& j, const ExportRepresentationFailed& e) {
    j = {{"sessionUuid", e.sessionUuid}, {"respresentationUuid", e.respresentationUuid}, {"error", e.error}};
}
void from_json(const Platform::JSON& j, ExportRepresentationFailed& e) {
    e.sessionUuid = j.at("sessionUuid").get<std::string>();
    e.respresentationUuid = j.at("respresentationUuid").get<std::string>();
    e.error = j.at("error").get<std::string>();
}

// A null logger is replaced by the module's own, which is why execute logs without a check. The
// other three may be empty and are tested before use.
ExportRepresentationCommandHandler::ExportRepresentationCommandHandler(
    ImageProvider highResService, std::shared_ptr<FileSystemPermissionCenter> filePermissionService,
    MetadataProvider exportMetadata, std::shared_ptr<Platform::Logger> logger)
    : highResService_(std::move(highResService)), filePermissionService_(std::move(filePermissionService)),
      exportMetadata_(std::move(exportMetadata)), logger_(logger ? std::move(logger) : sourceIngestionLogger()) {}

ExportRepresentationCommandHandler::ImageProvider
ExportRepresentationCommandHandler::imagesOf(std::shared_ptr<const MediaIO::HighResService> service) {
    // The returned function shares ownership of the service, so the service lives as long as the
    // provider. It must not be null, since the call does not test it.
    return [service = std::move(service)](const MediaIO::AvailablePreviewQuality& quality,
                                          const MediaIO::HighResRepresentation& representation,
                                          const HighResService::SizeImageRequest& request) {
        return service->getImage(quality, representation, request, {});
    };
}

void ExportRepresentationCommandHandler::writeImage(const Core::CGImageRef& original, const ExportSettings& settings,
                                                    std::int64_t representationId, const std::string& to) const {
    using FileType = ExportSettings::ExportFileType;
    // A master is copied by execute and has no rendering, so this type is refused before any work
    // is done.
    if (settings.exportFileType == FileType::originalMasters)
        throw Errors::nothingToExport();
    // A target of zero or less is ignored below, so a custom size of 0 leaves the image at its own
    // size.
    auto image = original;
    // An export is never larger than the image it comes from.
    if (auto target = resizeTarget(settings); target && *target > 0 && *target < image->maxDimension())
        image = image->resized(*target, Core::CGImage::ResizeMethod::coreGraphics, std::optional<int>());
    if (!image)
        throw Errors::cantWriteImage(to);

    std::shared_ptr<const CatalogKit::MetaContainer> metadata;
    // With Nometa the provider is not called at all, which spares the metadata lookup.
    const bool withMetadata = settings.exportMetaSet != ExportSettings::ExportMetaSet::Nometa;
    if (withMetadata && exportMetadata_)
        metadata = exportMetadata_(representationId);
    // GPS goes out with All alone, and IPTC also with NoGPS_ExifAndIPTC. Any other set leaves both
    // flags false.
    const bool includeIPTC = settings.exportMetaSet == ExportSettings::ExportMetaSet::All ||
                             settings.exportMetaSet == ExportSettings::ExportMetaSet::NoGPS_ExifAndIPTC;
    const bool includeGPS = settings.exportMetaSet == ExportSettings::ExportMetaSet::All;
    // The last branch stands for TIFF, as originalMasters was turned away at the top.
    const std::string format = settings.exportFileType == FileType::renderedPreviewJPEG  ? "public.jpeg"
                               : settings.exportFileType == FileType::renderedPreviewPNG ? "public.png"
                                                                                        : "public.tiff";
    // Capturing by reference is fine here because writeThenPlace runs the function before it
    // returns.
    writeThenPlace(to, [&](const fs::path& staging) {
        if (withMetadata) {
            CatalogKit::writeImageWithMeta(image, staging.string(), format, metadata.get(), includeIPTC, includeGPS);
            return;
        }
        // This path writes the bare image. The quality of 0.8 applies to JPEG; PNG and TIFF pass
        // none.
        const std::optional<double> quality =
            settings.exportFileType == FileType::renderedPreviewJPEG ? std::optional<double>(0.8) : std::nullopt;
        const bool argb = settings.exportFileType != FileType::renderedPreviewTIFF;
        // The error names the destination the user chose, not the staging file.
        if (!image->writeImage(staging, format, false, quality, argb))
            throw Errors::cantWriteImage(to);
    });
}

ExportRepresentationCommandHandler::Result
ExportRepresentationCommandHandler::execute(const ExportRepresentationCommand& command) {
    const auto& representation = command.exportableRepresentation;
    logger_->debug("[ExportRepresentationTask] will get image '{}' for {}",
                   fs::path(command.destinationUrl).filename().string(), representation.internalUuid);
    auto makeFailure = [&](const std::string& error) {
        ExportRepresentationFailed event;
        event.sessionUuid = command.sessionUuid;
        event.respresentationUuid = representation.internalUuid;
        event.error = error;
        return event;
    };
    // Logs, builds the failure and tries to publish it. An error from publishing is dropped,
    // because the caller gets the failure as the return value anyway.
    auto fail = [&](const std::string& error) {
        logger_->error("Can not export preview {} - {}", representation.id, representation.fileName.value_or(""));
        auto failure = Result::failure(makeFailure(error));
        try {
            publish(failure);
        } catch (...) {
        }
        return failure;
    };
    try {
        const auto& settings = command.exportSettings;
        if (settings.exportFileType == ExportSettings::ExportFileType::originalMasters) {
            if (const auto& master = command.availableQuality.masterPath) {
                const fs::path masterPath(*master);
                // Access is asked for the folder holding the master, and before the copy that
                // reads from it. If the request throws, the export ends as a failure and no file
                // has been made.
                if (filePermissionService_)
                    filePermissionService_->grantAccessToVolume({masterPath.parent_path().string()});
                writeThenPlace(command.destinationUrl,
                               [&](const fs::path& staging) { fs::copy_file(masterPath, staging); });
            }
        } else if (auto request = sizeRequest(settings)) {
            // With no provider set, the image is simply empty.
            auto image = highResService_ ? highResService_(command.availableQuality, representation, *request)
                                         : Core::CGImageRef();
            if (image)
                writeImage(image, settings, representation.id, command.destinationUrl);
        }
    } catch (...) {
        // Catches whatever the provider, the metadata lookup or the writing throws. The text has
        // to be taken inside the handler, while the exception is still the current one.
        return fail(errorText(std::current_exception()));
    }
    ExportRepresentationSucceded success;
    success.sessionUuid = command.sessionUuid;
    success.respresentationUuid = representation.internalUuid;
    auto result = Result::success(success);
    try {
        publish(result);
    } catch (...) {
        // A success that cannot be published is reported as a failure instead. The exported file
        // is already in place by then and stays there.
        return fail(errorText(std::current_exception()));
    }
    return result;
}

} // namespace SourceIngestion
