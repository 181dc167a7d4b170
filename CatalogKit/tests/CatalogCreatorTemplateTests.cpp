#include <gtest/gtest.h>

#include <fstream>

#include "CatalogKit/Catalogs/CatalogInfo.h"
#include "CatalogKit/Catalogs/Template/CatalogCreator_Template.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "CatalogKit/tests/FakeCatalogReader.h"
#include "Platform/Dispatch/RunLoop.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Code = CatalogCreatorError::Code;

namespace {

class InfoReader : public CatalogKitTest::MastersReader {
public:
    std::optional<CatalogInfo> info;
    std::optional<CatalogInfo> getInfo() override { return info; }
};

CatalogInfo someInfo() {
    CatalogInfo info(CatalogType::lightroom(), fs::path("/Photos/Travel.lrcat"));
    CatalogPhotoCount photos;
    photos.jpegMasterCount = 3;
    photos.versionCount = 4;
    info.photoCount = photos;
    CatalogVideoCount videos;
    videos.supportedVideoCount = 1;
    videos.versionCount = 1;
    info.videoCount = videos;
    info.albumCount = 2;
    return info;
}

class Coordinator : public ConversionCoordinator {
public:
    std::shared_ptr<CatalogHelper> reader;
    bool cancelled = false;
    int handlerCalls = 0;
    std::function<void()> handler = [this] { ++handlerCalls; };
    std::function<void(CatalogCreatorResult&)> tasks;
    std::optional<std::string> contextDescription;

    std::shared_ptr<CatalogHelper> sourceHelper() const override { return reader; }
    bool isCancelled() const override { return cancelled; }
    void setIsCancelled(bool value) override { cancelled = value; }
    std::function<void()> cancellationCompletionHandler() const override { return handler; }
    void setCancellationCompletionHandler(std::function<void()> h) override { handler = std::move(h); }
    Platform::Date startPrepareDate() const override { return Platform::now() - 2s; }
    void runAllTasks(CatalogCreator&, CoordinatorTaskContext& context, const CatalogCreationObserver&,
                     const std::shared_ptr<CatalogCreatorResult>& result) override {
        contextDescription = context.description();
        if (tasks)
            tasks(*result);
    }
};

struct ExportRun {
    std::vector<CatalogCreationEvent> events;
    std::shared_ptr<CatalogCreatorResult> result;
    bool handed = false;

    void exportWith(CatalogCreator& creator, Coordinator& coordinator) {
        creator.doExport(
            coordinator,
            [this](std::shared_ptr<CatalogCreatorResult> r) {
                EXPECT_TRUE(Platform::DispatchQueue::main().isCurrent());
                result = std::move(r);
                handed = true;
            },
            [this](const CatalogCreationEvent& e) { events.push_back(e); });
    }
    bool waitForResult() { return Platform::RunLoop::main().runUntil([this] { return handed; }, 5s); }
    std::vector<Code> failures() const {
        std::vector<Code> codes;
        for (const auto& e : events)
            if (auto* error = std::get_if<CatalogCreatorError>(&e))
                codes.push_back(error->code());
        return codes;
    }
    std::vector<std::uint8_t> completions() const {
        std::vector<std::uint8_t> flags;
        for (const auto& e : events)
            if (auto* state = std::get_if<CatalogCreationState>(&e); state && state->completionStatus)
                flags.push_back(*state->completionStatus);
        return flags;
    }
};

struct Fixture {
    QuilloTest::TempDir dir{"creator"};
    fs::path templateFile = dir / "template.db";
    std::shared_ptr<CatalogCreator_TemplateOptions> options;

    Fixture() {
        std::ofstream(templateFile) << "empty catalog";
        options = std::make_shared<CatalogCreator_TemplateOptions>("Out", (dir / "export").string(), std::nullopt,
                                                                   std::nullopt, std::nullopt, std::nullopt);
        options->databaseTemplateUrl = templateFile;
    }
    std::unique_ptr<CatalogCreator_Template> creator() { return CatalogCreator_Template::make(options); }
};

struct OtherOptions : CatalogCreatorOptions {
    CatalogType targetCatalogType() const override { return CatalogType::lightroom(); }
};

} // namespace

TEST(CatalogCreatorTemplate, OptionsStartAsTheTemplateSays) {
    CatalogCreator_TemplateOptions o("Out", "/tmp/x", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(o.targetCatalogType(), CatalogType(CatalogTypeID::Unknown));
    EXPECT_TRUE(o.ignoreVideos);
    EXPECT_TRUE(o.adjustDevelopSettingsUsingML);
    EXPECT_FALSE(o.copyReferencedMasterFiles);
    EXPECT_EQ(o.folderLayout, FolderLayoutType::Flat);
    EXPECT_EQ(o.previewImportType, PreviewImportType::Never);
    EXPECT_EQ(o.previewImportQuality, PreviewImportQuality::FullSizeOnly);
    EXPECT_EQ(o.presetConversionType, PresetsConversionType::Never);
    EXPECT_FALSE(o.MASTER_FOLDER_NAME.empty());
    EXPECT_FALSE(CatalogCreator_Template::make(nullptr));
    EXPECT_FALSE(CatalogCreator_Template::make(std::make_shared<OtherOptions>()));
}

TEST(CatalogCreatorTemplate, PreparationMakesTheFoldersAndCopiesTheTemplateOnce) {
    Fixture f;
    auto creator = f.creator();
    creator->prepare();
    EXPECT_TRUE(creator->isPrepared());
    const auto catalog = f.dir / "export" / "Out";
    EXPECT_EQ(creator->_pathURL, catalog);
    EXPECT_EQ(creator->databaseURL(), catalog / "Out.<<<Replace>>>");
    EXPECT_TRUE(fs::exists(*creator->databaseURL()));
    EXPECT_EQ(creator->_masterFolderURL, f.dir / "export" / f.options->MASTER_FOLDER_NAME);
    EXPECT_TRUE(fs::is_directory(*creator->_masterFolderURL));
    EXPECT_FALSE(creator->_videoFolderURL) << "videos are ignored";
    fs::remove(f.templateFile);
    EXPECT_NO_THROW(creator->prepare()) << "a prepared creator copies nothing again";

    Fixture elsewhere;
    elsewhere.options->_masterFolder = (elsewhere.dir / "media").string();
    elsewhere.options->ignoreVideos = false;
    auto second = elsewhere.creator();
    second->prepare();
    EXPECT_EQ(second->_masterFolderURL, elsewhere.dir / "media" / elsewhere.options->MASTER_FOLDER_NAME);
    const auto videos = elsewhere.options->VIDEO_FOLDER_NAME;
    EXPECT_EQ(second->_videoFolderURL, elsewhere.dir / "export" / videos / videos);
}

TEST(CatalogCreatorTemplate, PreparationFailuresAreTypedAndRetried) {
    CatalogKitTest::CatalogKitLogCapture log;
    Fixture f;
    fs::create_directories(f.dir / "export" / f.options->MASTER_FOLDER_NAME);
    auto creator = f.creator();
    try {
        creator->prepare();
        ADD_FAILURE();
    } catch (const CatalogCreatorError& e) {
        EXPECT_EQ(e.code(), Code::cannotCreateDestination);
    }
    EXPECT_FALSE(creator->isPrepared());
    EXPECT_TRUE(log.contains("The master destination should be empty"));
    fs::remove(f.dir / "export" / f.options->MASTER_FOLDER_NAME);
    try {
        creator->prepare();
        ADD_FAILURE();
    } catch (const CatalogCreatorError& e) {
        EXPECT_EQ(e.code(), Code::cannotCreateDestination) << "the copied database stays and is not replaced";
    }

    Fixture missing;
    missing.options->databaseTemplateUrl = missing.dir / "none.db";
    try {
        missing.creator()->prepare();
        ADD_FAILURE();
    } catch (const CatalogCreatorError& e) {
        EXPECT_EQ(e.code(), Code::cannotInitialize);
    }
    Fixture fromBundle;
    fromBundle.options->databaseTemplateUrl.reset();
    try {
        fromBundle.creator()->prepare();
        ADD_FAILURE();
    } catch (const CatalogCreatorError& e) {
        EXPECT_EQ(e.code(), Code::cannotInitialize);
    }
    EXPECT_TRUE(log.contains("Missing the template catalog file <<<Replace>>>."));
}

TEST(CatalogCreatorTemplate, EntitiesAndProgressSteps) {
    YOUREntityGenerator generator;
    auto first = generator.makeEntity("IMG_1", std::string("master"), std::nullopt);
    auto again = generator.makeEntity("IMG_1", std::string("master"), std::string("ignored"));
    EXPECT_EQ(first.id_local, 1);
    EXPECT_EQ(again.id_local, 2);
    EXPECT_FALSE(again.data);
    EXPECT_EQ(generator.lookupCount(), 1u) << "the same category and reference replace each other";
    EXPECT_EQ(generator.entity("IMG_1", std::string("master"))->uuid, again.uuid);
    EXPECT_EQ(YOUREntityGenerator::lookupKey("IMG_1", std::nullopt), "_IMG_1");
    EXPECT_EQ(generator.nextEntityId(), 3);

    using Step = YOURCreatorProgressSteps::Step;
    EXPECT_DOUBLE_EQ(YOURCreatorProgressSteps(Step::albums).overallProgress(0.5), 0.375);
    EXPECT_DOUBLE_EQ(YOURCreatorProgressSteps(Step::fileOperations).overallProgress(0.5), 0.75);
    Fixture f;
    auto creator = f.creator();
    EXPECT_DOUBLE_EQ(creator->databaseProgressStep().overallProgress(1), 0.5);
    EXPECT_DOUBLE_EQ(creator->fileProgressStep().overallProgress(0), 0.5);
}

TEST(CatalogCreatorTemplate, AnExportReportsEveryStepAndHandsTheResultOnTheMainQueue) {
    Fixture f;
    auto creator = f.creator();
    creator->prepare();
    creator->_entityGenerator = std::make_shared<YOUREntityGenerator>();
    auto reader = std::make_shared<InfoReader>();
    reader->info = someInfo();
    for (int i = 0; i < 3; ++i)
        reader->list.push_back(std::make_shared<CatalogKitTest::FakeMaster>("m" + std::to_string(i)));
    Coordinator coordinator;
    coordinator.reader = reader;
    coordinator.tasks = [](CatalogCreatorResult& r) { r._masterCount.converted = r._masterCount.expected; };
    ExportRun run;
    run.exportWith(*creator, coordinator);
    ASSERT_TRUE(run.waitForResult());
    EXPECT_TRUE(run.failures().empty());
    EXPECT_TRUE(std::holds_alternative<CatalogCreationFinished>(run.events.back()));
    const auto& first = std::get<CatalogCreationState>(run.events.front());
    EXPECT_EQ(first.mainProgress, 0.0);
    EXPECT_EQ(run.completions(), (std::vector<std::uint8_t>{4, 8, 16, 16}));
    int masterStates = 0;
    for (const auto& e : run.events)
        if (auto* s = std::get_if<CatalogCreationState>(&e); s && s->masterProgress)
            ++masterStates;
    EXPECT_EQ(masterStates, 3);
    EXPECT_EQ(coordinator.contextDescription,
              "YOURTaskContext with catalogRootPath " + (f.dir / "export" / "Out").string());

    ASSERT_TRUE(run.result);
    EXPECT_FALSE(run.result->isCancelled);
    EXPECT_EQ(run.result->_masterCount.expected, 3);
    EXPECT_EQ(run.result->_versionCount.expected, 4);
    EXPECT_EQ(run.result->_videoCount.expected, 1);
    EXPECT_EQ(run.result->_albumsCount.expected, 2);
    EXPECT_EQ(run.result->stateOfML, CatalogCreatorMLUsageState::On);
    int timings = 0, mismatches = 0, missing = 0;
    for (const auto& issue : run.result->issues()) {
        EXPECT_EQ(issue.object.name(), CatalogType::lightroom().name());
        timings += issue.category == CatalogCreatorIssueCategory::timing;
        if (issue.subCategory.kind == CatalogCreatorIssueSubCategory::Kind::mismatchCount) {
            ++mismatches;
            EXPECT_NE(issue.subCategory.objectType, CatalogObjectType::master) << "the masters were all converted";
        }
        missing += issue.subCategory.kind == CatalogCreatorIssueSubCategory::Kind::missingDataInDestination;
    }
    EXPECT_EQ(timings, 3);
    EXPECT_EQ(mismatches, 4) << "versions, videos, video versions and albums";
    EXPECT_EQ(missing, 1);
}

TEST(CatalogCreatorTemplate, AnExportRefusesWhatItCannotWorkWith) {
    Fixture f;
    auto unprepared = f.creator();
    unprepared->_entityGenerator = std::make_shared<YOUREntityGenerator>();
    auto reader = std::make_shared<InfoReader>();
    Coordinator coordinator;
    coordinator.reader = reader;

    ExportRun noInfo;
    noInfo.exportWith(*unprepared, coordinator);
    EXPECT_EQ(noInfo.failures(), std::vector<Code>{Code::inconsistentState});

    reader->info = someInfo();
    ExportRun notPrepared;
    notPrepared.exportWith(*unprepared, coordinator);
    EXPECT_EQ(notPrepared.failures(), std::vector<Code>{Code::inconsistentState});

    unprepared->_entityGenerator.reset();
    ExportRun noGenerator;
    noGenerator.exportWith(*unprepared, coordinator);
    EXPECT_EQ(noGenerator.failures(), std::vector<Code>{Code::invalidParameter});
    EXPECT_EQ(noGenerator.events.size(), 1u);
    Platform::RunLoop::main().runFor(50ms);
    EXPECT_FALSE(noInfo.handed || notPrepared.handed || noGenerator.handed);
}

TEST(CatalogCreatorTemplate, CancellationsAndFailedTasks) {
    Fixture f;
    auto creator = f.creator();
    creator->prepare();
    creator->_entityGenerator = std::make_shared<YOUREntityGenerator>();
    auto reader = std::make_shared<InfoReader>();
    reader->info = someInfo();
    reader->list.push_back(std::make_shared<CatalogKitTest::FakeMaster>("m"));

    Coordinator before;
    before.reader = reader;
    before.cancelled = true;
    ExportRun early;
    early.exportWith(*creator, before);
    ASSERT_TRUE(early.waitForResult());
    EXPECT_TRUE(early.result->isCancelled);
    EXPECT_EQ(before.handlerCalls, 1);
    EXPECT_FALSE(before.cancelled) << "the flag is cleared";
    before.handler();
    EXPECT_EQ(before.handlerCalls, 1) << "the handler was replaced by an empty one";

    Coordinator failing;
    failing.reader = reader;
    failing.tasks = [](CatalogCreatorResult&) { throw std::runtime_error("task sequence failed"); };
    ExportRun failed;
    failed.exportWith(*creator, failing);
    ASSERT_GE(failed.events.size(), 2u);
    EXPECT_EQ(std::get<CatalogCreationState>(failed.events[failed.events.size() - 2]).mainProgress, 1.0);
    const auto& error = std::get<CatalogCreatorError>(failed.events.back());
    EXPECT_EQ(error.code(), Code::cannotRunCreationSequence);
    EXPECT_EQ(error.reason(), "task sequence failed");

    Coordinator during;
    during.reader = reader;
    during.tasks = [&during](CatalogCreatorResult&) { during.cancelled = true; };
    ExportRun late;
    late.exportWith(*creator, during);
    ASSERT_TRUE(late.waitForResult());
    EXPECT_TRUE(late.result->isCancelled);
    EXPECT_EQ(late.failures(), std::vector<Code>{Code::cancelled});
    EXPECT_EQ(during.handlerCalls, 1);
    Platform::RunLoop::main().runFor(50ms);
    EXPECT_FALSE(failed.handed) << "a failed run hands no result";
}
