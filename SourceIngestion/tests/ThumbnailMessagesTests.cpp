// The stored JSON forms of the thumbnail stage's commands and events.

#include <gtest/gtest.h>

#include "Platform/Foundation/JSON.h"
#include "SourceIngestion/Thumbnail/ThumbnailCommands.h"
#include "SourceIngestion/Thumbnail/ThumbnailEvents.h"

using namespace SourceIngestion;
using Platform::JSON;
using Scope = ThumbnailComputationScope;
using Status = Persistence::ThumbnailComputationStatuses;

namespace {

// Goes through the dumped text and not just through a JSON value, so the test covers what would
// really be stored, including the escaping of strings.
template <typename T> T roundTrip(const T& value) {
    return JSON::parse(JSON(value).dump()).template get<T>();
}

// The smallest command that decodes: the six required keys and no optional one. Tests erase,
// replace or add keys on their own copy. The scope 7 stands for all three members.
JSON masterVersionsCommandJSON() {
    return JSON{{"uuid", "U"},           {"sourceUuid", "S"},        {"masterUuid", "M"},
                {"versionsUuids", {"a"}}, {"computationScope", 7},    {"sessionUuid", "X"}};
}

} // namespace

TEST(ThumbnailComputationScopeTests, MembersAndSetAlgebra) {
    EXPECT_EQ(Scope::all(), Scope::thumbnails() | Scope::videoSummary() | Scope::videoWebAssets());
    // The whole scope is 7 and thumbnails is 1, so the two video members share the bits 2 and 4,
    // which makes 6.
    EXPECT_EQ((Scope::videoSummary() | Scope::videoWebAssets()).rawValue, 6);
    auto scope = Scope::all();
    scope.remove(Scope::videoSummary());
    EXPECT_TRUE(scope.contains(Scope::thumbnails()));
    EXPECT_FALSE(scope.contains(Scope::videoSummary()));
    // 7 xor 1 is 6: the members that are in just one of the two sets.
    EXPECT_EQ(Scope::all().symmetricDifference(Scope::thumbnails()).rawValue, 6);
    EXPECT_TRUE(Scope().isEmpty());
}

TEST(ThumbnailComputationScopeTests, CodedAsItsRawValueKeepingUnknownBits) {
    struct Case { int raw; bool thumbnails, summary, web; };
    // 8 is a bit that belongs to no member. The scope then contains none of the three, yet it must
    // be written back as 8 and not as 0, so that storing it again loses nothing.
    for (auto c : {Case{7, true, true, true}, Case{0, false, false, false}, Case{8, false, false, false}}) {
        auto scope = JSON(c.raw).get<Scope>();
        EXPECT_EQ(scope.contains(Scope::thumbnails()), c.thumbnails) << c.raw;
        EXPECT_EQ(scope.contains(Scope::videoSummary()), c.summary) << c.raw;
        EXPECT_EQ(scope.contains(Scope::videoWebAssets()), c.web) << c.raw;
        EXPECT_EQ(JSON(scope), JSON(c.raw));
    }
    EXPECT_THROW(JSON("7").get<Scope>(), Platform::DecodingError);
    EXPECT_THROW(JSON(1.5).get<Scope>(), Platform::DecodingError);
    // Two to the power of 40 does not fit in 32 bits. Cut down to them it would become 0, an empty
    // scope, so the decoder has to throw instead of narrowing the number.
    EXPECT_THROW(JSON(std::int64_t(1) << 40).get<Scope>(), Platform::DecodingError);
}

TEST(ThumbnailCommandsTests, CallerRewriteFlagIsStoredOnlyWhenTrue) {
    ComputeMasterVersionsThumbnailsCommand off("S", "M", {"a"}, Scope::thumbnails(), "X", false);
    ComputeMasterVersionsThumbnailsCommand on("S", "M", {"a"}, Scope::thumbnails(), "X", true);
    // When false, the key is left out altogether, and the stored form is the same as that of a
    // command without the flag. An explicit false is still accepted on reading, as checked below.
    EXPECT_FALSE(JSON(off).contains("searchCacheRewrittenByCaller"));
    EXPECT_EQ(JSON(on)["searchCacheRewrittenByCaller"], true);
    // Both commands have the same arguments except for the flag, so the uuid must be drawn afresh
    // for each command.
    EXPECT_NE(off.uuid, on.uuid);
    EXPECT_EQ(on.entityUuid(), std::optional<std::string>("M"));
    EXPECT_EQ(on.commandTypeName(), "QuilloSourceIngestion.ComputeMasterVersionsThumbnailsCommand");

    auto stored = masterVersionsCommandJSON();
    stored["searchCacheRewrittenByCaller"] = false;
    // The uuids are decoded into a set, so the repeated a collapses into one.
    stored["versionsUuids"] = {"a", "a", "b"};
    auto decoded = stored.get<ComputeMasterVersionsThumbnailsCommand>();
    EXPECT_FALSE(decoded.callerRewritesSearchCache());
    EXPECT_EQ(decoded.versionsUuids, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(decoded.computationScope, Scope::all());
}

TEST(ThumbnailCommandsTests, RequiredKeysMissingOrNullFailTheDecoding) {
    for (const char* key : {"uuid", "sourceUuid", "masterUuid", "versionsUuids", "computationScope", "sessionUuid"}) {
        // A fresh object for each key and each variant, so that one damaged key at a time is the
        // cause of the exception. An explicit null must fail like an absent key and must not
        // become an empty value.
        auto missing = masterVersionsCommandJSON();
        missing.erase(key);
        EXPECT_THROW(missing.get<ComputeMasterVersionsThumbnailsCommand>(), Platform::DecodingError) << key;
        auto null = masterVersionsCommandJSON();
        null[key] = nullptr;
        EXPECT_THROW(null.get<ComputeMasterVersionsThumbnailsCommand>(), Platform::DecodingError) << key;
    }
    auto extra = masterVersionsCommandJSON();
    // Unknown keys are ignored, so a command stored with additional keys can still be read.
    extra["unknown"] = 3;
    EXPECT_NO_THROW(extra.get<ComputeMasterVersionsThumbnailsCommand>());
}

TEST(ThumbnailCommandsTests, AbsentAndEmptyLimitsDiffer) {
    JSON noLimit{{"uuid", "U"}, {"mastersUuids", {"m1", "m2"}}, {"sessionUuid", "X"}};
    // An absent limit decodes to nullopt and an empty array to a list that is present but empty.
    // Code that decodes or encodes the command must keep the two apart.
    EXPECT_FALSE(noLimit.get<ComputeSomeThumbnailsCommand>().limitedRepresentationsUuids);
    auto emptyLimit = noLimit;
    emptyLimit["limitedRepresentationsUuids"] = JSON::array();
    auto decoded = emptyLimit.get<ComputeSomeThumbnailsCommand>();
    ASSERT_TRUE(decoded.limitedRepresentationsUuids);
    EXPECT_TRUE(decoded.limitedRepresentationsUuids->empty());
    // The masters are kept in a vector, so their order is part of the comparison.
    EXPECT_EQ(decoded.mastersUuids, (std::vector<std::string>{"m1", "m2"}));
    // The command names several masters, so there is no single entity to report.
    EXPECT_FALSE(decoded.entityUuid());
    EXPECT_FALSE(JSON(ComputeSomeThumbnailsCommand({"m"}, std::nullopt, "X")).contains("limitedRepresentationsUuids"));
}

TEST(ThumbnailCommandsTests, SourceCommandsIdentitiesAndShapes) {
    ComputeSourceMissingThumbnailsCommand first("S"), second("S");
    EXPECT_NE(first.uuid, second.uuid);
    // Two commands for the same source still differ in their uuid and in their session.
    EXPECT_NE(first.sessionUuid, second.sessionUuid);
    // The text form of a UUID has 32 hexadecimal digits and 4 hyphens, 36 characters in all.
    EXPECT_EQ(first.uuid.size(), 36u);
    EXPECT_EQ(first.entityUuid(), std::optional<std::string>("S"));
    EXPECT_EQ(roundTrip(first).sourceUuid(), "S");

    // The whole object is compared, so one additional key in the stored form would fail here.
    EXPECT_EQ(JSON(DetectSourceMissingThumbnailsCommand("S")), (JSON{{"sourceUuid", "S"}}));

    ExtractRepresentationVideoSummaryCommand extract("U", "S", true, std::vector<std::string>{"r"});
    auto json = JSON(extract);
    EXPECT_EQ(json["forceRecompute"], true);
    EXPECT_EQ(roundTrip(extract).filteredOnrepresentationsUuids(), (std::vector<std::string>{"r"}));
    // The flag has no default on reading: without its key the command is rejected and not taken as
    // false.
    json.erase("forceRecompute");
    EXPECT_THROW(json.get<ExtractRepresentationVideoSummaryCommand>(), Platform::DecodingError);

    VerifyMasterThumbnailsCommand verify("S", "M", {"a"}, std::nullopt, "X");
    // A nullopt path leaves the key out instead of writing null.
    EXPECT_FALSE(JSON(verify).contains("masterPath"));
    verify.masterPath = std::string("/p/m.jpg");
    EXPECT_EQ(roundTrip(verify).masterPath, std::optional<std::string>("/p/m.jpg"));
    EXPECT_EQ(verify.entityUuid(), std::optional<std::string>("M"));
}

TEST(ThumbnailEventsTests, FailedVersionsAbsentOrEmptyDecodeDifferently) {
    MasterVersionsThumbnailsComputedSuccessEvent event;
    event.masterUuid = "M";
    event.sessionUuid = "X";
    event.computationScope = Scope::all();
    // With no set assigned the key is left out, and after reading the field is nullopt again. An
    // assigned but empty set is written as [] and comes back as an empty set, so the two states
    // stay distinct in storage.
    EXPECT_FALSE(JSON(event).contains("failedVersionsUuids"));
    EXPECT_FALSE(roundTrip(event).failedVersionsUuids);
    event.failedVersionsUuids = std::set<std::string>{};
    EXPECT_EQ(JSON(event)["failedVersionsUuids"], JSON::array());
    ASSERT_TRUE(roundTrip(event).failedVersionsUuids);

    auto json = JSON(event);
    // The ids are decoded into a set: 3, 1, 3 becomes 1 and 3.
    json["thumbnailTouchedVersionIds"] = {3, 1, 3};
    EXPECT_EQ(json.get<MasterVersionsThumbnailsComputedSuccessEvent>().thumbnailTouchedVersionIds,
              (std::set<std::int64_t>{1, 3}));
    event.masterPath = std::string("/m.jpg");
    EXPECT_EQ(event.absoluteFilePath(), std::optional<std::string>("/m.jpg"));
    EXPECT_EQ(event.entityUuid(), "M");
    EXPECT_EQ(event.eventName(), "QuilloSourceIngestion.MasterVersionsThumbnailsComputedSuccessEvent");
}

TEST(ThumbnailEventsTests, ThumbnailFileEventsAndTheirURL) {
    VersionThumbnailWrittenFailureEvent failure;
    failure.versionUuid = "V";
    failure.size = Core::ThumbnailsSize::mediumLarge;
    failure.format = Core::ThumbnailFormat::HEIC;
    failure.error = "disk full";
    auto json = JSON(failure);
    // A failure may have no file, so its url is optional and left out when unset. In the success
    // event below the same key is required.
    EXPECT_FALSE(json.contains("url"));
    // An enum value is stored as an object with the name of the case as its one key and an empty
    // object as the value. A plain string in its place would change the stored form.
    EXPECT_EQ(json["size"], (JSON{{"mediumLarge", JSON::object()}}));
    EXPECT_EQ(json["format"], (JSON{{"HEIC", JSON::object()}}));
    auto back = roundTrip(failure);
    EXPECT_FALSE(back.url);
    EXPECT_EQ(back.size, Core::ThumbnailsSize::mediumLarge);

    VersionThumbnailWrittenSuccessEvent success;
    success.versionUuid = "V";
    success.url = "file:///t/V.jpg";
    EXPECT_EQ(roundTrip(success).url, "file:///t/V.jpg");
    auto noURL = JSON(success);
    noURL.erase("url");
    EXPECT_THROW(noURL.get<VersionThumbnailWrittenSuccessEvent>(), Platform::DecodingError);
    auto badSize = JSON(success);
    // An unknown case name must throw and must not fall back to some default size.
    badSize["size"] = JSON{{"giant", JSON::object()}};
    EXPECT_THROW(badSize.get<VersionThumbnailWrittenSuccessEvent>(), Platform::DecodingError);
}

TEST(ThumbnailEventsTests, StatusListsAndMapsKeepTheirShape) {
    VersionsThumbnailsComputedSuccessEvent statuses;
    statuses.sourceUuid = "S";
    statuses.masterUuid = "M";
    statuses.versionsUuids = {"a", "b"};
    statuses.versionsStatus = {{Status::tinyIsPresent, Status::heicFormat}, {}};
    auto json = JSON(statuses);
    // The empty status set of the second version has to be written as [] and not dropped.
    // Otherwise the list would hold one entry for two versions.
    EXPECT_EQ(json["versionsStatus"][1], JSON::array());
    EXPECT_EQ(roundTrip(statuses).versionsStatus, statuses.versionsStatus);

    SomeThumbnailsComputedSucceededEvent none;
    // An empty map is written as {} and not as null or [], so its type is the same with and
    // without entries.
    EXPECT_EQ(JSON(none)["representationsUuidsByMasterUuid"], JSON::object());
    MissingSourceThumbnailsDetectedEvent detected;
    detected.sourceUuid = "S";
    detected.representationsUuidsByMasterUuid = {{"m1", {"r1", "r2"}}};
    EXPECT_EQ(roundTrip(detected).representationsUuidsByMasterUuid, detected.representationsUuidsByMasterUuid);
}

TEST(ThumbnailEventsTests, VideoBatchTextFormAndFailureRoles) {
    VideoContentExtractedSuccededEvents extracted;
    extracted.sourceUuid = "S";
    extracted.representationUuidComputed = {"a", "b"};
    // The text gives the sizes of the two lists and not the uuids. The second list was left empty,
    // hence 0. The type name is part of the expected text and must match letter for letter.
    EXPECT_EQ(extracted.actionDescription(), "VideoContentExtractedSuccededEvents(sourceUuid:S | computed: 2 | inError: 0)");

    MasterThumbnailsVerifiedFailureEvent verified;
    verified.error = "missing";
    // The implicit conversion already proves at compile time that this event is a FailureEvent.
    const Shared::FailureEvent* asFailure = &verified;
    EXPECT_EQ(asFailure->error, "missing");
    MasterVersionsThumbnailsComputedFailureEvent computed;
    // This event carries an error but is not a FailureEvent. The detour through Event makes it a
    // question for run time, as it would be for code that receives events by their base type and
    // looks for failures.
    EXPECT_EQ(dynamic_cast<const Shared::FailureEvent*>(static_cast<const Shared::Event*>(&computed)), nullptr);
    computed.masterUuid = "M";
    // The quotation marks in the text check that the error survives the escaping in JSON.
    computed.error = "cannotFetchThumbnailsAggregate(forMasterUuid: \"M\")";
    auto json = JSON(computed);
    EXPECT_FALSE(json.contains("masterPath"));
    EXPECT_EQ(roundTrip(computed).error, computed.error);
}
