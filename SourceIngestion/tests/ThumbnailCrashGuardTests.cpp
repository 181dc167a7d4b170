// The persistent guard around high-resolution previews.

#include <gtest/gtest.h>

#include "Platform/Defaults/UserDefaults.h"
#include "SourceIngestion/Thumbnail/HighResPreviewCrashGuard.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using QuilloTest::TempDir;
using Guard = HighResPreviewCrashGuard;

namespace {

// Each call of defaults() opens a new UserDefaults on the same temporary folder. Guards built in
// one test therefore share nothing but what was stored, just as successive runs of a process
// would.
struct ThumbnailCrashGuardTest : ::testing::Test {
    TempDir dir{"thumb-guard"};
    Platform::UserDefaults defaults() const { return Platform::UserDefaults("guard", dir.path()); }
    // Read anew on each call. An absent key gives nullopt, so a comparison with an empty vector
    // also demands that the key is still stored as an array.
    std::optional<std::vector<std::string>> marker() const { return defaults().stringArray(Guard::markerKey); }
    // A process that died while these were in flight.
    void dieWith(std::vector<std::string> identifiers) {
        // The guard goes out of scope without end(), so the identifiers stay in the stored marker.
        // The next Guard built on these defaults finds them there and takes them for deaths.
        Guard guard(defaults());
        for (auto& identifier : identifiers)
            ASSERT_TRUE(guard.beginIfSafe(identifier));
    }
};

} // namespace

TEST_F(ThumbnailCrashGuardTest, MarkerHoldsAPreviewOnlyWhileItIsBuiltAndIsSorted) {
    Guard guard(defaults());
    EXPECT_TRUE(guard.beginIfSafe("b"));
    EXPECT_TRUE(guard.beginIfSafe("a"));
    // Begun as b, then a, but stored in sorted order.
    EXPECT_EQ(marker(), (std::vector<std::string>{"a", "b"}));
    guard.end("b");
    guard.end("a");
    EXPECT_EQ(marker(), std::vector<std::string>{});
    // Ending an identifier that was not begun must be harmless.
    guard.end("never-begun");
}

TEST_F(ThumbnailCrashGuardTest, OneDeathIsRetriedAndSuccessForgetsIt) {
    dieWith({"v"});
    Guard second(defaults());
    EXPECT_FALSE(second.isGivenUp("v"));
    EXPECT_TRUE(second.beginIfSafe("v"));
    second.end("v");
    // A success resets the count: two further deaths still leave it retried.
    dieWith({"v"});
    // The guard inside this call finds the death left by the call before it, and the guard named
    // later finds the one left here.
    dieWith({"v"});
    Guard later(defaults());
    EXPECT_TRUE(later.beginIfSafe("v"));
}

TEST_F(ThumbnailCrashGuardTest, RepeatedDeathsGiveTheVersionUpForGood) {
    // dieWith asserts that beginIfSafe still agrees, so the loop also proves that the version is
    // tried right up to the last permitted death.
    for (int i = 0; i < Guard::maximumCrashes; ++i)
        dieWith({"bad"});
    Guard guard(defaults());
    EXPECT_TRUE(guard.isGivenUp("bad"));
    EXPECT_FALSE(guard.beginIfSafe("bad"));
    EXPECT_TRUE(guard.beginIfSafe("good"));
    guard.end("good");
    // Ending a version that was refused must not take it out of the marker. Otherwise the guard
    // built next would let it through again.
    guard.end("bad");
    EXPECT_EQ(marker(), std::vector<std::string>{"bad"});
    Guard afterwards(defaults());
    EXPECT_FALSE(afterwards.beginIfSafe("bad"));
}

TEST_F(ThumbnailCrashGuardTest, SuspectsLeaveTheMarkerUntilTriedAgain) {
    dieWith({"x", "y"});
    {
        Guard guard(defaults());
        // Building a guard already takes the suspects out of the marker. If they stayed, a later
        // death with nothing in flight would count against them again.
        EXPECT_EQ(marker(), std::vector<std::string>{});
        EXPECT_TRUE(guard.beginIfSafe("x"));
        EXPECT_EQ(marker(), std::vector<std::string>{"x"});
    } // died again while x was in flight; y was not tried
    // These runs die with nothing in flight. As many of them as would give a version up must add
    // nothing to the single death of y.
    for (int i = 0; i < Guard::maximumCrashes; ++i)
        dieWith({});
    Guard guard(defaults());
    EXPECT_TRUE(guard.beginIfSafe("y"));
}

TEST_F(ThumbnailCrashGuardTest, MarkerThatIsNoArrayOfStringsGivesNothingUp) {
    for (auto value : {Platform::JSON("text"), Platform::JSON::array({1, 2}), Platform::JSON::object()}) {
        // Stored before the guard is built, because the guard takes over the marker in its
        // constructor. A string, an array of numbers and an object must each be survived without
        // an exception.
        defaults().set(value, Guard::markerKey);
        Guard guard(defaults());
        EXPECT_TRUE(guard.beginIfSafe("1"));
        guard.end("1");
    }
}
