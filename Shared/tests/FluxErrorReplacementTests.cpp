/*
 * Checks operators that turn a publisher's failure into one last ordinary value followed by a
 * normal finish. Subjects send values and completions by hand, messageOf supplies the replacement
 * text, and a Recorder notes what comes out. The mapped variant treats an exception from its
 * transform in the same way.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Reactive/PassthroughSubject.h"
#include "Shared/Flux/ReplaceErrorWithOutput.h"

using namespace Shared;

namespace {
// An exception_ptr can be inspected only by rethrowing it, so it must not be null. The error db
// becomes "failed: db".
std::string messageOf(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return std::string("failed: ") + x.what();
    }
}
// The callbacks capture this, so a Recorder must stay in place and outlive its subscription; the
// tests declare it first for that reason.
struct Recorder {
    std::vector<std::string> values;
    int finished = 0, failed = 0;
    Platform::AnyCancellable attach(const Platform::Publisher<std::string>& p) {
        return p.sink([this](const Platform::Completion& c) { c.isFinished() ? ++finished : ++failed; },
                      [this](const std::string& v) { values.push_back(v); });
    }
};
} // namespace

TEST(ReplaceErrorWithOutput, FailureBecomesALastValueThenFinish) {
    Platform::PassthroughSubject<std::string> subject;
    Recorder r;
    auto sub = r.attach(replaceErrorWithOutput(subject, messageOf));
    subject.send(std::string("a"));
    subject.send(Platform::Completion::failure(std::make_exception_ptr(std::runtime_error("db"))));
    // The replaced failure has already finished the stream, so this value is not delivered.
    subject.send(std::string("late"));
    EXPECT_EQ(r.values, (std::vector<std::string>{"a", "failed: db"}));
    EXPECT_EQ(r.finished, 1);
    EXPECT_EQ(r.failed, 0);
}

TEST(ReplaceErrorWithOutput, FinishPassesAndCancelStopsDelivery) {
    Platform::PassthroughSubject<std::string> subject;
    Recorder r;
    auto sub = r.attach(replaceErrorWithOutput(subject, messageOf));
    subject.send(Platform::Completion::finished());
    // A normal finish passes straight through, without a replacement value.
    EXPECT_TRUE(r.values.empty());
    EXPECT_EQ(r.finished, 1);

    Platform::PassthroughSubject<std::string> other;
    Recorder cancelled;
    auto handle = cancelled.attach(replaceErrorWithOutput(other, messageOf));
    handle.cancel();
    other.send(std::string("x"));
    EXPECT_TRUE(cancelled.values.empty());
}

TEST(ReplaceErrorWithOutput, MappedVariantReplacesTransformFailures) {
    Platform::PassthroughSubject<int> subject;
    Recorder r;
    auto mapped = mapReplacingErrorWithOutput(
        subject,
        [](int v) {
            if (v < 0)
                throw std::invalid_argument("negative");
            return std::to_string(v);
        },
        messageOf);
    auto sub = r.attach(mapped);
    subject.send(1);
    // The transform throws for -1, which gives "failed: negative" and a finish; the 2 sent next is
    // ignored although the subject itself is still open.
    subject.send(-1);
    subject.send(2);
    EXPECT_EQ(r.values, (std::vector<std::string>{"1", "failed: negative"}));
    EXPECT_EQ(r.finished, 1);
}
