#include "App/ApplicationRuntime.h"

#include <exception>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "Persistence/ConnectionName.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Platform/DI/Container.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Log/Log.h"
#include "Platform/Network/NetworkMonitor.h"
#include "Platform/URLSession/URLSession.h"
#include "Shared/OnDemandResources/OnDemandResourceManager.h"

namespace App {

namespace {

// Every name a record database is registered under.
constexpr const char* kConnectionNames[] = {
    Persistence::ConnectionName::app,       Persistence::ConnectionName::appKeyword,
    Persistence::ConnectionName::appFace,   Persistence::ConnectionName::cache,
    Persistence::ConnectionName::signature, Persistence::ConnectionName::aesthetic,
    Persistence::ConnectionName::panorama,  Persistence::ConnectionName::geocode,
    Persistence::ConnectionName::map,       Persistence::ConnectionName::userData,
    Persistence::ConnectionName::faces,     Persistence::ConnectionName::prompt,
    Persistence::ConnectionName::message,   Persistence::ConnectionName::videoTranscript,
    Persistence::ConnectionName::sharing,
};

template <typename T> using Installation = typename Platform::SharedInstance<T>::Installation;

} // namespace

struct ApplicationRuntime::Services {
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    // Stopped in the reverse order: downloads before the session they use,
    // the migrations' work before the databases it writes to close.
    Installation<Persistence::BackgroundTasks> backgroundTasks =
        Persistence::BackgroundTasks::installShared();
    Installation<Platform::NetworkMonitor> networkMonitor = Platform::NetworkMonitor::installShared();
    Installation<Platform::URLSession> urlSession = Platform::URLSession::installShared();
    Installation<Shared::OnDemandResourceManager> onDemandResources =
        Shared::OnDemandResourceManager::installShared();

    void closeDatabases() {
        for (const char* name : kConnectionNames) {
            try {
                if (auto connection = container->resolveOptional<CorePersistence::GRDBConnection>(name))
                    connection->close();
            } catch (const std::exception& e) {
                // A database that cannot even be reached is not open; the others still close.
                Platform::Log::defaultLogger()->error("Could not close the database \"{}\": {}", name,
                                                      e.what());
            }
        }
        // What the modules registered (queues, archives, repositories) goes with the container.
        Persistence::setMigrationContainer(nullptr);
        Platform::Container::root()->removeChild(container);
        container.reset();
    }
};

ApplicationRuntime::ApplicationRuntime() : services_(std::make_unique<Services>()) {
    // The shell starts watching the network while the application starts.
    Platform::NetworkMonitor::shared().startMonitoring();
}

ApplicationRuntime::~ApplicationRuntime() {
    services_->onDemandResources.reset();
    services_->urlSession.reset();
    services_->networkMonitor.reset();
    services_->backgroundTasks.reset();
    services_->closeDatabases();
    services_.reset();
    // Last, since everything above may still have queued work: finishes it and joins the queues' threads.
    Platform::shutdownDispatch();
    Platform::Log::flush();
}

const std::shared_ptr<Platform::Container>& ApplicationRuntime::container() const {
    return services_->container;
}

} // namespace App
