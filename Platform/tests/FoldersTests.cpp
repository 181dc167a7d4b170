#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "Platform/Folders/Folders.h"
#include "tests/support/TempDir.h"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

using Variables = std::map<std::string, std::string>;

FolderEnvironment environment(Variables variables, std::optional<fs::path> account = "/home/account") {
    FolderEnvironment env;
    env.variable = [variables](const std::string& name) -> std::optional<std::string> {
        auto it = variables.find(name);
        return it == variables.end() ? std::nullopt : std::optional(it->second);
    };
    env.accountHome = [account] { return account; };
    return env;
}

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(BaseFolders, AbsoluteValuesWinAndEverythingElseFallsBackUnderHome) {
    using Getter = std::optional<fs::path> (BaseFolders::*)() const;
    struct Case {
        const char* variable;
        Getter getter;
        const char* underHome;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME", &BaseFolders::dataHome, ".local/share"},
        {"XDG_CONFIG_HOME", &BaseFolders::configHome, ".config"},
        {"XDG_CACHE_HOME", &BaseFolders::cacheHome, ".cache"},
        {"XDG_STATE_HOME", &BaseFolders::stateHome, ".local/state"},
        {"XDG_PICTURES_DIR", &BaseFolders::picturesFolder, "Pictures"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        const fs::path fallback = fs::path("/home/user") / c.underHome;
        const BaseFolders absolute(environment({{"HOME", "/home/user"}, {c.variable, "/srv/x"}}));
        EXPECT_EQ((absolute.*c.getter)(), fs::path("/srv/x"));
        const BaseFolders relative(environment({{"HOME", "/home/user"}, {c.variable, "rel/x"}}));
        EXPECT_EQ((relative.*c.getter)(), fallback);
        const BaseFolders empty(environment({{"HOME", "/home/user"}, {c.variable, ""}}));
        EXPECT_EQ((empty.*c.getter)(), fallback);
        const BaseFolders unset(environment({{"HOME", "/home/user"}}));
        EXPECT_EQ((unset.*c.getter)(), fallback);
        const BaseFolders noHome(environment({}, std::nullopt));
        EXPECT_EQ((noHome.*c.getter)(), std::nullopt);
    }
}

TEST(BaseFolders, HomeComesFromAnAbsoluteHomeVariableElseTheAccount) {
    struct Case {
        Variables variables;
        std::optional<fs::path> account;
        std::optional<fs::path> home;
        std::optional<fs::path> accountHome;
    };
    const Case cases[] = {
        {{{"HOME", "/home/env"}}, "/home/account", "/home/env", "/home/account"},
        {{{"HOME", "relative"}}, "/home/account", "/home/account", "/home/account"},
        {{}, "/home/account", "/home/account", "/home/account"},
        {{{"HOME", "/home/env"}}, std::nullopt, "/home/env", "/home/env"},
        {{}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const BaseFolders folders(environment(c.variables, c.account));
        EXPECT_EQ(folders.home(), c.home);
        EXPECT_EQ(folders.accountHome(), c.accountHome);
    }
}

TEST(BaseFolders, DataDirsKeepAbsoluteEntriesInOrder) {
    const std::vector<fs::path> standard{"/usr/local/share", "/usr/share"};
    struct Case {
        std::optional<std::string> value;
        std::vector<fs::path> folders;
    };
    const Case cases[] = {
        {std::nullopt, standard},
        {"", standard},
        {"/opt/share:/usr/share", {"/opt/share", "/usr/share"}},
        {"relative:/opt/share::", {"/opt/share"}},
        {"relative:also", standard},
    };
    for (const auto& c : cases) {
        Variables variables;
        if (c.value)
            variables["XDG_DATA_DIRS"] = *c.value;
        EXPECT_EQ(BaseFolders(environment(variables)).dataDirs(), c.folders) << c.value.value_or("(unset)");
    }
}

TEST(BaseFolders, RuntimeDirHasNoDefault) {
    EXPECT_EQ(BaseFolders(environment({{"XDG_RUNTIME_DIR", "/run/user/7"}})).runtimeDir(),
              fs::path("/run/user/7"));
    EXPECT_EQ(BaseFolders(environment({{"XDG_RUNTIME_DIR", "run/user/7"}})).runtimeDir(), std::nullopt);
    EXPECT_EQ(BaseFolders(environment({{"HOME", "/home/user"}})).runtimeDir(), std::nullopt);
}

TEST(BaseFolders, PrivateFoldersAreMadeForTheUserAlone) {
    QuilloTest::TempDir dir("quillo-folders");
    const auto runtime = (dir / "runtime").string();
    const auto cache = (dir / "cache").string();
    const BaseFolders withRuntime(environment({{"XDG_RUNTIME_DIR", runtime}, {"XDG_CACHE_HOME", cache}}));
    EXPECT_EQ(withRuntime.privateRuntimeFolder(), dir / "runtime" / "quillo");
    EXPECT_EQ(modeOf(dir / "runtime" / "quillo"), 0700u);
    EXPECT_EQ(withRuntime.privateCacheFolder(), dir / "cache" / "quillo");
    EXPECT_EQ(modeOf(dir / "cache" / "quillo"), 0700u);

    const BaseFolders withoutRuntime(environment({{"XDG_CACHE_HOME", cache}}));
    EXPECT_EQ(withoutRuntime.privateRuntimeFolder(), dir / "cache" / "quillo" / "run");
    EXPECT_EQ(modeOf(dir / "cache" / "quillo" / "run"), 0700u);

    const BaseFolders nothing(environment({}, std::nullopt));
    EXPECT_THROW(nothing.privateRuntimeFolder(), FoldersError);
    EXPECT_THROW(nothing.privateCacheFolder(), FoldersError);
}

TEST(BaseFolders, MakePrivateFolderTightensAnExistingFolderAndRefusesAFile) {
    QuilloTest::TempDir dir("quillo-folders");
    auto open = dir.mkdir("open");
    ::chmod(open.c_str(), 0755);
    EXPECT_EQ(makePrivateFolder(open), open);
    EXPECT_EQ(modeOf(open), 0700u);
    auto file = dir.write("file", "x");
    try {
        makePrivateFolder(file);
        FAIL() << "a file is not a folder";
    } catch (const FoldersError& e) {
        EXPECT_EQ(e.code(), FoldersError::Code::cannotCreateFolder);
    }
}

TEST(BaseFolders, TheProcessEnvironmentIsReadOnEveryCall) {
    QuilloTest::TempDir dir("quillo-folders");
    const char* old = std::getenv("XDG_CACHE_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
    const BaseFolders folders;
    EXPECT_EQ(folders.cacheHome(), dir.path());
    ::setenv("XDG_CACHE_HOME", "relative", 1);
    EXPECT_NE(folders.cacheHome(), fs::path("relative"));
    if (old)
        ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

TEST(RunningExecutable, NamesThisTestProgram) {
    auto exe = Platform::runningExecutable();
    ASSERT_TRUE(exe.has_value());
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_EQ(exe->filename(), "PlatformTests");
}

namespace {
void folderTestsMarker() {}
} // namespace

TEST(Folders, CodeUnitContainingAFunctionIsTheRunningProgram) {
    auto unit = Platform::codeUnitContaining(reinterpret_cast<const void*>(&folderTestsMarker));
    auto program = Platform::runningExecutable();
    ASSERT_TRUE(unit);
    ASSERT_TRUE(program);
    EXPECT_EQ(std::filesystem::weakly_canonical(*unit), std::filesystem::weakly_canonical(*program));
    EXPECT_EQ(Platform::codeUnitContaining(nullptr), std::nullopt);
}
