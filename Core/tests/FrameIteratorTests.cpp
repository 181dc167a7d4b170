/*
 * Checks iterators that hand out frame indices until a sentinel, and a try/catch/finally helper
 * built from callables. An iterator's position is a public index that tests reset to start over.
 * In the helper, the catch block's return value decides whether the exception travels on, and the
 * finally block runs in either case.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Core/FrameIterators/FrameIterator.h"
#include "Core/FrameIterators/WBTry.h"

using namespace Core;

TEST(FrameIterators, AllFramesYieldsInOrderThenEnd) {
    AllFrames frames(3);
    EXPECT_EQ(frames.nextFrame(), 0u);
    EXPECT_EQ(frames.nextFrame(), 1u);
    EXPECT_EQ(frames.nextFrame(), 2u);
    EXPECT_EQ(frames.nextFrame(), NSNotFound);
    EXPECT_EQ(frames.nextFrame(), NSNotFound);
    // Asking past the end leaves the index at the frame count, so it does not creep upwards with
    // repeated calls.
    EXPECT_EQ(frames.currentIndex, 3u);
    frames.currentIndex = 0;
    EXPECT_EQ(frames.nextFrame(), 0u);

    AllFrames none(0);
    EXPECT_EQ(none.frameCount(), 0u);
    EXPECT_EQ(none.nextFrame(), NSNotFound);
    // The sentinel is the largest signed 64-bit value, 2^63 - 1, so it cannot be mistaken for a
    // real frame index.
    EXPECT_EQ(NSNotFound, 9223372036854775807ull);
}

TEST(FrameIterators, SelectedFramesDropsNegativesKeepsDuplicates) {
    // -1 is dropped before counting, which leaves 12, 5, 5 in the given order: three frames, not
    // two distinct ones.
    SelectedFrames frames(std::vector<std::int64_t>{12, -1, 5, 5});
    EXPECT_EQ(frames.frameCount(), 3u);
    EXPECT_EQ(frames.nextFrame(), 12u);
    EXPECT_EQ(frames.nextFrame(), 5u);
    EXPECT_EQ(frames.nextFrame(), 5u);
    EXPECT_EQ(frames.nextFrame(), NSNotFound);
    frames.currentIndex = 0;
    EXPECT_EQ(frames.nextFrame(), 12u);

    // A missing selection behaves as an empty one; it does not fall back to all frames.
    SelectedFrames missing(std::nullopt);
    EXPECT_EQ(missing.frameCount(), 0u);
    EXPECT_EQ(missing.nextFrame(), NSNotFound);
}

TEST(WBTry, SwallowsWhenCatchReturnsFalse) {
    int finallyRuns = 0;
    bool caught = false;
    EXPECT_NO_THROW(WBTry::tryBlock([] { throw std::runtime_error("boom"); },
                                    [&](std::exception_ptr e) {
                                        try {
                                            // An exception_ptr can be inspected only by throwing
                                            // it again, so the block catches it locally before it
                                            // answers false.
                                            std::rethrow_exception(e);
                                        } catch (const std::runtime_error& err) {
                                            caught = std::string(err.what()) == "boom";
                                        }
                                        return false;
                                    },
                                    [&] { ++finallyRuns; }));
    EXPECT_TRUE(caught);
    EXPECT_EQ(finallyRuns, 1);
}

TEST(WBTry, RethrowsAfterFinallyWhenCatchReturnsTrue) {
    // Records the sequence, because the finally block must have run before the exception reaches
    // the outer handler.
    std::vector<std::string> order;
    try {
        WBTry::tryBlock([] { throw std::logic_error("again"); }, [](std::exception_ptr) { return true; },
                        [&] { order.push_back("finally"); });
        FAIL() << "expected the exception";
    } catch (const std::logic_error& e) {
        order.push_back(std::string("caught ") + e.what());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"finally", "caught again"}));
}

TEST(WBTry, NoRaiseNeverCallsCatchAndNoCatchBlockSwallows) {
    int catches = 0, finallyRuns = 0, runs = 0;
    WBTry::tryBlock([&] { ++runs; },
                    [&](std::exception_ptr) {
                        ++catches;
                        return true;
                    },
                    [&] { ++finallyRuns; });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(catches, 0);
    EXPECT_EQ(finallyRuns, 1);
    // An int is no std::exception, so the helper has to catch whatever is thrown, even when no
    // catch block is given.
    EXPECT_NO_THROW(WBTry::tryBlock([] { throw 42; }));
}
