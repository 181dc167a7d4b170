#include <gtest/gtest.h>

#include <fstream>

#include "Core/Image/CGImage.h"
#include "Core/ImageUtilities/ImageUtilities.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/DDD/EventPublisherDelegate.h"
#include "SourceIngestion/ExportRepresentation/ExportRepresentationCommand.h"
#include "SourceIngestion/ExportRepresentation/ScheduleExportRepresentationsSaga.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
namespace fs = std::filesystem;
using Settings = ExportSettings;

namespace {

MediaIO::HighResRepresentation representation(std::int64_t id, std::optional<std::string> fileName,
                                              std::optional<std::string> versionName = std::nullopt) {
    MediaIO::HighResRepresentation r;
    r.id = id;
    r.internalUuid = "UUID-" + std::to_string(id);
    r.fileName = std::move(fileName);
    r.versionName = std::move(versionName);
    return r;
}

Core::CGImageRef grey(std::size_t width, std::size_t height) {
    Platform::Data bytes(width * height * 4, 128);
    return Core::CGImage::make(width, height, Core::CGImage::Format{}, bytes);
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string contents(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Recorder : public Shared::EventPublisherDelegate {
public:
    void publishEvent(Shared::EventPtr event, std::type_index) override { names.emplace_back(event->eventTypeName()); }
    Shared::EventPtr waitForMatchingEvent(std::optional<double>, Matcher, StartWork, Platform::CancellationToken) override {
        return nullptr;
    }
    std::vector<std::string> names;
};

} // namespace

TEST(ExportSettings, GivesUniqueSafeFileNames) {
    Settings settings;
    auto names = settings.fileNames({representation(1, "IMG_0001.JPG"), representation(2, "IMG_0001.CR2"),
                                     representation(3, "IMG_0001 - 2.JPG"), representation(4, "IMG_0001.TIF"),
                                     representation(5, std::nullopt)});
    EXPECT_EQ(names[1], "IMG_0001");
    EXPECT_EQ(names[2], "IMG_0001 - 2");
    EXPECT_EQ(names[3], "IMG_0001 - 2 - 2") << "a name taken by a counted one is counted in turn";
    EXPECT_EQ(names[4], "IMG_0001 - 3");
    EXPECT_EQ(names[5], "UUID-5");

    settings.filenameGenerator = Settings::FilenameGenerator::filenameAndVersion;
    names = settings.fileNames({representation(1, "A.JPG", "../../etc/x"), representation(2, "B.JPG", "tab\tand\nline"),
                                representation(3, std::nullopt, std::nullopt), representation(4, "C.JPG")});
    EXPECT_EQ(names[1], "A .._.._etc_x");
    EXPECT_EQ(names[2], "B tab_and_line");
    EXPECT_EQ(names[3], "UUID-3");
    EXPECT_EQ(names[4], "C");

    settings.filenameGenerator = Settings::FilenameGenerator::customName;
    names = settings.fileNames({representation(1, "A.JPG"), representation(2, "B.JPG")});
    EXPECT_EQ(names[1], "Custom");
    EXPECT_EQ(names[2], "Custom - 2");
    settings.customName = "..";
    EXPECT_EQ(settings.fileNames({representation(1, "A.JPG")})[1], "_");

    Platform::JSON j = settings;
    EXPECT_EQ(j.get<Settings>(), settings);
}

TEST(ScheduleExportRepresentationsSaga, BuildsOneExportPerRepresentationWithAPreviewEntry) {
    MediaIO::AvailablePreviewQuality withMaster;
    withMaster.masterPath = "/photos/IMG_0001.CR3";
    MediaIO::AvailablePreviewQuality without;
    Settings settings;
    settings.exportFileType = Settings::ExportFileType::originalMasters;
    ScheduleExportRepresentationsCommand command(
        {representation(1, "IMG_0001.CR3"), representation(2, "IMG_0001.JPG"), representation(3, "Lost.JPG")},
        {{1, withMaster}, {2, without}}, "/out", settings);
    ScheduleExportRepresentationsSaga saga;
    auto recorder = std::make_shared<Recorder>();
    saga.eventPublisherDelegate = recorder;
    auto result = saga.execute(command);
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.successEvent()->sessionUuid, command.sessionUuid);
    const auto& children = result.successEvent()->workflow.workflows();
    ASSERT_EQ(children.size(), 2u);
    std::vector<std::string> destinations;
    for (const auto& child : children) {
        auto exported = std::dynamic_pointer_cast<const ExportRepresentationCommand>(child.command().base);
        ASSERT_TRUE(exported);
        EXPECT_EQ(exported->sessionUuid, command.sessionUuid);
        destinations.push_back(exported->destinationUrl);
    }
    EXPECT_EQ(destinations, (std::vector<std::string>{"/out/IMG_0001.CR3", "/out/IMG_0001 - 2.jpeg"}));
    EXPECT_EQ(recorder->names, std::vector<std::string>{"QuilloShared.WorkflowBuildedSuccessEvent"});

    Platform::JSON j = command;
    EXPECT_TRUE(j["availablePreviews"].is_array());
    EXPECT_EQ(j["availablePreviews"].size(), 4u);
    auto decoded = j.get<ScheduleExportRepresentationsCommand>();
    EXPECT_EQ(decoded.availablePreviews, command.availablePreviews);
    EXPECT_EQ(decoded.parentFolderurl, "/out/");

    ScheduleExportRepresentationsCommand empty({}, {}, "/out", Settings{});
    auto none = saga.execute(empty);
    ASSERT_TRUE(none.isSuccess());
    EXPECT_TRUE(none.successEvent()->workflow.workflows().empty());
}

class ExportToDisk : public ::testing::Test {
protected:
    ExportRepresentationCommand command(Settings settings, const std::string& name) {
        ExportRepresentationCommand c;
        c.sessionUuid = "SESSION";
        c.uuid = "U";
        c.exportableRepresentation = representation(7, "IMG_7.JPG");
        c.availableQuality.masterPath = (dir.path() / "master/IMG_7.JPG").string();
        c.destinationUrl = (dir.path() / "out" / name).string();
        c.exportSettings = settings;
        return c;
    }
    void SetUp() override {
        dir.write("master/IMG_7.JPG", "MASTER");
        fs::create_directories(dir.path() / "out");
        handler = std::make_unique<ExportRepresentationCommandHandler>(
            [this](const MediaIO::AvailablePreviewQuality&, const MediaIO::HighResRepresentation&,
                   const MediaIO::HighResService::SizeImageRequest& request) {
                requests.push_back(request);
                return image;
            },
            nullptr, nullptr, log.logger());
        handler->eventPublisherDelegate = recorder;
    }
    QuilloTest::TempDir dir;
    QuilloTest::RecordingLogger log;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::unique_ptr<ExportRepresentationCommandHandler> handler;
    std::vector<MediaIO::HighResService::SizeImageRequest> requests;
    Core::CGImageRef image = grey(2000, 1000);
};

TEST_F(ExportToDisk, CopiesTheMasterWithoutReplacingAnExistingFile) {
    Settings settings;
    settings.exportFileType = Settings::ExportFileType::originalMasters;
    ASSERT_TRUE(handler->execute(command(settings, "IMG_7.JPG")).isSuccess());
    EXPECT_EQ(contents(dir.path() / "out/IMG_7.JPG"), "MASTER");

    dir.write("out/Taken.JPG", "USER");
    auto result = handler->execute(command(settings, "Taken.JPG"));
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.failureEvent()->respresentationUuid, "UUID-7");
    EXPECT_EQ(contents(dir.path() / "out/Taken.JPG"), "USER");
    EXPECT_EQ(entries(dir.path() / "out"), (std::vector<std::string>{"IMG_7.JPG", "Taken.JPG"}));
    EXPECT_EQ(log.linesContaining("Can not export preview 7 - IMG_7.JPG").size(), 1u);

    auto noMaster = command(settings, "none.JPG");
    noMaster.availableQuality.masterPath.reset();
    EXPECT_TRUE(handler->execute(noMaster).isSuccess());
    EXPECT_FALSE(fs::exists(dir.path() / "out/none.JPG"));

    Platform::JSON j = *result.failureEvent();
    EXPECT_TRUE(j.contains("respresentationUuid"));
    EXPECT_EQ(j.get<ExportRepresentationFailed>().error, result.failureEvent()->error);
}

TEST_F(ExportToDisk, SmallResizesDownButNeverUp) {
    Settings settings;
    settings.previewSize = Settings::PreviewSize::small;
    settings.exportMetaSet = Settings::ExportMetaSet::Nometa;
    ASSERT_TRUE(handler->execute(command(settings, "big.jpeg")).isSuccess());
    ASSERT_EQ(requests.size(), 1u);
    auto* target = std::get_if<MediaIO::HighResService::SizeImageRequest::LongDimensionTarget>(&requests[0].value);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->dimension, 1000);
    auto size = Core::ImageUtilities::orientedPixelSize(dir.path() / "out/big.jpeg");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 1024);

    image = grey(500, 250);
    settings.exportFileType = Settings::ExportFileType::renderedPreviewPNG;
    ASSERT_TRUE(handler->execute(command(settings, "small.png")).isSuccess());
    size = Core::ImageUtilities::orientedPixelSize(dir.path() / "out/small.png");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 500);

    settings.previewSize = Settings::PreviewSize::maximumSize;
    settings.exportFileType = Settings::ExportFileType::renderedPreviewTIFF;
    ASSERT_TRUE(handler->execute(command(settings, "max.tif")).isSuccess());
    EXPECT_TRUE(std::holds_alternative<MediaIO::HighResService::SizeImageRequest::MaximumSize>(requests.back().value));
    EXPECT_TRUE(fs::exists(dir.path() / "out/max.tif"));
}

TEST_F(ExportToDisk, AFailedWriteIsReportedAndLeavesNoFile) {
    Settings settings;
    settings.previewSize = Settings::PreviewSize::small;
    for (auto type : {Settings::ExportFileType::renderedPreviewJPEG, Settings::ExportFileType::renderedPreviewPNG,
                      Settings::ExportFileType::renderedPreviewTIFF}) {
        for (auto meta : {Settings::ExportMetaSet::Nometa, Settings::ExportMetaSet::All}) {
            settings.exportFileType = type;
            settings.exportMetaSet = meta;
            auto missingFolder = command(settings, "gone/x.img");
            EXPECT_TRUE(handler->execute(missingFolder).isFailure());
            dir.write("out/existing.img", "USER");
            EXPECT_TRUE(handler->execute(command(settings, "existing.img")).isFailure());
            EXPECT_EQ(contents(dir.path() / "out/existing.img"), "USER");
            EXPECT_EQ(entries(dir.path() / "out"), std::vector<std::string>{"existing.img"});
        }
    }
    settings.exportFileType = Settings::ExportFileType::renderedPreviewPNG;
    settings.exportMetaSet = Settings::ExportMetaSet::Nometa;
    auto result = handler->execute(command(settings, "gone/x.png"));
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.failureEvent()->error, "cantWriteImage(to: " + (dir.path() / "out/gone/x.png").string() + ")");
    EXPECT_EQ(recorder->names.back(), "QuilloSourceIngestion.ExportRepresentationFailed");

    settings.previewSize.reset();
    requests.clear();
    EXPECT_TRUE(handler->execute(command(settings, "nothing.png")).isSuccess());
    EXPECT_TRUE(requests.empty());
}
