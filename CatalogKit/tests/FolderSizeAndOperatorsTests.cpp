#include <gtest/gtest.h>

#include <stdexcept>

#include "CatalogKit/Utils/FolderAllocatedSize.h"
#include "CatalogKit/Utils/PublisherOperators.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "Platform/Reactive/PassthroughSubject.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

TEST(FolderAllocatedSize, CountsTheFilesOfTheGivenKinds) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir("catalogkit-size");
    dir.write("A.NEF", std::string(10000, 'a'));
    dir.write("sub/b.nef", std::string(20000, 'b'));
    dir.write("c.jpg", std::string(5000, 'c'));
    dir.write("README", "no extension");
    dir.write(".hidden/d.nef", std::string(3000, 'd'));
    dir.mkdir("x.nef");
    dir.write("x.nef/inside.nef", std::string(4000, 'e'));
    dir.write("x.nef/inside.txt", "t");

    const auto total = allocatedSizeOfDirectory(dir.path(), {"nef"});
    // Each counted file takes whole blocks of at least its size.
    EXPECT_GE(total, 10000u + 20000u + 3000u + 4000u);
    EXPECT_LT(total, 10000u + 20000u + 3000u + 4000u + 4 * 65536u);
    std::size_t ignored = 0;
    for (const auto& line : log.lines())
        if (line.find(" HAS BEEN IGNORED IN ") != std::string::npos)
            ++ignored;
    EXPECT_EQ(ignored, 2u); // c.jpg and x.nef/inside.txt
    EXPECT_TRUE(log.contains("jpg HAS BEEN IGNORED IN file://"));
    EXPECT_TRUE(log.contains(" for types [\"nef\"]"));
    EXPECT_FALSE(log.contains("README"));

    // An empty set counts nothing and logs every item with an extension.
    const auto before = log.lines().size();
    EXPECT_EQ(allocatedSizeOfDirectory(dir.path(), {}), 0u);
    EXPECT_EQ(log.lines().size() - before, 7u); // the folder x.nef included
}

TEST(FolderAllocatedSize, AFolderThatCannotBeEnumeratedIsAnError) {
    QuilloTest::TempDir dir("catalogkit-size");
    EXPECT_THROW(allocatedSizeOfDirectory(dir / "missing", {"nef"}), fs::filesystem_error);
    auto file = dir.write("a.nef", std::string(100, 'a'));
    EXPECT_THROW(allocatedSizeOfDirectory(file, {"nef"}), fs::filesystem_error);
}

TEST(PublisherOperators, LogErrorLogsAFailureAndPassesItOn) {
    CatalogKitTest::CatalogKitLogCapture log;
    Platform::PassthroughSubject<int> subject;
    std::vector<int> values;
    std::exception_ptr failure;
    auto subscription =
        logError(subject).sink([&](const Platform::Completion& completion) { failure = completion.error(); },
                               [&](const int& value) { values.push_back(value); });
    subject.send(1);
    subject.send(Platform::Completion::failure(std::make_exception_ptr(std::runtime_error("boom"))));
    EXPECT_EQ(values, std::vector<int>{1});
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);
    EXPECT_TRUE(log.contains("logError() boom"));

    CatalogKitTest::CatalogKitLogCapture quiet;
    Platform::PassthroughSubject<int> finishing;
    auto second = logError(finishing).sink([](const int&) {});
    finishing.send(Platform::Completion::finished());
    EXPECT_TRUE(quiet.lines().empty());
}

TEST(PublisherOperators, TapSeesEveryValueAndSinkKeepsTheChainAlive) {
    Platform::PassthroughSubject<int> subject;
    std::vector<int> seen;
    std::set<Platform::AnyCancellable> cancellables;
    sink(tap<int>(subject, [&](const int& value) { seen.push_back(value); }), cancellables);
    subject.send(3);
    subject.send(4);
    EXPECT_EQ(seen, (std::vector<int>{3, 4}));
    EXPECT_EQ(cancellables.size(), 1u);
    cancellables.clear();
    subject.send(5);
    EXPECT_EQ(seen, (std::vector<int>{3, 4}));
}
