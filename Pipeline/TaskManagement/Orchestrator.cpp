/*
 * Feeds subtasks to a task queue, holding back those over the back-pressure limit until running
 * ones end. Subtasks enter through add(), are scheduled or buffered, and report back through
 * completion blocks that free a slot and pull the next one from the buffer. The subtask map,
 * buffer and unfinished count are touched on serialQueue_, which puts additions, endings and
 * cancellation in one order. freeze() closes the intake and queues a last task that depends on the
 * known subtasks and ends the orchestrator. start() is what activates the subtasks' queue, so
 * subtasks added earlier wait there if it is still inactive.
 */
#include "Pipeline/TaskManagement/Orchestrator.h"

#include "Platform/Foundation/UUID.h"

namespace Pipeline {

Orchestrator::Orchestrator(std::optional<std::string> name, std::shared_ptr<Queue> tasksQueue,
                           BackPressureStrategy strategy)
    : AggregatedResultTask(name), subtasksQueue_(std::move(tasksQueue)), backPressureStrategy_(strategy),
      serialQueue_("orchestrator-serial") {
    activityGroup_ = ActivityGroup::make(Platform::UUID().uuidString(), name.value_or("Unknown"),
                                         std::nullopt, PrintType::completedUnitCount, 1, 0);
}

// The group needs a shared pointer to this task, which does not exist yet inside the constructor.
// make() calls this hook once the object has its owner.
void Orchestrator::didCreate() {
    activityGroup_->setParentTask(sharedTask());
}

void Orchestrator::debug(const std::string& message) const {
    PipelineModule::logger()->debug("[{}] {}", label(), message);
}

// The first frozen check rejects early without waiting for the serial queue. An exception raised
// inside the block is stored and rethrown here, so it reaches the caller instead of unwinding
// through the dispatch queue. The call waits for its turn, so it must not come from work already
// running on serialQueue_.
void Orchestrator::add(const std::shared_ptr<Task>& subtask) {
    if (frozen_.load())
        throw OrchestratorError(OrchestratorError::Code::frozen);
    std::exception_ptr error;
    serialQueue_.sync([&] {
        try {
            enqueue({subtask}, false);
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error)
        std::rethrow_exception(error);
}

void Orchestrator::add(const std::vector<std::shared_ptr<Task>>& subtasks, bool chained) {
    if (frozen_.load())
        throw OrchestratorError(OrchestratorError::Code::frozen);
    std::exception_ptr error;
    // The whole batch is handled in one block, so subtasks from another add() cannot land in the
    // middle of it.
    serialQueue_.sync([&] {
        try {
            enqueue(subtasks, chained);
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error)
        std::rethrow_exception(error);
}

// Tracking counts the subtask's activity towards the group's progress with the given weight. It
// does not schedule anything; that takes a separate add().
void Orchestrator::track(const std::shared_ptr<Task>& subtask, std::int64_t unitCount) {
    activityGroup_->add(subtask->activity(), unitCount);
}

void Orchestrator::track(const std::vector<std::shared_ptr<Task>>& subtasks, std::int64_t unitCount) {
    std::vector<std::shared_ptr<Activity>> activities;
    for (auto& t : subtasks)
        activities.push_back(t->activity());
    activityGroup_->add(activities, unitCount);
}

void Orchestrator::enqueue(const std::vector<std::shared_ptr<Task>>& subtasks, bool chained) {
    // Checked again because freeze() may have set the flag while this block was waiting. With this
    // check, nothing can join after the final step has collected its dependencies.
    if (frozen_.load())
        throw OrchestratorError(OrchestratorError::Code::frozen);
    auto n = std::to_string(subtasks.size());
    // Subtasks offered after cancellation are dropped with a log line, not an error, so callers
    // need not check first.
    if (isCancelled()) {
        debug("Do not schedule in a cancelled Orchestrator " + n + " " + (chained ? "chained " : "") +
              "subtasks");
        return;
    }
    debug("Schedule " + n + " " + (chained ? "chained " : "") + "subtasks");
    // Dependencies must be in place before the first subtask reaches the queue, or an active queue
    // could start a later link ahead of its predecessor.
    if (chained)
        chain(subtasks);
    // The limit is evaluated anew for each subtask because schedule() raises the count. With a
    // limit of 2 and three unfinished subtasks, the counts seen are 0, 1 and 2: two are scheduled
    // and the third is buffered.
    for (auto& t : subtasks) {
        if (shouldBuffer()) {
            debug("Buffer subtask '" + t->name().value_or("Unknown") + "'");
            subtasksBuffer_.push_back(t);
        } else {
            schedule(t);
        }
    }
}

bool Orchestrator::shouldBuffer() {
    if (backPressureStrategy_.kind == BackPressureStrategy::Kind::noLimit) {
        debug("no scheduling limit, should not buffer");
        return false;
    }
    bool buffer = unfinishedTasksCount_ >= backPressureStrategy_.limit;
    debug("limit scheduling to " + std::to_string(backPressureStrategy_.limit) +
          " subtasks, unfinishedTasksCount=" + std::to_string(unfinishedTasksCount_) +
          ", shouldBuffer=" + (buffer ? "true" : "false"));
    return buffer;
}

void Orchestrator::schedule(const std::shared_ptr<Task>& subtask) {
    debug("Add subtask '" + subtask->name().value_or("Unknown") + "'");
    // Keyed by uuid, so adding the same subtask twice keeps one entry. The entry stays after the
    // subtask ends, until cleanup(), because freeze() and cancel() walk this map.
    subtasks_[subtask->uuid()] = subtask;
    if (subtask->isFinished()) {
        // The queue refuses a finished task and it would never report back: it takes no slot.
        subtasksQueue_->add(subtask);
        return;
    }
    // The slot is taken and both callbacks are attached before the queue gets the subtask, since
    // an active queue may run it at once. The weak pointer keeps a subtask's stored callbacks from
    // holding the orchestrator alive.
    ++unfinishedTasksCount_;
    auto weak = std::weak_ptr<Orchestrator>(std::static_pointer_cast<Orchestrator>(shared_from_this()));
    // Both callbacks hand over to the orchestrator's queue without waiting,
    // so a subtask's own queue never blocks on it.
    subtask->addCompletionBlock([weak, subtask] {
        if (auto o = weak.lock())
            o->serialQueue_.async([o, subtask] { o->subtaskEnded(subtask, false); });
    });
    subtask->addCancelledCompletionBlock([weak, subtask] {
        if (auto o = weak.lock())
            o->serialQueue_.async([o, subtask] { o->subtaskEnded(subtask, true); });
    });
    subtasksQueue_->add(subtask);
}

void Orchestrator::subtaskEnded(const std::shared_ptr<Task>&, bool subtaskCancelled) {
    // Once the orchestrator is cancelled the counters no longer matter. A subtask that still
    // completed normally ends the orchestrator, and finish() ignores repeated calls.
    if (isCancelled()) {
        if (!subtaskCancelled)
            finish();
        return;
    }
    if (status() == TaskRunningStatus::finished)
        return;
    // A subtask cancelled on its own frees its place as a finished one does.
    if (unfinishedTasksCount_ > 0)
        --unfinishedTasksCount_;
    // One ending releases at most one buffered subtask. With a limit of 2, the count drops from 2
    // to 1, the front of the buffer is scheduled and the count is 2 again.
    if (backPressureStrategy_.kind == BackPressureStrategy::Kind::limitTo && !shouldBuffer())
        dequeueSubtask();
}

void Orchestrator::dequeueSubtask() {
    if (subtasksBuffer_.empty())
        return;
    auto t = subtasksBuffer_.front();
    subtasksBuffer_.pop_front();
    debug("Dequeue subtask '" + t->name().value_or("Unknown") + "'");
    schedule(t);
}

void Orchestrator::freeze() {
    debug("Freeze");
    // The exchange lets exactly one caller through, so a single final step is created; a second
    // freeze() throws.
    if (frozen_.exchange(true))
        throw OrchestratorError(OrchestratorError::Code::frozen);
    auto self = std::static_pointer_cast<Orchestrator>(shared_from_this());
    // Posted behind any enqueue() that passed its frozen check, so the lists read here are
    // complete. Buffered subtasks are included as dependencies although the queue has not received
    // them yet. With no subtasks, the final step has nothing to wait for.
    serialQueue_.async([self] {
        std::vector<std::shared_ptr<Task>> all;
        for (auto& [uuid, t] : self->subtasks_)
            all.push_back(t);
        all.insert(all.end(), self->subtasksBuffer_.begin(), self->subtasksBuffer_.end());
        auto finalStep = Task::make<ClosureTask>(all, [self] { self->allSubtasksFinished(); });
        self->subtasksQueue_->add(finalStep);
    });
}

void Orchestrator::start() {
    // Task::start() posts the active status, and isExecuting() reads it through the same queue
    // behind that post. A task cancelled beforehand reads as finished, so the subtasks' queue is
    // left as it was.
    Task::start();
    if (isExecuting())
        subtasksQueue_->setStatus(TaskQueueStatus::active);
}

void Orchestrator::cancel() {
    auto log = PipelineModule::logger();
    log->debug("[Orchestrator] cancelling {} ", label());
    auto self = std::static_pointer_cast<Orchestrator>(shared_from_this());
    // The buffer is emptied first, so a subtask ending between these blocks finds nothing left to
    // schedule. Each block holds a strong reference to keep the orchestrator alive until it has
    // run.
    serialQueue_.async([self, log] {
        log->debug("[Orchestrator] will cancel {} tasks in subtaskbuffer for {} ",
                   self->subtasksBuffer_.size(), self->label());
        for (auto& t : self->subtasksBuffer_)
            t->cancel();
        self->subtasksBuffer_.clear();
    });
    serialQueue_.async([self, log] {
        log->debug("[Orchestrator] will cancel {} running task for {} ", self->subtasks_.size(),
                   self->label());
        for (auto& [uuid, t] : self->subtasks_)
            t->cancel();
        self->unfinishedTasksCount_ = 0;
    });
    serialQueue_.async([self, log] {
        log->debug("[Orchestrator] cancel ourself for {} ", self->label());
        // The cancelled flag must be posted before finish() below, because finish() chooses
        // between the normal and cancelled callbacks by that flag.
        self->Task::cancel();
    });
    serialQueue_.async([self] { self->finish(); });
}

void Orchestrator::cleanup() {
    auto self = std::static_pointer_cast<Orchestrator>(shared_from_this());
    // Task::finish() reaches this override. The bookkeeping is dropped on the serial queue, after
    // work already posted there, and then the base class releases callbacks and dependency links.
    serialQueue_.async([self] {
        self->debug("cleanup");
        self->subtasks_.clear();
        self->subtasksBuffer_.clear();
        self->unfinishedTasksCount_ = 0;
        self->Task::cleanup();
    });
}

int Orchestrator::unfinishedTasksCount() const {
    return serialQueue_.sync([this] { return unfinishedTasksCount_; });
}

std::size_t Orchestrator::bufferedCount() const {
    return serialQueue_.sync([this] { return subtasksBuffer_.size(); });
}

std::size_t Orchestrator::subtaskCount() const {
    return serialQueue_.sync([this] { return subtasks_.size(); });
}

} // namespace Pipeline
