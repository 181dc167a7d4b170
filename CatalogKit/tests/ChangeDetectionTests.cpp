#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "CatalogKit/tests/FakeCatalogReader.h"

using namespace CatalogKit;
using namespace CatalogKitTest;

namespace {

CatalogQuickFingerprint fingerprint(double seconds, std::optional<std::string> albumsHash = std::nullopt) {
    return CatalogQuickFingerprint(Platform::dateWithTimeIntervalSinceReferenceDate(seconds), 1, 2, 3, 4, 5, 6, 7,
                                   std::move(albumsHash), std::string("s"));
}

// Answers from a table; throws for the structure when asked to.
class ComparableReader : public MastersReader, public virtual HasAlbums, public virtual CatalogHelperChangeComparable {
public:
    using HasMasters::masters;
    std::set<std::string> albumSet;
    ChangedEntities deletedMastersAnswer = ChangedEntities::someUnknown();
    ChangedEntities albumAnswer = ChangedEntities::someUnknown();
    bool throwStructure = false;
    int addedCalls = 0;

    std::set<std::string> albumIds() override { return albumSet; }
    std::vector<AlbumDefinitionPtr> albums() override { return {}; }
    AlbumDefinitionPtr album(const std::string&) override { return nullptr; }
    std::optional<bool> isRootAlbum(const std::string&) override { return std::nullopt; }

    CatalogChangeDetectionCapability changeDetectionCapability() const override { return {191}; }
    Fingerprint fingerPrint() override { return fingerprint(0); }
    void prepareForChangeDetection() override { ++prepared; }
    NeedSyncResult needsSync(Platform::Date, const Fingerprint& with) override {
        return with && *with == *fingerPrint() ? NeedSyncResult::noSyncNeeded() : NeedSyncResult::syncNeeded();
    }
    Uuids addedMasters(Platform::Date, const Fingerprint&) override {
        ++addedCalls;
        return std::set<std::string>{"new"};
    }
    ChangedEntities deletedMasters(Platform::Date, const Fingerprint&) override { return deletedMastersAnswer; }
    Uuids mastersWithModifiedVersions(Platform::Date, const Fingerprint&) override {
        throw CatalogError::cannotLoad("history");
    }
    ChangedEntities addedAlbums(Platform::Date, const Fingerprint&) override { return albumAnswer; }
    ChangedEntities modifiedAlbums(Platform::Date, const Fingerprint&) override { return albumAnswer; }
    ChangedEntities deletedAlbums(Platform::Date, const Fingerprint&) override { return albumAnswer; }
    bool hasModifiedStructure(Platform::Date, const Fingerprint&) override {
        if (throwStructure)
            throw CatalogError::cannotLoad("structure");
        return false;
    }
    int prepared = 0;
};

struct Snapshot : CatalogEntitiesSnapshot {
    std::optional<std::set<std::string>> albums, masters;
    std::optional<std::set<std::string>> albumIds() const override { return albums; }
    std::optional<std::set<std::string>> masterIds() const override { return masters; }
    std::optional<std::set<std::string>> versionIds() const override { return std::nullopt; }
};

} // namespace

TEST(ChangeDetection, FingerprintEqualityAndJSON) {
    EXPECT_EQ(fingerprint(0), fingerprint(1000));
    auto external = fingerprint(5);
    external.externalFingerPrint = "x";
    EXPECT_EQ(external, fingerprint(0));
    EXPECT_EQ(fingerprint(0, std::string("none")), fingerprint(0));
    auto counted = fingerprint(0);
    counted.setCounter("faces", 3);
    EXPECT_FALSE(counted == fingerprint(0));
    counted.setCounter("faces", std::nullopt);
    EXPECT_EQ(counted.counter("faces"), 3);

    EXPECT_EQ(*fingerprint(10).asJSON(true), *fingerprint(99999).asJSON(true));
    auto text = *external.asJSON(false);
    auto keys = nlohmann::json::parse(text);
    EXPECT_EQ(keys["date"], 5.0);
    EXPECT_EQ(keys["externalFingerPrint"], "x");
    EXPECT_EQ(nlohmann::json::parse(*external.asJSON(true))["date"], -978307200.0);
    auto back = CatalogQuickFingerprint::fromJSON(text);
    EXPECT_EQ(back, external);
    EXPECT_EQ(back.externalFingerPrint, "x");
    EXPECT_EQ(back.timeIntervalSince(fingerprint(2)), 3.0);
    EXPECT_ANY_THROW(CatalogQuickFingerprint::fromJSON(R"({"date": 0, "masterCount": 1})"));
}

TEST(ChangeDetection, SmallValues) {
    EXPECT_EQ(ChangedEntities::some({"b", "a"}).description(), "some in a,b");
    EXPECT_EQ(ChangedEntities::exact({"a"}).description(), "exact in list [a]");
    EXPECT_FALSE(ChangedEntities::someUnknown().count());
    EXPECT_EQ(CatalogSyncOptions{CatalogSyncOptions::all}.description(),
              "Catalog sync options:\naccount: true\ncatalog: true\nassets: true\nstructures: true");
    ExplainedFileState state{Platform::dateWithTimeIntervalSinceReferenceDate(100), 10};
    EXPECT_TRUE(state.matches(Platform::dateWithTimeIntervalSinceReferenceDate(101), 10));
    EXPECT_FALSE(state.matches(Platform::dateWithTimeIntervalSinceReferenceDate(101.5), 10));
    EXPECT_FALSE(state.matches(std::nullopt, 10));
    EXPECT_EQ(normalizedPath("/V/Pictures/X/../A\u0301.lrcat"), "/V/Pictures/\u00C1.lrcat");
    nlohmann::json result = NeedSyncResult::syncNeeded();
    EXPECT_EQ(result.dump(), R"({"needsSync":true})");
    EXPECT_EQ((CatalogChangeCounts{1, 2, 3, 4, 5, 6}.total()), 21);
}

TEST(ChangeDetection, NeedToSynchroniseAsksInOrder) {
    auto plain = std::make_shared<MastersReader>();
    EXPECT_EQ(needsSynchronisation(*plain, {}, std::nullopt), NeedSyncResult::noSyncNeeded());
    auto reader = std::make_shared<ComparableReader>();
    EXPECT_EQ(needsSynchronisation(*reader, {}, fingerprint(9)), NeedSyncResult::noSyncNeeded());
    EXPECT_EQ(needsSynchronisation(*reader, {}, std::nullopt), NeedSyncResult::syncNeeded());
    EXPECT_EQ(reader->prepared, 2);
}

TEST(ChangeDetection, ResolvesAnswersAgainstTheCatalogAndTheSnapshot) {
    CatalogKitTest::CatalogKitLogCapture log;
    auto reader = std::make_shared<ComparableReader>();
    reader->list = {std::make_shared<FakeMaster>("m1"), std::make_shared<FakeMaster>("m2")};
    reader->albumSet = {"a1", "a2"};
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->masters = std::set<std::string>{"m1", "m2", "gone"};
    snapshot->albums = std::set<std::string>{"a1", "old"};
    struct Case {
        ChangedEntities answer;
        std::optional<std::set<std::string>> added, modified, deleted;
    } cases[] = {
        {ChangedEntities::exact({"x"}), std::set<std::string>{"x"}, std::set<std::string>{"x"}, std::set<std::string>{"x"}},
        {ChangedEntities::some({"a1", "zz"}), std::set<std::string>{"a1"}, std::set<std::string>{"a1"},
         std::set<std::string>{"zz"}},
        {ChangedEntities::notIn({"a1"}), std::set<std::string>{"a2"}, std::set<std::string>{"a2"},
         std::set<std::string>{"old"}},
        {ChangedEntities::someUnknown(), std::set<std::string>{"a2"}, std::nullopt, std::set<std::string>{"old"}},
    };
    for (const auto& c : cases) {
        reader->albumAnswer = c.answer;
        CatalogIncrementalChange change(reader, {}, std::nullopt, snapshot);
        EXPECT_EQ(change.addedAlbums(), c.added) << c.answer.description();
        EXPECT_EQ(change.modifiedAlbums(), c.modified) << c.answer.description();
        EXPECT_EQ(change.deletedAlbums(), c.deleted) << c.answer.description();
    }
    reader->albumAnswer = ChangedEntities::some({"a1", "a2"});
    CatalogIncrementalChange stillThere(reader, {}, std::nullopt, snapshot);
    EXPECT_EQ(stillThere.deletedAlbums(), std::set<std::string>{});

    CatalogIncrementalChange change(reader, {}, std::nullopt, snapshot);
    EXPECT_EQ(change.deletedMasters(), std::set<std::string>{"gone"});
    EXPECT_FALSE(change.mastersWithModifiedVersions());
    EXPECT_TRUE(log.contains("Failed to compute masters with modified versions for Travel [LR] because of error: "));
    change.addedMasters();
    change.addedMasters();
    EXPECT_EQ(reader->addedCalls, 1);
    reader->throwStructure = true;
    EXPECT_TRUE(change.hasModifiedStructure());

    CatalogIncrementalChange withoutSnapshot(reader, {}, std::nullopt, nullptr);
    EXPECT_FALSE(withoutSnapshot.deletedMasters());
}

TEST(ChangeDetection, DescriptionListsAtMostAHundred) {
    struct Many : ComparableReader {
        Uuids addedMasters(Platform::Date, const Fingerprint&) override {
            std::set<std::string> uuids;
            for (int i = 0; i < 100; ++i)
                uuids.insert("u" + std::to_string(1000 + i));
            return uuids;
        }
    };
    CatalogIncrementalChange change(std::make_shared<Many>(), Platform::referenceDate(), std::nullopt, nullptr,
                                    Platform::referenceDate());
    auto text = change.description();
    EXPECT_NE(text.find("CatalogIncrementalChange\n------------------------\nMeasuring change between "
                        "2001-01-01T00:00:00.000Z and 2001-01-01T00:00:00.000Z\nHas modified structure: false"),
              std::string::npos);
    EXPECT_NE(text.find("u1099 and 0 more\nDeleted masters: none"), std::string::npos);
}
