/*
 * Pins the JSON forms of workflows, command envelopes, workflow events and keyed values, and the
 * errors raised when they do not decode. A command inside a workflow is written as a type name
 * plus payload; encoding works without a decoder, while reading looks the type name up in a
 * decoder table shared by the process. Tests that decode envelopes therefore fill that table
 * first, and clear it where the lookup is meant to fail.
 */
#include <gtest/gtest.h>

#include "Shared/CQRS/Discriminated.h"
#include "Shared/CQRS/Workflow.h"
#include "Shared/tests/FrameworkSupport/FrameworkTestSupport.h"

using namespace Shared;
using namespace SharedTestSupport;
using Platform::JSON;

namespace {

// Leaves exactly one decoder, for PingCommand, whatever earlier tests registered, and none after
// the test.
struct Registered {
    Registered() {
        AnySchedulableCommand::removeAllDecodersForTesting();
        AnySchedulableCommand::registerType<Outer::PingCommand>();
    }
    ~Registered() { AnySchedulableCommand::removeAllDecodersForTesting(); }
};

// The target follows from the uuid, so ping("A") has target t-A.
Outer::PingCommand ping(const std::string& uuid) {
    return Outer::PingCommand(uuid, "t-" + uuid);
}

// Returns the error text, or "no error" when the text decodes, so a test can check either outcome
// with one comparison.
std::string decodeError(const std::string& text) {
    try {
        Platform::decodeJSON<Workflow>(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

enum class Shade { light, dark };
std::string toString(Shade s) {
    return s == Shade::light ? "light" : "dark";
}
void to_json(JSON& j, Shade s) {
    j = toString(s);
}

} // namespace

TEST(AnySchedulableCommand, EncodesTypeAndPayloadAndReadsBackThroughTheRegistry) {
    Registered registered;
    AnySchedulableCommand envelope(ping("A"));
    JSON j = envelope;
    // Object keys are dumped in sorted order, so payload comes before type however they were set.
    EXPECT_EQ(j.dump(),
              R"({"payload":{"target":"t-A","uuid":"A"},"type":"QuilloSharedTests.Outer.PingCommand"})");
    auto back = j.get<AnySchedulableCommand>();
    auto typed = std::dynamic_pointer_cast<const Outer::PingCommand>(back.base);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->uuid, "A");
    EXPECT_EQ(typed->target, "t-A");
}

TEST(AnySchedulableCommand, UnknownTypeAndMissingPayloadFailDifferently) {
    AnySchedulableCommand::removeAllDecodersForTesting();
    // No decoder is present here, yet encoding succeeds; only the read below fails.
    JSON j = AnySchedulableCommand(ping("A"));
    try {
        j.get<AnySchedulableCommand>();
        FAIL();
    } catch (const Platform::DecodingError& e) {
        EXPECT_EQ(e.code(), Platform::DecodingError::Code::dataCorrupted);
        EXPECT_STREQ(e.what(),
                     "No registered decoder for SchedulableCommand type QuilloSharedTests.Outer.PingCommand");
    }
    // Declared only now, so the part above ran without decoders.
    Registered registered;
    AnySchedulableCommand::registerType<Outer::PingCommand>(); // twice: one entry, still works
    JSON noPayload = {{"type", "QuilloSharedTests.Outer.PingCommand"}};
    // The type is known this time, so the error is the JSON library's missing-key one, not a
    // DecodingError.
    EXPECT_THROW(noPayload.get<AnySchedulableCommand>(), nlohmann::json::out_of_range);
}

TEST(Workflow, JSONFormOfEveryCaseRoundTrips) {
    Registered registered;
    auto plan = Workflow::serial({
        Workflow::concurrent("G1", {Workflow::exec(ping("A")), Workflow::exec(ping("B"))}),
        Workflow::inGroup("G2", Workflow::exec(ping("C"))),
        Workflow::empty(),
    });
    JSON j = plan;
    EXPECT_EQ(j["type"], "serial");
    EXPECT_EQ(j["serial"][0]["type"], "concurrent");
    EXPECT_EQ(j["serial"][0]["groupUuid"], "G1");
    EXPECT_EQ(j["serial"][0]["concurrent"][1]["exec"]["payload"]["uuid"], "B");
    // The three keys are type, groupUuid and workflow.
    EXPECT_EQ(j["serial"][1].size(), 3u);
    EXPECT_EQ(j["serial"][1]["workflow"]["type"], "exec");
    // empty is a serial workflow with no entries, not a case of its own.
    EXPECT_EQ(j["serial"][2].dump(), R"({"serial":[],"type":"serial"})");

    auto back = Platform::decodeJSON<Workflow>(j.dump());
    EXPECT_EQ(JSON(back), j);
    ASSERT_EQ(back.workflows().size(), 3u);
    EXPECT_EQ(back.workflows()[0].caseType(), Workflow::CaseType::concurrent);
    EXPECT_EQ(back.workflows()[1].workflow().command().base->uuid, "C");
    EXPECT_EQ(back.description(),
              "serial([concurrent(groupUuid: \"G1\", [exec(QuilloSharedTests.Outer.PingCommand), "
              "exec(QuilloSharedTests.Outer.PingCommand)]), inGroup(groupUuid: \"G2\", "
              "exec(QuilloSharedTests.Outer.PingCommand)), serial([])])");
}

TEST(Workflow, DecodingErrors) {
    Registered registered;
    EXPECT_NE(decodeError(R"({"type":"parallel","serial":[]})").find("parallel"), std::string::npos);
    // Lacks groupUuid; the next one lacks workflow.
    EXPECT_NE(decodeError(R"({"type":"concurrent","concurrent":[]})"), "no error");
    EXPECT_NE(decodeError(R"({"type":"inGroup","groupUuid":"G"})"), "no error");
    // Keys of other cases are ignored.
    EXPECT_EQ(decodeError(R"({"type":"serial","serial":[],"groupUuid":"G"})"), "no error");
    AnySchedulableCommand::removeAllDecodersForTesting();
    // The text itself is valid, so the missing decoder is the only cause left.
    auto text = JSON(Workflow::exec(ping("A"))).dump();
    EXPECT_NE(decodeError(text).find("No registered decoder for SchedulableCommand type"), std::string::npos);
}

TEST(WorkflowEvents, KeysAreExactly) {
    Registered registered;
    WorkflowBuildedSuccessEvent success(Workflow::exec(ping("A")), "S-1");
    auto j = success.toJSON();
    EXPECT_EQ(j.size(), 2u);
    EXPECT_TRUE(j.contains("workflow"));
    EXPECT_EQ(j["sessionUuid"], "S-1");
    EXPECT_EQ(success.actionKey(), "QuilloShared.WorkflowBuildedSuccessEvent");
    auto back = j.get<WorkflowBuildedSuccessEvent>();
    EXPECT_EQ(back.sessionUuid, "S-1");
    EXPECT_EQ(back.workflow.command().base->uuid, "A");

    WorkflowBuildedFailedEvent failed("no plan");
    EXPECT_EQ(failed.toJSON().dump(), R"({"error":"no plan"})");
    // This event carries an error yet is not a FailureEvent, so code that looks for that base does
    // not see it. The casts start from Event so that the dynamic type decides.
    EXPECT_EQ(dynamic_cast<const FailureEvent*>(static_cast<const Event*>(&failed)), nullptr);
    EXPECT_EQ(dynamic_cast<const SessionEvent*>(static_cast<const Event*>(&success))->sessionUuid, "S-1");
}

TEST(Discriminated, KeysByDynamicTypeOrDescription) {
    auto byType = Discriminated<Outer::PingCommand>::keyedByType(ping("A"));
    EXPECT_EQ(byType.key, "PingCommand");
    // Held through the Command base: the key still comes from the object pointed to, and it drops
    // the Outer qualifier.
    std::shared_ptr<const Command> held = std::make_shared<const Outer::PingCommand>(ping("B"));
    EXPECT_EQ(Discriminated<std::shared_ptr<const Command>>::keyedByType(held).key, "PingCommand");
    auto byDescription = Discriminated<Shade>::keyedByDescription(Shade::dark);
    EXPECT_EQ(byDescription.key, "dark");
    EXPECT_EQ(JSON(byDescription).dump(), R"({"key":"dark","value":"dark"})");
    auto back = JSON(byType).get<Discriminated<Outer::PingCommand>>();
    EXPECT_EQ(back.key, "PingCommand");
    EXPECT_EQ(back.value.target, "t-A");
}
