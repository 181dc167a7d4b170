// Throughput of the persistent queue: 10,000 commands (half of them children
// of others) scheduled, popped, run by a no-op handler and finished through
// one task pool with 1, 4 and 8 running tasks, against the same work done
// with bare prepared statements: one transaction per message (the baseline),
// and the strong baseline of batched pushes, 64-row UPDATE … RETURNING pops
// and finishes committed 64 at a time. Also the cost of 64 pops over several
// names with priority tiers, and of the pool's bounded count of the work
// left, at 1,000 and at 200,000 ready messages.
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "TaskPool/TaskPool.h"
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sqlite3.h>

namespace {
// Has to stay even. runQueue makes messages in pairs, parent i and child i + 1, while its
// completion callback waits for exactly this count. With 10,001 it would schedule 10,002 messages.
constexpr int kMessages = 10000;

// Owns a new directory for one run and deletes it with its contents on destruction. The functions
// below declare it first, so it is destroyed after the local queue, pool or database options that
// use it.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        // mkdtemp overwrites the six X characters in place, so the template needs a writable
        // buffer rather than a string literal.
        std::string tmpl = (std::filesystem::temp_directory_path() / "mqbench-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        // The error_code overload reports failure through ec instead of throwing, which matters
        // because an exception leaving a destructor ends the process.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Batch size handed to the task pool, 4 when the variable is unset. atoi gives 0 for text that
// isn't a number, and the lower bound turns that into 1, so "16" gives 16 while "abc" or "-3"
// gives 1.
int batchSize() {
    const char* text = std::getenv("MQ_BENCH_BATCH");
    return text ? std::max(1, std::atoi(text)) : 4;
}

// Number of messages stored per scheduling transaction, 100 by default. The floor of 2 leaves room
// for one parent with its child and keeps runStrong's loop step above zero.
int workflowSize() {
    const char* text = std::getenv("MQ_BENCH_WORKFLOW");
    return text ? std::max(2, std::atoi(text)) : 100;
}

// Derives the key from the index alone, so a child can name its parent as uuidFor(i - 1) without a
// lookup. The keys repeat between runs, which works because each run fills its own database.
std::string uuidFor(int i) {
    return "MSG-" + std::to_string(i);
}

// Returns messages per second from starting the pool to the last completion, so scheduling is
// timed along with the work it overlaps. Returns 0 if the queue still has active messages
// afterwards, which marks an incomplete run.
double runQueue(int running) {
    TempFolder folder;
    MessageQueue::MessageDatabaseOptions options;
    options.folder = folder.path;
    auto queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
    // The completion callback captures the mutex, condition variable and counter by reference, so
    // they are declared before the pool and outlive this function's handle on it.
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<int> finished{0};
    auto pool = TaskPool::TaskPool::make(
        "bench", TaskPool::TaskPriority::medium, queue,
        [](TaskPool::TaskPool&, const MessageQueue::Message&, const Platform::CancellationToken&) {
            return TaskPool::HandlerResult{MessageQueue::MessageStatus::done, std::string("{}"),
                                           std::nullopt};
        },
        // A worker's pool serves its registry's command names.
        MessageQueue::NameSet{"Bench.Command"}, nullptr, batchSize());
    pool->setMaxTaskRunning(running);
    pool->onTaskCompletion([&](TaskPool::TaskPool&, const std::string&, MessageQueue::MessageStatus) {
        // The atomic increment gives each completion its own value, so exactly one call sees the
        // final count and notifies.
        if (++finished == kMessages) {
            // The counter changes outside the mutex, so the lock is needed here. Without it the
            // notification could fall between the waiter's test of the count and its going to
            // sleep, and the waiter would then sleep until the timeout.
            std::lock_guard lock(mutex);
            cv.notify_all();
        }
    });
    auto start = std::chrono::steady_clock::now();
    pool->run();
    // Commands are scheduled as workflows of parents and their children,
    // each workflow stored in one transaction.
    const int workflow = workflowSize();
    std::vector<MessageQueue::Message> batch;
    for (int i = 0; i < kMessages; i += 2) {
        // The parent starts ready and the child pending. The run can therefore reach the full
        // count only if finishing parents makes their children available.
        MessageQueue::Message parent(uuidFor(i), MessageQueue::MessageStatus::ready, "Bench.Command", "{}");
        MessageQueue::Message child(uuidFor(i + 1), MessageQueue::MessageStatus::pending, "Bench.Command",
                                    "{}");
        child.parentUuid = parent.uuid;
        batch.push_back(parent);
        batch.push_back(child);
        // The batch grows by two, so a pair is not split between saves. An odd setting rounds up:
        // 101 saves 102 messages at a time.
        if (static_cast<int>(batch.size()) >= workflow) {
            queue->save(batch);
            batch.clear();
        }
    }
    // Stores the remainder when the workflow size doesn't divide the total. With 100 nothing is
    // left; with 300 the last 100 messages are saved here.
    if (!batch.empty())
        queue->save(batch);
    {
        std::unique_lock lock(mutex);
        // The time limit keeps a stalled run from hanging the benchmark. The result of the wait
        // isn't used, since the check of active messages below decides whether the rate counts.
        cv.wait_for(lock, std::chrono::minutes(5), [&] { return finished.load() == kMessages; });
    }
    // Taken before the pool is stopped, so shutdown is not part of the measured time.
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pool->stop();
    std::fprintf(stderr, "queue (%d running): %.2f s, %llu write transactions\n", running, seconds,
                 static_cast<unsigned long long>(queue->connection().dbPool->writeTransactionCount()));
    if (queue->countActive() != 0)
        return 0;
    return kMessages / seconds;
}

// Accepts the three result codes that mean success for the calls made here: OK from open, prepare
// and exec, and DONE or ROW from step. Anything else aborts the benchmark, so no rate is reported
// from a failed statement.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// perStatement: every statement its own transaction (the queue's own
// granularity) instead of one transaction per message.
double runBaseline(bool perStatement) {
    if (std::getenv("MQ_BENCH_QUEUE_ONLY"))
        return 1;
    TempFolder folder;
    MessageQueue::MessageDatabaseOptions options;
    options.folder = folder.path;
    { MessageQueue::openMessageDatabase(options); } // same schema and indexes
    sqlite3* db = nullptr;
    // The name has to match the file that openMessageDatabase creates in this folder. sqlite3_open
    // would create an empty database under another name, and preparing the INSERT would then fail
    // for want of the message table.
    check(sqlite3_open((folder.path / "QuilloMessages.sqlite").c_str(), &db), db);
    // With WAL and synchronous NORMAL, a commit appends to the log without a sync of its own. The
    // synchronous setting belongs to the connection, so it must be set on this one too.
    check(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), db);
    // The same durability setting as the queue's pool.
    check(sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *insert, *lock, *done, *release, *begin, *commit;
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO message (uuid, status, name, input, creationDate, groupUuid, parentUuid) "
              "VALUES (?, ?, 'Bench.Command', '{}', ?, ?, ?)",
              -1, &insert, nullptr),
          db);
    // In these statements status 0 is a child waiting for its parent, 1 is ready, 2 is taken and 3
    // is done. The row is found by uuid alone, whatever its status.
    check(sqlite3_prepare_v2(db,
                             "UPDATE message SET status = 2, lockDate = ?, runner = 'bench' WHERE uuid = ?",
                             -1, &lock, nullptr),
          db);
    check(sqlite3_prepare_v2(db, "UPDATE message SET status = 3, doneDate = ?, output = '{}' WHERE uuid = ?",
                             -1, &done, nullptr),
          db);
    check(sqlite3_prepare_v2(db, "UPDATE message SET status = 1 WHERE parentUuid = ? AND status = 0", -1,
                             &release, nullptr),
          db);
    // IMMEDIATE takes the write lock at the start instead of at the first write.
    check(sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr), db);
    check(sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr), db);
    // Runs a statement that yields no rows. The reset is required before new values can be bound
    // for the next message; it keeps the old bindings.
    auto run = [&](sqlite3_stmt* s) {
        check(sqlite3_step(s), db);
        sqlite3_reset(s);
    };
    // Formatted once before the clock starts, so date formatting doesn't count against the SQLite
    // figures.
    auto now = Platform::databaseDateString(Platform::now());
    auto start = std::chrono::steady_clock::now();
    // Each message goes through four statements: insert, lock, done and release. Per message that
    // is one explicit transaction, or four autocommitted statements when perStatement is set.
    for (int i = 0; i < kMessages; ++i) {
        auto uuid = uuidFor(i);
        bool isChild = i % 2 == 1;
        auto parent = uuidFor(i - 1);
        if (!perStatement)
            run(begin);
        // SQLITE_TRANSIENT makes SQLite copy the text, so the binding doesn't depend on the
        // lifetime of the loop's strings.
        sqlite3_bind_text(insert, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, isChild ? 0 : 1);
        sqlite3_bind_text(insert, 3, now.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, uuid.c_str(), -1, SQLITE_TRANSIENT);
        // Bindings survive a reset, so a parent must bind null explicitly or it would keep the
        // parentUuid of the child inserted before it.
        if (isChild)
            sqlite3_bind_text(insert, 5, parent.c_str(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(insert, 5);
        run(insert);
        // Both statements take the date as parameter 1 and the uuid as parameter 2, which lets one
        // loop bind them. The array order matters, as a message is locked before it is done.
        for (auto* s : {lock, done}) {
            sqlite3_bind_text(s, 1, now.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, uuid.c_str(), -1, SQLITE_TRANSIENT);
            run(s);
        }
        sqlite3_bind_text(release, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
        run(release);
        if (!perStatement)
            run(commit);
    }
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Statements are finalized before the close, because sqlite3_close refuses with SQLITE_BUSY
    // while prepared statements remain.
    for (auto* s : {insert, lock, done, release, begin, commit})
        sqlite3_finalize(s);
    sqlite3_close(db);
    return kMessages / seconds;
}

// Bare SQLite done well: workflows pushed in one transaction each, pops of 64
// rows in one UPDATE … RETURNING, and the finishes (with their releases)
// committed 64 at a time.
double runStrong() {
    TempFolder folder;
    MessageQueue::MessageDatabaseOptions options;
    options.folder = folder.path;
    { MessageQueue::openMessageDatabase(options); } // same schema and indexes
    sqlite3* db = nullptr;
    check(sqlite3_open((folder.path / "QuilloMessages.sqlite").c_str(), &db), db);
    check(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), db);
    check(sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *insert, *pop, *done, *release;
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO message (uuid, status, name, input, creationDate, groupUuid, parentUuid) "
              "VALUES (?, ?, 'Bench.Command', '{}', ?, ?, ?)",
              -1, &insert, nullptr),
          db);
    // Selecting and marking happen in one statement, and RETURNING hands back the uuids without a
    // second query. The limit sits in the subquery because UPDATE itself takes a LIMIT only in
    // specially built SQLite libraries.
    check(sqlite3_prepare_v2(db,
                             "UPDATE message SET status = 2, lockDate = ?1, runner = 'bench' WHERE rowid IN "
                             "(SELECT rowid FROM message WHERE name = 'Bench.Command' AND status = 1 "
                             "ORDER BY creationDate LIMIT 64) RETURNING uuid",
                             -1, &pop, nullptr),
          db);
    check(sqlite3_prepare_v2(db, "UPDATE message SET status = 3, doneDate = ?, output = '{}' WHERE uuid = ?",
                             -1, &done, nullptr),
          db);
    check(sqlite3_prepare_v2(db, "UPDATE message SET status = 1 WHERE parentUuid = ? AND status = 0", -1,
                             &release, nullptr),
          db);
    auto exec = [&](const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); };
    auto run = [&](sqlite3_stmt* s) {
        check(sqlite3_step(s), db);
        sqlite3_reset(s);
    };
    auto now = Platform::databaseDateString(Platform::now());
    auto start = std::chrono::steady_clock::now();
    const int workflow = workflowSize();
    // With the default of 100 this makes 100 transactions of 100 rows. The inner std::min cuts the
    // last one short when the size doesn't divide evenly: with 300 it starts at 9,900 and holds
    // 100 rows.
    for (int first = 0; first < kMessages; first += workflow) {
        exec("BEGIN IMMEDIATE");
        for (int i = first; i < std::min(kMessages, first + workflow); ++i) {
            auto uuid = uuidFor(i);
            bool isChild = i % 2 == 1;
            auto parent = uuidFor(i - 1);
            sqlite3_bind_text(insert, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 2, isChild ? 0 : 1);
            sqlite3_bind_text(insert, 3, now.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, uuid.c_str(), -1, SQLITE_TRANSIENT);
            if (isChild)
                sqlite3_bind_text(insert, 5, parent.c_str(), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(insert, 5);
            run(insert);
        }
        exec("COMMIT");
    }
    int finished = 0;
    // Half the messages start ready, and the rest become ready as the release statement runs for
    // their parents. At 64 per pop, 10,000 messages need at least 157 rounds of two transactions
    // each.
    while (finished < kMessages) {
        std::vector<std::string> popped;
        exec("BEGIN IMMEDIATE");
        sqlite3_bind_text(pop, 1, now.c_str(), -1, SQLITE_TRANSIENT);
        // Each uuid is copied into a string at once, because the column's text is valid only until
        // the next step or reset.
        while (sqlite3_step(pop) == SQLITE_ROW)
            popped.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(pop, 0)));
        sqlite3_reset(pop);
        exec("COMMIT");
        // An empty pop means nothing is ready although messages are still missing. Leaving here
        // avoids an endless loop, and the return value then becomes 0. The pop's transaction is
        // already committed at this point.
        if (popped.empty())
            break;
        // Finishing a message and releasing its children share this transaction, so a committed
        // parent can't be left with children still pending.
        exec("BEGIN IMMEDIATE");
        for (const auto& uuid : popped) {
            sqlite3_bind_text(done, 1, now.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(done, 2, uuid.c_str(), -1, SQLITE_TRANSIENT);
            run(done);
            sqlite3_bind_text(release, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
            run(release);
        }
        exec("COMMIT");
        finished += static_cast<int>(popped.size());
    }
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto* s : {insert, pop, done, release})
        sqlite3_finalize(s);
    sqlite3_close(db);
    return finished == kMessages ? kMessages / seconds : 0;
}

// Runs the queue at each concurrency and then the bare SQLite variants, and publishes the rates
// they timed themselves. With MQ_BENCH_QUEUE_ONLY set, the SQLite rates stay 0 and so do both
// ratios.
void BM_MessageQueueThroughput(benchmark::State& state) {
    std::map<int, double> queueRate;
    double baselineRate = 0, perStatementRate = 0, strongRate = 0;
    for (auto _ : state) {
        for (int running : {1, 4, 8})
            queueRate[running] = runQueue(running);
        if (!std::getenv("MQ_BENCH_QUEUE_ONLY")) {
            baselineRate = runBaseline(false);
            perStatementRate = runBaseline(true);
            strongRate = runStrong();
        }
    }
    double best = std::max({queueRate[1], queueRate[4], queueRate[8]});
    for (auto [running, rate] : queueRate) {
        state.counters["queue_msgs_per_s_" + std::to_string(running)] = rate;
        std::printf("queue_msgs_per_s running=%d: %.0f\n", running, rate);
    }
    state.counters["sqlite_baseline_msgs_per_s"] = baselineRate;
    state.counters["sqlite_per_statement_msgs_per_s"] = perStatementRate;
    state.counters["sqlite_strong_msgs_per_s"] = strongRate;
    // The two ratios use different queue figures: this one takes the rate with 8 running tasks,
    // the next one the best of the three. The tests for a positive rate prevent a division by
    // zero.
    state.counters["queue_vs_baseline"] = baselineRate > 0 ? queueRate[8] / baselineRate : 0;
    state.counters["queue_vs_strong"] = strongRate > 0 ? best / strongRate : 0;
    std::printf("sqlite_strong_msgs_per_s: %.0f\nqueue_vs_strong=%.2f\n", strongRate,
                strongRate > 0 ? best / strongRate : 0);
}
// One iteration is enough, as it already processes 10,000 messages per variant, and a further one
// would overwrite the rates. Real time is used because the main thread spends part of the run
// waiting for the pool.
BENCHMARK(BM_MessageQueueThroughput)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A message database holding `ready` ready messages of three names.
void fillReadyBacklog(const std::filesystem::path& folder, int ready) {
    MessageQueue::MessageDatabaseOptions options;
    options.folder = folder;
    { MessageQueue::openMessageDatabase(options); }
    sqlite3* db = nullptr;
    check(sqlite3_open((folder / "QuilloMessages.sqlite").c_str(), &db), db);
    sqlite3_stmt* insert;
    // The uuid is bound once as ?1 and also serves as groupUuid, so each message forms its own
    // group.
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO message (uuid, status, name, input, creationDate, groupUuid) "
                             "VALUES (?1, 1, ?2, '{}', ?3, ?1)",
                             -1, &insert, nullptr),
          db);
    // One transaction around all inserts keeps the setup short, as 200,000 separate commits would
    // be far slower.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    const char* names[] = {"Bench.A", "Bench.B", "Bench.C"};
    // Creation times run forward from a day ago in steps of 1 ms. Even 200,000 rows span just 200
    // seconds, so they all lie in the past.
    auto base = Platform::now() - std::chrono::hours(24);
    for (int i = 0; i < ready; ++i) {
        auto uuid = uuidFor(i);
        auto date = Platform::databaseDateString(
            std::chrono::time_point_cast<std::chrono::milliseconds>(base + std::chrono::milliseconds(i)));
        sqlite3_bind_text(insert, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
        // Names rotate with the index: 1,000 rows give 334 of Bench.A and 333 each of the other
        // two. SQLITE_STATIC avoids a copy, which is allowed because the literals live as long as
        // the program.
        sqlite3_bind_text(insert, 2, names[i % 3], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, date.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

// 64-message pops over three names with two priority tiers, with `ready`
// messages waiting; each popped batch is given back so the backlog stays.
void BM_PopOverReadyBacklog(benchmark::State& state) {
    const auto ready = static_cast<int>(state.range(0));
    TempFolder folder;
    fillReadyBacklog(folder.path, ready);
    MessageQueue::MessageDatabaseOptions options;
    options.folder = folder.path;
    MessageQueue::GRDBMessageQueue queue(MessageQueue::openMessageDatabase(options));
    const MessageQueue::NameSet names{"Bench.A", "Bench.B", "Bench.C"};
    // Bench.C and Bench.A each form a tier, while Bench.B is requested in names but belongs to
    // neither, so the pop also has to deal with a name without a tier.
    const MessageQueue::PopPriority priority({{"Bench.C"}, {"Bench.A"}});
    for (auto _ : state) {
        auto popped = queue.pop(64, names, priority, std::string("bench"));
        // Giving the batch back is kept out of the timing. Without it a backlog of 1,000 would be
        // used up after 16 pops of 64, and later iterations would measure an empty queue.
        state.PauseTiming();
        std::vector<std::string> uuids;
        for (auto& m : popped)
            uuids.push_back(m.uuid);
        // Passes the same runner name that the pop used.
        queue.releaseHeld(uuids, std::string("bench"));
        state.ResumeTiming();
    }
    state.counters["ready"] = ready;
}
// The same pop is measured at two backlog sizes, so the difference shows how its cost grows with
// the number of waiting messages.
BENCHMARK(BM_PopOverReadyBacklog)->Arg(1000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The task pool's check for work left (counted up to 1,000) with `ready`
// messages waiting, by names and without; beside it the full count.
void BM_WorkCountOverReadyBacklog(benchmark::State& state) {
    const auto ready = static_cast<int>(state.range(0));
    const bool bounded = state.range(1) != 0;
    TempFolder folder;
    fillReadyBacklog(folder.path, ready);
    MessageQueue::MessageDatabaseOptions options;
    options.folder = folder.path;
    MessageQueue::GRDBMessageQueue queue(MessageQueue::openMessageDatabase(options));
    const MessageQueue::NameSet names{"Bench.A", "Bench.B", "Bench.C"};
    std::int64_t counted = 0;
    for (auto _ : state) {
        // Each variant adds a count by names and a count without. All rows carry one of the three
        // names, so at 200,000 the full counts add up to 400,000, while the bounded ones stop at
        // 1,000 each and give 2,000.
        counted = bounded ? queue.countReadyOrLockedUpTo(names, 1000) + queue.countReadyOrLockedUpTo(1000)
                          : queue.countReadyOrLocked(names) + queue.countReadyOrLocked();
        // Makes the compiler treat the result as used, so the counting can't be optimized away.
        benchmark::DoNotOptimize(counted);
    }
    state.counters["ready"] = ready;
    state.counters["bounded"] = bounded;
}
// The first argument is the backlog size, the second selects the bounded count (1) or the full one
// (0). At 1,000 messages both give the same sum, so the larger backlog is where the bound matters.
BENCHMARK(BM_WorkCountOverReadyBacklog)
    ->Args({1000, 1})
    ->Args({200000, 1})
    ->Args({1000, 0})
    ->Args({200000, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
