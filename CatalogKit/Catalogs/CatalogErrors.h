#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/QuilloError.h"

namespace CatalogKit {

// General failures of the catalog model.
class CoreError : public Platform::QuilloError {
public:
    enum class Code { operationCancelledByUser, instanceMissing };

    static CoreError operationCancelledByUser(const std::string& detail);
    static CoreError instanceMissing();

    Code code() const { return code_; }
    const std::string& detail() const { return detail_; }
    // The string-table text for the case, the payload in place of "%@".
    std::string errorDescription() const { return what(); }

    friend bool operator==(const CoreError& a, const CoreError& b) {
        return a.code_ == b.code_ && a.detail_ == b.detail_;
    }

private:
    CoreError(Code code, std::string detail);
    Code code_;
    std::string detail_;
};

// Failures of a catalog, shared by every reader and writer.
class CatalogError : public Platform::QuilloError {
public:
    enum class Code {
        unsupportedVersion,
        cannotLoad,
        cannotPrepare,
        cannotResolvePath,
        notImplemented,
        corrupted,
        cannotComputeSignature,
        cannotLoadForComparison,
        cannotAccessFaces,
        cannotAccessDetectedFaces,
        cannotCreatePreview,
        cannotAccessMaster,
        cannotAccessVersion,
        cannotSave,
        insufficientFilePrivileges,
        unsupportedCatalogType,
        lockedByAnotherApp,
        mastersRequestInterrupted,
        cannotBuildLocation,
        cannotCompareDistinctCatalogTypes,
        cannotCompareDistinctCatalogs,
        unexpectedFaceDefinition,
        noSuchFaceName,
    };

    // Misuse of the reader interface.
    enum class CatalogAPIError { unexpectedObjectPassedToCatalogAPI };
    // Inconsistent catalog content.
    enum class CatalogReadError {
        inconsistentData,
        missingFilePath,
        missingUniqueIdentifier,
        accessIsLocked,
        failedToAcquireLock
    };

    // A case with a text payload (the first fourteen cases).
    static CatalogError make(Code code, const std::string& payload);
    // A case without payload.
    static CatalogError make(Code code);

    static CatalogError unsupportedVersion(const std::string& version) { return make(Code::unsupportedVersion, version); }
    static CatalogError cannotLoad(const std::string& reason) { return make(Code::cannotLoad, reason); }
    static CatalogError insufficientFilePrivileges() { return make(Code::insufficientFilePrivileges); }
    static CatalogError unsupportedCatalogType() { return make(Code::unsupportedCatalogType); }

    Code code() const { return code_; }
    // The payload text of the cases that carry one.
    const std::optional<std::string>& payload() const { return payload_; }
    std::string errorDescription() const { return what(); }
    // The dotted key of the case's description, "CatalogError.<case>.localizedDescription".
    static std::string descriptionKey(Code code);
    static std::string caseName(Code code);

    friend bool operator==(const CatalogError& a, const CatalogError& b) {
        return a.code_ == b.code_ && a.payload_ == b.payload_;
    }

private:
    CatalogError(Code code, std::optional<std::string> payload);
    Code code_;
    std::optional<std::string> payload_;
};

std::string toString(CatalogError::CatalogReadError error);

// Failures of catalog snapshots.
class SnapshotError : public Platform::QuilloError {
public:
    enum class Code {
        snapshotSaveFailed,
        snapshotLoadFailed,
        snapshotNotFound,
        snapshotRequiresALoadedCatalog,
        snapshotCouldNotInferCatalogLocation,
        snapshotCriticalError
    };
    explicit SnapshotError(Code code, std::optional<std::string> reason = std::nullopt);
    Code code() const { return code_; }
    const std::optional<std::string>& reason() const { return reason_; }

private:
    Code code_;
    std::optional<std::string> reason_;
};

// Failures when opening a catalog in its own application.
class CatalogOpenError : public Platform::QuilloError {
public:
    enum class Code {
        failedToCreateAndCompileAppleScript,
        unexpectedError,
        targetAppIsNotInstalled,
        failedToOpenTheCatalog,
        failedToPrepareForOpening,
        failedToFindVersionForOpening
    };
    explicit CatalogOpenError(Code code, std::optional<std::string> reason = std::nullopt);
    Code code() const { return code_; }
    const std::optional<std::string>& reason() const { return reason_; }

private:
    Code code_;
    std::optional<std::string> reason_;
};

// A localized format of the kit's string table with its single "%@" filled.
std::string fillLocalizedFormat(const std::string& format, const std::string& payload);

} // namespace CatalogKit
