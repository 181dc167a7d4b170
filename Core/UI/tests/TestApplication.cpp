// Every test of this program runs with the offscreen application in place.
#include <gtest/gtest.h>

#include "Core/UI/tests/UITestSupport.h"

namespace {
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { CoreUITest::application(); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment());
} // namespace
