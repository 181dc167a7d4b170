/*
 * Logs one error through the module's logger and checks that the configured log receives it with
 * the module name and level in front.
 */
#include <gtest/gtest.h>

#include "MessageQueue/MessageQueueModule.h"
#include "tests/support/ConfiguredLog.h"

TEST(MessageQueueModule, ItsLinesReachTheConfiguredDestinations) {
    QuilloTest::ConfiguredLog log;
    MessageQueue::MessageQueueModule::logger()->error("MessageQueue | a line for the log file");
    EXPECT_NE(log.text().find("[MessageQueue] [error] MessageQueue | a line for the log file"),
              std::string::npos)
        << log.text();
}
