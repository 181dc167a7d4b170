#include "CatalogKit/Catalogs/MasterStreams.h"

#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Reactive/PassthroughSubject.h"

namespace CatalogKit {

MasterChannelHelper::MasterChannelHelper(std::shared_ptr<CatalogHelperWithTrigger> helper)
    : masterReadQueue_("AsyncChannel-Masters-Reading"), helper_(std::move(helper)) {}

MasterChannelHelper::~MasterChannelHelper() = default;

std::shared_ptr<MasterChannelHelper> MasterChannelHelper::make(std::shared_ptr<CatalogHelperWithTrigger> helper) {
    std::shared_ptr<MasterChannelHelper> channel(new MasterChannelHelper(std::move(helper)));
    channel->helper_->setTarget(channel);
    return channel;
}

bool MasterChannelHelper::isCancelled() const {
    std::lock_guard lock(stateLock_);
    return isCancelled_;
}

void MasterChannelHelper::cancel() {
    std::lock_guard lock(stateLock_);
    isCancelled_ = true;
}

namespace {

std::int64_t countRead(CatalogHelperWithTrigger& reader, const Core::HasCancellation& token,
                       const std::optional<std::set<std::string>>& filter, bool videos) {
    auto inFilter = [&filter](const auto& items) {
        std::int64_t n = 0;
        for (const auto& item : items)
            if (item && (!filter || filter->count(item->uuid())))
                ++n;
        return n;
    };
    if (videos) {
        if (auto* noCache = dynamic_cast<HasVideosParsingWithNoCache*>(&reader))
            return noCache->parseVideos(&token, filter);
        if (auto* withVideos = dynamic_cast<HasVideos*>(&reader)) {
            std::optional<std::vector<std::string>> list;
            if (filter)
                list = std::vector<std::string>(filter->begin(), filter->end());
            return inFilter(withVideos->videos(&token, list));
        }
        return 0;
    }
    if (auto* noCache = dynamic_cast<HasMasterParsingWithNoCache*>(&reader))
        return noCache->parseMasters(&token, filter);
    if (auto* withMasters = dynamic_cast<HasMasters*>(&reader)) {
        std::optional<std::vector<std::string>> list;
        if (filter)
            list = std::vector<std::string>(filter->begin(), filter->end());
        return inFilter(withMasters->masters(&token, list));
    }
    return 0;
}

} // namespace

std::int64_t MasterChannelHelper::count(bool videos) {
    if (isCancelled())
        return 0;
    auto log = catalogKitLogger();
    if (videos)
        log->debug("starting to read masters Videos");
    else
        log->debug("starting to read masters");
    std::optional<std::set<std::string>> filter;
    {
        std::lock_guard lock(channelLock_);
        filter = filteredMastersUuids_;
    }
    std::int64_t n = 0;
    try {
        n = countRead(*helper_, *this, filter, videos);
    } catch (const std::exception& error) {
        // A reader that fails ends its kind with what it delivered; the
        // consumer sees the failure as an error event.
        log->error("Reading masters failed: {}", error.what());
        trigger(CatalogError::CatalogReadError::inconsistentData);
        return 0;
    }
    if (videos)
        log->debug("Received : {} Videos", n);
    else
        log->debug("Received : {} Images", n);
    return n;
}

void MasterChannelHelper::setCount(bool videos, std::int64_t n) {
    std::unique_lock lock(channelLock_);
    (videos ? videosCount_ : imagesCount_) = n;
    checkFinished(lock);
}

void MasterChannelHelper::startReading(MasterReadStream::Continuation continuation,
                                       std::optional<std::set<std::string>> mastersUuids, bool excludeVideo) {
    {
        std::lock_guard lock(channelLock_);
        filteredMastersUuids_ = std::move(mastersUuids);
        streamContinuation_ = continuation;
    }
    std::weak_ptr<MasterChannelHelper> weak = weak_from_this();
    continuation.onTermination([weak] {
        if (auto channel = weak.lock())
            channel->cancel();
    });
    auto self = shared_from_this();
    masterReadQueue_.async([self, excludeVideo] {
        self->setCount(false, self->count(false));
        self->setCount(true, excludeVideo ? 0 : self->count(true));
    });
}

void MasterChannelHelper::trigger(const MasterMediaDefinitionPtr& object, double progress) {
    std::unique_lock lock(channelLock_);
    if (isFinished_ || !object)
        return;
    if (filteredMastersUuids_ && !filteredMastersUuids_->count(object->uuid())) {
        ++accounted_;
        checkFinished(lock);
        return;
    }
    if (streamContinuation_)
        streamContinuation_->yield(MasterReadEvent{progress, object});
    ++totalPublication_;
    ++accounted_;
    catalogKitLogger()->debug("MasterChanelHelper | add to the stream {}", object->uuid());
    checkFinished(lock);
}

void MasterChannelHelper::trigger(CatalogError::CatalogReadError error) {
    std::unique_lock lock(channelLock_);
    if (isFinished_)
        return;
    if (streamContinuation_)
        streamContinuation_->yield(MasterReadEvent{std::nullopt, error});
    ++accounted_;
    catalogKitLogger()->debug("MasterChanelHelper | received {} and add it to the channel", toString(error));
    checkFinished(lock);
}

void MasterChannelHelper::checkFinished(std::unique_lock<std::mutex>& lock) {
    if (isFinished_ || !imagesCount_ || !videosCount_)
        return;
    // Both readings have returned, so every trigger of the reader has come
    // in: the stream ends now, whatever the counts say.
    if (accounted_ < *imagesCount_ + *videosCount_ && streamContinuation_ && !isCancelled())
        streamContinuation_->yield(MasterReadEvent{std::nullopt, CatalogError::CatalogReadError::inconsistentData});
    catalogKitLogger()->debug("Finish Stream");
    isFinished_ = true;
    auto continuation = std::move(streamContinuation_);
    streamContinuation_.reset();
    auto helper = helper_;
    lock.unlock();
    // The reader is free again before the consumer sees the end.
    helper->removeTarget();
    if (continuation)
        continuation->finish();
    lock.lock();
}

std::pair<MasterReadStream, std::shared_ptr<Core::Cancellable>>
masterReadStream(const std::shared_ptr<CatalogHelperWithTrigger>& helper, std::optional<std::set<std::string>> mastersUuids,
                 bool excludeVideo) {
    auto channel = MasterChannelHelper::make(helper);
    auto [stream, continuation] = MasterReadStream::makeStream();
    channel->startReading(continuation, std::move(mastersUuids), excludeVideo);
    return {std::move(stream), channel};
}

namespace {

// One subscriber's reading: the reader's target while it reads.
class MasterReadSubscription : public MasterTrigger, public std::enable_shared_from_this<MasterReadSubscription> {
public:
    MasterReadSubscription(std::shared_ptr<CatalogHelperWithTrigger> helper, std::optional<std::set<std::string>> filter)
        : helper_(std::move(helper)), mastersUuids_(std::move(filter)), masterReadQueue_("Combine-Masters-Reading"),
          masterReceiveQueue_("Combine-Masters-Receive") {}

    Platform::AnyCancellable start(std::shared_ptr<Platform::Subscriber<MasterReadEvent>> subscriber) {
        helper_->setTarget(shared_from_this());
        auto delivery = events_.receive(masterReceiveQueue_)
                            .sink([subscriber](const Platform::Completion& c) { subscriber->receive(c); },
                                  [subscriber](const MasterReadEvent& e) { subscriber->receive(e); });
        auto self = shared_from_this();
        std::optional<std::vector<std::string>> list;
        if (mastersUuids_)
            list = std::vector<std::string>(mastersUuids_->begin(), mastersUuids_->end());
        masterReadQueue_.async([self, list] {
            auto log = catalogKitLogger();
            if (auto* masters = dynamic_cast<HasMasters*>(self->helper_.get())) {
                log->debug("starting to read masters");
                self->read([&] { masters->masters(&self->cancellableWrapper_, list); });
            }
            if (auto* videos = dynamic_cast<HasVideos*>(self->helper_.get())) {
                log->debug("starting to read videos masters");
                self->read([&] { videos->videos(&self->cancellableWrapper_, list); });
            }
            self->helper_->removeTarget();
            self->events_.send(Platform::Completion::finished());
        });
        std::weak_ptr<MasterReadSubscription> weak = self;
        return Platform::AnyCancellable([weak, delivery]() mutable {
            delivery.cancel();
            if (auto subscription = weak.lock()) {
                subscription->cancellableWrapper_.cancel();
                catalogKitLogger()->debug("masterReadPublisher cancelled for {}",
                                          subscription->helper_->getCatalogName());
            }
        });
    }

    void trigger(const MasterMediaDefinitionPtr& object, double progress) override {
        if (!object)
            return;
        catalogKitLogger()->debug("received {} and add it to the queue", object->uuid());
        events_.send(MasterReadEvent{progress, object});
    }
    void trigger(CatalogError::CatalogReadError error) override {
        catalogKitLogger()->debug("received {} and add it to the queue", toString(error));
        events_.send(MasterReadEvent{std::nullopt, error});
    }

private:
    template <typename F> void read(F&& work) {
        try {
            work();
        } catch (const std::exception& error) {
            catalogKitLogger()->error("Reading masters failed: {}", error.what());
            events_.send(MasterReadEvent{std::nullopt, CatalogError::CatalogReadError::inconsistentData});
        }
    }

    std::shared_ptr<CatalogHelperWithTrigger> helper_;
    std::optional<std::set<std::string>> mastersUuids_;
    Platform::PassthroughSubject<MasterReadEvent> events_;
    Core::SimpleCancellable cancellableWrapper_;
    Platform::DispatchQueue masterReadQueue_;
    Platform::DispatchQueue masterReceiveQueue_;
};

} // namespace

std::optional<Platform::AnyPublisher<MasterReadEvent>>
masterReadPublisher(const std::shared_ptr<CatalogHelperWithTrigger>& helper, std::optional<std::set<std::string>> mastersUuids) {
    if (!helper || !dynamic_cast<HasMasters*>(helper.get()))
        return std::nullopt;
    return Platform::AnyPublisher<MasterReadEvent>(
        [helper, mastersUuids](std::shared_ptr<Platform::Subscriber<MasterReadEvent>> subscriber) {
            auto subscription = std::make_shared<MasterReadSubscription>(helper, mastersUuids);
            return subscription->start(std::move(subscriber));
        });
}

} // namespace CatalogKit
