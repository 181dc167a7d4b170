#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "Platform/Foundation/QuilloError.h"
#include "Platform/Trash/Trash.h"

namespace CatalogKit {

enum class AutomationFeatures { IngestNewMasters = 0, DeleteVersions = 1, CreateAlbum = 2, SelectAllImages = 3,
                                BuildHightResPreview = 4 };

struct MasterToIngest {
    std::string path;
    std::optional<std::string> linkedMasterUuid;
    std::optional<std::string> linkedMasterPath;
};

enum class ApplicationView { survey, grid, filmstrip };
std::string rawValue(ApplicationView view);

class CatalogAutomatorError : public Platform::QuilloError {
public:
    enum class Code { CantOpenCatalog, IngestionError, DeleteInCatalogError, BuildHihResPreviewError, NotImplemented };
    static CatalogAutomatorError CantOpenCatalog(std::filesystem::path url, std::string error);
    static CatalogAutomatorError IngestionError(std::string localizedDescription);
    static CatalogAutomatorError DeleteInCatalogError(std::string localizedDescription);
    static CatalogAutomatorError BuildHihResPreviewError(std::string localizedDescription);
    static CatalogAutomatorError NotImplemented();
    Code code() const { return code_; }
    const std::string& message() const { return message_; }
    const std::filesystem::path& url() const { return url_; }

private:
    CatalogAutomatorError(Code code, std::string message, std::filesystem::path url = {});
    Code code_;
    std::string message_;
    std::filesystem::path url_;
};

// The text of the operations that would drive another application.
inline constexpr const char* notSupportedOnThisSystem = "not supported on this system";

struct DeletionCounts {
    std::int64_t trashedCount = 0;
    std::int64_t deletedCount = 0;
    std::int64_t failedCount = 0;
    friend bool operator==(const DeletionCounts&, const DeletionCounts&) = default;
};

// The success text or the failure of a completion-based request.
using AutomatorResult = std::variant<std::string, CatalogAutomatorError>;
using DeletionProgress = std::function<void(double step, double steps)>;

// Drives the application that owns a catalog. The blocking requirements are
// the asynchronous ones; the caller chooses the thread.
class CatalogAutomator : public std::enable_shared_from_this<CatalogAutomator> {
public:
    virtual ~CatalogAutomator() = default;
    virtual CatalogType catalogType() const = 0;
    virtual std::vector<AutomationFeatures> features() const = 0;
    virtual const std::string& catalogPath() const = 0;

    // Completes at once with NotImplemented.
    virtual void ingestNewMasterFiles(const std::vector<MasterToIngest>& mastersToIngest,
                                      const std::function<void(const AutomatorResult&)>& completion);
    // Starts the deletion on the global queue and returns at once; the
    // completion receives the catalog path, or DeleteInCatalogError.
    void applyDeletionFor(std::shared_ptr<CatalogHelper> catalogHelper, std::vector<std::string> mastersUUID,
                          std::vector<std::string> versionsUUID, bool shouldDeleteMasterFiles,
                          std::function<void(const AutomatorResult&)> completion, DeletionProgress progress);
    virtual DeletionCounts applyDeletionFor(const std::shared_ptr<CatalogHelper>& catalogHelper,
                                            const std::vector<std::string>& mastersUUID,
                                            const std::vector<std::string>& versionsUUID, bool shouldDeleteMasterFiles,
                                            const DeletionProgress& progress) = 0;
    virtual void createAlbum(const std::string& albumName, const std::vector<std::string>& versionsUUID);
    virtual void selectAllImages(const std::vector<std::string>& versionsUUID, std::optional<ApplicationView> view);
    // Pairs of version uuid and rendered image path.
    virtual std::vector<std::pair<std::string, std::string>>
    buildHightResPreview(const std::vector<std::string>& versionsUUID, const std::string& destinationRootPath,
                         std::optional<int> longDimension);
};

// Plain folders: deleting files or moving them to the Trash. Only files
// inside the catalog's folder are touched.
class FinderCatalogAutomator : public CatalogAutomator {
public:
    explicit FinderCatalogAutomator(std::string catalogPath, Platform::Trash trash = Platform::Trash());
    CatalogType catalogType() const override { return CatalogType::fileSystem(); }
    std::vector<AutomationFeatures> features() const override { return {AutomationFeatures::DeleteVersions}; }
    const std::string& catalogPath() const override { return catalogPath_; }
    using CatalogAutomator::applyDeletionFor;
    DeletionCounts applyDeletionFor(const std::shared_ptr<CatalogHelper>& catalogHelper,
                                    const std::vector<std::string>& mastersUUID,
                                    const std::vector<std::string>& versionsUUID, bool shouldDeleteMasterFiles,
                                    const DeletionProgress& progress) override;

private:
    std::string catalogPath_;
    Platform::Trash trash_;
};

// The automators of applications that this system cannot drive: each of
// their operations fails with "not supported on this system".
class UnsupportedApplicationAutomator : public CatalogAutomator {
public:
    UnsupportedApplicationAutomator(std::string catalogPath, CatalogType type, std::vector<AutomationFeatures> features);
    CatalogType catalogType() const override { return type_; }
    std::vector<AutomationFeatures> features() const override { return features_; }
    const std::string& catalogPath() const override { return catalogPath_; }
    void ingestNewMasterFiles(const std::vector<MasterToIngest>& mastersToIngest,
                              const std::function<void(const AutomatorResult&)>& completion) override;
    using CatalogAutomator::applyDeletionFor;
    DeletionCounts applyDeletionFor(const std::shared_ptr<CatalogHelper>& catalogHelper,
                                    const std::vector<std::string>& mastersUUID,
                                    const std::vector<std::string>& versionsUUID, bool shouldDeleteMasterFiles,
                                    const DeletionProgress& progress) override;
    void createAlbum(const std::string& albumName, const std::vector<std::string>& versionsUUID) override;
    void selectAllImages(const std::vector<std::string>& versionsUUID, std::optional<ApplicationView> view) override;
    std::vector<std::pair<std::string, std::string>>
    buildHightResPreview(const std::vector<std::string>& versionsUUID, const std::string& destinationRootPath,
                         std::optional<int> longDimension) override;

private:
    std::string catalogPath_;
    CatalogType type_;
    std::vector<AutomationFeatures> features_;
};

struct LightroomCatalogAutomator : UnsupportedApplicationAutomator {
    explicit LightroomCatalogAutomator(std::string catalogPath);
};
struct CaptureOneCatalogAutomator : UnsupportedApplicationAutomator {
    CaptureOneCatalogAutomator(std::string catalogPath, CatalogType type);
};

// Deletes from the Photos library once full access is granted.
class NewApplePhotosCatalogAutomator : public UnsupportedApplicationAutomator {
public:
    // The library's authorisation status (3 is full access, 4 limited); none
    // where the system has no Photos library.
    using AuthorizationProvider = std::function<std::optional<int>()>;
    using Deleter = std::function<DeletionCounts(const std::vector<std::string>& versionsUUID)>;
    NewApplePhotosCatalogAutomator(std::string catalogPath, AuthorizationProvider provider = nullptr,
                                   Deleter deleter = nullptr);
    std::vector<AutomationFeatures> features() const override { return {AutomationFeatures::DeleteVersions}; }
    using CatalogAutomator::applyDeletionFor;
    DeletionCounts applyDeletionFor(const std::shared_ptr<CatalogHelper>& catalogHelper,
                                    const std::vector<std::string>& mastersUUID,
                                    const std::vector<std::string>& versionsUUID, bool shouldDeleteMasterFiles,
                                    const DeletionProgress& progress) override;
    void createAlbum(const std::string& albumName, const std::vector<std::string>& versionsUUID) override;

    class CantDeleteVersion : public Platform::QuilloError {
    public:
        explicit CantDeleteVersion(const std::string& error) : Platform::QuilloError(error) {}
    };

private:
    AuthorizationProvider provider_;
    Deleter deleter_;
};

struct CatalogAutomatorFactory {
    static std::shared_ptr<CatalogAutomator> automator(const std::string& forCatalogAtPath);
};

} // namespace CatalogKit
