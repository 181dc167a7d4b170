/*
 * Starts the application's runtime inside a block, puts its services and databases to use, and
 * checks what remains of the process once the block ends. The counts of threads and of open files
 * under the data folder are taken from the process itself, first inside the block to show that
 * there is something to release, then after it.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "App/ApplicationRuntime.h"
#include "App/FrontEnd.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Database/DatabasePool.h"
#include "Persistence/ConnectionName.h"
#include "Platform/DI/Container.h"
#include "Platform/DI/ObjectScope.h"
#include "Platform/Network/NetworkMonitor.h"
#include "Platform/Process/CurrentProcess.h"
#include "Platform/URLSession/URLSession.h"
#include "Shared/OnDemandResources/OnDemandResourceManager.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using Platform::CurrentProcess::openFiles;
using Platform::CurrentProcess::threadCount;

namespace {

// A joined thread may still be listed for a moment while the kernel releases it.
bool threadCountBecomes(std::size_t expected) {
    return QuilloTest::eventually([&] { return threadCount() == expected; });
}

// Keeps the open files that lie under the folder. The comparison is on the text of the paths
// alone, so the folder has to be given without symbolic links.
std::vector<fs::path> openFilesInside(const fs::path& folder) {
    std::vector<fs::path> inside;
    for (const auto& file : openFiles()) {
        // With folder /t/root, the file /t/root/a gives "a" and is kept, /t/b gives "../b" and is
        // dropped, and an empty result means the paths cannot be related.
        auto relative = file.lexically_relative(folder);
        if (!relative.empty() && *relative.begin() != "..")
            inside.push_back(file);
    }
    return inside;
}

} // namespace

TEST(ApplicationRuntime, LeavesOneThreadAndNoDatabaseOpenOnceDestroyed) {
    QuilloTest::TempDir home("quillo-runtime");
    // Done before the runtime starts threads, since changing the environment while another thread
    // reads it is a data race.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::setenv(variable, (home.path() / variable).c_str(), 1);
    // Only the home folder exists yet, and canonical needs an existing path, hence "root" is
    // appended afterwards.
    const auto root = fs::canonical(home.path()) / "root";
    {
        App::ApplicationRuntime runtime;
        // Everything the runtime owns is in use: each of these has a thread of its own.
        Platform::URLSession::shared();
        Shared::OnDemandResourceManager::shared().waitForCallbacks();
        EXPECT_EQ(&Platform::NetworkMonitor::shared(), &Platform::NetworkMonitor::shared());
        std::ostringstream out, err;
        ASSERT_EQ(App::runHeadless(runtime.container(), root, out, err), 0) << err.str();
        // The front end closed its databases; one more is opened and left to the runtime.
        runtime.container()->registerFactory<CorePersistence::GRDBConnection>(
            Persistence::ConnectionName::cache,
            [&] {
                auto pool = std::make_shared<CorePersistence::DatabasePool>((root / "Left.sqlite").string());
                // SQLite puts off creating a new file until it is used, so this write makes sure
                // that there is one to hold open.
                pool->write([](CorePersistence::Database& db) { db.execute("CREATE TABLE t (x)"); });
                return std::make_shared<CorePersistence::GRDBConnection>(pool, "Left");
            },
            Platform::ObjectScope::container());
        // Runs the factory and drops the returned pointer, so the connection stays open only
        // through what the runtime's container holds.
        runtime.container()->resolve<CorePersistence::GRDBConnection>(Persistence::ConnectionName::cache);
        EXPECT_FALSE(openFilesInside(root).empty());
        EXPECT_GT(threadCount(), 1u);
    }
    EXPECT_TRUE(threadCountBecomes(1)) << threadCount() << " threads are left";
    // Compared with an empty list, so a failure prints the paths still open.
    EXPECT_EQ(openFilesInside(root), std::vector<fs::path>{});
    // Asking for a shared instance after the runtime has gone must throw, not quietly start a new
    // one.
    EXPECT_THROW(Platform::URLSession::shared(), Platform::SharedInstanceError);
}
