#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "CatalogKit/Utils/XPC/ExifReaderClient.h"
#include "CatalogKit/Utils/XPC/ObjectPool.h"
#include "Platform/XPC/XPCServiceLocation.h"

namespace Platform {
class XPCServiceLauncher;
}

namespace CatalogKit {

// Where the metadata service is and who starts it.
struct ExifServiceConfiguration {
    Platform::XPCServiceLocation location;
    std::shared_ptr<Platform::XPCServiceLauncher> launcher;
    std::size_t poolSize = 10;
    // How long a reading waits for a client and for its reply.
    double clientTimeout = 30;
    std::chrono::milliseconds replyTimeout = std::chrono::seconds(15);
    // How long a new client waits for its first ping; a client not answered
    // in time is left out of the pool.
    std::chrono::milliseconds creationPingTimeout = ExifReaderClient::creationPingTimeout;
    // The service named "io.tavik.QuilloExifService" beside this executable.
    static ExifServiceConfiguration standard();
};

// The clients shared by every reader of the process; a reading takes one and
// gives it back.
class ExifReaderClientPool {
public:
    ExifReaderClientPool(std::size_t size, const std::function<std::shared_ptr<ExifReaderClient>()>& makeClient);

    // Built on first use from the configuration set before (standard otherwise).
    static ExifReaderClientPool& shared();
    static void configureShared(ExifServiceConfiguration configuration);
    static const ExifServiceConfiguration& sharedConfiguration();

    bool isEmpty() const { return isEmpty_; }
    std::shared_ptr<ExifReaderClient> dequeue(std::optional<double> timeout);
    void enqueue(std::shared_ptr<ExifReaderClient> client);

    // Ends the service the shared pool talks to (a reply that never came).
    static void terminateSharedService();

private:
    void logState(const std::string& prefix) const;

    std::shared_ptr<ObjectPool<ExifReaderClient>> pool_;
    bool isEmpty_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace CatalogKit
