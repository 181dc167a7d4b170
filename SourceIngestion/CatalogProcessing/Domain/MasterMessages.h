/*
 * Defines plain data messages with no behaviour beyond constructors that move their arguments into
 * place. A command names its work by identifiers, and the events that answer it repeat some of
 * them, so a receiver can match an outcome to its request; the success side adds what was
 * produced, the failure side an error text. The render-signature notice stands alone, outside
 * these command and outcome groups. The free to_json and from_json functions share the structs'
 * namespace because the JSON library finds them by argument-dependent lookup, so a struct that
 * moves to another namespace must take its pair along.
 */
#pragma once

// What goes into and comes out of the handlers run for one master: media
// download, master creation, the version structure update and the version
// metadata refresh; and the render-signature change notice.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Persistence/Models/App/Master/Master.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"
#include "Shared/DDD/EventType.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceCreationMessages.h"

namespace SourceIngestion {

// Media download of a cloud master.
struct DownloadMasterMediasCommand final : Shared::CommandType<DownloadMasterMediasCommand> {
    // The name is spelled out by hand and its prefix differs from the C++ namespace, so renaming
    // the struct or the namespace leaves this string as it was. A struct made by copying this one
    // needs its own value here.
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.DownloadMasterMediasCommand";
    // Has to be asked for, since the constructor below suppresses the implicit one. from_json
    // fills an object that already exists, so decoding by type needs a way to build an empty one
    // first.
    DownloadMasterMediasCommand() = default;
    // Arguments are taken by value and moved, so a caller passing a temporary pays for no copy. In
    // the initializer list the name outside the parentheses is the member and the one inside is
    // the parameter.
    DownloadMasterMediasCommand(std::string catalogUrl, std::string masterUuid)
        : catalogUrl(std::move(catalogUrl)), masterUuid(std::move(masterUuid)) {}
    std::string catalogUrl;
    std::string masterUuid;
};
void to_json(Platform::JSON& j, const DownloadMasterMediasCommand& c);
void from_json(const Platform::JSON& j, DownloadMasterMediasCommand& c);

struct MasterMediasDownloadedSucceededEvent final : Shared::EventType<MasterMediasDownloadedSucceededEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.MasterMediasDownloadedSucceededEvent";
    MasterMediasDownloadedSucceededEvent() = default;
    // All three parameters are strings, so swapped arguments still compile; the order is the
    // command's two identifiers, then the resulting path.
    MasterMediasDownloadedSucceededEvent(std::string catalogUrl, std::string masterUuid, std::string downloadedPath)
        : catalogUrl(std::move(catalogUrl)), masterUuid(std::move(masterUuid)),
          downloadedPath(std::move(downloadedPath)) {}
    std::string catalogUrl;
    std::string masterUuid;
    // A plain path, not a URL.
    std::string downloadedPath;
};
void to_json(Platform::JSON& j, const MasterMediasDownloadedSucceededEvent& e);
void from_json(const Platform::JSON& j, MasterMediasDownloadedSucceededEvent& e);

struct MasterMediasDownloadedFailedEvent final
    : Shared::EventType<MasterMediasDownloadedFailedEvent, Shared::Event, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.MasterMediasDownloadedFailedEvent";
    MasterMediasDownloadedFailedEvent() = default;
    // Takes the same two identifiers in the same order as the command, followed by the reason for
    // the failure.
    MasterMediasDownloadedFailedEvent(std::string catalogUrl, std::string masterUuid, std::string error)
        : catalogUrl(std::move(catalogUrl)), masterUuid(std::move(masterUuid)) {
        // The member is inherited, so it cannot appear in the initializer list and is assigned in
        // the body. Without this-> the name would mean the parameter, and the text would never
        // reach the event.
        this->error = std::move(error);
    }
    std::string catalogUrl;
    std::string masterUuid;
};
void to_json(Platform::JSON& j, const MasterMediasDownloadedFailedEvent& e);
void from_json(const Platform::JSON& j, MasterMediasDownloadedFailedEvent& e);

// Master creation.
struct CreateMasterCommand final : Shared::CommandType<CreateMasterCommand> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CreateMasterCommand";
    CreateMasterCommand() = default;
    // The order is catalog, source, master. UpdateVersionsStructCommand takes its second and third
    // arguments the other way round, and as they are all strings the compiler will not notice a
    // mix-up.
    CreateMasterCommand(std::string catalogUrl, std::string sourceUuid, std::string catalogMasterId)
        : catalogUrl(std::move(catalogUrl)), sourceUuid(std::move(sourceUuid)),
          catalogMasterId(std::move(catalogMasterId)) {}
    std::string catalogUrl;
    std::string sourceUuid;
    std::string catalogMasterId;
};
void to_json(Platform::JSON& j, const CreateMasterCommand& c);
void from_json(const Platform::JSON& j, CreateMasterCommand& c);

// Declares no constructor of its own, so a producer sets the members one by one. A member that is
// forgotten keeps its default and raises no error.
struct MasterCreationSucceededEvent final : Shared::EventType<MasterCreationSucceededEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.MasterCreationSucceededEvent";
    std::string catalogUrl;
    std::string sourceUuid;
    std::string catalogMasterId;
    std::string masterUuid;
    // Starts as image so that the value is defined from the start; a producer that does not set it
    // for a video reports an image.
    Persistence::MediaFileTypes mediaFileType = Persistence::MediaFileTypes::image;
    // Absent when there is no path to report, which is a different state from an empty string.
    std::optional<std::string> masterPath;
    // Being sets, the uuids and the ids below are each sorted and free of duplicates, and their
    // positions do not correspond. If version "b" has id 3 and version "a" has id 7, iteration
    // gives a, b and 3, 7, so pairing by position would match "a" with 3.
    std::set<std::string> versionsUuids;
    std::set<std::int64_t> versionsIds;
    // A vector, unlike the version sets above, so order is kept and the same folder can appear
    // twice.
    std::vector<FileSystemFolderInfo> updatedFolders;
};
void to_json(Platform::JSON& j, const MasterCreationSucceededEvent& e);
void from_json(const Platform::JSON& j, MasterCreationSucceededEvent& e);

struct MasterCreationFailedEvent final
    : Shared::EventType<MasterCreationFailedEvent, Shared::Event, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.MasterCreationFailedEvent";
    MasterCreationFailedEvent() = default;
    // There is no master uuid among the parameters, so the failure is identified by source and
    // catalog master id alone.
    MasterCreationFailedEvent(std::string catalogUrl, std::string sourceUuid, std::string catalogMasterId,
                              std::string error)
        : catalogUrl(std::move(catalogUrl)), sourceUuid(std::move(sourceUuid)),
          catalogMasterId(std::move(catalogMasterId)) {
        this->error = std::move(error);
    }
    std::string catalogUrl;
    std::string sourceUuid;
    std::string catalogMasterId;
};
void to_json(Platform::JSON& j, const MasterCreationFailedEvent& e);
void from_json(const Platform::JSON& j, MasterCreationFailedEvent& e);

// Version structure update of a stored master.
struct UpdateVersionsStructCommand final : Shared::CommandType<UpdateVersionsStructCommand> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.UpdateVersionsStructCommand";
    UpdateVersionsStructCommand() = default;
    // Here catalogMasterId comes before sourceUuid, while CreateMasterCommand,
    // RefreshVersionMetadataCommand and the failure event below put sourceUuid first. Swapping the
    // two compiles silently, because both are strings.
    UpdateVersionsStructCommand(std::string catalogUrl, std::string catalogMasterId, std::string sourceUuid,
                                std::string masterUuid, std::vector<std::string> versionUuid)
        : catalogUrl(std::move(catalogUrl)), catalogMasterId(std::move(catalogMasterId)),
          sourceUuid(std::move(sourceUuid)), masterUuid(std::move(masterUuid)), versionUuid(std::move(versionUuid)) {}
    std::string catalogUrl;
    std::string catalogMasterId;
    std::string sourceUuid;
    std::string masterUuid;
    // Carried only: the handler works on the versions stored for the master.
    std::vector<std::string> versionUuid;
};
void to_json(Platform::JSON& j, const UpdateVersionsStructCommand& c);
void from_json(const Platform::JSON& j, UpdateVersionsStructCommand& c);

// Filled member by member, as it has no constructor of its own. It returns the identifiers of the
// command together with the versions concerned.
struct StructureOfVersionUpdatedSuccessEvent final : Shared::EventType<StructureOfVersionUpdatedSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.StructureOfVersionUpdatedSuccessEvent";
    std::string catalogUrl;
    std::string sourceUuid;
    std::string catalogMasterId;
    std::string masterUuid;
    // Both version members are lists despite their singular names. As vectors they keep order and
    // duplicates, and nothing in the type forces them to have equal length.
    std::vector<std::string> versionUuid;
    std::vector<std::int64_t> versionId;
};
void to_json(Platform::JSON& j, const StructureOfVersionUpdatedSuccessEvent& e);
void from_json(const Platform::JSON& j, StructureOfVersionUpdatedSuccessEvent& e);

struct StructureOfVersionUpdatedFailedEvent final
    : Shared::EventType<StructureOfVersionUpdatedFailedEvent, Shared::Event, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.StructureOfVersionUpdatedFailedEvent";
    StructureOfVersionUpdatedFailedEvent() = default;
    // The order is sourceUuid, then catalogMasterId, the reverse of the command it answers. The
    // command's masterUuid is not carried over, so a receiver has to identify the master by the
    // other identifiers.
    StructureOfVersionUpdatedFailedEvent(std::string catalogUrl, std::string sourceUuid, std::string catalogMasterId,
                                         std::string error)
        : catalogUrl(std::move(catalogUrl)), sourceUuid(std::move(sourceUuid)),
          catalogMasterId(std::move(catalogMasterId)) {
        this->error = std::move(error);
    }
    std::string catalogUrl;
    std::string sourceUuid;
    std::string catalogMasterId;
};
void to_json(Platform::JSON& j, const StructureOfVersionUpdatedFailedEvent& e);
void from_json(const Platform::JSON& j, StructureOfVersionUpdatedFailedEvent& e);

// The versions of one source whose render signature changed.
struct RepresentationRenderSignatureChangedEvent final
    : Shared::EventType<RepresentationRenderSignatureChangedEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.RepresentationRenderSignatureChangedEvent";
    RepresentationRenderSignatureChangedEvent() = default;
    // One source uuid covers the whole list, so changes in versions of two sources need two
    // events.
    RepresentationRenderSignatureChangedEvent(std::string sourceUuid, std::vector<std::string> representationUuids)
        : sourceUuid(std::move(sourceUuid)), representationUuids(std::move(representationUuids)) {}
    std::string sourceUuid;
    std::vector<std::string> representationUuids;
};
void to_json(Platform::JSON& j, const RepresentationRenderSignatureChangedEvent& e);
void from_json(const Platform::JSON& j, RepresentationRenderSignatureChangedEvent& e);

// Metadata-only refresh of a stored master.
struct RefreshVersionMetadataCommand final : Shared::CommandType<RefreshVersionMetadataCommand> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.RefreshVersionMetadataCommand";
    RefreshVersionMetadataCommand() = default;
    // Carries both the catalog's id and the stored uuid of the master, so the two sides of the
    // refresh can each be looked up directly.
    RefreshVersionMetadataCommand(std::string catalogUrl, std::string sourceUuid, std::string catalogMasterId,
                                  std::string masterUuid)
        : catalogUrl(std::move(catalogUrl)), sourceUuid(std::move(sourceUuid)),
          catalogMasterId(std::move(catalogMasterId)), masterUuid(std::move(masterUuid)) {}
    std::string catalogUrl;
    std::string sourceUuid;
    std::string catalogMasterId;
    std::string masterUuid;
};
void to_json(Platform::JSON& j, const RefreshVersionMetadataCommand& c);
void from_json(const Platform::JSON& j, RefreshVersionMetadataCommand& c);

// Carries less than the creation event: no catalog URL, master path or updated folders. A consumer
// that handles both kinds cannot count on those three.
struct VersionMetadataRefreshedEvent final : Shared::EventType<VersionMetadataRefreshedEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.VersionMetadataRefreshedEvent";
    std::string sourceUuid;
    std::string catalogMasterId;
    std::string masterUuid;
    // As in the creation event, image is only the starting value and has to be overwritten for
    // other media.
    Persistence::MediaFileTypes mediaFileType = Persistence::MediaFileTypes::image;
    // Uuids and ids are again two independently sorted sets, so they must not be matched by
    // position.
    std::set<std::string> versionsUuids;
    std::set<std::int64_t> versionsIds;
};
void to_json(Platform::JSON& j, const VersionMetadataRefreshedEvent& e);
void from_json(const Platform::JSON& j, VersionMetadataRefreshedEvent& e);

struct VersionMetadataRefreshFailedEvent final
    : Shared::EventType<VersionMetadataRefreshFailedEvent, Shared::Event, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.VersionMetadataRefreshFailedEvent";
    VersionMetadataRefreshFailedEvent() = default;
    // The flag comes before the error text and has no default argument, so each caller of this
    // constructor has to decide whether the refusal calls for full processing.
    VersionMetadataRefreshFailedEvent(std::string sourceUuid, std::string catalogMasterId, bool requiresFullProcessing,
                                      std::string error)
        : sourceUuid(std::move(sourceUuid)), catalogMasterId(std::move(catalogMasterId)),
          requiresFullProcessing(requiresFullProcessing) {
        this->error = std::move(error);
    }
    // Neither the catalog URL nor the master uuid of the command is repeated, so these two
    // identifiers are what ties the failure to its request.
    std::string sourceUuid;
    std::string catalogMasterId;
    // Refused because the stored master no longer matches the catalog.
    bool requiresFullProcessing = false;
};
void to_json(Platform::JSON& j, const VersionMetadataRefreshFailedEvent& e);
void from_json(const Platform::JSON& j, VersionMetadataRefreshFailedEvent& e);

} // namespace SourceIngestion
