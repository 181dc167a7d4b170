#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

namespace Shared {

// Runs named operations one at a time, first in, first out. The call that
// finds the scheduler idle runs the queue until it is empty (including what
// others add meanwhile); other calls only queue.
class SimpleSerialTaskQueueScheduler {
public:
    using Operation = std::function<void()>;
    void schedule(const std::string& name, Operation operation);

private:
    void runNext();
    struct Entry {
        std::string name;
        Operation operation;
    };
    std::mutex mutex_;
    bool running_ = false;
    std::deque<Entry> operationQueue_;
};

// Names each operation after a value as well: "<name> - <value>".
template <typename Value> class SerialTaskQueueScheduler {
public:
    void schedule(const Value& value, const std::string& name,
                  SimpleSerialTaskQueueScheduler::Operation operation) {
        std::ostringstream text;
        text << name << " - " << value;
        simpleSerialScheduler_.schedule(text.str(), std::move(operation));
    }

private:
    SimpleSerialTaskQueueScheduler simpleSerialScheduler_;
};

} // namespace Shared
