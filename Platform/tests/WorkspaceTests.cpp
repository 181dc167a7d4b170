#include <gtest/gtest.h>

#include <unistd.h>

#include "Platform/Workspace/Workspace.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

struct Launch {
    std::string program;
    std::vector<std::string> arguments;
};

struct RecordingWorkspace {
    std::vector<Launch> launches;
    bool answer = true;
    Workspace workspace(Workspace::ApplicationMap applications = {}) {
        return Workspace(std::move(applications),
                         [this](const std::string& program, const std::vector<std::string>& arguments) {
                             launches.push_back({program, arguments});
                             return answer;
                         });
    }
};

fs::path ownExecutable() {
    return fs::canonical("/proc/self/exe");
}

} // namespace

TEST(WorkspaceTests, OnlyMappedIdentifiersAreInstalledOrRunning) {
    RecordingWorkspace recording;
    auto workspace = recording.workspace({{"com.example.self", ownExecutable().string()},
                                          {"com.example.shell", "sh"},
                                          {"com.example.gone", "/nonexistent/program"}});

    EXPECT_EQ(workspace.urlForApplication("com.example.self"), ownExecutable());
    ASSERT_TRUE(workspace.urlForApplication("com.example.shell"));
    EXPECT_TRUE(workspace.urlForApplication("com.example.shell")->is_absolute());
    EXPECT_FALSE(workspace.urlForApplication("com.example.gone"));
    EXPECT_FALSE(workspace.urlForApplication("com.adobe.LightroomClassicCC7"));

    auto running = workspace.runningApplications("com.example.self");
    ASSERT_FALSE(running.empty());
    EXPECT_TRUE(std::any_of(running.begin(), running.end(), [](const RunningApplication& app) {
        return app.processIdentifier == ::getpid();
    }));
    EXPECT_EQ(running.front().bundleIdentifier, "com.example.self");
    EXPECT_TRUE(workspace.runningApplications("com.adobe.LightroomClassicCC7").empty());
    EXPECT_TRUE(workspace.runningApplications("com.example.gone").empty());
}

TEST(WorkspaceTests, OpeningHandsOneArgumentToXdgOpen) {
    RecordingWorkspace recording;
    auto workspace = recording.workspace();
    QuilloTest::TempDir dir{"quillo-workspace"};
    auto photo = dir.write("My Photo; rm -rf.jpg", "x");

    EXPECT_TRUE(workspace.open(photo.string()));
    EXPECT_TRUE(workspace.open("https://example.com/a?b=c"));
    recording.answer = false;
    EXPECT_FALSE(workspace.open("mailto:someone@example.com"));
    EXPECT_FALSE(workspace.open("--help"));
    EXPECT_FALSE(workspace.open(""));

    ASSERT_EQ(recording.launches.size(), 3u);
    EXPECT_EQ(recording.launches[0].program, "xdg-open");
    EXPECT_EQ(recording.launches[0].arguments, std::vector<std::string>{photo.string()});
    EXPECT_EQ(recording.launches[1].arguments, std::vector<std::string>{"https://example.com/a?b=c"});
    EXPECT_EQ(recording.launches[2].arguments, std::vector<std::string>{"mailto:someone@example.com"});
}

TEST(WorkspaceTests, RelativeFilesAreOpenedByAbsolutePath) {
    RecordingWorkspace recording;
    auto workspace = recording.workspace();
    EXPECT_TRUE(workspace.open("-relative.jpg") == false);
    EXPECT_TRUE(workspace.open("sub/../photo.jpg"));
    EXPECT_EQ(recording.launches.back().arguments.front(), (fs::current_path() / "photo.jpg").string());

    EXPECT_TRUE(workspace.open({fs::path("-odd.jpg"), fs::path("/abs/b.jpg")}, "/usr/bin/editor"));
    EXPECT_EQ(recording.launches.back().program, "/usr/bin/editor");
    EXPECT_EQ(recording.launches.back().arguments,
              (std::vector<std::string>{(fs::current_path() / "-odd.jpg").string(), "/abs/b.jpg"}));

    EXPECT_TRUE(workspace.activateFileViewerSelecting({"/photos/2024/a.jpg", "/other/b.jpg"}));
    EXPECT_EQ(recording.launches.back().arguments, std::vector<std::string>{"/photos/2024"});
    EXPECT_FALSE(workspace.activateFileViewerSelecting({}));
}

TEST(WorkspaceTests, PackagesAreFoldersWithAPackageExtension) {
    QuilloTest::TempDir dir{"quillo-workspace"};
    RecordingWorkspace recording;
    auto workspace = recording.workspace();
    const std::pair<fs::path, bool> cases[] = {
        {dir.mkdir("Photos Library.photoslibrary"), true},
        {dir.mkdir("Old.aplibrary"), true},
        {dir.mkdir("Edits.fcpbundle"), true},
        {dir.mkdir("Holiday.jpg"), false},
        {dir.mkdir("plain folder"), false},
        {dir.write("Fake.photoslibrary", "a file, not a folder"), false},
        {dir / "Missing.photoslibrary", false},
    };
    for (const auto& [path, isPackage] : cases)
        EXPECT_EQ(workspace.isFilePackage(path), isPackage) << path;
}

TEST(WorkspaceTests, DetachedLaunchStartsTheProgramInItsOwnSession) {
    QuilloTest::TempDir dir{"quillo-workspace"};
    auto marker = dir / "started";
    ASSERT_TRUE(Workspace::launchDetached("sh", {"-c", "echo $$ > \"$0\"", marker.string()}));
    EXPECT_TRUE(QuilloTest::eventually([&] { return fs::exists(marker); }));
    EXPECT_FALSE(Workspace::launchDetached("", {}));
}
