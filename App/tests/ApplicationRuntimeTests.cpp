#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "App/ApplicationRuntime.h"
#include "App/FrontEnd.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Database/DatabasePool.h"
#include "Persistence/ConnectionName.h"
#include "Platform/DI/Container.h"
#include "Platform/DI/ObjectScope.h"
#include "Platform/Process/CurrentProcess.h"
#include "Platform/URLSession/URLSession.h"
#include "Shared/OnDemandResources/OnDemandResourceManager.h"
#include "Shared/Utils/NetworkMonitor.h"

namespace fs = std::filesystem;
using Platform::CurrentProcess::openFiles;
using Platform::CurrentProcess::threadCount;

namespace {

class TempDir {
public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "quillo-runtime-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = fs::canonical(templ);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A joined thread may still be listed for a moment while the kernel releases it.
bool threadCountBecomes(std::size_t expected) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (threadCount() != expected) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<fs::path> openFilesInside(const fs::path& folder) {
    std::vector<fs::path> inside;
    for (const auto& file : openFiles()) {
        auto relative = file.lexically_relative(folder);
        if (!relative.empty() && *relative.begin() != "..")
            inside.push_back(file);
    }
    return inside;
}

} // namespace

TEST(ApplicationRuntime, LeavesOneThreadAndNoDatabaseOpenOnceDestroyed) {
    TempDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::setenv(variable, (home.path() / variable).c_str(), 1);
    const auto root = home.path() / "root";
    {
        App::ApplicationRuntime runtime;
        // Everything the runtime owns is in use: each of these has a thread of its own.
        Platform::URLSession::shared();
        Shared::OnDemandResourceManager::shared().waitForCallbacks();
        EXPECT_EQ(&Shared::NetworkMonitor::shared(), &Shared::NetworkMonitor::shared());
        std::ostringstream out, err;
        ASSERT_EQ(App::runHeadless(runtime.container(), root, out, err), 0) << err.str();
        // The front end closed its databases; one more is opened and left to the runtime.
        runtime.container()->registerFactory<CorePersistence::GRDBConnection>(
            Persistence::ConnectionName::cache,
            [&] {
                auto pool = std::make_shared<CorePersistence::DatabasePool>((root / "Left.sqlite").string());
                pool->write([](CorePersistence::Database& db) { db.execute("CREATE TABLE t (x)"); });
                return std::make_shared<CorePersistence::GRDBConnection>(pool, "Left");
            },
            Platform::ObjectScope::container());
        runtime.container()->resolve<CorePersistence::GRDBConnection>(Persistence::ConnectionName::cache);
        EXPECT_FALSE(openFilesInside(root).empty());
        EXPECT_GT(threadCount(), 1u);
    }
    EXPECT_TRUE(threadCountBecomes(1)) << threadCount() << " threads are left";
    EXPECT_EQ(openFilesInside(root), std::vector<fs::path>{});
    EXPECT_THROW(Platform::URLSession::shared(), Platform::SharedInstanceError);
}
