#include "MessageQueue/Queue/ChangeNotifier.h"
#include <algorithm>

namespace MessageQueue {

ChangeNotifier::ChangeNotifier(std::shared_ptr<QueueDatabase> database, std::string table,
                               std::chrono::milliseconds coalescing)
    : database_(std::move(database)), table_(std::move(table)), coalescing_(coalescing) {}

ChangeNotifier::~ChangeNotifier() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (listenerId_)
        database_->removeChangeListener(listenerId_);
}

void ChangeNotifier::add(Evaluation evaluation) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        if (!thread_.joinable()) {
            listenerId_ = database_->addChangeListener([this](const std::set<std::string>& tables) {
                if (tables.count(table_))
                    wake();
            });
            thread_ = std::thread([this] { run(); });
        }
        evaluations_.push_back(std::move(evaluation));
        dirty_ = true;
    }
    wake_.notify_all();
}

void ChangeNotifier::wake() {
    {
        std::lock_guard lock(mutex_);
        dirty_ = true;
    }
    wake_.notify_all();
}

void ChangeNotifier::run() {
    for (;;) {
        std::vector<Evaluation> pass;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return dirty_ || stopping_; });
            if (stopping_)
                return;
            if (coalescing_.count() > 0) {
                wake_.wait_for(lock, coalescing_, [&] { return stopping_; });
                if (stopping_)
                    return;
            }
            dirty_ = false;
            pass = evaluations_;
        }
        std::vector<bool> goOn;
        goOn.reserve(pass.size());
        for (auto& evaluation : pass)
            goOn.push_back(evaluation());
        // Evaluations that are over leave the list; ones added meanwhile stay.
        std::lock_guard lock(mutex_);
        std::size_t i = 0;
        evaluations_.erase(std::remove_if(evaluations_.begin(), evaluations_.end(),
                                          [&](const Evaluation&) { return i < goOn.size() && !goOn[i++]; }),
                           evaluations_.end());
    }
}

} // namespace MessageQueue
