#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "CatalogKit/Catalogs/MasterStreams.h"
#include "CatalogKit/tests/FakeCatalogReader.h"

using namespace CatalogKit;
using namespace CatalogKitTest;
using namespace std::chrono_literals;

namespace {

struct Drained {
    std::vector<std::string> masters;
    std::vector<CatalogError::CatalogReadError> errors;
};

// Everything the stream gives until it ends; fails the test when it does not end in time.
Drained drain(MasterReadStream& stream) {
    Drained out;
    while (true) {
        std::optional<MasterReadEvent> event;
        try {
            event = stream.next(5s);
        } catch (const std::exception&) {
            ADD_FAILURE() << "the stream did not end";
            return out;
        }
        if (!event)
            return out;
        if (auto m = event->master())
            out.masters.push_back((*m)->uuid());
        else
            out.errors.push_back(*event->error());
    }
}

std::shared_ptr<FullReader> readerWith(std::vector<std::string> masters, std::vector<std::string> videos = {}) {
    auto reader = std::make_shared<FullReader>();
    for (const auto& id : masters)
        reader->list.push_back(std::make_shared<FakeMaster>(id));
    for (const auto& id : videos)
        reader->videoList.push_back(std::make_shared<FakeVideo>(id));
    return reader;
}

// Counts masters it never triggers: the stream would wait for them.
class ShortReader : public MastersReader {
public:
    using MastersReader::masters;
    std::vector<MasterDefinitionPtr> masters(CancellationTokenRef token) override {
        auto all = MastersReader::masters(token);
        all.push_back(std::make_shared<FakeMaster>("never-triggered"));
        return all;
    }
};

class ThrowingReader : public MastersReader {
public:
    using MastersReader::masters;
    std::vector<MasterDefinitionPtr> masters(CancellationTokenRef token) override {
        MastersReader::masters(token);
        throw CatalogError::make(CatalogError::Code::mastersRequestInterrupted);
    }
};

} // namespace

TEST(MasterStreams, PhotosThenVideosThenTheEnd) {
    auto reader = readerWith({"a", "b", "c"}, {"x"});
    auto [stream, handle] = masterReadStream(reader);
    auto got = drain(stream);
    EXPECT_EQ(got.masters, (std::vector<std::string>{"a", "b", "c", "x"}));
    EXPECT_TRUE(got.errors.empty());
    EXPECT_EQ(reader->removals, 1);
    EXPECT_FALSE(reader->currentTarget());
}

TEST(MasterStreams, EndsInEveryShapeOfReading) {
    struct Case {
        const char* name;
        std::vector<std::string> masters, videos;
        std::optional<std::set<std::string>> filter;
        bool excludeVideo;
        std::vector<std::string> expected;
    } cases[] = {
        {"excluded videos", {"a"}, {"x"}, std::nullopt, true, {"a"}},
        {"no videos", {"a", "b"}, {}, std::nullopt, false, {"a", "b"}},
        {"empty catalog", {}, {}, std::nullopt, false, {}},
        {"filtered", {"a", "b", "c"}, {"x"}, std::set<std::string>{"b", "x"}, false, {"b", "x"}},
        {"filter matching nothing", {"a"}, {}, std::set<std::string>{"zz"}, false, {}},
    };
    for (const auto& c : cases) {
        auto reader = readerWith(c.masters, c.videos);
        auto [stream, handle] = masterReadStream(reader, c.filter, c.excludeVideo);
        auto got = drain(stream);
        EXPECT_EQ(got.masters, c.expected) << c.name;
        EXPECT_TRUE(got.errors.empty()) << c.name;
    }
}

TEST(MasterStreams, ErrorEventsReachTheConsumerAndTheStreamStillEnds) {
    auto reader = readerWith({"a", "b", "c"});
    reader->errorsBeforeFirst = {CatalogError::CatalogReadError::missingFilePath,
                                 CatalogError::CatalogReadError::accessIsLocked};
    auto [stream, handle] = masterReadStream(reader);
    auto got = drain(stream);
    EXPECT_EQ(got.masters, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(got.errors.size(), 2u);
}

TEST(MasterStreams, AReaderThatDeliversLessThanItCountedStillEndsWithAnError) {
    auto reader = std::make_shared<ShortReader>();
    reader->list = {std::make_shared<FakeMaster>("a")};
    auto [stream, handle] = masterReadStream(reader);
    auto got = drain(stream);
    EXPECT_EQ(got.masters, (std::vector<std::string>{"a"}));
    EXPECT_EQ(got.errors, (std::vector<CatalogError::CatalogReadError>{CatalogError::CatalogReadError::inconsistentData}));

    auto throwing = std::make_shared<ThrowingReader>();
    throwing->list = {std::make_shared<FakeMaster>("a")};
    auto [failed, failedHandle] = masterReadStream(throwing);
    auto gotFailed = drain(failed);
    EXPECT_EQ(gotFailed.masters, (std::vector<std::string>{"a"}));
    EXPECT_FALSE(gotFailed.errors.empty());
}

TEST(MasterStreams, CancellingStopsTheReaderAndEnds) {
    auto reader = readerWith({"a", "b", "c", "d"});
    std::shared_ptr<Core::Cancellable> cancel;
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    reader->onRead = [&](std::size_t index) {
        if (index != 0)
            return;
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return ready; });
        cancel->cancel();
    };
    auto [stream, handle] = masterReadStream(reader);
    {
        std::lock_guard lock(mutex);
        cancel = handle;
        ready = true;
    }
    cv.notify_all();
    auto got = drain(stream);
    EXPECT_EQ(got.masters, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(handle->isCancelled());
}

TEST(MasterStreams, PublisherDeliversAndFinishes) {
    auto plain = std::make_shared<FakeReaderBase>();
    struct TriggerOnly : FakeReaderBase, CatalogHelperWithTrigger {
        void setTarget(std::shared_ptr<MasterTrigger>) override {}
        void removeTarget() override {}
    };
    EXPECT_FALSE(masterReadPublisher(std::make_shared<TriggerOnly>()));

    auto reader = readerWith({"a", "b"}, {"x"});
    auto publisher = masterReadPublisher(reader);
    ASSERT_TRUE(publisher);
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> seen;
    bool finished = false;
    auto subscription = publisher->sink(
        [&](const Platform::Completion&) {
            std::lock_guard lock(mutex);
            finished = true;
            cv.notify_all();
        },
        [&](const MasterReadEvent& event) {
            std::lock_guard lock(mutex);
            seen.push_back((*event.master())->uuid());
        });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return finished; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "x"}));
}
