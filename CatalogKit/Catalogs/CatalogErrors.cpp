#include "CatalogKit/Catalogs/CatalogErrors.h"

#include "CatalogKit/TavikCatalogKitModule.h"

namespace CatalogKit {
namespace {

std::string describe(const std::string& key, const std::optional<std::string>& payload) {
    auto text = catalogKitBundle().localizedString(key);
    return payload ? fillLocalizedFormat(text, *payload) : text;
}

std::string snapshotText(SnapshotError::Code code) {
    using C = SnapshotError::Code;
    switch (code) {
    case C::snapshotSaveFailed: return "snapshotSaveFailed";
    case C::snapshotLoadFailed: return "snapshotLoadFailed";
    case C::snapshotNotFound: return "snapshotNotFound";
    case C::snapshotRequiresALoadedCatalog: return "snapshotRequiresALoadedCatalog";
    case C::snapshotCouldNotInferCatalogLocation: return "snapshotCouldNotInferCatalogLocation";
    case C::snapshotCriticalError: return "snapshotCriticalError";
    }
    return "snapshotCriticalError";
}

std::string openText(CatalogOpenError::Code code) {
    using C = CatalogOpenError::Code;
    switch (code) {
    case C::failedToCreateAndCompileAppleScript: return "failedToCreateAndCompileAppleScript";
    case C::unexpectedError: return "unexpectedError";
    case C::targetAppIsNotInstalled: return "targetAppIsNotInstalled";
    case C::failedToOpenTheCatalog: return "failedToOpenTheCatalog";
    case C::failedToPrepareForOpening: return "failedToPrepareForOpening";
    case C::failedToFindVersionForOpening: return "failedToFindVersionForOpening";
    }
    return "unexpectedError";
}

std::string withReason(std::string name, const std::optional<std::string>& reason) {
    return reason ? name + ": " + *reason : name;
}

} // namespace

std::string fillLocalizedFormat(const std::string& format, const std::string& payload) {
    auto at = format.find("%@");
    if (at == std::string::npos)
        return format;
    return format.substr(0, at) + payload + format.substr(at + 2);
}

CoreError::CoreError(Code code, std::string detail)
    : Platform::QuilloError(code == Code::operationCancelledByUser
                                ? describe("CoreError.operationCancelledByUser.localizedDescription", detail)
                                : describe("CoreError.instanceMissing.localizedDescription", std::nullopt),
                            code == Code::operationCancelledByUser
                                ? "CoreError.operationCancelledByUser.localizedDescription"
                                : "CoreError.instanceMissing.localizedDescription"),
      code_(code), detail_(std::move(detail)) {}

CoreError CoreError::operationCancelledByUser(const std::string& detail) {
    return CoreError(Code::operationCancelledByUser, detail);
}

CoreError CoreError::instanceMissing() {
    return CoreError(Code::instanceMissing, {});
}

std::string CatalogError::caseName(Code code) {
    switch (code) {
    case Code::unsupportedVersion: return "unsupportedVersion";
    case Code::cannotLoad: return "cannotLoad";
    case Code::cannotPrepare: return "cannotPrepare";
    case Code::cannotResolvePath: return "cannotResolvePath";
    case Code::notImplemented: return "notImplemented";
    case Code::corrupted: return "corrupted";
    case Code::cannotComputeSignature: return "cannotComputeSignature";
    case Code::cannotLoadForComparison: return "cannotLoadForComparison";
    case Code::cannotAccessFaces: return "cannotAccessFaces";
    case Code::cannotAccessDetectedFaces: return "cannotAccessDetectedFaces";
    case Code::cannotCreatePreview: return "cannotCreatePreview";
    case Code::cannotAccessMaster: return "cannotAccessMaster";
    case Code::cannotAccessVersion: return "cannotAccessVersion";
    case Code::cannotSave: return "cannotSave";
    case Code::insufficientFilePrivileges: return "insufficientFilePrivileges";
    case Code::unsupportedCatalogType: return "unsupportedCatalogType";
    case Code::lockedByAnotherApp: return "lockedByAnotherApp";
    case Code::mastersRequestInterrupted: return "mastersRequestInterrupted";
    case Code::cannotBuildLocation: return "cannotBuildLocation";
    case Code::cannotCompareDistinctCatalogTypes: return "cannotCompareDistinctCatalogTypes";
    case Code::cannotCompareDistinctCatalogs: return "cannotCompareDistinctCatalogs";
    case Code::unexpectedFaceDefinition: return "unexpectedFaceDefinition";
    case Code::noSuchFaceName: return "noSuchFaceName";
    }
    return "unsupportedCatalogType";
}

std::string CatalogError::descriptionKey(Code code) {
    return "CatalogError." + caseName(code) + ".localizedDescription";
}

CatalogError::CatalogError(Code code, std::optional<std::string> payload)
    : Platform::QuilloError(describe(descriptionKey(code), payload), descriptionKey(code)), code_(code),
      payload_(std::move(payload)) {}

CatalogError CatalogError::make(Code code, const std::string& payload) {
    return CatalogError(code, payload);
}

CatalogError CatalogError::make(Code code) {
    return CatalogError(code, std::nullopt);
}

std::string toString(CatalogError::CatalogReadError error) {
    using E = CatalogError::CatalogReadError;
    switch (error) {
    case E::inconsistentData: return "inconsistentData";
    case E::missingFilePath: return "missingFilePath";
    case E::missingUniqueIdentifier: return "missingUniqueIdentifier";
    case E::accessIsLocked: return "accessIsLocked";
    case E::failedToAcquireLock: return "failedToAcquireLock";
    }
    return "inconsistentData";
}

SnapshotError::SnapshotError(Code code, std::optional<std::string> reason)
    : Platform::QuilloError(withReason(snapshotText(code), reason)), code_(code), reason_(std::move(reason)) {}

CatalogOpenError::CatalogOpenError(Code code, std::optional<std::string> reason)
    : Platform::QuilloError(withReason(openText(code), reason)), code_(code), reason_(std::move(reason)) {}

} // namespace CatalogKit
