#include <gtest/gtest.h>

#include <thread>

#include "CoreMediaIO/LUTs/LUTManager.h"
#include "CoreMediaIO/tests/CubeFixtures.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;

namespace {

class Applier : public LUTApplying {
public:
    explicit Applier(std::shared_ptr<LUTHistory> history) : history_(std::move(history)) {}
    void applyLutNamed(const std::optional<std::string>& name, const std::optional<std::string>& sourceId) override {
        applied.emplace_back(name.value_or("?"), sourceId.value_or("?"));
    }
    std::shared_ptr<LUTHistory> lutHistory() override { return history_; }
    std::vector<std::pair<std::string, std::string>> applied;

private:
    std::shared_ptr<LUTHistory> history_;
};

class LUTManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto cube = CoreMediaIOTest::cubeText(2);
        dir.write("Looks/Warm.cube", cube);
        dir.write("Looks/Film.CUBE", cube);
        dir.write("Looks/notes.txt", "x");
        dir.write("Looks/Sub/Warm.cube", cube);
        dir.write("Looks/Sub/Deep/Cold.cube", cube);
        dir.write("Looks/Cold.cube/Inner.cube", cube); // a folder named like a file
        manager.setDefaultsReader([this](const std::string& key) -> std::optional<std::string> {
            if (key == "camera_lut_name" && current)
                return *current;
            return std::nullopt;
        });
    }
    QuilloTest::TempDir dir{"coremediaio-lutlib"};
    LUTManager manager;
    std::optional<std::string> current;
};

TEST_F(LUTManagerTest, SourceIdIsTheSHA256OfThePath) {
    LUTSource source("x", "/tmp/luts");
    EXPECT_EQ(source.id, sha256Hex("/tmp/luts"));
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(LUTSource::creative("/a").name, "Creative");
}

TEST_F(LUTManagerTest, BuildsTheTreeAndFindsFiles) {
    LUTSource source("Mine", dir / "Looks");
    manager.addSource(source);
    auto root = manager.rootNode(source);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "Looks");
    // Files first (in scan order), then sub-folders.
    ASSERT_TRUE(root->children);
    std::size_t firstFolder = 0;
    while (firstFolder < root->children->size() && std::dynamic_pointer_cast<LUTFile>((*root->children)[firstFolder]))
        ++firstFolder;
    EXPECT_EQ(firstFolder, 3u);
    for (std::size_t i = firstFolder; i < root->children->size(); ++i)
        EXPECT_TRUE(std::dynamic_pointer_cast<LUTFolder>((*root->children)[i]));

    auto warm = manager.lutFile("Warm.cube", source);
    ASSERT_TRUE(warm);
    EXPECT_EQ(warm->url, dir / "Looks" / "Warm.cube") << "the source folder's file comes before the sub-folder's";
    EXPECT_EQ(warm->source->standardResourceURL, dir / "Looks");
    EXPECT_TRUE(manager.lutFile("Film.CUBE", source.id));
    auto cold = manager.lutFile("Cold.cube", source.id);
    ASSERT_TRUE(cold) << "a folder of that name is passed over";
    EXPECT_EQ(cold->url, dir / "Looks" / "Sub" / "Deep" / "Cold.cube");
    EXPECT_FALSE(manager.lutFile("Warm.cube", "unknown"));
    EXPECT_EQ(manager.sourceNamed("Mine"), source);
    EXPECT_EQ(manager.source(source.id), source);

    // Prefix search: the root's own name matches first.
    EXPECT_FALSE(manager.lutFileMatchingFileName("Looks extra.mov", source));
    EXPECT_FALSE(manager.lutFileMatchingFileName("Warm.cube", "nobody"));
    EXPECT_NE(manager.hierarchyDescription(root).find("Folder's Name : Looks\n"), std::string::npos);
}

TEST_F(LUTManagerTest, LaterSourceOnTheSameFolderWinsAndResetForgets) {
    manager.addSource(LUTSource("First", dir / "Looks"));
    manager.addSource(LUTSource("Second", dir / "Looks"));
    EXPECT_EQ(manager.allSources().size(), 1u);
    EXPECT_EQ(manager.source(LUTSource("", dir / "Looks").id)->name, "Second");
    manager.reset();
    EXPECT_TRUE(manager.allSources().empty());
}

TEST_F(LUTManagerTest, MenuHasNoneHistoryAndSources) {
    auto history = std::make_shared<LUTHistory>(5);
    auto applier = std::make_shared<Applier>(history);
    LUTSource mine("Mine", dir / "Looks");
    manager.addSource(mine);
    manager.addSource(LUTSource("", dir / "Looks" / "Sub"));

    auto menu = manager.lutMenu(applier);
    ASSERT_EQ(menu.items.size(), 3u) << "None, a separator, one source (the unnamed one has no item)";
    EXPECT_EQ(menu.items[0].title, "None");
    EXPECT_TRUE(menu.items[0].stateOn);
    EXPECT_TRUE(menu.items[1].isSeparator);
    EXPECT_EQ(menu.items[2].title, "Mine");
    std::vector<std::string> titles;
    for (const auto& item : menu.items[2].submenu->items)
        titles.push_back(item.title);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Film.CUBE"), 0) << "upper-case extension has no item";
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "notes.txt"), 0);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Warm.cube"), 1);

    history->add("A.cube", "s1");
    history->add("B.cube", "s2");
    current = "A.cube";
    menu = manager.lutMenu(applier);
    ASSERT_EQ(menu.items.size(), 6u);
    EXPECT_FALSE(menu.items[0].stateOn);
    EXPECT_EQ(menu.items[2].title, "B.cube");
    EXPECT_FALSE(menu.items[2].stateOn);
    EXPECT_EQ(menu.items[3].title, "A.cube");
    EXPECT_TRUE(menu.items[3].stateOn);
    EXPECT_TRUE(menu.items[4].isSeparator);

    manager.applyLutFromMenu(menu.items[0]);
    manager.applyLutFromMenu(menu.items[3]);
    manager.applyLutFromMenu(LUTMenuItem{});
    ASSERT_EQ(applier->applied.size(), 2u);
    EXPECT_EQ(applier->applied[0], std::make_pair(std::string(), std::string()));
    EXPECT_EQ(applier->applied[1], std::make_pair(std::string("A.cube"), std::string("s1")));
}

TEST(LUTHistoryTest, KeepsTheLastFiveUniqueNames) {
    LUTHistory history(2);
    EXPECT_EQ(history.capacity, 5);
    for (int i = 0; i < 6; ++i)
        history.add("L" + std::to_string(i), "s");
    history.add("L3", "other");
    auto recent = history.recentLUTs();
    ASSERT_EQ(recent.size(), 5u);
    EXPECT_EQ(recent.front().name, "L1");
    EXPECT_EQ(recent.back().name, "L5");
    EXPECT_EQ(recent[2], (LUTHistory::Entry{"L3", "s"}));
    history.add("L0", "s"); // dropped earlier, so it comes back as newest
    EXPECT_EQ(history.recentLUTs().back().name, "L0");
}

TEST(LUTSourceTest, DavinciResolveFolderWhenPresent) {
    QuilloTest::TempDir system("coremediaio-system");
    EXPECT_FALSE(LUTSource::davinciResolve(system.path()));
    EXPECT_FALSE(LUTSource::davinciResolve(std::nullopt));
    std::filesystem::create_directories(system / "Blackmagic Design/DaVinci Resolve/LUT");
    auto source = LUTSource::davinciResolve(system.path());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->name, "DaVinci Resolve LUTs");
}

} // namespace
