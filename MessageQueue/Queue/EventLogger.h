#pragma once
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/ChangeNotifier.h"
#include "MessageQueue/Queue/ObservationHandle.h"
#include "MessageQueue/Records/Message.h"
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace MessageQueue {

// The store of domain events published while messages ran.
class EventLogger {
public:
    virtual ~EventLogger() = default;
    virtual void log(const Event& event) = 0;
    virtual std::int64_t deleteSucceededEvents() = 0;
    virtual void cancelObservations() = 0;
    // Calls back with the newest event of these names, at start and after each change.
    virtual ObservationHandle observe(const std::set<std::string>& names,
                                      std::function<void(const Event&)> callback) = 0;
    virtual std::vector<Event> events(Date since) = 0;
    virtual std::vector<Event> events(Date since, const std::string& name) = 0;
};

class GRDBEventLogger : public EventLogger {
public:
    explicit GRDBEventLogger(GRDBConnection connection);
    ~GRDBEventLogger() override;

    void log(const Event& event) override;
    std::int64_t deleteSucceededEvents() override;
    void cancelObservations() override;
    ObservationHandle observe(const std::set<std::string>& names,
                              std::function<void(const Event&)> callback) override;
    std::vector<Event> events(Date since) override;
    std::vector<Event> events(Date since, const std::string& name) override;
    std::optional<Message> message(const std::string& uuid);

private:
    struct Observation {
        std::set<std::string> names;
        std::function<void(const Event&)> callback;
        ObservationHandle handle;
        bool fetched = false;
        std::optional<Event> last;
    };
    bool evaluate(const std::shared_ptr<Observation>& observation);

    GRDBConnection connection_;
    std::mutex mutex_;
    std::vector<ObservationHandle> cancellables_;
    // Declared last: it stops first, before what its evaluations use.
    ChangeNotifier notifier_;
};

} // namespace MessageQueue
