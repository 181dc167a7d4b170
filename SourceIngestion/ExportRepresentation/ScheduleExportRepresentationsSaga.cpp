/*
 * Turns one request to export many representations into a concurrent workflow with a separate
 * command for each. The command travels as JSON, where its previews become a flat array and its
 * folder a file URL, and from_json undoes both. execute names the whole list first, then pairs
 * each representation with its name and its available quality by id, picks an extension from the
 * file type and builds the destination path. The commands share the session uuid of the request,
 * while each has a uuid of its own.
 */
#include "SourceIngestion/ExportRepresentation/ScheduleExportRepresentationsSaga.h"

#include <filesystem>

#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UUID.h"
#include "SourceIngestion/ExportRepresentation/ExportRepresentationCommand.h"
#include "SourceIngestion/Maintenance/CommandHandlers/HandlerPublishing.h"

namespace SourceIngestion {

ScheduleExportRepresentationsCommand::ScheduleExportRepresentationsCommand(
    std::vector<MediaIO::HighResRepresentation> representations,
    std::map<std::int64_t, MediaIO::AvailablePreviewQuality> availablePreviews, std::string parentFolderurl,
    ExportSettings settings)
    : representations(std::move(representations)), availablePreviews(std::move(availablePreviews)),
      parentFolderurl(std::move(parentFolderurl)), settings(std::move(settings)) {
    // Set in the body because both members are inherited, and an initializer list can only name a
    // class's own members and its bases.
    uuid = Platform::UUID().uuidString();
    sessionUuid = Platform::UUID().uuidString();
}

void to_json(Platform::JSON& j, const ScheduleExportRepresentationsCommand& c) {
    auto previews = Platform::JSON::array();
    // Ids and qualities alternate in one array: entries for ids 7 and 9 are written as 7, its
    // quality, 9, its quality.
    for (const auto& [id, quality] : c.availablePreviews) {
        previews.push_back(id);
        previews.push_back(quality);
    }
    // Joining an empty component makes the folder path end in a slash, so "/a/b" is passed on as
    // "/a/b/".
    j = {{"sessionUuid", c.sessionUuid},
         {"uuid", c.uuid},
         {"representations", c.representations},
         {"availablePreviews", previews},
         {"parentFolderurl", CatalogKit::fileURLText(std::filesystem::path(c.parentFolderurl) / "")},
         {"settings", c.settings}};
}

void from_json(const Platform::JSON& j, ScheduleExportRepresentationsCommand& c) {
    c.sessionUuid = j.at("sessionUuid").get<std::string>();
    c.uuid = j.at("uuid").get<std::string>();
    c.representations = j.at("representations").get<std::vector<MediaIO::HighResRepresentation>>();
    const auto& previews = j.at("availablePreviews");
    // An odd length would make the loop below read past the end at i + 1. An empty array is
    // accepted and gives an empty map.
    if (!previews.is_array() || previews.size() % 2 != 0)
        throw std::invalid_argument("availablePreviews is an array of ids and qualities, in pairs");
    c.availablePreviews.clear();
    for (std::size_t i = 0; i < previews.size(); i += 2)
        c.availablePreviews[previews[i].get<std::int64_t>()] = previews[i + 1].get<MediaIO::AvailablePreviewQuality>();
    const auto folder = j.at("parentFolderurl").get<std::string>();
    // Text that yields no path as a file URL is kept as it stands and used as the path.
    auto path = CatalogKit::pathOfFileURLText(folder);
    c.parentFolderurl = path ? path->string() : folder;
    c.settings = j.at("settings").get<ExportSettings>();
}

ScheduleExportRepresentationsSaga::Result
ScheduleExportRepresentationsSaga::execute(const ScheduleExportRepresentationsCommand& command) {
    using FileType = ExportSettings::ExportFileType;
    // Names are given over the full list, before entries are skipped. If two representations are
    // both "IMG" and the first has no available quality, the second is still exported as "IMG -
    // 2".
    const auto names = command.settings.fileNames(command.representations);
    std::vector<Shared::Workflow> exports;
    for (const auto& representation : command.representations) {
        auto name = names.find(representation.id);
        auto quality = command.availablePreviews.find(representation.id);
        if (name == names.end() || quality == command.availablePreviews.end())
            continue;
        std::string extension;
        switch (command.settings.exportFileType) {
        case FileType::renderedPreviewJPEG:
            extension = "jpeg";
            break;
        case FileType::renderedPreviewTIFF:
            extension = "tif";
            break;
        case FileType::renderedPreviewPNG:
            extension = "png";
            break;
        case FileType::originalMasters: {
            const auto& master = quality->second.masterPath;
            auto ext = master ? std::filesystem::path(*master).extension().string() : std::string();
            // extension() includes the dot, so ".CR2" gives "CR2". A missing master path, no
            // extension or a lone dot falls back to "jpeg".
            extension = ext.size() > 1 ? sanitizedFileName(ext.substr(1)) : std::string("jpeg");
            break;
        }
        }
        ExportRepresentationCommand exportCommand;
        exportCommand.sessionUuid = command.sessionUuid;
        exportCommand.uuid = Platform::UUID().uuidString();
        exportCommand.exportableRepresentation = representation;
        exportCommand.availableQuality = quality->second;
        // The extension is appended as text because a base name may contain dots: "IMG.1" becomes
        // "IMG.1.tif". Cleaned names hold no slash, so the join cannot leave the parent folder.
        exportCommand.destinationUrl =
            (std::filesystem::path(command.parentFolderurl) / (name->second + "." + extension)).string();
        exportCommand.exportSettings = command.settings;
        exports.push_back(Shared::Workflow::exec(exportCommand));
    }
    auto workflow = Shared::Workflow::concurrent(Platform::UUID().uuidString(), std::move(exports));
    auto makeFailure = [](const std::string& error) { return Shared::WorkflowBuildedFailedEvent(error); };
    // An empty list of exports is still wrapped in a workflow and reported as a success.
    return publishResult(*this, Result::success(Shared::WorkflowBuildedSuccessEvent(workflow, command.sessionUuid)),
                         makeFailure);
}

} // namespace SourceIngestion
