/*
 * Checks that two signposts sharing one name get distinct, non-zero ids, while a copy keeps its
 * source's id.
 */
#include <gtest/gtest.h>

#include "Shared/Utils/QuilloSignpost.h"

using namespace Shared;

TEST(QuilloSignpost, EachIntervalHasItsOwnIdentifier) {
    QuilloSignpost a("ingest", nullptr);
    QuilloSignpost b("ingest", nullptr);
    EXPECT_EQ(a.name(), "ingest");
    EXPECT_NE(a.id(), 0u);
    EXPECT_NE(a.id(), b.id());
    QuilloSignpost copy = a;
    EXPECT_EQ(copy.id(), a.id());
}
