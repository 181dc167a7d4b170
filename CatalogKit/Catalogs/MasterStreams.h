#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "Core/StructuredConcurrency/AsyncStream.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Reactive/Publisher.h"

namespace CatalogKit {

// One event of a master stream: a master read with the reader's progress,
// or a read failure without progress.
struct MasterReadEvent {
    std::optional<double> progress;
    std::variant<MasterMediaDefinitionPtr, CatalogError::CatalogReadError> result;

    const MasterMediaDefinitionPtr* master() const { return std::get_if<MasterMediaDefinitionPtr>(&result); }
    const CatalogError::CatalogReadError* error() const {
        return std::get_if<CatalogError::CatalogReadError>(&result);
    }
};

using MasterReadStream = Core::AsyncStream<MasterReadEvent>;

// Feeds one stream from a reader: photos, then videos, on its own serial
// queue. The stream always ends once both readings have returned: read
// errors and masters left out by the filter count toward the end, and when
// the reader delivered fewer masters than it counted, the consumer receives
// an `inconsistentData` error event before the end.
class MasterChannelHelper : public MasterTrigger,
                            public Core::Cancellable,
                            public std::enable_shared_from_this<MasterChannelHelper> {
public:
    static std::shared_ptr<MasterChannelHelper> make(std::shared_ptr<CatalogHelperWithTrigger> helper);
    ~MasterChannelHelper() override;

    bool isCancelled() const override;
    void cancel() override;
    void trigger(const MasterMediaDefinitionPtr& object, double progress) override;
    void trigger(CatalogError::CatalogReadError error) override;

    // Starts reading into the continuation.
    void startReading(MasterReadStream::Continuation continuation, std::optional<std::set<std::string>> mastersUuids,
                      bool excludeVideo);

private:
    explicit MasterChannelHelper(std::shared_ptr<CatalogHelperWithTrigger> helper);
    std::int64_t count(bool videos);
    void setCount(bool videos, std::int64_t count);
    void checkFinished(std::unique_lock<std::mutex>& lock);

    mutable std::mutex stateLock_;
    bool isCancelled_ = false;
    Platform::DispatchQueue masterReadQueue_;

    // The channel's state, under channelLock_.
    std::mutex channelLock_;
    std::optional<MasterReadStream::Continuation> streamContinuation_;
    std::shared_ptr<CatalogHelperWithTrigger> helper_;
    std::optional<std::int64_t> imagesCount_, videosCount_;
    std::int64_t totalPublication_ = 0;
    std::int64_t accounted_ = 0; // published, failed and filtered out
    bool isFinished_ = false;
    std::optional<std::set<std::string>> filteredMastersUuids_;
};

// The masters of a reader as a stream, with the handle that cancels it.
std::pair<MasterReadStream, std::shared_ptr<Core::Cancellable>>
masterReadStream(const std::shared_ptr<CatalogHelperWithTrigger>& helper,
                 std::optional<std::set<std::string>> mastersUuids = std::nullopt, bool excludeVideo = false);

// The same events for subscribers; none for a reader without masters.
// Reading starts when a subscriber arrives; events are delivered on the
// serial queue "Combine-Masters-Receive", then the publisher finishes.
std::optional<Platform::AnyPublisher<MasterReadEvent>>
masterReadPublisher(const std::shared_ptr<CatalogHelperWithTrigger>& helper,
                    std::optional<std::set<std::string>> mastersUuids = std::nullopt);

} // namespace CatalogKit
