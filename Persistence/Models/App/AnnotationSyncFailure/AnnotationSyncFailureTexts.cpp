#include "Persistence/Models/App/AnnotationSyncFailure/AnnotationSyncFailureTexts.h"

#include <filesystem>
#include <map>

#include "Persistence/Resources/PersistenceStrings.h"
#include "Shared/Localization/SharedStrings.h"

namespace Persistence {

AnnotationSyncFailure makeAnnotationSyncFailure(std::string representationInternalUuid, std::string sourceInternalUuid,
                                                std::optional<std::string> path, std::string reason,
                                                std::optional<std::string> kind, std::int64_t attemptCount,
                                                Platform::Date firstFailureDate, Platform::Date lastAttemptDate,
                                                std::optional<Platform::Date> fileModificationDate,
                                                std::optional<std::string> writerIdentity) {
    AnnotationSyncFailure f;
    f.representationInternalUuid = std::move(representationInternalUuid);
    f.sourceInternalUuid = std::move(sourceInternalUuid);
    f.path = std::move(path);
    f.reason = std::move(reason);
    f.kind = std::move(kind);
    f.attemptCount = attemptCount;
    f.firstFailureDate = firstFailureDate;
    f.lastAttemptDate = lastAttemptDate;
    f.fileModificationDate = fileModificationDate;
    f.writerIdentity = std::move(writerIdentity);
    return f;
}

std::string displayName(const AnnotationSyncFailure& failure) {
    if (failure.path && !failure.path->empty()) {
        auto name = std::filesystem::path(*failure.path).filename().string();
        if (name.empty())
            // A path ending in "/" still names its last component.
            name = std::filesystem::path(*failure.path).parent_path().filename().string();
        if (!name.empty())
            return name;
    }
    return failure.representationInternalUuid;
}

std::string reasonKey(const std::optional<std::string>& kind) {
    static const std::map<std::string, std::string> keys = {
        {"contentTypeNotWritable", "AnnotationSync.Unwritten.FormatNotWritable"},
        {"unreadableSource", "AnnotationSync.Unwritten.FileNotReachable"},
        {"imageIOFailed", "AnnotationSync.Unwritten.WriteRefused"},
        {"sidecarWriteFailed", "AnnotationSync.Unwritten.SideCarNotWritten"},
        {"noSidecarForMaster", "AnnotationSync.Unwritten.SideCarNotWritten"},
        {"sidecarChangedDuringWrite", "AnnotationSync.Unwritten.SideCarChangedDuringWrite"},
        {"noXmpMapping", "AnnotationSync.Unwritten.NotCarriedBySideCar"},
    };
    if (kind) {
        auto it = keys.find(*kind);
        if (it != keys.end())
            return it->second;
    }
    return "AnnotationSync.Unwritten.Unknown";
}

std::string localizedReason(const AnnotationSyncFailure& failure) {
    return localizedString(reasonKey(failure.kind));
}

std::string listLine(const AnnotationSyncFailure& failure) {
    return Shared::formatLocalized(localizedString("AnnotationSync.Unwritten.Line"),
                                   {displayName(failure), localizedReason(failure)});
}

} // namespace Persistence
