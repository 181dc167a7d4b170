#include "CatalogKit/Utils/XPC/ExifReaderClient.h"

#include <nlohmann/json.hpp>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/XPC/XPCConnection.h"

namespace CatalogKit {

namespace {

using Connection = std::shared_ptr<Platform::XPCConnection>;

void log(Platform::LogLevel level, const std::string& text) { catalogKitLogger()->logMessage(level, text); }

} // namespace

std::shared_ptr<ExifReaderClient> ExifReaderClient::make(MakeConnection makeConnection,
                                                         std::chrono::milliseconds pingTimeout) {
    auto client = std::shared_ptr<ExifReaderClient>(new ExifReaderClient(std::move(makeConnection)));
    client->connect(pingTimeout);
    return client;
}

ExifReaderClient::ExifReaderClient(MakeConnection makeConnection) : makeConnection_(std::move(makeConnection)) {}

ExifReaderClient::~ExifReaderClient() { close(); }

void ExifReaderClient::retire(const Connection& connection) {
    if (!connection)
        return;
    connection->setInterruptionHandler(nullptr);
    connection->setInvalidationHandler(nullptr);
    connection->invalidate();
    // A connection must not be destroyed on its own reader thread, which is
    // where a late handler may be holding the last reference.
    Platform::DispatchQueue::global().async([connection] {});
}

Connection ExifReaderClient::connect(std::chrono::milliseconds pingTimeout) {
    Connection connection = makeConnection_();
    std::weak_ptr<ExifReaderClient> weakClient = weak_from_this();
    std::weak_ptr<Platform::XPCConnection> weakConnection = connection;
    auto invalidate = [weakClient, weakConnection](const char* line) {
        log(Platform::LogLevel::warning, line);
        auto client = weakClient.lock();
        auto current = weakConnection.lock();
        if (!client || !current)
            return;
        std::lock_guard guard(client->lock_);
        if (client->connection_ == current)
            client->isInvalidated_ = true;
    };
    connection->setInterruptionHandler([invalidate] {
        invalidate("Metadata | XPC | ExifReaderClient connection interrupted — reconnecting on next request");
    });
    connection->setInvalidationHandler([invalidate] {
        invalidate("Metadata | XPC | ExifReaderClient connection invalidated — reconnecting on next request");
    });
    Connection replaced;
    {
        std::lock_guard guard(lock_);
        replaced = std::move(connection_);
        connection_ = connection;
        isInvalidated_ = false;
    }
    if (replaced)
        retire(replaced);
    connection->resume();
    if (ping(connection, pingTimeout)) {
        bool current, invalid;
        {
            std::lock_guard guard(lock_);
            current = connection_ == connection;
            invalid = isInvalidated_;
        }
        if (current && !invalid)
            return connection;
        if (!current)
            retire(connection);
        return nullptr;
    }
    log(Platform::LogLevel::error, "Metadata | XPC | service not reachable");
    {
        std::lock_guard guard(lock_);
        if (connection_ == connection) {
            connection_.reset();
            isInvalidated_ = true;
        }
    }
    retire(connection);
    return nullptr;
}

bool ExifReaderClient::ping(const Connection& connection, std::chrono::milliseconds timeout) {
    struct Wait {
        Platform::DispatchSemaphore semaphore{0};
        std::mutex mutex;
        bool replied = false;
        std::optional<std::string> error;
    };
    auto wait = std::make_shared<Wait>();
    connection->sendMessage(
        nlohmann::json{{"op", "ping"}},
        [wait](const nlohmann::json&) {
            {
                std::lock_guard guard(wait->mutex);
                wait->replied = true;
            }
            wait->semaphore.signal();
        },
        [wait](const Platform::XPCError& error) {
            {
                std::lock_guard guard(wait->mutex);
                wait->error = error.what();
            }
            wait->semaphore.signal();
        });
    if (wait->semaphore.wait(timeout) != Platform::DispatchTimeoutResult::success)
        return false;
    std::lock_guard guard(wait->mutex);
    if (wait->error)
        log(Platform::LogLevel::error, "Metadata | XPC | ping failed: " + *wait->error);
    return wait->replied;
}

Connection ExifReaderClient::usableConnection() {
    Connection old;
    {
        std::lock_guard guard(lock_);
        if (isClosed_)
            return nullptr;
        if (connection_ && !isInvalidated_)
            return connection_;
        old = connection_;
    }
    log(Platform::LogLevel::info, "Metadata | XPC | ExifReaderClient reconnecting to the service");
    if (old) {
        old->setInterruptionHandler(nullptr);
        old->setInvalidationHandler(nullptr);
        old->invalidate();
    }
    auto connection = connect(reconnectTimeout_);
    if (!connection)
        return nullptr;
    log(Platform::LogLevel::info, "Metadata | XPC | ExifReaderClient reconnected to the service");
    return connection;
}

bool ExifReaderClient::isConnected() const {
    std::lock_guard guard(lock_);
    return connection_ && !isInvalidated_;
}

bool ExifReaderClient::isReusable() const {
    std::lock_guard guard(lock_);
    return !isClosed_;
}

void ExifReaderClient::readMetadata(const std::string& from, Completion completion) {
    readMetadata(from, true, std::move(completion));
}

void ExifReaderClient::readMetadata(const std::string& from, bool canRetry, Completion completion) {
    auto connection = usableConnection();
    if (!connection) {
        completion(std::nullopt);
        return;
    }
    std::weak_ptr<ExifReaderClient> weakClient = weak_from_this();
    std::weak_ptr<Platform::XPCConnection> weakConnection = connection;
    connection->sendMessage(
        nlohmann::json{{"op", "readExifMetadata"}, {"path", from}},
        [completion](const nlohmann::json& reply) {
            std::optional<ExivMetaData> metadata;
            try {
                if (reply.contains("metadata") && !reply.at("metadata").is_null())
                    metadata = reply.at("metadata").get<ExivMetaData>();
            } catch (const nlohmann::json::exception& error) {
                log(Platform::LogLevel::error,
                    std::string("Metadata | XPC | Error when reading metadata: ") + error.what());
            }
            completion(std::move(metadata));
        },
        [weakClient, weakConnection, from, canRetry, completion](const Platform::XPCError& error) {
            log(Platform::LogLevel::error, std::string("Metadata | XPC | Error when reading metadata: ") + error.what());
            auto client = weakClient.lock();
            if (client) {
                std::lock_guard guard(client->lock_);
                if (client->connection_ && client->connection_ == weakConnection.lock())
                    client->isInvalidated_ = true;
            }
            if (client && canRetry) {
                std::weak_ptr<ExifReaderClient> retryClient = client;
                Platform::DispatchQueue::global().async([retryClient, from, completion] {
                    if (auto again = retryClient.lock())
                        again->readMetadata(from, false, completion);
                    else
                        completion(std::nullopt);
                });
            } else {
                completion(std::nullopt);
            }
        });
}

void ExifReaderClient::close() {
    Connection connection;
    {
        std::lock_guard guard(lock_);
        connection = std::move(connection_);
        connection_.reset();
        isInvalidated_ = true;
        isClosed_ = true;
    }
    retire(connection);
}

} // namespace CatalogKit
