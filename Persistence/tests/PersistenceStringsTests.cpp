#include <gtest/gtest.h>

#include "Persistence/Resources/PersistenceStrings.h"

using namespace Persistence;

TEST(PersistenceStringsTests, MigrationAlertsOfBetaAndReleaseBuilds) {
    struct Case {
        bool beta;
        std::string messageKey;
        std::vector<std::string> buttonKeys;
    };
    for (const auto& c : std::vector<Case>{
             {false,
              "Application.Message.UpgradeOfDatabase",
              {"Action.Standard.MigrateButton", "Action.Standard.ArchiveAndMigrateButton",
               "Action.Standard.Cancel"}},
             {true, "Application.Error.BetaUpgrade", {"Action.Standard.OK", "Action.Standard.Cancel"}}}) {
        auto alert = migrationAlert(c.beta);
        EXPECT_EQ(alert.messageKey, c.messageKey);
        std::vector<std::string> keys;
        for (const auto& b : alert.buttons) {
            keys.push_back(b.key);
            EXPECT_NE(b.title, b.key) << "no text for " << b.key;
        }
        EXPECT_EQ(keys, c.buttonKeys);
        EXPECT_NE(alert.message, c.messageKey);
        EXPECT_NE(alert.informativeText, c.messageKey + ".informativeText");
    }
    EXPECT_EQ(localizedString("No.Such.Key"), "No.Such.Key");
}
