#include "Persistence/Resources/PersistenceStrings.h"

#include <map>

namespace Persistence {

namespace {
const std::map<std::string, std::string, std::less<>>& table() {
    static const std::map<std::string, std::string, std::less<>> strings = {
        {"Application.Message.UpgradeOfDatabase", "Your catalog database must be upgraded"},
        {"Application.Message.UpgradeOfDatabase.informativeText",
         "This version of Quillo uses a newer database format. After the upgrade, older versions can no "
         "longer open it. "
         "Archive it first to keep a copy you can restore."},
        {"Application.Error.BetaUpgrade", "This beta version must upgrade your catalog database"},
        {"Application.Error.BetaUpgrade.informativeText",
         "A copy of the database is archived before the upgrade, so that you can return to the release "
         "version."},
        {"Action.Standard.MigrateButton", "Migrate"},
        {"Action.Standard.ArchiveAndMigrateButton", "Archive and Migrate"},
        {"Action.Standard.OK", "OK"},
        {"Action.Standard.Cancel", "Cancel"},
        {"AnnotationSync.Unwritten.FormatNotWritable", "This file format cannot hold annotations"},
        {"AnnotationSync.Unwritten.FileNotReachable", "The photo file could not be reached"},
        {"AnnotationSync.Unwritten.WriteRefused", "The system refused to write into the photo"},
        {"AnnotationSync.Unwritten.SideCarNotWritten", "The companion XMP file could not be written"},
        {"AnnotationSync.Unwritten.SideCarChangedDuringWrite",
         "Another application kept changing the companion XMP file"},
        {"AnnotationSync.Unwritten.NotCarriedBySideCar", "This annotation has no place in a companion XMP file"},
        {"AnnotationSync.Unwritten.Unknown", "The annotations could not be written"},
        {"AnnotationSync.Unwritten.Line", "%1$@: %2$@"},
        {"No Audio", "No Audio"},
        {"AdjustmentStatus.None", "No adjustments"},
        {"AdjustmentStatus.Develop", "Development adjustments"},
        {"AdjustmentStatus.Geometry", "Geometry adjustments"},
        {"AdjustmentStatus.EffectLayer", "Effect layer adjustments"},
        {"AdjustmentStatus.Native", "Native adjustments"},
        {"AdjustmentStatus.NonSupported", "More complex adjustments"},
        {"Enum.PkRepresentationType.Unknown", "Unknown"},
        {"Enum.PkRepresentationType.File", "File"},
        {"Enum.PkRepresentationType.Master", "Master"},
        {"Enum.PkRepresentationType.Version", "Version"},
        {"Enum.PkRepresentationType.VirtualCopy", "Virtual Copy"},
        {"Enum.PkRepresentationType.Web", "Web"},
        {"Enum.PkRepresentationType.Variant", "Variant"},
        {"Album.DefaultName", "Untitled Album"},
        {"SmartAlbum.DefaultName", "Untitled Smart Album"},
        {"Album.NameWithCopySuffix", "%@ copy"},
        {"SmartAlbum.InternalBlockConnection.all", "all"},
        {"SmartAlbum.InternalBlockConnection.any", "any"},
        {"SmartAlbum.InternalBlockConnection.none", "none"},
        {"SmartAlbum.ExternalBlockConnection.and", "and"},
        {"SmartAlbum.ExternalBlockConnection.or", "or"},
    };
    return strings;
}

MigrationAlert::Button button(const char* key) {
    return {key, localizedString(key)};
}
} // namespace

std::string localizedString(std::string_view key) {
    auto it = table().find(key);
    return it == table().end() ? std::string(key) : it->second;
}

MigrationAlert migrationAlert(bool isBetaBuild) {
    const std::string key =
        isBetaBuild ? "Application.Error.BetaUpgrade" : "Application.Message.UpgradeOfDatabase";
    MigrationAlert alert{key, localizedString(key), localizedString(key + ".informativeText"), {}};
    if (isBetaBuild)
        alert.buttons = {button("Action.Standard.OK"), button("Action.Standard.Cancel")};
    else
        alert.buttons = {button("Action.Standard.MigrateButton"),
                         button("Action.Standard.ArchiveAndMigrateButton"), button("Action.Standard.Cancel")};
    return alert;
}

} // namespace Persistence
