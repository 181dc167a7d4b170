/*
 * Runs the manager's downloads, from the lookup of an id to the installed file or folder. A
 * request registers its task in runningTasks, counts it as outstanding and starts it. The
 * completion arrives on resourceQueue, takes the task out of the map, lets finishDownload install
 * and record the version, and then calls the caller's handler. Files are received and unpacked
 * below ".incoming" and moved into place afterwards, so a failed transfer or unpacking leaves the
 * installed version alone.
 */
#include <algorithm>
#include <condition_variable>
#include <iostream>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/OnDemandResources/OnDemandDownloadTask.h"
#include "Shared/OnDemandResources/OnDemandResourceManager.h"
#include "Shared/OnDemandResources/OnDemandResourcesModule.h"
#include "Shared/OnDemandResources/URLSessionTransport.h"

namespace fs = std::filesystem;
using Platform::LogLevel;

namespace Shared {

// Completions run on resourceQueue and step into tasksQueue with sync, so a block on tasksQueue
// must not wait for resourceQueue or the two would block each other.
struct OnDemandResourceManager::Impl {
    Platform::DispatchQueue resourceQueue{"io.tavik.OnDemandResource"};
    Platform::DispatchQueue tasksQueue{"io.tavik.OnDemandResource.tasks"};
    std::map<std::string, std::shared_ptr<OnDemandDownloadTask>> runningTasks; // on tasksQueue
    // Guards transport, which is set by setTransport or created on first use.
    std::mutex transportMutex;
    std::shared_ptr<OnDemandTransport> transport;
    // Used by startTask; requestResource passes no policy and so makes no retries.
    OnDemandRetryPolicy retryPolicy;
    // Started tasks whose completion has not run yet; the manager waits for
    // them before it goes away, since their completions refer to it.
    std::mutex outstandingMutex;
    std::condition_variable outstandingChanged;
    int outstanding = 0;
    void taskStarted() {
        std::lock_guard lock(outstandingMutex);
        ++outstanding;
    }
    // Notifies with the lock held, so the waiting destructor cannot wake and free the condition
    // variable before notify_all has returned.
    void taskEnded() {
        std::lock_guard lock(outstandingMutex);
        --outstanding;
        outstandingChanged.notify_all();
    }
};

OnDemandResourceManager::OnDemandResourceManager(fs::path defaultResourcesFolder)
    : defaultResourcesFolder_(std::move(defaultResourcesFolder)),
      progress_(std::make_shared<OnDemandProgress>()), impl_(std::make_unique<Impl>()) {
    // A failure to create the folder is printed and not thrown, so the manager can still be
    // constructed.
    std::error_code ec;
    auto folder = resourcesFolderURL();
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            std::cout << "failed to create" << std::endl;
    }
}

OnDemandResourceManager::~OnDemandResourceManager() {
    // Cancelling comes first so that transfers end early and the wait is short. The wait itself is
    // limited to 30 seconds.
    cancelAllRequests();
    std::unique_lock lock(impl_->outstandingMutex);
    impl_->outstandingChanged.wait_for(lock, std::chrono::seconds(30),
                                       [&] { return impl_->outstanding == 0; });
}

void OnDemandResourceManager::setTransport(std::shared_ptr<OnDemandTransport> transport) {
    std::lock_guard lock(impl_->transportMutex);
    impl_->transport = std::move(transport);
}

std::shared_ptr<OnDemandTransport> OnDemandResourceManager::transport() const {
    std::lock_guard lock(impl_->transportMutex);
    // Created under the lock, so two threads asking first at the same time get the same transport.
    if (!impl_->transport)
        impl_->transport = URLSessionTransport::make(Platform::URLSession::shared());
    return impl_->transport;
}

void OnDemandResourceManager::waitForCallbacks() const {
    // Callbacks hop from the transport to the global queue to the resource
    // queue; a few rounds drain what was queued before the call.
    for (int i = 0; i < 3; ++i) {
        impl_->resourceQueue.sync([] {});
        impl_->tasksQueue.sync([] {});
    }
}

// Requests a single resource. An unknown id or one already being fetched throws here, before
// progress_ is replaced or a handler is called; later failures reach onComplete as an empty path.
void OnDemandResourceManager::requestResource(const std::string& id, ProgressHandler onProgress,
                                              CompletionHandler onComplete) {
    auto found = resource(id);
    if (!found)
        throw OnDemandResourceError(OnDemandResourceError::Code::unknownRessource);
    auto r = *found;
    auto destination = resourcesFolderURL() / ".incoming" / r.localFileName();
    auto task = std::make_shared<OnDemandDownloadTask>(r, destination);
    // The test and the insertion share one block on the queue, so two calls for the same id cannot
    // both register.
    bool registered = impl_->tasksQueue.sync([&] {
        if (impl_->runningTasks.count(id))
            return false;
        impl_->runningTasks[id] = task;
        return true;
    });
    if (!registered)
        throw OnDemandResourceError(OnDemandResourceError::Code::alreadyFetching);
    auto total = std::make_shared<OnDemandProgress>(100);
    {
        std::lock_guard lock(mutex_);
        progress_ = total;
    }
    // Reads the manager's progress tree at the time of the call, so the fraction covers everything
    // in that tree and not just this task.
    auto progressClosure = [this, onProgress] {
        if (onProgress)
            onProgress(progress()->fractionCompleted());
    };
    auto completion = [this, onComplete, destination](const OnDemandResource& res,
                                                      OnDemandDownloadStatus status) {
        // Gives null when cancelAllRequests has already emptied the map, which leads to the
        // cancelled branch below.
        auto taken = impl_->tasksQueue.sync([&]() -> std::shared_ptr<OnDemandDownloadTask> {
            auto it = impl_->runningTasks.find(res.id);
            if (it == impl_->runningTasks.end())
                return nullptr;
            auto t = it->second;
            impl_->runningTasks.erase(it);
            return t;
        });
        // Runs when the completion is left, even by an exception from the handler. The task
        // therefore counts as outstanding until the handler has returned, and the destructor waits
        // for that too.
        struct End {
            Impl* impl;
            ~End() { impl->taskEnded(); }
        } end{impl_.get()};
        if (taken && !taken->isCancelled()) {
            auto installed = finishDownload(res, status, destination, taken->installedCopyIsCurrent());
            if (onComplete)
                onComplete(installed, res);
            return;
        }
        std::error_code ec;
        fs::remove_all(destination, ec);
        OnDemandResourcesModule::log(LogLevel::error, "The task was not found");
        // A cancelled request still hears that nothing was installed.
        if (onComplete)
            onComplete(std::nullopt, res);
    };
    // Must come before start(): the completion may run on another thread before start() returns,
    // and it lowers the count.
    impl_->taskStarted();
    task->start(transport(), std::nullopt, installedCopyURL(r), progressClosure, completion,
                impl_->resourceQueue);
    // start() creates the task's progress, so it cannot be attached earlier. The single task gets
    // all 100 units.
    total->addChild(task->progress(), 100);
}

// Starts a task for each known id that is not being fetched and skips the others without an error.
// onComplete is called once per started resource, not once for the batch; if nothing is left to
// start, no handler is called.
void OnDemandResourceManager::requestResources(const std::vector<std::string>& ids,
                                               ProgressHandler onProgress, CompletionHandler onComplete) {
    {
        std::lock_guard lock(mutex_);
        progress_ = std::make_shared<OnDemandProgress>(100);
    }
    std::vector<OnDemandResource> kept;
    for (const auto& id : ids) {
        auto r = resource(id);
        if (!r || isFetching(id))
            continue;
        if (std::find(kept.begin(), kept.end(), *r) != kept.end())
            continue; // one task per id
        kept.push_back(*r);
    }
    if (kept.empty())
        return;
    // The list is not empty here, so the division is valid. It rounds down: 4 resources get 25
    // units each, 3 get 33.
    const std::int64_t share = 100 / static_cast<std::int64_t>(kept.size());
    for (const auto& r : kept)
        startTask(r, true, share, onProgress, onComplete);
}

// Starts one task of a batch, with retries. The map entry is written without a test, so the caller
// must have left out ids that are already running.
void OnDemandResourceManager::startTask(const OnDemandResource& r, bool, std::int64_t share,
                                        ProgressHandler onProgress, CompletionHandler onComplete) {
    OnDemandResourcesModule::log(LogLevel::info,
                                 "Requesting resource " + r.description() + " from url " + r.url);
    auto destination = resourcesFolderURL() / ".incoming" / r.localFileName();
    auto task = std::make_shared<OnDemandDownloadTask>(r, destination);
    impl_->tasksQueue.sync([&] { impl_->runningTasks[r.id] = task; });
    auto progressClosure = [this, onProgress] {
        if (onProgress)
            onProgress(progress()->fractionCompleted());
    };
    auto completion = [this, onComplete, destination](const OnDemandResource& res,
                                                      OnDemandDownloadStatus status) {
        // The flag has to be read before the entry is erased, since the map is where the
        // completion finds its task. If the map was already emptied by a cancel, the answer is
        // false.
        bool current = impl_->tasksQueue.sync([&] {
            auto it = impl_->runningTasks.find(res.id);
            if (it == impl_->runningTasks.end())
                return false;
            bool c = it->second->installedCopyIsCurrent();
            impl_->runningTasks.erase(it);
            return c;
        });
        struct End {
            Impl* impl;
            ~End() { impl->taskEnded(); }
        } end{impl_.get()};
        auto installed = finishDownload(res, status, destination, current);
        if (onComplete)
            onComplete(installed, res);
    };
    impl_->taskStarted();
    task->start(transport(), impl_->retryPolicy, installedCopyURL(r), progressClosure, completion,
                impl_->resourceQueue);
    progress()->addChild(task->progress(), share);
}

void OnDemandResourceManager::requestOutOfDateResources(ProgressHandler onProgress,
                                                        CompletionHandler onComplete) {
    std::vector<std::string> ids;
    for (const auto& r : outOfDateResources().all)
        ids.push_back(r.id);
    requestResources(ids, onProgress, onComplete);
}

// Empties the map at once, while the completions of the cancelled tasks still run later and stay
// counted as outstanding until then. The tasks post those completions to resourceQueue, so
// cancelling inside this block does not re-enter tasksQueue.
void OnDemandResourceManager::cancelAllRequests() {
    impl_->tasksQueue.sync([&] {
        for (auto& [id, task] : impl_->runningTasks)
            task->cancel();
        impl_->runningTasks.clear();
    });
}

bool OnDemandResourceManager::isFetching(const std::string& id) const {
    return impl_->tasksQueue.sync([&] { return impl_->runningTasks.count(id) > 0; });
}

bool OnDemandResourceManager::hasRunningTasks() const {
    return impl_->tasksQueue.sync([&] { return !impl_->runningTasks.empty(); });
}

// Turns the outcome of a task into the installed path, or none. Exceptions from installing or
// recording are logged and end here, so the handler is still called.
std::optional<fs::path> OnDemandResourceManager::finishDownload(const OnDemandResource& r,
                                                                OnDemandDownloadStatus status,
                                                                const fs::path& downloadedTo,
                                                                bool installedCopyIsCurrent) {
    std::optional<fs::path> result;
    if (status != OnDemandDownloadStatus::completed) {
        OnDemandResourcesModule::log(LogLevel::error,
                                     "OnDemandResource " + r.id +
                                         " was not downloaded: the installed version is kept");
    } else {
        try {
            // Nothing was downloaded in this case: the copy on disk already matches the server,
            // and only the recorded version needs to catch up.
            if (installedCopyIsCurrent) {
                auto location = localURL(r);
                recordInstalledVersion(r);
                OnDemandResourcesModule::log(LogLevel::info, "OnDemandResource " + r.id + " " + r.version +
                                                                 " is already installed at " +
                                                                 location.string() +
                                                                 ": recorded without downloading");
                result = location;
            } else {
                auto installed = install(downloadedTo, r);
                // Recorded after install() has returned, so a failed installation does not leave a
                // version on record that is not on disk.
                recordInstalledVersion(r);
                OnDemandResourcesModule::log(LogLevel::info, "OnDemandResource " + r.id + " " + r.version +
                                                                 " installed at " + installed.string());
                result = installed;
            }
        } catch (const std::exception& e) {
            OnDemandResourcesModule::log(LogLevel::severe, "OnDemandResource " + r.id +
                                                               " could not be installed (" + e.what() +
                                                               "): the installed version is kept");
            result.reset();
        }
    }
    std::error_code ec;
    // Clears what is left of the download, such as an archive after unpacking. A plain file has
    // already been moved away, and removing a missing path is no error.
    fs::remove_all(downloadedTo, ec);
    return result;
}

// Moves source to target and replaces what is there. A link, a folder and a plain file each need
// their own steps, because a rename cannot replace every kind with every other.
void OnDemandResourceManager::placeItem(const fs::path& target, const fs::path& source) {
    std::error_code ec;
    // symlink_status looks at the link itself. Following it would treat a link to a folder as that
    // folder and move the wrong thing aside.
    bool isLink = fs::is_symlink(fs::symlink_status(target, ec));
    if (isLink) {
        fs::remove(target);
        fs::rename(source, target);
        return;
    }
    if (fs::exists(fs::symlink_status(target, ec))) {
        if (fs::is_directory(target)) {
            // Folders cannot be swapped in one step: move the old one aside.
            auto aside = target;
            // The random suffix keeps the name from meeting a folder left over from an earlier
            // replacement.
            aside += ".old-" + Platform::UUID().uuidString();
            fs::rename(target, aside);
            try {
                fs::rename(source, target);
            } catch (...) {
                // Puts the old folder back if the new one could not be moved in, then passes the
                // error on.
                fs::rename(aside, target);
                throw;
            }
            fs::remove_all(aside, ec);
            return;
        }
        // A folder cannot be renamed over a plain file, so the file has to go first.
        if (fs::is_directory(source))
            fs::remove(target);
        // Otherwise rename(2) replaces the file in one step.
    }
    fs::rename(source, target);
}

// The extension of the local name decides: without an unpacking command the download is the
// resource itself and is just moved. Otherwise it is unpacked in a staging folder and its
// top-level entries are moved out. Failures are thrown for finishDownload to log.
fs::path OnDemandResourceManager::install(const fs::path& downloadedFile, const OnDemandResource& r) {
    auto local = localURL(r);
    auto command = unarchiveCommand(local);
    if (!command) {
        placeItem(local, downloadedFile);
        return local;
    }
    auto target = installedURL(r);
    auto folder = resourcesFolderURL();
    // Staging lies below the resources folder so that the later moves stay on one file system,
    // where rename works. The fresh UUID keeps installations apart.
    auto staging = folder / ".incoming" / Platform::UUID().uuidString();
    fs::create_directories(staging);
    // Removes the staging folder on return and on an exception alike.
    struct Cleanup {
        fs::path path;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } cleanup{staging};
    command->unarchive(downloadedFile, staging);
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(staging)) {
        auto name = entry.path().filename().string();
        // Skips hidden entries and the folder in which macOS archives keep extra file metadata;
        // neither belongs to the resource.
        if (name.front() == '.' || name == "__MACOSX")
            continue;
        entries.push_back(entry.path());
    }
    const auto targetName = target.filename().string();
    // Checked before anything is moved, so an archive without the expected item leaves the
    // installed files untouched.
    if (std::none_of(entries.begin(), entries.end(),
                     [&](const fs::path& p) { return p.filename() == targetName; }))
        throw OnDemandInstallError::missingItem(targetName);
    // Moves all kept entries, not just the target, since an archive may bring further files beside
    // it.
    for (const auto& entry : entries)
        placeItem(folder / entry.filename(), entry);
    return target;
}

} // namespace Shared
