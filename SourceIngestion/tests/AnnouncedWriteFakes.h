#pragma once

// A ledger in memory and the rig the announced-write tests share: a migrated
// application database with one folder source, a message queue with its
// scheduler, and a reconciler over them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MigratedAppDatabase.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteLedger.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

namespace SourceIngestionTests {

using namespace SourceIngestion;

// Writes by normalised key; a path matches at the same size within a second,
// a catalog item within two.
class MemoryLedger final : public AnnouncedWriteLedger {
public:
    struct Write {
        std::int64_t id;
        Platform::Date date;
        std::optional<std::int64_t> size;
        bool applied = false;
    };
    void announce(const AnnouncedWriteKey& key, Platform::Date date, std::optional<std::int64_t> size = {},
                  bool applied = false) {
        std::lock_guard lock(mutex);
        writes[key.normalized()].push_back({++lastId, date, size, applied});
    }
    bool hasAnnouncedWrites() override {
        ++calls;
        std::lock_guard lock(mutex);
        return !writes.empty();
    }
    bool isAnnounced(const std::string&, Platform::Date, std::int64_t) override { return false; }
    bool isAnnouncedLightroom(const std::string&, Platform::Date) override { return false; }
    bool isAnnouncedPhotos(const std::string&, Platform::Date) override { return false; }
    void consume(const std::vector<AnnouncedWriteKey>&) override {}
    std::map<std::string, AnnouncedFileState> announcedFileStates(const std::string& under) override {
        ++calls;
        std::lock_guard lock(mutex);
        std::map<std::string, AnnouncedFileState> states;
        const std::string prefix = under.back() == '/' ? under : under + "/";
        for (const auto& [key, list] : writes)
            if (key.kind == AnnouncedWriteKey::Kind::path && key.value.rfind(prefix, 0) == 0 && list.back().size)
                states[key.value] = {list.back().date, *list.back().size};
        return states;
    }
    std::vector<AnnouncedWriteMatch> explanations(const std::vector<AnnouncedWriteObservation>& observations) override {
        ++calls;
        std::lock_guard lock(mutex);
        std::vector<AnnouncedWriteMatch> matches;
        for (const auto& o : observations) {
            const auto key = o.key.normalized();
            auto found = writes.find(key);
            if (found == writes.end())
                continue;
            AnnouncedWriteMatch match{key, {}, false};
            for (const auto& w : found->second) {
                const double apart = std::fabs(std::chrono::duration<double>(o.date - w.date).count());
                const bool isPath = key.kind == AnnouncedWriteKey::Kind::path;
                if (isPath ? (w.size && o.size == w.size && apart <= 1.0) : apart <= 2.0) {
                    match.writeIds.push_back(w.id);
                    match.isApplied = match.isApplied || w.applied;
                }
            }
            if (!match.writeIds.empty())
                matches.push_back(match);
        }
        return matches;
    }
    void markApplied(const std::vector<AnnouncedWriteMatch>& matches) override {
        std::lock_guard lock(mutex);
        for (const auto& m : matches) {
            marked.push_back(m);
            for (auto& w : writes[m.key])
                w.applied = true;
        }
    }

    std::mutex mutex;
    std::map<AnnouncedWriteKey, std::vector<Write>> writes;
    std::vector<AnnouncedWriteMatch> marked;
    std::int64_t lastId = 0;
    std::atomic<int> calls{0};
};

inline Platform::Date after(Platform::Date date, double seconds) {
    return date + std::chrono::duration_cast<Platform::Date::duration>(std::chrono::duration<double>(seconds));
}

// Sets a file's content modification date.
inline void setModificationDate(const std::filesystem::path& path, Platform::Date date) {
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(date));
}

struct AnnouncedWriteRig {
    AnnouncedWriteRig() {
        app.execute("INSERT INTO volume (id, uuid, name, url, backupType, isDemo) VALUES (1, 'VOL', 'Disk', "
                    "'file:///', 2, 0)");
        app.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid, externalId, "
                    "lastIngestionStatus) VALUES (1, 'Trips', 1, ?, 5, 1, 'S1', 'S1', 0)",
                    CorePersistence::arguments(Persistence::FileURL::text(dir.path()) + "/"));
        app.execute("INSERT INTO finderCatalogIntegrity (uuid, snapshotDate, syncDate) VALUES ('S1', "
                    "'2020-01-01 00:00:00.000', '2020-01-01 00:00:00.000')");
        app.execute("INSERT INTO pathLocation (id, uuid, volumeId, relativePath) VALUES (5, 'L5', 1, ?)",
                    CorePersistence::arguments(dir.path().string()));
        source.id = 1;
        source.name = "Trips";
        source.type = Persistence::SourceType::Finder;
        source.setInternalUuid("S1");
        source.url = Persistence::FileURL::text(dir.path()) + "/";
        MessageQueue::MessageDatabaseOptions options;
        options.folder = queueDir.path();
        queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
        scheduler =
            std::make_shared<Shared::CommandScheduler>(queue, std::make_shared<Shared::CommandConsumerRegistry>());
        reconciler = std::make_shared<AnnouncedWriteReconciler>(
            ledger, std::make_shared<SourceSyncRepository>(app.connection),
            std::make_shared<ExistingSourceRepository>(app.connection), scheduler, log.logger());
    }

    // A master of the source at a path relative to its folder.
    void addMaster(std::int64_t id, const std::string& externalId, const std::string& relativePath) {
        app.execute("INSERT INTO master (id, sourceId, volumeId, internalUuid, externalId, masterPath, locationId, "
                    "captureDateRereadPending, status, mediaFileType, fileWidth, fileHeight, pixelWidth, pixelHeight) "
                    "VALUES (?, 1, 1, ?, ?, ?, 5, 0, 0, 0, 1, 1, 1, 1)",
                    CorePersistence::arguments(id, "MU" + std::to_string(id), externalId, relativePath));
    }

    // Announces a file as it is on disk, or with its date and size moved.
    void announceAsIs(const std::filesystem::path& path, double dateOffset = 0, std::int64_t sizeOffset = 0) {
        auto state = reconciler->fileStates({path.string()}, false);
        ASSERT_EQ(state.size(), 1u) << path;
        ledger->announce(AnnouncedWriteKey::path(path.string()),
                         after(state.begin()->second.modificationDate, dateOffset),
                         state.begin()->second.size + sizeOffset);
    }

    QuilloTest::TempDir dir{"announced"};
    QuilloTest::TempDir queueDir{"announced-queue"};
    MigratedAppDatabase app;
    QuilloTest::RecordingLogger log{"announced"};
    Persistence::Source source;
    std::shared_ptr<MemoryLedger> ledger = std::make_shared<MemoryLedger>();
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue;
    std::shared_ptr<Shared::CommandScheduler> scheduler;
    std::shared_ptr<AnnouncedWriteReconciler> reconciler;
};

} // namespace SourceIngestionTests
