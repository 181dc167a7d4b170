#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Foundation/FileLock.h"
#include "tests/support/TempDir.h"

using Platform::FileLock;

TEST(FileLockTests, OneHolderAtATimeAndAWaiterGetsItWhenReleased) {
    QuilloTest::TempDir dir;
    auto file = dir.path() / "Quillo.lock";
    auto first = FileLock::tryAcquire(file);
    ASSERT_TRUE(first);
    EXPECT_FALSE(FileLock::tryAcquire(file)); // every open of the file competes, in one process too
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::mutex mutex;
    std::vector<std::string> order;
    std::thread waiter([&] {
        auto lock = FileLock::acquire(file);
        std::lock_guard guard(mutex);
        order.push_back("acquired");
    });
    {
        std::lock_guard guard(mutex);
        order.push_back("released");
        first->unlock();
    }
    waiter.join();
    EXPECT_EQ(order, (std::vector<std::string>{"released", "acquired"}));
    EXPECT_TRUE(FileLock::tryAcquire(file)); // the waiter's lock went with it
}

TEST(FileLockTests, MovedLocksStayHeldAndUnusableFilesAreTypedErrors) {
    QuilloTest::TempDir dir;
    auto file = dir.path() / "Quillo.lock";
    auto lock = FileLock::acquire(file);
    FileLock moved = std::move(lock);
    EXPECT_FALSE(lock.isLocked());
    EXPECT_TRUE(moved.isLocked());
    EXPECT_FALSE(FileLock::tryAcquire(file));
    try {
        FileLock::acquire(dir.path() / "missing" / "Quillo.lock");
        FAIL();
    } catch (const Platform::FileLockError& e) {
        EXPECT_EQ(e.code(), Platform::FileLockError::Code::cannotOpen);
    }
    EXPECT_NO_THROW(Platform::syncFolder(dir.path()));
    EXPECT_NO_THROW(Platform::syncFile(file));
    EXPECT_THROW(Platform::syncFile(dir.path() / "missing"), std::system_error);
}
