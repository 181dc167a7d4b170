#include <gtest/gtest.h>

#include "CorePersistence/Database/Database.h"
#include "Persistence/Models/CaseBitmask.h"

using namespace Persistence;

namespace {
enum class Status { first, second, third };
constexpr std::array<Status, 3> allStatuses{Status::first, Status::second, Status::third};

// 33 cases like the thumbnail computation statuses.
constexpr auto positions = [] {
    std::array<int, 33> a{};
    for (int i = 0; i < 33; ++i)
        a[i] = i;
    return a;
}();
} // namespace

TEST(CaseBitmask, EncodesAndDecodesByDeclarationPosition) {
    EXPECT_EQ(caseBitmask(std::set<Status>{}, allStatuses), 0);
    EXPECT_TRUE(casesFromBitmask(0, allStatuses).empty());
    EXPECT_EQ(caseBitmask(std::set<Status>{Status::first, Status::third}, allStatuses), 5);
    EXPECT_EQ(casesFromBitmask(5, allStatuses), (std::set<Status>{Status::first, Status::third}));
    EXPECT_EQ(casesFromBitmask(0xFF, allStatuses).size(), 3u);
    EXPECT_EQ(caseBitmask(std::set<int>{22, 28}, positions), 272629760);
    EXPECT_EQ(casesFromBitmask(272629760, positions), (std::set<int>{22, 28}));
}

TEST(SmallValues, DatesJoinedLinesAndChunkSize) {
    EXPECT_TRUE(sanitizedForStorage(*Platform::dateFromDatabaseString("2200-12-31 23:59:59.000")));
    EXPECT_EQ(joiningLines("one\n\ntwo", ", "), "one, two");
    EXPECT_EQ(joiningLines("\r\na\u2028b\u0085c\f", "|"), "a|b|c");
    EXPECT_EQ(joiningLines("", ", "), "");
    auto db = CorePersistence::Database::open(":memory:", {});
    EXPECT_GT(argumentChunkSize(*db), 0);
}
