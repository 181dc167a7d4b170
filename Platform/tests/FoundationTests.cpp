#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/SharedInstance.h"
#include "Platform/Foundation/UUID.h"

using namespace Platform;
using namespace std::chrono_literals;

TEST(UUIDTest, TextIsUppercaseAndRoundTrips) {
    UUID a;
    auto text = a.uuidString();
    ASSERT_EQ(text.size(), 36u);
    for (char c : text)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-') << text;
    EXPECT_EQ(text[14], '4'); // version 4
    EXPECT_EQ(UUID::fromString(text), a);
}

TEST(UUIDTest, ParsingIsCaseInsensitiveAndStrict) {
    auto lower = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0"})
        EXPECT_FALSE(UUID::fromString(bad)) << bad;
}

TEST(UUIDTest, NewIdentifiersDifferAndCodeAsJSONText) {
    UUID a, b;
    EXPECT_NE(a, b);
    JSON j = a;
    EXPECT_EQ(j.get<std::string>(), a.uuidString());
    EXPECT_EQ(j.get<UUID>(), a);
    EXPECT_THROW(JSON("nope").get<UUID>(), QuilloError);
}

TEST(DateTest, ReferenceDateIs2001) {
    EXPECT_EQ(databaseDateString(referenceDate()), "2001-01-01 00:00:00.000");
    EXPECT_DOUBLE_EQ(timeIntervalSince1970(referenceDate()), 978307200.0);
    EXPECT_DOUBLE_EQ(timeIntervalSinceReferenceDate(dateWithTimeIntervalSinceReferenceDate(12.5)), 12.5);
}

TEST(DateTest, DatabaseTextRoundTrips) {
    struct Case {
        double since1970;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 00:00:00.000"},
        {1700000000.123, "2023-11-14 22:13:20.123"},
        {-1.5, "1969-12-31 23:59:58.500"},
        {951782400, "2000-02-29 00:00:00.000"},
    };
    for (auto& c : cases) {
        auto date = dateWithTimeIntervalSince1970(c.since1970);
        EXPECT_EQ(databaseDateString(date), c.text);
        auto back = dateFromDatabaseString(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_NEAR(timeIntervalSince1970(*back), c.since1970, 1e-6);
    }
}

TEST(DateTest, DatabaseTextParsingVariantsAndErrors) {
    EXPECT_TRUE(dateFromDatabaseString("2024-05-06 07:08:09"));
    EXPECT_TRUE(dateFromDatabaseString("2024-05-06T07:08:09.5Z"));
    EXPECT_TRUE(dateFromDatabaseString("2024-05-06"));
    for (const char* bad : {"", "2024-13-01 00:00:00", "2023-02-29", "2024-05-06 25:00:00",
                            "2024-05-06 07:08:09x", "yesterday"})
        EXPECT_FALSE(dateFromDatabaseString(bad)) << bad;
}

TEST(DateTest, ISO8601WithOffsets) {
    auto z = dateFromISO8601("2024-01-02T03:04:05Z");
    auto plus = dateFromISO8601("2024-01-02T05:04:05+02:00");
    ASSERT_TRUE(z && plus);
    EXPECT_EQ(*z, *plus);
    EXPECT_EQ(iso8601String(*z), "2024-01-02T03:04:05Z");
    EXPECT_FALSE(dateFromISO8601("2024-01-02T03:04:05"));
}

TEST(DataTest, HexAndBase64) {
    Data d{0x00, 0xff, 0x10, 0x7a};
    EXPECT_EQ(hexString(d), "00ff107a");
    EXPECT_EQ(dataFromHex("00FF107a"), d);
    EXPECT_THROW(dataFromHex("abc"), QuilloError);
    for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        auto enc = base64Encoded(dataFromString(s));
        EXPECT_EQ(stringFromData(base64Decoded(enc)), s);
    }
    EXPECT_EQ(base64Encoded(dataFromString("foobar")), "Zm9vYmFy");
    EXPECT_THROW(base64Decoded("Zm9v!"), QuilloError);
}

TEST(JSONTest, DecodeErrorsAreTyped) {
    EXPECT_THROW(decodeJSON<int>("{"), DecodingError);
    try {
        decodeJSON<int>("\"x\"");
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.code(), DecodingError::Code::typeMismatch);
    }
    JSON j = JSON::object();
    encodeIfPresent(j, "a", std::optional<int>{});
    encodeIfPresent(j, "b", std::optional<int>{3});
    EXPECT_FALSE(j.contains("a"));
    EXPECT_EQ(decodeIfPresent<int>(j, "b"), 3);
    EXPECT_EQ(decodeIfPresent<int>(j, "a"), std::nullopt);
}

TEST(CancellationTest, CallbacksRunOnceAndCopiesShareState) {
    CancellationToken token;
    int calls = 0;
    token.onCancel([&] { ++calls; });
    auto removed = token.onCancel([&] { calls += 100; });
    token.removeCallback(removed);
    CancellationToken copy = token;
    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(token.throwIfCancelled(), CancellationError);
    token.onCancel([&] { ++calls; }); // already cancelled: runs at once
    EXPECT_EQ(calls, 2);
}

TEST(CancellationTest, WaitEndsOnCancelOrTimeout) {
    CancellationToken token;
    EXPECT_FALSE(token.waitForCancellation(10ms));
    std::thread t([token] { token.cancel(); });
    EXPECT_TRUE(token.waitForCancellation(10s));
    t.join();
}

TEST(ResultTest, FailureRethrows) {
    auto ok = Result<int>::success(4);
    EXPECT_EQ(ok.get(), 4);
    auto bad = Result<int>::failure(QuilloError("boom"));
    EXPECT_FALSE(bad.isSuccess());
    EXPECT_THROW(bad.get(), QuilloError);
}

namespace {

struct Service {
    static inline std::atomic<int> made{0};
    static inline std::atomic<int> destroyed{0};
    int value;
    explicit Service(int v) : value(v) { ++made; }
    ~Service() { ++destroyed; }
};

constinit SharedInstance<Service> sharedService("Service");

SharedInstanceError::Code errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const SharedInstanceError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no SharedInstanceError";
    return {};
}

} // namespace

TEST(SharedInstanceTest, IsMadeOnFirstUseOnceAndDestroyedWithItsInstallation) {
    Service::made = 0;
    Service::destroyed = 0;
    EXPECT_EQ(errorOf([] { sharedService.get(); }), SharedInstanceError::Code::notInstalled);
    {
        auto installation = sharedService.install([] { return std::make_unique<Service>(7); });
        EXPECT_EQ(Service::made, 0); // not before it is used
        std::vector<std::thread> users;
        std::atomic<int> sum{0};
        for (int i = 0; i < 8; ++i)
            users.emplace_back([&] { sum += sharedService.get().value; });
        for (auto& t : users)
            t.join();
        EXPECT_EQ(sum, 56);
        EXPECT_EQ(Service::made, 1);
        EXPECT_EQ(
            errorOf([] { auto second = sharedService.install([] { return std::make_unique<Service>(1); }); }),
            SharedInstanceError::Code::alreadyInstalled);
        EXPECT_EQ(sharedService.get().value, 7); // the failed second owner changed nothing
        EXPECT_EQ(Service::destroyed, 0);
    }
    EXPECT_EQ(Service::destroyed, 1);
    EXPECT_FALSE(sharedService.isInstalled());
    EXPECT_EQ(errorOf([] { sharedService.get(); }), SharedInstanceError::Code::notInstalled);
}

TEST(SharedInstanceTest, AnInstanceOfTheCallerIsReachedButNotDestroyed) {
    Service::destroyed = 0;
    Service own(3);
    auto installation = sharedService.install(own);
    EXPECT_EQ(&sharedService.get(), &own);
    auto moved = std::move(installation);
    installation.reset(); // a moved-from installation no longer holds the slot
    EXPECT_EQ(&sharedService.get(), &own);
    moved.reset();
    EXPECT_FALSE(sharedService.isInstalled());
    EXPECT_EQ(Service::destroyed, 0);
}
