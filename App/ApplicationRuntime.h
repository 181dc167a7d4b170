#pragma once

#include <memory>

namespace Platform {
class Container;
}

namespace App {

// What the application owns while it runs: the shared services (the URL
// session, the network monitor, the on-demand resources, the migrations'
// background work, each made on first use) and the container its databases
// are registered in. One at a time: created in main before anything else runs
// and destroyed before main returns. Destruction stops the services, closes
// every database of the container and joins every thread the process started,
// so that only the calling thread is left.
class ApplicationRuntime {
public:
    ApplicationRuntime();
    ~ApplicationRuntime();
    ApplicationRuntime(const ApplicationRuntime&) = delete;
    ApplicationRuntime& operator=(const ApplicationRuntime&) = delete;

    // Where the application's modules register; a child of the root container once they have.
    const std::shared_ptr<Platform::Container>& container() const;

private:
    struct Services;
    std::unique_ptr<Services> services_;
};

} // namespace App
