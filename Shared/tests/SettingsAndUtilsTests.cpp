/*
 * Checks small independent helpers: settings read from raw numbers, type-erased wrappers for
 * sequences and JSON values, and lookups of bundle and processor information. Much of it concerns
 * input that does not fit, where the helpers return an empty optional or an unknown case, while a
 * sequence's own exception passes through its wrapper.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "Shared/Config/EnumeratedSettings.h"
#include "Shared/Utils/AnyAsyncSequence.h"
#include "Shared/Utils/AnyEncodable.h"
#include "Shared/Utils/AppBundleHelper.h"
#include "Shared/Utils/CPUArchitecture.h"

using namespace Shared;

TEST(EnumeratedSettings, RawValuesOutOfRangeGiveNoCase) {
    // The raw values start at 0, so 3 is the first one past the clustering modes and 5 the first
    // past the radii.
    EXPECT_FALSE(clusteringModeFromRaw(3));
    EXPECT_FALSE(clusteringModeFromRaw(-1));
    EXPECT_FALSE(autoFaceNamingRadiusFromRaw(5));
    EXPECT_FALSE(variantSearchScopeFromRaw(2));
    EXPECT_FALSE(variantSearchAccuracyFromRaw(2));
    EXPECT_FALSE(uneditedRawPreviewFromRaw(2));
    EXPECT_EQ(uneditedRawPreviewFromRaw(1), UneditedRawPreview::embeddedPreview);
}

TEST(EnumeratedSettings, ThresholdsAndRadii) {
    const std::vector<std::pair<int, double>> thresholds = {{0, 0.6}, {1, 0.7}, {2, 0.8}};
    // The optional is dereferenced unchecked, so the table may list valid raw values only.
    for (auto [raw, value] : thresholds)
        EXPECT_DOUBLE_EQ(threshold(*clusteringModeFromRaw(raw)), value);
    const std::vector<std::pair<int, double>> radii = {{0, 0.5}, {1, 0.6}, {2, 0.7}, {3, 0.8}, {4, 1.0}};
    for (auto [raw, value] : radii)
        EXPECT_DOUBLE_EQ(radius(*autoFaceNamingRadiusFromRaw(raw)), value);
}

namespace {
struct CountingSequence {
    int limit;
    bool failAtEnd = false;
    // The position lives in the iterator, not in the sequence, so each new iterator starts at 0
    // again.
    struct Iterator {
        int i = 0, limit;
        bool fail;
        std::optional<int> next() {
            if (i < limit)
                return i++;
            if (fail)
                throw std::runtime_error("boom");
            return std::nullopt;
        }
    };
    Iterator makeAsyncIterator() const { return Iterator{0, limit, failAtEnd}; }
};
} // namespace

TEST(AnyAsyncSequence, EachIterationStartsFromTheBeginningAndErrorsPassThrough) {
    AnyAsyncSequence<int> seq(CountingSequence{3});
    for (int round = 0; round < 2; ++round) {
        auto it = seq.makeAsyncIterator();
        std::vector<int> got;
        while (auto v = it.next())
            got.push_back(*v);
        EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
    }
    // With a limit of 1 the first call yields 0 and the second throws; the wrapper must not turn
    // that into a normal end.
    AnyAsyncSequence<int> failing(CountingSequence{1, true});
    auto it = failing.makeAsyncIterator();
    EXPECT_EQ(it.next(), 0);
    EXPECT_THROW(it.next(), std::runtime_error);
}

TEST(AnyEncodable, EncodesTheWrappedValueWithoutWrapper) {
    nlohmann::json j = AnyEncodable(5);
    EXPECT_EQ(j.dump(), "5");
    // Values of different types fit into one vector, and each is written as its plain JSON form.
    std::vector<AnyEncodable> mixed{AnyEncodable(std::string("a")), AnyEncodable(true)};
    EXPECT_EQ(nlohmann::json(mixed).dump(), R"(["a",true])");
}

TEST(AppBundleHelper, OnlyStringValuesCount) {
    nlohmann::json info = {{"CFBundleVersion", 42}, {"CFBundleShortVersionString", "2.1"}};
    // The number 42 is not converted to text; a value that is not a string counts as absent, and
    // so does a lookup in a null document.
    EXPECT_FALSE(AppBundleHelper::stringValue(info, "CFBundleVersion"));
    EXPECT_EQ(AppBundleHelper::stringValue(info, "CFBundleShortVersionString"), "2.1");
    EXPECT_FALSE(AppBundleHelper::stringValue(nlohmann::json(), "CFBundleVersion"));
    EXPECT_TRUE(AppBundleHelper::shortVersion().has_value());
}

TEST(CPUArchitecture, MachineStrings) {
    EXPECT_EQ(cpuArchitectureFromMachine("x86_64"), CPUArchitecture::x86_64);
    EXPECT_EQ(cpuArchitectureFromMachine("arm64"), CPUArchitecture::arm64);
    // The whole string has to match, so a known name as prefix is not enough, and bytes that are
    // not valid UTF-8 are simply unknown.
    EXPECT_EQ(cpuArchitectureFromMachine("arm64e"), CPUArchitecture::unknown);
    EXPECT_EQ(cpuArchitectureFromMachine("\xff\xfe"), CPUArchitecture::unknown);
    EXPECT_EQ(cpuArchitectureFromString("x86_64"), CPUArchitecture::x86_64);
    // Unlike the machine lookup, this one reports an unmatched name as an empty optional.
    EXPECT_FALSE(cpuArchitectureFromString("amd64"));
    // current() returns a reference to shared state, while auto stores a copy of the value, which
    // is put back at the end so that later tests see the real architecture.
    auto saved = CPUArchitectureInfo::current();
    CPUArchitectureInfo::current() = CPUArchitecture::arm64;
    EXPECT_TRUE(CPUArchitectureInfo::isArm64());
    CPUArchitectureInfo::current() = saved;
}
