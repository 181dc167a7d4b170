#include <gtest/gtest.h>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "TestSupport.h"

using namespace Persistence;
using namespace CorePersistence;
using PersistenceTests::TempDir;
using Shared::SourceConfigPayload;
using Status = SourceConfigurationChangeOrder::Status;

namespace {

// The catalog's repository, counting the payload reads and able to fail them.
class CountingRepository : public SourceConfigurationRepository {
public:
    explicit CountingRepository(std::shared_ptr<SourceConfigurationRepository> inner) : inner_(std::move(inner)) {}
    int payloadReads = 0;
    bool failReads = false;

    SourceConfigPayload getPayload(const std::string& uuid) override {
        ++payloadReads;
        if (failReads)
            throw DatabaseError(10, "disk I/O error");
        return inner_->getPayload(uuid);
    }
    void savePayload(const SourceConfigPayload& p, const std::string& uuid) override { inner_->savePayload(p, uuid); }
    int deletePayload(const std::string& uuid) override { return inner_->deletePayload(uuid); }
    std::vector<SourceConfiguration> allConfigurations() override { return inner_->allConfigurations(); }
    SourceConfigurationChangeOrder insertOrder(SourceConfigurationChangeOrder o) override {
        return inner_->insertOrder(std::move(o));
    }
    std::optional<SourceConfigurationChangeOrder> order(const std::string& uuid) override {
        return inner_->order(uuid);
    }
    std::vector<SourceConfigurationChangeOrder> orders(const std::string& s, std::optional<Status> st) override {
        return inner_->orders(s, st);
    }
    std::vector<SourceConfigurationChangeOrder> orders(std::optional<Status> st) override {
        return inner_->orders(st);
    }
    void updateOrder(SourceConfigurationChangeOrder o) override { inner_->updateOrder(std::move(o)); }
    void markOrderApplied(const std::string& uuid) override { inner_->markOrderApplied(uuid); }
    void dismissOrder(const std::string& uuid, const std::optional<std::string>& r) override {
        inner_->dismissOrder(uuid, r);
    }
    void markOrderInProgress(const std::string& uuid) override { inner_->markOrderInProgress(uuid); }

private:
    std::shared_ptr<SourceConfigurationRepository> inner_;
};

class SourceConfigurationServiceTests : public ::testing::Test {
protected:
    void SetUp() override {
        connection =
            GRDBConnectionFactory({dir.path(), "Quillo", std::nullopt, "sqlite", false, std::nullopt}).open();
        GRDBMigrator m(connection, DatabasesSettings::makeApp());
        m.migrate();
        connection->dbPool().write([](Database& db) {
            db.execute("INSERT INTO volume (id, uuid) VALUES (1, 'V'); INSERT INTO source (id, "
                       "internalUuid, url, volumeId) VALUES (1, 'S1', 'u', 1), (2, 'S2', 'v', 1)");
        });
        stored = std::make_shared<GRDBSourceConfigurationRepository>(connection, clock);
        repository = std::make_shared<CountingRepository>(stored);
        service = std::make_shared<CachedSourceConfigurationService>(repository, clock);
    }

    TempDir dir;
    std::shared_ptr<GRDBConnection> connection;
    Platform::Date now = Platform::dateWithTimeIntervalSince1970(1.7e9);
    std::function<Platform::Date()> clock = [this] { return now; };
    std::shared_ptr<GRDBSourceConfigurationRepository> stored;
    std::shared_ptr<CountingRepository> repository;
    std::shared_ptr<CachedSourceConfigurationService> service;
};

} // namespace

TEST_F(SourceConfigurationServiceTests, ReadsAreCachedUntilInvalidated) {
    auto first = service->payload("S1");
    EXPECT_EQ(service->payload("S1"), first);
    EXPECT_EQ(repository->payloadReads, 1);

    // A change made around the service is seen only after invalidation.
    auto changed = first;
    changed.setBool(false, "photo.detectFaces");
    stored->savePayload(changed, "S1");
    EXPECT_EQ(service->payload("S1"), first);
    service->invalidate(std::string("S1"));
    EXPECT_EQ(service->payload("S1"), changed);
    EXPECT_EQ(repository->payloadReads, 2);

    service->payload("S2");
    service->invalidate(std::nullopt);
    service->payload("S1");
    service->payload("S2");
    EXPECT_EQ(repository->payloadReads, 5);

    SourceConfigPayload primed(1, {{"video.proxyResolution", "720p"}});
    service->prime(primed, "S3");
    EXPECT_EQ(service->payload("S3"), primed);
    EXPECT_EQ(repository->payloadReads, 5);
}

TEST_F(SourceConfigurationServiceTests, AFailedReadIsNotCachedAndSyncModeFallsBackToAuto) {
    auto payload = service->payload("S1");
    payload.setString(std::string("manual"), "sync.mode");
    service->prime(payload, "S1");
    EXPECT_EQ(service->syncMode("S1"), Shared::SourceSyncMode::manual);

    repository->failReads = true;
    EXPECT_THROW(service->payload("S2"), DatabaseError);
    EXPECT_EQ(service->syncMode("S2"), Shared::SourceSyncMode::auto_);
    repository->failReads = false;
    service->payload("S2");
    EXPECT_EQ(repository->payloadReads, 4);
    EXPECT_EQ(service->defaultPayload(), SourceConfigPayload());
}

TEST_F(SourceConfigurationServiceTests, SyncAndOriginChangesSaveWithoutAnOrder) {
    auto payload = service->payload("S1");
    payload.setString(std::string("manual"), "sync.mode");
    payload.setString(std::string("builtin.fast"), "origin.presetId");
    EXPECT_EQ(service->updatePayload(payload, "S1", std::nullopt), std::nullopt);
    EXPECT_EQ(stored->getPayload("S1"), payload);
    EXPECT_TRUE(stored->orders("S1", std::nullopt).empty());
    int reads = repository->payloadReads;
    EXPECT_EQ(service->payload("S1"), payload);
    EXPECT_EQ(repository->payloadReads, reads);
}

TEST_F(SourceConfigurationServiceTests, AnEqualPayloadWritesNothingButRefreshesTheCache) {
    auto original = service->payload("S1");
    auto elsewhere = original;
    elsewhere.setBool(false, "photo.detectFaces");
    stored->savePayload(elsewhere, "S1");
    auto updatedAt = stored->allConfigurations().front().updatedAt;
    now += std::chrono::seconds(10);

    EXPECT_EQ(service->updatePayload(elsewhere, "S1", std::string("note")), std::nullopt);
    EXPECT_EQ(stored->allConfigurations().front().updatedAt, updatedAt);
    EXPECT_TRUE(stored->orders("S1", std::nullopt).empty());
    EXPECT_EQ(service->payload("S1"), elsewhere);
}

TEST_F(SourceConfigurationServiceTests, ContentChangesKeepOnePendingOrderUpToDate) {
    auto before = service->payload("S1");
    auto first = before;
    first.setString(std::string("1080p"), "video.proxyResolution");
    auto order = service->updatePayload(first, "S1", std::string("proxies"));
    ASSERT_TRUE(order);
    EXPECT_TRUE(order->id);
    EXPECT_EQ(order->status, Status::pending);
    EXPECT_EQ(order->sourceUuid, "S1");
    EXPECT_EQ(order->previousPayload, before.jsonString());
    EXPECT_EQ(order->targetPayload, first.jsonString());
    EXPECT_EQ(order->note, "proxies");
    EXPECT_EQ(order->createdAt, now);
    EXPECT_EQ(stored->getPayload("S1"), first);

    // A second change before the order is applied amends it.
    now += std::chrono::seconds(3);
    auto second = first;
    second.setString(std::string("720p"), "video.proxyResolution");
    second.setString(std::string("manual"), "sync.mode");
    auto amended = service->updatePayload(second, "S1", std::nullopt);
    ASSERT_TRUE(amended);
    EXPECT_EQ(amended->uuid, order->uuid);
    EXPECT_EQ(amended->targetPayload, second.jsonString());
    EXPECT_EQ(amended->note, "proxies");
    EXPECT_EQ(amended->updatedAt, now);
    EXPECT_EQ(stored->orders("S1", std::nullopt).size(), 1u);

    auto third = second;
    third.setBool(false, "photo.detectFaces");
    EXPECT_EQ(service->updatePayload(third, "S1", std::string("faces"))->note, "faces");

    // Once applied, the next content change opens a new order.
    stored->markOrderApplied(order->uuid);
    auto fourth = third;
    fourth.setBool(true, "photo.detectFaces");
    auto next = service->updatePayload(fourth, "S1", std::nullopt);
    ASSERT_TRUE(next);
    EXPECT_NE(next->uuid, order->uuid);
    EXPECT_EQ(next->note, std::nullopt);
    EXPECT_EQ(stored->orders("S1", std::nullopt).size(), 2u);
}

TEST_F(SourceConfigurationServiceTests, AnOrderFromAPayloadWithoutValuesHasNoPreviousPayload) {
    stored->savePayload(SourceConfigPayload(), "S2");
    SourceConfigPayload target(1, {{"video.proxyResolution", "720p"}});
    auto order = service->updatePayload(target, "S2", std::nullopt);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->previousPayload, std::nullopt);
    EXPECT_EQ(order->targetPayload, target.jsonString());
}
