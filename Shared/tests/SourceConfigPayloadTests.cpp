/*
 * Pins down how a configuration travels between stored text and a typed payload. Text enters
 * through parse, the text constructor or load, typed readers and writers then work on a flat map
 * of dotted keys, and jsonString produces text that reads back as an equal payload. load also
 * seeds defaults, runs migrations and tells the caller whether to write the result back. The
 * runner tests watch migrations through the marks that a small helper step leaves in the values.
 * Most other tests build payloads directly from a map, so they don't depend on parsing.
 */
#include <gtest/gtest.h>

#include "Shared/SourceConfiguration/GlobalDefaults.h"
#include "Shared/SourceConfiguration/SourceConfigPayload.h"
#include "Shared/tests/FrameworkSupport/FrameworkTestSupport.h"

using namespace Shared;
using Platform::JSON;

namespace {

// Leaves evidence of its run by appending its mark to "trail", so the final string shows both
// which steps ran and in what order.
class Step final : public SourceConfigMigration {
public:
    Step(std::int64_t from, std::string mark) : from_(from), mark_(std::move(mark)) {}
    std::int64_t fromVersion() const override { return from_; }
    void migrate(JSON& values) const override {
        // The empty default lets the first step run on values that have no "trail" yet.
        auto trail = values.value("trail", std::string());
        values["trail"] = trail + mark_;
    }

private:
    std::int64_t from_;
    std::string mark_;
};

// Version 1 is the default so that tests about values can ignore versions; tests about upgrades
// pass 0 or a later number.
SourceConfigPayload withValues(JSON values, std::int64_t version = 1) {
    return SourceConfigPayload(version, std::move(values));
}

} // namespace

TEST(SourceConfigPayload, ParsingNeverFailsAndReadsTheVersion) {
    struct Case {
        std::optional<std::string> text;
        std::int64_t version;
        std::size_t keys;
        bool reported;
    };
    // Missing text, unparsable text and bare scalars give version 1, while an array or an object
    // without a usable version gives 0. A numeric version is cut to an integer (1.9 gives 1), true
    // counts as 1, and the string "3" is not converted. Values of the wrong shape are dropped and
    // reported, yet the version next to them survives, as in the case with version 2. One invalid
    // UTF-8 byte makes the whole text unreadable.
    const Case cases[] = {
        {std::nullopt, 1, 0, false},
        {std::string(""), 1, 0, true},
        {std::string("not json"), 1, 0, true},
        {std::string("5"), 1, 0, true},
        {std::string("\"text\""), 1, 0, true},
        {std::string("[1,2]"), 0, 0, true},
        {std::string(R"({"values":{"photo.computeNima":false}})"), 0, 1, false},
        {std::string(R"({"schemaVersion":2,"values":[1]})"), 2, 0, true},
        {std::string(R"({"schemaVersion":1.9,"values":{}})"), 1, 0, false},
        {std::string(R"({"schemaVersion":true,"values":{}})"), 1, 0, false},
        {std::string(R"({"schemaVersion":"3","values":{}})"), 0, 0, false},
        {std::string("{\"values\":{\"a\":\"\xff\"}}"), 1, 0, true},
    };
    for (const auto& c : cases) {
        // Failures come back inside the outcome instead of being thrown; only absent text and
        // readable objects leave the failure empty.
        auto outcome = SourceConfigPayload::parse(c.text);
        auto label = c.text.value_or("<none>");
        EXPECT_EQ(outcome.payload.schemaVersion, c.version) << label;
        EXPECT_EQ(outcome.payload.values().size(), c.keys) << label;
        EXPECT_EQ(outcome.failure.has_value(), c.reported) << label;
        // Holds after a failed parse too, so readers can look up keys without checking the shape
        // first.
        EXPECT_TRUE(outcome.payload.values().is_object());
        // The text constructor gives the same payload as parse but has no way to hand over the
        // failure.
        EXPECT_EQ(SourceConfigPayload(c.text), outcome.payload) << label;
    }
    auto parsed =
        SourceConfigPayload(std::optional<std::string>(R"({"values":{"photo.computeNima":false}})"));
    EXPECT_FALSE(parsed.boolForKey("photo.computeNima", true));
}

TEST(SourceConfigPayload, ReadersFallBackToTheirDefaults) {
    auto p = withValues({{"zero", 0},
                         {"no", false},
                         {"off", "__suppressed__"},
                         {"text", "w640"},
                         {"real", 2.7},
                         {"flag", true},
                         {"nothing", nullptr}});
    // Conversion works in one direction only: the number 0 is not accepted as a bool and the
    // default wins, whereas the bool true below reads as 1 and 1.0.
    EXPECT_TRUE(p.boolForKey("zero", true));
    EXPECT_FALSE(p.boolForKey("no", true));
    // The suppression sentinel is itself a string, but typed readers treat it as no value and
    // return their default, even the string reader.
    EXPECT_TRUE(p.boolForKey("off", true));
    EXPECT_EQ(p.stringForKey("off", "dflt"), "dflt");
    EXPECT_TRUE(p.isSuppressed("off"));
    EXPECT_FALSE(p.isSuppressed("text"));
    EXPECT_EQ(p.stringForKey("text", "x"), "w640");
    EXPECT_EQ(p.stringForKey("zero", "x"), "x");
    // The fraction is cut off, not rounded: 2.7 gives 2.
    EXPECT_EQ(p.intForKey("real", 9), 2);
    EXPECT_EQ(p.intForKey("flag", 9), 1);
    EXPECT_EQ(p.intForKey("off", 9), 9);
    EXPECT_EQ(p.intForKey("text", 9), 9);
    EXPECT_DOUBLE_EQ(p.doubleForKey("real", 0), 2.7);
    EXPECT_DOUBLE_EQ(p.doubleForKey("flag", 0), 1.0);
    // An explicit null counts as present; only a key that isn't in the map is missing.
    EXPECT_TRUE(p.hasValue("nothing"));
    EXPECT_FALSE(p.hasValue("missing"));
    // "w640" is a string but no sync mode, so the converter yields nothing and the given default
    // is returned.
    EXPECT_EQ(p.valueForKey("text", SourceSyncMode::manual, &sourceSyncModeFromString),
              SourceSyncMode::manual);
}

TEST(SourceConfigPayload, TypedVideoReaders) {
    // With no keys at all, these answers come from the readers' own fallbacks, not from the
    // default document.
    SourceConfigPayload empty;
    EXPECT_TRUE(empty.isFrameSamplingEnabled());
    EXPECT_TRUE(empty.isVideoProxyEnabled());
    EXPECT_EQ(empty.videoProxyResolution(), "w1280");
    EXPECT_FALSE(empty.photoTranscriptAudio());
    EXPECT_TRUE(empty.shouldGenerateWebAssets());
    EXPECT_TRUE(empty.videoComputeClip());
    // An empty string is a stored value that switches the feature off, unlike an absent key, which
    // leaves it on.
    for (std::string off : {"thumbnailOnly", "none", ""})
        EXPECT_FALSE(withValues({{"video.frameSampling", off}}).isFrameSamplingEnabled()) << off;
    for (std::string off : {"none", ""})
        EXPECT_FALSE(withValues({{"video.proxyResolution", off}}).isVideoProxyEnabled()) << off;
    EXPECT_TRUE(withValues({{"video.proxyResolution", "w320"}}).isVideoProxyEnabled());
    // Suppression reads like an absent key, so the default resolution applies and the proxy stays
    // on.
    EXPECT_TRUE(withValues({{"video.proxyResolution", "__suppressed__"}}).isVideoProxyEnabled());
}

TEST(SourceConfigPayload, DefaultDocumentHoldsTheTwentyDefaults) {
    auto d = SourceConfigPayload::defaultPayload();
    EXPECT_EQ(d.schemaVersion, 1);
    EXPECT_EQ(d.values().size(), 20u);
    EXPECT_EQ(d.values()["mediaScope"], "photoAndVideo");
    EXPECT_EQ(d.values()["photo.transcriptAudio"], false);
    EXPECT_EQ(d.values()["video.proxyResolution"], "w1280");
    EXPECT_EQ(d.values()["video.summaryPreset"], "medium");
    // The default document doesn't list this key, so code that needs it has to cope with its
    // absence.
    EXPECT_FALSE(d.hasValue("photo.computeInstants"));
    auto text = d.jsonString();
    // The text form stays on a single line, and the check after this one shows that nothing is
    // lost on the way back.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(SourceConfigPayload(std::optional<std::string>(text)), d);
}

TEST(SourceConfigPayload, WritesKeepOtherKeysAndTheVersion) {
    // Starts at version 0 with a key no reader knows: writers must leave both alone, since raising
    // the version is the job of migrations.
    auto p = withValues({{"unknown.key", {{"nested", {1, 2}}}}}, 0);
    p.setString(std::string("w640"), "video.proxyResolution");
    p.setInt(5, "count");
    p.setDouble(0.5, "ratio");
    p.setBool(std::nullopt, "absent"); // removing an absent key changes nothing
    p.suppress("photo.detectFaces");
    EXPECT_EQ(p.schemaVersion, 0);
    // The five are the unknown key, the resolution, the count, the ratio and the suppressed key.
    // Suppressing adds an entry holding the sentinel; it does not remove the key.
    EXPECT_EQ(p.normalizedValues().size(), 5u);
    EXPECT_EQ(p.normalizedValues().at("photo.detectFaces"), "__suppressed__");
    p.removeValue("count");
    // Setting nullopt removes the key, the same effect as removeValue.
    p.setJSON(std::nullopt, "ratio");
    auto back = SourceConfigPayload(std::optional<std::string>(p.jsonString()));
    EXPECT_EQ(back, p);
    EXPECT_EQ(back.values()["unknown.key"]["nested"][1], 2);

    auto bad = withValues({{"real", 1.0}});
    // The setter accepts NaN, but JSON has no form for it, so the error surfaces only when the
    // text is produced.
    bad.setDouble(std::nan(""), "real");
    EXPECT_THROW(bad.jsonString(), SourceConfigPayloadError);
}

TEST(SourceConfigPayload, StructuredSettings) {
    SourceConfigPayload p;
    // Rules are stored as JSON text inside a string value, not as a nested array, so an empty list
    // becomes the two characters "[]".
    p.setFolderExclusion(true, {});
    EXPECT_EQ(p.values()["import.excludeFolders.rules"], "[]");
    EXPECT_EQ(p.values()["import.excludeFolders.enabled"], true);
    FolderExclusionRule rule{Platform::UUID(), FolderNameMatchOperator::is, "tmp", true};
    p.setFolderExclusion(false, {rule});
    auto [enabled, rules] = p.folderExclusionRules();
    EXPECT_FALSE(enabled);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0], rule);
    // The text is valid JSON, but its element lacks the fields of a rule; the reader then gives an
    // empty list instead of throwing.
    p.setString(std::string("[{\"broken\":1}]"), "import.excludeFolders.rules");
    EXPECT_TRUE(p.folderExclusionRules().second.empty());

    SourceSyncSettings sync;
    sync.mode = SourceSyncMode::planned;
    sync.autoDelay = SourceSyncAutoDelay::min30;
    p.setSyncSettings(sync);
    // An empty schedule list leaves its key out, unlike the folder rules, which store "[]".
    EXPECT_FALSE(p.hasValue("sync.schedules"));
    EXPECT_EQ(p.values()["sync.mode"], "planned");
    sync.schedules = {SyncSchedule{{9}, {2, 3}, 30}};
    p.setSyncSettings(sync);
    // The schedule text is compact with its keys in alphabetical order, so equal schedules produce
    // equal strings and don't show up as changes.
    EXPECT_EQ(p.values()["sync.schedules"], R"([{"hours":[9],"minute":30,"weekdays":[2,3]}])");
    EXPECT_EQ(p.syncSettings(), sync);

    // Each setting falls back by itself. "Auto" fails because mode names are case-sensitive,
    // "min7" is no known delay and the schedule has a text minute, so these three take defaults,
    // while the readable false for checkOnLaunch is kept.
    auto odd = withValues({{"sync.mode", "Auto"},
                           {"sync.autoDelay", "min7"},
                           {"sync.schedules", "[{\"minute\":\"x\"}]"},
                           {"sync.checkOnLaunch", false}});
    auto read = odd.syncSettings();
    EXPECT_EQ(read.mode, SourceSyncMode::auto_);
    EXPECT_EQ(read.autoDelay, SourceSyncAutoDelay::min5);
    EXPECT_TRUE(read.schedules.empty());
    EXPECT_FALSE(read.checkOnLaunch);
    EXPECT_TRUE(read.checkOnForeground);
}

TEST(SourceConfigPayload, OriginFields) {
    SourceConfigPayload p;
    // An empty id means no preset, so no key is written.
    p.setOriginPresetId(std::string(""));
    EXPECT_FALSE(p.hasValue("origin.presetId"));
    EXPECT_FALSE(p.originPresetId());
    p.setOriginPresetId(std::string("fast"));
    EXPECT_EQ(p.originPresetId(), "fast");

    auto when = Platform::dateWithTimeIntervalSince1970(1714558830.75); // 2024-05-01T10:20:30.75Z
    // Dates are stored in UTC with whole seconds: the .75 is dropped, so a date read back can be
    // earlier than the one that was set.
    p.setOriginDate(when);
    EXPECT_EQ(p.values()["origin.date"], "2024-05-01T10:20:30Z");
    EXPECT_EQ(Platform::timeIntervalSince1970(*p.originDate()), 1714558830.0);
    // The reader wants whole seconds and an explicit zone; a fraction, a missing zone or free text
    // gives no date.
    for (std::string unreadable : {"2024-05-01T10:20:30.5Z", "2024-05-01T10:20:30", "yesterday"})
        EXPECT_FALSE(withValues({{"origin.date", unreadable}}).originDate()) << unreadable;
    // An offset is honoured: 12:20:30 at +02:00 is 10:20:30 UTC, the same instant as above.
    EXPECT_EQ(Platform::timeIntervalSince1970(
                  *withValues({{"origin.date", "2024-05-01T12:20:30+02:00"}}).originDate()),
              1714558830.0);
    p.setOriginDate(std::nullopt);
    EXPECT_FALSE(p.hasValue("origin.date"));
}

TEST(SourceConfigPayload, ChangedKeysAndEquality) {
    // A bool and a number differ even where they would convert to each other, but 1 and 1.0 are
    // the same number and count as unchanged.
    EXPECT_EQ(withValues({{"a", true}}).changedKeys(withValues({{"a", 1}})), (std::set<std::string>{"a"}));
    EXPECT_TRUE(withValues({{"a", 1}}).changedKeys(withValues({{"a", 1.0}})).empty());
    // The result covers both sides: "a" differs in type, "b" is only in the first payload and "c"
    // only in the second.
    EXPECT_EQ(withValues({{"a", "true"}, {"b", 1}}).changedKeys(withValues({{"a", true}, {"c", 2}})),
              (std::set<std::string>{"a", "b", "c"}));
    auto v0 = withValues({{"a", 1}}, 0);
    auto v1 = withValues({{"a", 1}}, 1);
    // Equality includes the schema version, whereas changedKeys looks at the values alone.
    EXPECT_FALSE(v0 == v1);
    EXPECT_TRUE(v0.changedKeys(v1).empty());
}

TEST(SourceConfigMigrationRunner, RaisesTheVersionStepByStep) {
    auto zero = withValues({{"k", 1}}, 0);
    // With no steps registered the version still rises from 0 to 1 and the values stay as they
    // were. The second result says whether anything changed, so running again at the target gives
    // false.
    auto [raised, changed] = SourceConfigMigrationRunner::run(zero, {}, 1);
    EXPECT_TRUE(changed);
    EXPECT_EQ(raised.schemaVersion, 1);
    EXPECT_TRUE(raised.changedKeys(zero).empty());
    EXPECT_FALSE(SourceConfigMigrationRunner::run(raised, {}, 1).second);
    auto newer = withValues({}, 5);
    // A payload newer than the target is never lowered or migrated, even though a step for version
    // 5 is on offer.
    auto kept = SourceConfigMigrationRunner::run(newer, {std::make_shared<Step>(5, "x")}, 1);
    EXPECT_FALSE(kept.second);
    EXPECT_EQ(kept.first.schemaVersion, 5);

    // List order doesn't matter because steps are looked up by version: 0 runs "A", then 1 runs
    // "B". Of two steps for the same version the first listed wins, so "dup" leaves no mark.
    std::vector<SourceConfigMigrationPtr> list{std::make_shared<Step>(1, "B"), std::make_shared<Step>(0, "A"),
                                               std::make_shared<Step>(0, "dup")};
    auto two = SourceConfigMigrationRunner::run(withValues({}, 0), list, 2).first;
    EXPECT_EQ(two.schemaVersion, 2);
    EXPECT_EQ(two.values()["trail"], "AB");
    // Versions 0 and 2 have no step here; they are passed over and the version still reaches 3.
    auto three =
        SourceConfigMigrationRunner::run(withValues({}, 0), {std::make_shared<Step>(1, "only")}, 3).first;
    EXPECT_EQ(three.schemaVersion, 3);
    EXPECT_EQ(three.values()["trail"], "only");
}

TEST(SourceConfigPayload, LoadingSeedsUpgradesAndKeepsUnreadableText) {
    // Must exist before the first load, because the log lines are counted at the end.
    SharedTestSupport::LogCapture capture;
    auto seeded = SourceConfigPayload::load(std::nullopt, {});
    EXPECT_TRUE(seeded.shouldWriteBack);
    EXPECT_EQ(seeded.payload, SourceConfigPayload::defaultPayload());

    // A document without a version counts as version 0, so it is raised to 1 and must be written
    // back, with its values kept.
    auto upgraded = SourceConfigPayload::load(std::string(R"({"values":{"x":1}})"), {});
    EXPECT_TRUE(upgraded.shouldWriteBack);
    EXPECT_EQ(upgraded.payload.schemaVersion, 1);
    EXPECT_EQ(upgraded.payload.values()["x"], 1);

    auto current = SourceConfigPayload::load(std::string(R"({"schemaVersion":1,"values":{}})"), {});
    EXPECT_FALSE(current.shouldWriteBack);

    // One text is cut off and the other parses but holds an array as its values. In both cases
    // write-back is refused, so the stored text isn't replaced by an emptied payload.
    for (std::string broken : {"{\"schemaVersion\":1,\"values\":{\"x\":", R"({"values":["lost?"]})"}) {
        auto result = SourceConfigPayload::load(broken, {});
        EXPECT_FALSE(result.shouldWriteBack) << broken;
        EXPECT_TRUE(result.parseFailure) << broken;
    }
    // One line for each unreadable text; the seeded, upgraded and current loads above log no such
    // line.
    EXPECT_EQ(capture.linesContaining("[SourceConfigPayload] The stored configuration cannot be read").size(),
              2u);
}

TEST(SourceConfigKey, SourceSpecificKeys) {
    EXPECT_TRUE(SourceConfigKey::isSourceSpecific("sync.mode"));
    EXPECT_TRUE(SourceConfigKey::isSourceSpecific("origin.date"));
    EXPECT_FALSE(SourceConfigKey::isSourceSpecific("import.excludeFolders.rules"));
    EXPECT_FALSE(SourceConfigKey::isSourceSpecific("photo.detectFaces"));
    EXPECT_EQ(SourceConfigSentinel::suppressed, "__suppressed__");
}

TEST(SourceSyncSettings, CodedFormAndLaunchRule) {
    SourceSyncSettings planned;
    planned.mode = SourceSyncMode::planned;
    EXPECT_FALSE(planned.checksAtLaunch());
    EXPECT_TRUE(SourceSyncSettings::defaultSettings().checksAtLaunch());
    // A schedule decodes from an empty object by filling in defaults, but the settings decoder
    // below is stricter and throws when "schedules" is missing.
    EXPECT_EQ(JSON::parse("{}").get<SyncSchedule>(), SyncSchedule{});
    JSON coded = SourceSyncSettings::defaultSettings();
    EXPECT_EQ(coded["mode"], "auto");
    coded.erase("schedules");
    EXPECT_ANY_THROW(coded.get<SourceSyncSettings>());
    EXPECT_EQ(seconds(SourceSyncAutoDelay::min30), 1800);
    EXPECT_FALSE(sourceSyncModeFromString("Manual"));
}
