/*
 * Runs an ingestion host through its whole life inside a temporary home and checks that nothing
 * still owns the service container afterwards. The container is watched through a weak pointer,
 * while the runtime, the data folder and the host live in nested scopes that end before the check.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "App/ApplicationRuntime.h"
#include "App/FrontEnd.h"
#include "App/IngestionHost.h"
#include "Platform/DI/Container.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

// Nothing the ingestion's modules register keeps the container alive: once
// the runtime ends, the container with every service cached in it is freed.
TEST(IngestionHost, TheContainerIsFreedOnceTheRuntimeEnds) {
    QuilloTest::TempDir home("quillo-host");
    // These are set before the runtime is built, so any lookup of the XDG folders from then on
    // lands in the temporary home.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::setenv(variable, (home.path() / variable).c_str(), 1);
    std::weak_ptr<Platform::Container> container;
    {
        App::ApplicationRuntime runtime;
        container = runtime.container();
        std::ostringstream err;
        const int status = App::withDataFolder(runtime.container(), fs::canonical(home.path()) / "root", err,
                                               [](const App::DataFolder& data) {
                                                   App::IngestionHost host(data, 2);
                                                   host.recoverInterruptedIngestions();
                                                   host.start();
                                                   EXPECT_EQ(host.progress("NO-SUCH-SESSION").active, 0);
                                                   host.stop();
                                                   return 0;
                                               });
        ASSERT_EQ(status, 0) << err.str();
    }
    // A strong reference left in any cached service or callback would keep this from expiring.
    EXPECT_TRUE(container.expired());
}
