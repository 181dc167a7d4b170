#include "SourceIngestion/Preflight/Flux/PreflightStrings.h"

#include <map>

#include "Shared/Localization/SharedStrings.h"

namespace SourceIngestion {

namespace {

const std::map<std::string, std::string, std::less<>>& table() {
    static const std::map<std::string, std::string, std::less<>> texts{
        {"Action.Standard.ProceedAnyway", "Proceed Anyway"},
        {"Action.Standard.Abort", "Abort"},
        {"Action.Standard.OK", "OK"},
        {"Action.Standard.Cancel", "Cancel"},
        {"Action.Standard.Confirm", "Confirm"},
        {"PreflightDialogView.Title", "Catalog Check"},
        {"PreflightDialogView.CatalogMessage", "This catalog has some issues"},
        {"PreflightDialogView.HowToFix", "How to fix"},
        {"PreflightDialogView.MorePaths", "And %@ more"},
        {"PreflightAlert.unsupported Version", "Unsupported catalog version"},
        {"PreflightAlert.UnsupportedCatalogDescription",
         "The catalog %1$@ was written by version %2$@; %4$@ %3$@ or later is needed."},
        {"PreflightAlert.UnmanagedCatalog", "Unmanaged catalog"},
        {"PreflightAlert.UnmanagedCatalog.Description", "%@ is not a catalog that can be added. Try to convert it."},
        {"PreflightAlert.ExistingCatalog", "Catalog already added"},
        {"PreflightAlert.ExistingCatalog.Description", "The %2$@ catalog %1$@ is already a source of %3$@."},
        {"PreflightAlert.ExistingUnfinishedCatalog", "Catalog already added"},
        {"PreflightAlert.ExistingUnfinishedCatalog.Description",
         "The catalog %@ is already a source whose ingestion did not finish. Synchronise it to finish it."},
        {"PreflightAlert.CatalogWithSameUUIDAlreadyImported", "Catalog already added"},
        {"PreflightAlert.CatalogWithSameUUIDAlreadyImported.Description",
         "A %2$@ catalog with the same identity as %1$@ is already a source."},
        {"PreflightAlert.ForbiddenFolder", "Forbidden folder"},
        {"PreflightAlert.ForbiddenFolder.Description", "The folder %@ cannot be added."},
        {"PreflightAlert.AlreadyWatchedFolder", "Folder already watched"},
        {"PreflightAlert.AlreadyWatchedFolder.Description", "The %2$@ %1$@ is already watched through another folder."},
        {"PreflightAlert.OnNetwordkDriveCatalog", "Catalog on a network drive"},
        {"PreflightAlert.OnNetwordkDriveCatalog.Description",
         "The %2$@ catalog %1$@ is on a network drive and cannot be added."},
        {"PreflightAlert.AskForRemovingWatchedFolder", "Remove the sources inside this folder?"},
        {"PreflightMessage.OfflineVolume.Title", "Offline volumes:\n"},
        {"PreflightMessage.OfflineVolume.DetailledMessage", "%1$@: %2$@ master(s)"},
        {"PreflightMessage.OfflineVolume.NotReachableMessage", "Some volumes of this catalog are not reachable."},
        {"PreflightMessage.OfflineVolume.FixMessage", "Connect the volumes before adding the catalog."},
        {"PreflightMessage.CloudImages", "Some images may be offline because they are in the cloud."},
        {"PreflightMessage.CloudImages.Fix", "Download the images from the cloud before adding the catalog."},
        {"PreflightMessage.MissingRootFolder", "A root folder of this catalog may be missing."},
        {"PreflightMessage.MissingRootFolder.Detailled", "%@ root folder(s) cannot be found:"},
        {"PreflightMessage.MissingRootFolder.Fix", "Reconnect or relink the missing folders in their application."},
        {"PreflightAlert.AskForRemovingWatchedFolder.Description",
         "These sources lie inside %@ and will be removed:\n%@"},
    };
    return texts;
}

} // namespace

std::string preflightText(std::string_view key) {
    auto it = table().find(key);
    return it == table().end() ? std::string(key) : it->second;
}

std::string preflightText(std::string_view key, const std::vector<std::string>& arguments) {
    return Shared::formatLocalized(preflightText(key), arguments);
}

} // namespace SourceIngestion
