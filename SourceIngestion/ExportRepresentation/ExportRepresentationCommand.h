#pragma once

// Exporting one representation to a file the user chose: a copy of its
// master file, or a rendered preview written as JPEG, TIFF or PNG with the
// metadata the settings ask for. Every file is made under a temporary name
// in the destination folder and put in place without replacing anything
// there; a failed write leaves no file behind. Never throws: every outcome
// is a result, also published when a publisher is set.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MediaIO/HighRes/AvailablePreviewQuality.h"
#include "MediaIO/HighRes/HighResRepresentation.h"
#include "MediaIO/HighRes/HighResService.h"
#include "Platform/Foundation/QuilloError.h"
#include "Shared/CQRS/CommandHandler.h"
#include "Shared/DDD/EventType.h"
#include "SourceIngestion/ExportRepresentation/ExportSettings.h"

namespace CatalogKit {
class MetaContainer;
}
namespace Platform {
class Logger;
}

namespace SourceIngestion {

struct ExportRepresentationCommand final
    : Shared::CommandType<ExportRepresentationCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ExportRepresentationCommand";
    MediaIO::HighResRepresentation exportableRepresentation;
    MediaIO::AvailablePreviewQuality availableQuality;
    std::string destinationUrl; // file path
    ExportSettings exportSettings;
    std::optional<std::string> entityUuid() const override { return exportableRepresentation.internalUuid; }
};
void to_json(Platform::JSON& j, const ExportRepresentationCommand& c);
void from_json(const Platform::JSON& j, ExportRepresentationCommand& c);

struct ExportRepresentationSucceded final
    : Shared::EventType<ExportRepresentationSucceded, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ExportRepresentationSucceded";
    std::string respresentationUuid;
};
void to_json(Platform::JSON& j, const ExportRepresentationSucceded& e);
void from_json(const Platform::JSON& j, ExportRepresentationSucceded& e);

struct ExportRepresentationFailed final
    : Shared::EventType<ExportRepresentationFailed, Shared::Event, Shared::FailureEvent, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ExportRepresentationFailed";
    std::string respresentationUuid;
};
void to_json(Platform::JSON& j, const ExportRepresentationFailed& e);
void from_json(const Platform::JSON& j, ExportRepresentationFailed& e);

// Grants access to the folders of the given paths; may throw.
class FileSystemPermissionCenter {
public:
    virtual ~FileSystemPermissionCenter() = default;
    virtual bool grantAccessToVolume(const std::vector<std::string>& paths) = 0;
};

class ExportRepresentationCommandHandler final
    : public Shared::CommandHandler<ExportRepresentationCommand, ExportRepresentationSucceded,
                                    ExportRepresentationFailed> {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { cantWriteImage, nothingToExport };
        static Errors cantWriteImage(const std::string& to) {
            return Errors(Code::cantWriteImage, "cantWriteImage(to: " + to + ")");
        }
        static Errors nothingToExport() { return Errors(Code::nothingToExport, "nothingToExport"); }
        Code code() const { return code_; }

    private:
        Errors(Code code, const std::string& text) : QuilloError(text), code_(code) {}
        Code code_;
    };

    // An image of the representation at the requested size, or none.
    using ImageProvider = std::function<Core::CGImageRef(const MediaIO::AvailablePreviewQuality&,
                                                         const MediaIO::HighResRepresentation&,
                                                         const MediaIO::HighResService::SizeImageRequest&)>;
    // The metadata written with a rendered preview of a representation id.
    using MetadataProvider = std::function<std::shared_ptr<const CatalogKit::MetaContainer>(std::int64_t)>;

    ExportRepresentationCommandHandler(ImageProvider highResService,
                                       std::shared_ptr<FileSystemPermissionCenter> filePermissionService,
                                       MetadataProvider exportMetadata,
                                       std::shared_ptr<Platform::Logger> logger = nullptr);
    // Images from the high-resolution service.
    static ImageProvider imagesOf(std::shared_ptr<const MediaIO::HighResService> service);

    Result execute(const ExportRepresentationCommand& command) override;
    // Resizes (never enlarging), adds the metadata and writes the file.
    void writeImage(const Core::CGImageRef& image, const ExportSettings& settings, std::int64_t representationId,
                    const std::string& to) const;

private:
    ImageProvider highResService_;
    std::shared_ptr<FileSystemPermissionCenter> filePermissionService_;
    MetadataProvider exportMetadata_;
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace SourceIngestion
