#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CatalogKit/Catalogs/CatalogErrors.h"
#include "CatalogKit/Catalogs/CatalogType.h"

namespace CatalogKit {

// Extra data an application needs before it can select versions.
class CatalogOpenContext {
public:
    virtual ~CatalogOpenContext() = default;
};

class CaptureOneOpenContext : public CatalogOpenContext {
public:
    std::vector<std::string> variantIds;
    std::vector<std::string> collectionIdPath;
    std::vector<std::string> candidateCollectionIds;
};

using CatalogOpenContextPtr = std::shared_ptr<const CatalogOpenContext>;

// A reader that can compute an open context for version identifiers.
class HasOpenContext {
public:
    virtual ~HasOpenContext() = default;
    virtual CatalogOpenContextPtr openContext(const std::vector<std::string>& versionUuids) = 0;
    CatalogOpenContextPtr openContext(const std::string& versionUuid) {
        return openContext(std::vector<std::string>{versionUuid});
    }
};

// Success carries the catalog path.
using CatalogOpenResult = std::variant<std::string, CatalogOpenError>;
using CatalogOpenCompletion = std::function<void(const CatalogOpenResult&)>;

// Opens versions of a catalog in the catalog's own application.
class CatalogOpener {
public:
    virtual ~CatalogOpener() = default;

    virtual const CatalogType& catalogType() const = 0;
    void openVersion(const std::string& versionUuid, const CatalogOpenCompletion& completion) {
        openVersion(versionUuid, std::nullopt, nullptr, completion);
    }
    virtual void openVersion(const std::string& versionUuid, const std::optional<std::string>& extra,
                             const CatalogOpenContextPtr& context, const CatalogOpenCompletion& completion) = 0;
    virtual bool isCaptureOneCatalogOpener() const { return false; }
    virtual bool isCaptureOneOpener() const { return false; }
    // An empty list fails with failedToFindVersionForOpening; otherwise the
    // first identifier is opened.
    virtual void openVersions(const std::vector<std::string>& versionUuids, const std::optional<std::string>& extra,
                              const CatalogOpenContextPtr& context, const CatalogOpenCompletion& completion);
    virtual bool isCatalogOpenInApp() const { return false; }
};

using CatalogOpenerPtr = std::shared_ptr<CatalogOpener>;

// What opening in the catalog's application ended with.
class CatalogOpenerActionStatus {
public:
    enum class Kind { Error, OK, AppIsAlreadyOpen };
    static CatalogOpenerActionStatus error(std::string localizedDescription) {
        return {Kind::Error, std::move(localizedDescription)};
    }
    static CatalogOpenerActionStatus ok() { return {Kind::OK, std::nullopt}; }
    static CatalogOpenerActionStatus appIsAlreadyOpen() { return {Kind::AppIsAlreadyOpen, std::nullopt}; }

    Kind kind() const { return kind_; }
    // "OK (error = -)", "Error (error = <description>)".
    std::string description() const;
    const std::optional<std::string>& errorDescription() const { return error_; }

private:
    CatalogOpenerActionStatus(Kind kind, std::optional<std::string> error) : kind_(kind), error_(std::move(error)) {}
    Kind kind_;
    std::optional<std::string> error_;
};

} // namespace CatalogKit
