#pragma once

// The complete pattern of a catalog writer for a target application that has
// no name yet: "<<<Replace>>>" stands for its name and extension, `YOUR` for
// its types. Nothing creates it; a new writer starts as a copy of it.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CatalogKit/Catalogs/GenericEntities.h"
#include "CatalogKit/Conversion/CatalogCreator.h"

namespace CatalogKit {

class CatalogCreator_TemplateOptions : public CatalogCreatorOptions {
public:
    CatalogCreator_TemplateOptions(std::string outputName, std::string outputFolderPath,
                                   std::optional<std::string> outputUUID, std::optional<std::string> masterFolder,
                                   std::optional<std::string> videoFolder, std::optional<std::string> previewFolder);

    const std::string MASTER_FOLDER_NAME;
    const std::string VIDEO_FOLDER_NAME;
    const std::string PREVIEW_FOLDER_NAME;
    std::string outputName;
    std::string outputFolderPath;
    std::optional<std::string> outputUUID;
    bool copyReferencedMasterFiles = false;
    bool exportSidecarXMP = false;
    bool ignoreVideos = true;
    bool adjustDevelopSettingsUsingML = true;
    bool shouldTransferDevelopSettings = true;
    FolderLayoutType folderLayout = FolderLayoutType::Flat;
    PreviewImportType previewImportType = PreviewImportType::Never;
    PreviewImportQuality previewImportQuality = PreviewImportQuality::FullSizeOnly;
    PresetsConversionType presetConversionType = PresetsConversionType::Never;
    std::string previewFileNameSuffix;
    bool applyPreviewSuffixToVersionName = false;
    std::optional<std::string> _masterFolder;
    std::optional<std::string> _previewFolder;
    std::optional<std::string> _videoFolder;
    // None: the template database comes from the kit's resource bundle.
    std::optional<std::filesystem::path> databaseTemplateUrl;

    CatalogType targetCatalogType() const override;
};

// Numbers the objects of a run and keeps them by category and reference.
// Shared by the creator and the tasks of a run; any thread may call it.
class YOUREntityGenerator : public CatalogEntityGenerator {
public:
    std::int64_t nextEntityId() override;
    std::int64_t currentEntityId() const override;
    // A new entity, replacing the one of the same category and reference;
    // the template's entities carry no data.
    GenericEntity makeEntity(const std::string& reference, const std::optional<std::string>& category,
                             const std::optional<std::string>& data) override;
    std::optional<GenericEntity> entity(const std::string& reference, const std::optional<std::string>& category) const;
    std::size_t lookupCount() const;

    // "<category>_<reference>", the category empty when absent.
    static std::string lookupKey(const std::string& reference, const std::optional<std::string>& category);

private:
    mutable std::mutex mutex_;
    std::int64_t count_ = 0;
    std::map<std::string, GenericEntity> lookup_;
};

class YOURTaskContext : public CoordinatorTaskContext {
public:
    YOURTaskContext(std::shared_ptr<YOUREntityGenerator> entityGenerator, std::string catalogRootPath,
                    bool adjustDevelopSettingsUsingML);
    std::shared_ptr<YOUREntityGenerator> entityGenerator;
    std::string catalogRootPath;
    bool adjustDevelopSettingsUsingML;
    std::string description() const override;
};

class YOURCreatorProgressSteps : public CreatorProgressStep {
public:
    enum class Step { mastersAndVersions, albums, databaseOperations, fileOperations };
    explicit YOURCreatorProgressSteps(Step step) : step(step) {}
    Step step;
    // start + fraction × (end − start) of the step's slice.
    double overallProgress(double fraction) const override;
};

class YOURCatalogCreatorError : public Platform::QuilloError {
public:
    enum class Code { cannotInitialize, inconsistentState };
    YOURCatalogCreatorError(Code code, std::optional<std::string> reason = std::nullopt);
    Code code() const { return code_; }

private:
    Code code_;
};

// The creator runs on its caller's thread and sends its events there; the
// completion handler is always called on the main queue.
class CatalogCreator_Template : public CatalogCreator, public DatabaseCatalogCreator {
public:
    // None when the options are missing or are another creator's.
    static std::unique_ptr<CatalogCreator_Template> make(const std::shared_ptr<CatalogCreatorOptions>& options);

    const std::string BRENDIX_IMPORT_FOLDER;
    const std::string EXACT_CONVERSION_COLLECTION;
    const std::string APPROX_CONVERSION_COLLECTION;
    const std::string LOSSY_CONVERSION_COLLECTION;
    std::optional<std::filesystem::path> _masterFolderURL;
    std::optional<std::filesystem::path> _videoFolderURL;
    // None until the user of the creator sets one.
    std::shared_ptr<YOUREntityGenerator> _entityGenerator;
    std::optional<std::filesystem::path> _pathURL;
    std::optional<std::filesystem::path> _databaseURL;

    const CatalogCreatorOptions& options() const override { return *_options; }
    const CatalogCreator_TemplateOptions& templateOptions() const { return *_options; }
    void prepare() override;
    bool isPrepared() const override { return _isPrepared; }
    void doExport(ConversionCoordinator& coordinator,
                  std::function<void(std::shared_ptr<CatalogCreatorResult>)> completionHandler,
                  const CatalogCreationObserver& observable) override;
    std::optional<std::filesystem::path> databaseURL() const override { return _databaseURL; }
    const CreatorProgressStep& databaseProgressStep() const override;
    const CreatorProgressStep& fileProgressStep() const override;

    // Makes the output folders and copies the template database; throws
    // CatalogCreatorError. What it made before a failure stays on disk.
    void _prepareTemplatesAndPaths();

private:
    explicit CatalogCreator_Template(std::shared_ptr<CatalogCreator_TemplateOptions> options);
    std::shared_ptr<CatalogCreator_TemplateOptions> _options;
    bool _isPrepared = false;
};

} // namespace CatalogKit
