#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Foundation/UUID.h"
#include "Shared/Utils/FolderRecursionValidator.h"

using namespace Shared;
namespace fs = std::filesystem;

TEST(QuilloFolderRecursionValidator, SkipsGeneratedFoldersOfTheDataRootAndExcludedNames) {
    auto base = fs::temp_directory_path() / ("guard-" + Platform::UUID().uuidString());
    fs::create_directories(base / "root/Thumbnails");
    fs::create_directories(base / "elsewhere/Thumbnails");
    std::ofstream(base / "root/Quillo.sqlite") << "";
    QuilloFolderRecursionValidator disabled(FolderExclusionRules{});
    EXPECT_FALSE(disabled.shouldScanFolder(base / "root/Thumbnails"));
    EXPECT_FALSE(disabled.shouldScanFolder(base / "root/Faces"));
    EXPECT_TRUE(disabled.shouldScanFolder(base / "root/thumbnails"));
    EXPECT_TRUE(disabled.shouldScanFolder(base / "root/Albums"));
    EXPECT_TRUE(disabled.shouldScanFolder(base / "root"));
    EXPECT_TRUE(disabled.shouldScanFolder(base / "elsewhere/Thumbnails"));

    FolderExclusionRules rules;
    rules.isEnabled = true;
    FolderExclusionRule rule;
    rule.op = FolderNameMatchOperator::startsWith;
    rule.value = "Tmp";
    rules.rules.push_back(rule);
    QuilloFolderRecursionValidator withRules(rules);
    EXPECT_FALSE(withRules.shouldScanFolder(base / "elsewhere/tmp-files"));
    EXPECT_TRUE(withRules.shouldScanFolder(base / "elsewhere/Thumbnails"));
    fs::remove_all(base);
}
