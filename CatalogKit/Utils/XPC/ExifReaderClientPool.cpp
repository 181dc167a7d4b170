#include "CatalogKit/Utils/XPC/ExifReaderClientPool.h"

#include <cstdio>
#include <mutex>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCServiceLauncher.h"

namespace CatalogKit {

namespace {

std::mutex& configurationMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<ExifServiceConfiguration>& configuredShared() {
    static std::optional<ExifServiceConfiguration> configuration;
    return configuration;
}

std::string decimal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

} // namespace

ExifServiceConfiguration ExifServiceConfiguration::standard() {
    return {Platform::XPCServiceLocation::standard("io.tavik.QuilloExifService", "QuilloExifService"),
            std::make_shared<Platform::XPCServiceLauncher>(), 10, 30, std::chrono::seconds(15)};
}

ExifReaderClientPool::ExifReaderClientPool(std::size_t size,
                                           const std::function<std::shared_ptr<ExifReaderClient>()>& makeClient) {
    std::vector<std::shared_ptr<ExifReaderClient>> kept;
    for (std::size_t i = 0; i < size; ++i) {
        auto client = makeClient();
        if (client && client->isConnected())
            kept.push_back(std::move(client));
    }
    isEmpty_ = kept.empty();
    pool_ = std::make_shared<ObjectPool<ExifReaderClient>>(std::move(kept));
    logState("Metadata | XPC | Pool state after initializing ");
}

void ExifReaderClientPool::configureShared(ExifServiceConfiguration configuration) {
    std::lock_guard lock(configurationMutex());
    configuredShared() = std::move(configuration);
}

const ExifServiceConfiguration& ExifReaderClientPool::sharedConfiguration() {
    std::lock_guard lock(configurationMutex());
    if (!configuredShared())
        configuredShared() = ExifServiceConfiguration::standard();
    return *configuredShared();
}

ExifReaderClientPool& ExifReaderClientPool::shared() {
    // Lives as long as the process; its clients leave only while a reader holds them.
    static ExifReaderClientPool* pool = [] {
        const auto configuration = sharedConfiguration();
        return new ExifReaderClientPool(configuration.poolSize, [configuration] {
            return ExifReaderClient::make(
                [configuration] {
                    return std::make_shared<Platform::XPCConnection>(configuration.location, configuration.launcher);
                },
                configuration.creationPingTimeout);
        });
    }();
    return *pool;
}

void ExifReaderClientPool::terminateSharedService() {
    const auto& configuration = sharedConfiguration();
    if (configuration.launcher)
        configuration.launcher->terminate(configuration.location.serviceName);
}

void ExifReaderClientPool::logState(const std::string& prefix) const {
    pool_->reportState([prefix](ObjectPool<ExifReaderClient>::PoolState state) {
        catalogKitLogger()->logMessage(Platform::LogLevel::debug, prefix + state.description());
    });
}

std::shared_ptr<ExifReaderClient> ExifReaderClientPool::dequeue(std::optional<double> timeout) {
    pool_->reportState([timeout](ObjectPool<ExifReaderClient>::PoolState state) {
        catalogKitLogger()->logMessage(Platform::LogLevel::debug, "Metadata | XPC | Pool state before dequeue is " +
                                                                      state.description() + " timeout is " +
                                                                      (timeout ? decimal(*timeout) : "none"));
    });
    auto client = pool_->dequeue(timeout);
    logState("Metadata | XPC | Pool state after dequeue is ");
    return client;
}

void ExifReaderClientPool::enqueue(std::shared_ptr<ExifReaderClient> client) {
    logState("Metadata | XPC | Pool state before enqueue is ");
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<ObjectPool<ExifReaderClient>> pool = pool_;
    pool_->enqueue(std::move(client), true, [alive, pool](ObjectPool<ExifReaderClient>::EnqueueResult) {
        if (alive.lock())
            if (auto p = pool.lock())
                p->reportState([](ObjectPool<ExifReaderClient>::PoolState state) {
                    catalogKitLogger()->logMessage(Platform::LogLevel::debug,
                                                   "Metadata | XPC | Pool state after enqueue is " +
                                                       state.description());
                });
    });
}

} // namespace CatalogKit
