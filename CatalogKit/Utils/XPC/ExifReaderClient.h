#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CatalogKit/Utils/ExivMetaData.h"
#include "CatalogKit/Utils/XPC/ObjectPool.h"

namespace Platform {
class XPCConnection;
}

namespace CatalogKit {

// One connection to the metadata service, with liveness pings, reconnection
// and one retry per request. The lock guards only the three state fields;
// no call, ping or log line happens under it.
class ExifReaderClient : public ObjectPoolItem, public std::enable_shared_from_this<ExifReaderClient> {
public:
    using MakeConnection = std::function<std::shared_ptr<Platform::XPCConnection>()>;
    using Completion = std::function<void(std::optional<ExivMetaData>)>;

    static constexpr std::chrono::milliseconds creationPingTimeout{500};
    static constexpr std::chrono::seconds reconnectPingTimeout{12};

    // Connects at once with the creation ping.
    static std::shared_ptr<ExifReaderClient> make(MakeConnection makeConnection,
                                                  std::chrono::milliseconds pingTimeout = creationPingTimeout);
    ~ExifReaderClient() override;

    std::shared_ptr<Platform::XPCConnection> connect(std::chrono::milliseconds pingTimeout);
    std::shared_ptr<Platform::XPCConnection> usableConnection();
    bool isConnected() const;
    // The completion runs exactly once, on a connection or dispatch thread.
    void readMetadata(const std::string& from, Completion completion);
    void readMetadata(const std::string& from, bool canRetry, Completion completion);
    void close();

    bool isReusable() const override;
    void reset() override {}

    // The reconnect ping's time-out (shortened by tests).
    void setReconnectPingTimeout(std::chrono::milliseconds timeout) { reconnectTimeout_ = timeout; }

private:
    explicit ExifReaderClient(MakeConnection makeConnection);
    bool ping(const std::shared_ptr<Platform::XPCConnection>& connection, std::chrono::milliseconds timeout);
    static void retire(const std::shared_ptr<Platform::XPCConnection>& connection);

    MakeConnection makeConnection_;
    mutable std::mutex lock_;
    std::shared_ptr<Platform::XPCConnection> connection_;
    bool isInvalidated_ = false;
    bool isClosed_ = false;
    std::chrono::milliseconds reconnectTimeout_ = reconnectPingTimeout;
};

} // namespace CatalogKit
