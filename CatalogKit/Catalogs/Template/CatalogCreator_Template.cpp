#include "CatalogKit/Catalogs/Template/CatalogCreator_Template.h"

#include <mutex>
#include <system_error>

#include "CatalogKit/Catalogs/CatalogErrors.h"
#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Catalogs/CatalogInfo.h"
#include "CatalogKit/Catalogs/VersionPreviews.h"
#include "CatalogKit/LocalizedTexts.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace CatalogKit {

namespace fs = std::filesystem;
using Code = CatalogCreatorError::Code;

namespace {

constexpr const char* templateName = "YourAppCatalogBase";
constexpr const char* targetExtension = "<<<Replace>>>";

std::string L(const char* key, const char* fallback, const char* comment) {
    return localizedText(key, fallback, comment);
}

std::string errorText(const char* key, const char* english) {
    return L(key, english, english);
}

// The progress texts, looked up once per process.
struct ProgressTexts {
    std::string startingExport, preparingMastersAndVersions, convertingMastersAndVersions, preparingVideos,
        convertingVideos, exportCompleted;
};

const ProgressTexts& progressTexts() {
    static const ProgressTexts texts{
        L("<<<Replace>>>.StartingExport", "", "Progress message when <<<Replace>>> export starts."),
        L("<<<Replace>>>.PreparingMastersAndVersions", "",
          "Progress message in <<<Replace>>> conversion indicating that masters and versions are being prepared."),
        L("<<<Replace>>>.ConvertingMastersAndVersions", "",
          "Progress message in <<<Replace>>> conversion indicating that masters and versions are being converted."),
        L("<<<Replace>>>.PreparingVideos", "",
          "Progress message in <<<Replace>>> conversion indicating that videos are being prepared."),
        L("<<<Replace>>>.ConvertingVideos", "",
          "Progress message in <<<Replace>>> conversion indicating that videos are being converted."),
        L("<<<Replace>>>.ExportCompleted", "", "Progress message when <<<Replace>>> export is finished."),
    };
    return texts;
}

CatalogCreationState messageState(const std::string& message) {
    CatalogCreationState state;
    state.message = message;
    return state;
}

CatalogCreationState completionState(std::uint8_t status) {
    CatalogCreationState state;
    state.completionStatus = status;
    return state;
}

CatalogCreationState completedState() {
    auto state = messageState(progressTexts().exportCompleted);
    state.mainProgress = 1.0;
    return state;
}

// The coordinator's cancellation work: its handler once, then an empty one.
void finishCancellation(ConversionCoordinator& coordinator) {
    if (auto handler = coordinator.cancellationCompletionHandler())
        handler();
    coordinator.setCancellationCompletionHandler([] {});
    coordinator.setIsCancelled(false);
}

void handOver(const std::function<void(std::shared_ptr<CatalogCreatorResult>)>& completionHandler,
              const std::shared_ptr<CatalogCreatorResult>& result) {
    if (!completionHandler)
        return;
    Platform::DispatchQueue::main().async([completionHandler, result] { completionHandler(result); });
}

const YOURCreatorProgressSteps& step(YOURCreatorProgressSteps::Step which) {
    static const YOURCreatorProgressSteps database(YOURCreatorProgressSteps::Step::databaseOperations);
    static const YOURCreatorProgressSteps files(YOURCreatorProgressSteps::Step::fileOperations);
    return which == YOURCreatorProgressSteps::Step::databaseOperations ? database : files;
}

} // namespace

CatalogCreator_TemplateOptions::CatalogCreator_TemplateOptions(std::string outputName, std::string outputFolderPath,
                                                               std::optional<std::string> outputUUID,
                                                               std::optional<std::string> masterFolder,
                                                               std::optional<std::string> videoFolder,
                                                               std::optional<std::string> previewFolder)
    : MASTER_FOLDER_NAME(CatalogCreator_TemplateOptionsTexts().MASTER_FOLDER_NAME),
      VIDEO_FOLDER_NAME(CatalogCreator_TemplateOptionsTexts().VIDEO_FOLDER_NAME),
      PREVIEW_FOLDER_NAME(CatalogCreator_TemplateOptionsTexts().PREVIEW_FOLDER_NAME),
      outputName(std::move(outputName)), outputFolderPath(std::move(outputFolderPath)),
      outputUUID(std::move(outputUUID)), _masterFolder(std::move(masterFolder)),
      _previewFolder(std::move(previewFolder)), _videoFolder(std::move(videoFolder)) {}

CatalogType CatalogCreator_TemplateOptions::targetCatalogType() const { return CatalogType(CatalogTypeID::Unknown); }

std::string YOUREntityGenerator::lookupKey(const std::string& reference, const std::optional<std::string>& category) {
    return category.value_or(std::string()) + "_" + reference;
}

std::int64_t YOUREntityGenerator::nextEntityId() {
    std::lock_guard lock(mutex_);
    return ++count_;
}

std::int64_t YOUREntityGenerator::currentEntityId() const {
    std::lock_guard lock(mutex_);
    return count_;
}

GenericEntity YOUREntityGenerator::makeEntity(const std::string& reference, const std::optional<std::string>& category,
                                              const std::optional<std::string>&) {
    std::lock_guard lock(mutex_);
    GenericEntity entity;
    entity.id_local = ++count_;
    entity.uuid = Platform::UUID();
    entity.reference = reference;
    entity.category = category;
    lookup_[lookupKey(reference, category)] = entity;
    return entity;
}

std::optional<GenericEntity> YOUREntityGenerator::entity(const std::string& reference,
                                                         const std::optional<std::string>& category) const {
    std::lock_guard lock(mutex_);
    auto it = lookup_.find(lookupKey(reference, category));
    if (it == lookup_.end())
        return std::nullopt;
    return it->second;
}

std::size_t YOUREntityGenerator::lookupCount() const {
    std::lock_guard lock(mutex_);
    return lookup_.size();
}

YOURTaskContext::YOURTaskContext(std::shared_ptr<YOUREntityGenerator> entityGenerator, std::string catalogRootPath,
                                 bool adjustDevelopSettingsUsingML)
    : entityGenerator(std::move(entityGenerator)), catalogRootPath(std::move(catalogRootPath)),
      adjustDevelopSettingsUsingML(adjustDevelopSettingsUsingML) {}

std::string YOURTaskContext::description() const { return "YOURTaskContext with catalogRootPath " + catalogRootPath; }

double YOURCreatorProgressSteps::overallProgress(double fraction) const {
    double start = 0, end = 0;
    switch (step) {
    case Step::mastersAndVersions: start = 0.0, end = 0.35; break;
    case Step::albums: start = 0.35, end = 0.4; break;
    case Step::databaseOperations: start = 0.4, end = 0.5; break;
    case Step::fileOperations: start = 0.5, end = 1.0; break;
    }
    return start + fraction * (end - start);
}

YOURCatalogCreatorError::YOURCatalogCreatorError(Code code, std::optional<std::string> reason)
    : Platform::QuilloError(reason.value_or(code == Code::cannotInitialize ? "cannotInitialize" : "inconsistentState")),
      code_(code) {}

std::unique_ptr<CatalogCreator_Template>
CatalogCreator_Template::make(const std::shared_ptr<CatalogCreatorOptions>& options) {
    auto own = std::dynamic_pointer_cast<CatalogCreator_TemplateOptions>(options);
    if (!own)
        return nullptr;
    return std::unique_ptr<CatalogCreator_Template>(new CatalogCreator_Template(std::move(own)));
}

CatalogCreator_Template::CatalogCreator_Template(std::shared_ptr<CatalogCreator_TemplateOptions> options)
    : BRENDIX_IMPORT_FOLDER(CatalogCreator_TemplateTexts().BRENDIX_IMPORT_FOLDER),
      EXACT_CONVERSION_COLLECTION(CatalogCreator_TemplateTexts().EXACT_CONVERSION_COLLECTION),
      APPROX_CONVERSION_COLLECTION(CatalogCreator_TemplateTexts().APPROX_CONVERSION_COLLECTION),
      LOSSY_CONVERSION_COLLECTION(CatalogCreator_TemplateTexts().LOSSY_CONVERSION_COLLECTION),
      _options(std::move(options)) {}

const CreatorProgressStep& CatalogCreator_Template::databaseProgressStep() const {
    return step(YOURCreatorProgressSteps::Step::databaseOperations);
}

const CreatorProgressStep& CatalogCreator_Template::fileProgressStep() const {
    return step(YOURCreatorProgressSteps::Step::fileOperations);
}

void CatalogCreator_Template::prepare() {
    if (_isPrepared)
        return;
    _prepareTemplatesAndPaths();
    _isPrepared = true;
}

void CatalogCreator_Template::_prepareTemplatesAndPaths() {
    const auto& o = *_options;
    std::error_code ec;
    std::optional<fs::path> databaseTemplate = o.databaseTemplateUrl;
    if (!databaseTemplate) {
        if (const auto& root = catalogKitBundle().bundlePath()) {
            auto candidate = *root / templateName / (std::string(templateName) + "." + targetExtension);
            if (fs::exists(candidate, ec))
                databaseTemplate = candidate;
        }
    }
    if (!databaseTemplate) {
        catalogKitLogger()->severe("Missing the template catalog file <<<Replace>>>.");
        throw CatalogCreatorError(
            Code::cannotInitialize,
            fillLocalizedFormat(L("CatalogCreator.Error.MissingDBTemplateFile", "",
                                  "An important file (%@) is missing from the distribution: the application looks "
                                  "damaged. Please contact support."),
                                templateName));
    }
    if (!fs::exists(*databaseTemplate, ec))
        throw CatalogCreatorError(
            Code::cannotInitialize,
            fillLocalizedFormat(L("CatalogCreator.Error.DBTemplateFileNotFound", "",
                                  "An important file (%@) could not be found on disk. Please contact support."),
                                templateName));

    const auto catalogFolder = (fs::path(o.outputFolderPath) / o.outputName).lexically_normal();
    if (!fs::is_directory(catalogFolder, ec)) {
        fs::create_directories(catalogFolder, ec);
        if (ec) {
            catalogKitLogger()->error("Unexpected error: {}. The directory should not exist", ec.message());
            throw CatalogCreatorError(
                Code::cannotInitialize,
                fillLocalizedFormat(errorText("CatalogCreator.Error.InconsistentDestinationPath",
                                              "The destination directory could not be created because of an "
                                              "error: %@"),
                                    ec.message()));
        }
    }
    const auto databaseFile = catalogFolder / (o.outputName + "." + targetExtension);
    fs::copy_file(*databaseTemplate, databaseFile, fs::copy_options::none, ec);
    if (ec) {
        catalogKitLogger()->error("Copying the template database(s) failed because of error: {}", ec.message());
        throw CatalogCreatorError(
            Code::cannotCreateDestination,
            fillLocalizedFormat(errorText("CatalogCreator.Error.CannotCopyDBTemplates",
                                          "The empty base catalog not be created because of an error: %@"),
                                ec.message()));
    }

    const auto masters = fs::path(o._masterFolder.value_or(o.outputFolderPath)) / o.MASTER_FOLDER_NAME;
    if (fs::exists(fs::symlink_status(masters, ec))) {
        catalogKitLogger()->error("The master destination should be empty");
        throw CatalogCreatorError(Code::cannotCreateDestination,
                                  errorText("CatalogCreator.Error.InconsistentDestinationMasterPath",
                                            "An error was encountered when creating the destination as the folder "
                                            "for masters is not empty"));
    }
    _masterFolderURL = masters;
    const auto cannotCreate = [](const std::error_code& error) {
        return CatalogCreatorError(
            Code::cannotCreateDestination,
            fillLocalizedFormat(errorText("CatalogCreator.Error.CannotCreateMasterFolder",
                                          "The destination path for the masters could not be created because of an "
                                          "error: %@"),
                                error.message()));
    };
    fs::create_directories(masters, ec);
    if (ec)
        throw cannotCreate(ec);

    if (o.ignoreVideos) {
        _videoFolderURL.reset();
    } else {
        const auto base = o._videoFolder ? fs::path(*o._videoFolder) : fs::path(o.outputFolderPath) / o.VIDEO_FOLDER_NAME;
        const auto videos = base / o.VIDEO_FOLDER_NAME;
        if (fs::exists(fs::symlink_status(videos, ec))) {
            catalogKitLogger()->error("The video destination should be empty");
            throw CatalogCreatorError(Code::cannotCreateDestination,
                                      errorText("CatalogCreator.Error.InconsistentDestinationVideoPath",
                                                "An error was encountered when creating the destination as the "
                                                "folder for videos is not empty"));
        }
        _videoFolderURL = videos;
        fs::create_directories(videos, ec);
        if (ec)
            throw cannotCreate(ec);
    }
    _pathURL = catalogFolder;
    _databaseURL = databaseFile;
}

void CatalogCreator_Template::doExport(ConversionCoordinator& coordinator,
                                       std::function<void(std::shared_ptr<CatalogCreatorResult>)> completionHandler,
                                       const CatalogCreationObserver& observable) {
    const auto send = [&](const CatalogCreationEvent& event) {
        if (observable)
            observable(event);
    };
    const auto report = [&](Code code, std::optional<std::string> reason = std::nullopt) {
        send(CatalogCreatorError(code, std::move(reason)));
    };
    const auto& o = *_options;
    const auto& texts = progressTexts();
    auto reader = coordinator.sourceHelper();
    std::optional<CatalogInfo> info = reader ? reader->getInfo() : std::nullopt;
    if (!info || !info->photoCount || !info->videoCount)
        return report(Code::inconsistentState);
    if (!_entityGenerator)
        // The application's own table; its key when the table lacks it.
        return report(Code::invalidParameter, std::string("CatalogCreator.Error.InvalidEntityGenerator"));

    auto start = messageState(texts.startingExport);
    start.mainProgress = 0;
    send(start);

    auto result = std::make_shared<CatalogCreatorResult>();
    const auto& configuration = reader->configuration();
    result->_masterCount.expected = info->masterCount(configuration);
    result->_versionCount.expected = info->versionCount(configuration);
    result->_videoCount.expected = info->videoCount->masterVideoCount();
    result->_videoVersionCount.expected = info->videoCount->versionCount;
    result->_facesCount.expected = info->faceCount;
    result->_albumsCount.expected = info->albumCount;
    result->_creationDate = Platform::now();
    result->stateOfML = o.adjustDevelopSettingsUsingML ? CatalogCreatorMLUsageState::On : CatalogCreatorMLUsageState::Off;

    if (coordinator.isCancelled()) {
        finishCancellation(coordinator);
        result->isCancelled = true;
        handOver(completionHandler, result);
        return;
    }
    if (!_masterFolderURL || !_pathURL || !_databaseURL)
        return report(Code::inconsistentState);

    send(messageState(texts.preparingMastersAndVersions));
    if (auto* versions = dynamic_cast<HasVersions*>(reader.get()))
        versions->versions(nullptr);

    send(messageState(texts.convertingMastersAndVersions));
    if (auto* withMasters = dynamic_cast<HasMasters*>(reader.get())) {
        const auto masters = withMasters->masters(nullptr);
        const double n = static_cast<double>(masters.size());
        for (std::size_t i = 0; i < masters.size(); ++i) {
            if (coordinator.isCancelled()) {
                finishCancellation(coordinator);
                return;
            }
            (void)masters[i]->masterPath(); // the template converts nothing
            CatalogCreationState state;
            state.mainProgress = static_cast<double>(i) / n;
            state.masterProgress = 0.35 * static_cast<double>(i) / n;
            send(state);
        }
    }

    if (!o.ignoreVideos && _videoFolderURL) {
        send(messageState(texts.preparingVideos));
        if (auto* videos = dynamic_cast<HasVideos*>(reader.get()))
            videos->videos(nullptr);
        send(messageState(texts.convertingVideos));
    }
    send(completionState(CatalogCreationStateCompletion::videos));
    send(completionState(CatalogCreationStateCompletion::faces));
    if (auto* albums = dynamic_cast<HasAlbums*>(reader.get()))
        albums->albums();
    send(completionState(CatalogCreationStateCompletion::collections));
    if (auto* projects = dynamic_cast<HasProjects*>(reader.get()))
        projects->projects();
    send(completionState(CatalogCreationStateCompletion::collections));

    YOURTaskContext context(_entityGenerator, _databaseURL->parent_path().string(), o.adjustDevelopSettingsUsingML);
    try {
        coordinator.runAllTasks(*this, context, observable, result);
    } catch (const std::exception& e) {
        send(completedState());
        return report(Code::cannotRunCreationSequence, std::string(e.what()));
    }
    if (coordinator.isCancelled()) {
        finishCancellation(coordinator);
        result->isCancelled = true;
        handOver(completionHandler, result);
        send(completedState());
        return report(Code::cancelled);
    }

    const auto library = CatalogObjectProxy::named(CatalogObjectProxy::Kind::library, info->type.name());
    result->addTimings(coordinator.startPrepareDate(), library);
    const std::pair<CatalogObjectType, const CatalogCreatorResult::Count*> counts[] = {
        {CatalogObjectType::master, &result->_masterCount},
        {CatalogObjectType::version, &result->_versionCount},
        {CatalogObjectType::videoMaster, &result->_videoCount},
        {CatalogObjectType::videoVersion, &result->_videoVersionCount},
        {CatalogObjectType::face, &result->_facesCount},
        {CatalogObjectType::album, &result->_albumsCount},
    };
    for (const auto& [type, count] : counts)
        if (count->expected != count->converted)
            result->addIssue(CatalogCreatorIssueCategory::catalogContent,
                             CatalogCreatorIssueSubCategory::mismatchCount(type, count->expected, count->converted),
                             library);
    result->addIssue(CatalogCreatorIssueCategory::catalogContent,
                     CatalogCreatorIssueSubCategory::missingDataInDestination("some message"), library);
    if (dynamic_cast<HasPreviews*>(reader.get())) {
        std::string message;
        if (result->_previewsCount == 0) {
            message = L("CatalogCreator.Message.NoPreviewsExported", "", "A message indicating that no previews were exported.");
        } else {
            auto format = L("CatalogCreator.Message.NumberPreviewsExported", "",
                            "A message indicating how many previews were exported. Takes 1 %d parameter");
            auto at = format.find("%d");
            message = at == std::string::npos
                          ? format
                          : format.substr(0, at) + std::to_string(result->_previewsCount) + format.substr(at + 2);
        }
        result->addIssue(CatalogCreatorIssueCategory::catalogContent, CatalogCreatorIssueSubCategory::message(message),
                         library);
    }
    send(completedState());
    send(CatalogCreationFinished{});
    result->isCancelled = false;
    handOver(completionHandler, result);
}

} // namespace CatalogKit
