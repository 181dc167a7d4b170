#pragma once

// A representation's thumbnail status word: which thumbnails exist, which
// failed to be created or written, which paths were missing, the thumbnail
// file format and which video by-products exist. The declaration order is
// the stored format: the case at position i owns bit i of the word.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CorePersistence/Database/DatabaseValue.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"

namespace Persistence {

enum class ThumbnailComputationStatuses {
    noError,
    noFullSizePreviewPath,
    noPyramidPreviewPath,
    noPreviewPath,
    noThumbnailPath,
    noMiniThumbnailPath,
    createTinyFailed,
    createMiniFailed,
    createSmallFailed,
    createMediumFailed,
    createMediumLargeFailed,
    createLargeFailed,
    createHugeFailed,
    writeTinyFailed,
    writeMiniFailed,
    writeSmallFailed,
    writeMediumFailed,
    writeMediumLargeFailed,
    writeLargeFailed,
    writeHugeFailed,
    lowFidelityThumbnailBuiltFromMaster,
    heicFormat,
    tinyIsPresent,
    miniIsPresent,
    smallIsPresent,
    mediumIsPresent,
    mediumLargeIsPresent,
    largeIsPresent,
    hugeIsPresent,
    videoCompositeIsPresent,
    videoSummaryIsPresent,
    storyboardInfoIsPresent,
    storyboardImageIsPresent,
};

// The raw text is the case name.
std::string toString(ThumbnailComputationStatuses status);
std::optional<ThumbnailComputationStatuses> thumbnailComputationStatusFromString(std::string_view text);

namespace ThumbnailComputationStatusCases {
inline constexpr std::size_t count = 33;
// In declaration order: the case at position i owns bit i.
const std::array<ThumbnailComputationStatuses, count>& allCases();
inline std::string rawValue(ThumbnailComputationStatuses status) {
    return toString(status);
}
inline std::optional<ThumbnailComputationStatuses> fromRawValue(std::string_view text) {
    return thumbnailComputationStatusFromString(text);
}
} // namespace ThumbnailComputationStatusCases

// A set of thumbnail statuses with the tests and builders the thumbnail
// subsystems run on it. Plain value.
class ThumbnailComputationStatusSet {
public:
    using Status = ThumbnailComputationStatuses;
    using Size = Core::ThumbnailsSize;

    ThumbnailComputationStatusSet() = default;
    ThumbnailComputationStatusSet(std::initializer_list<Status> statuses) : statuses_(statuses) {}
    explicit ThumbnailComputationStatusSet(std::set<Status> statuses) : statuses_(std::move(statuses)) {}

    // Bit i for the case at position i; bits 33 to 63 are ignored on reading.
    std::int64_t bitWord() const;
    static ThumbnailComputationStatusSet fromBitWord(std::int64_t word);

    const std::set<Status>& statuses() const { return statuses_; }
    bool contains(Status s) const { return statuses_.count(s) > 0; }
    void insert(Status s) { statuses_.insert(s); }
    void insert(const ThumbnailComputationStatusSet& other);
    void remove(Status s) { statuses_.erase(s); }
    bool empty() const { return statuses_.empty(); }
    bool isEmpty() const { return statuses_.empty(); }
    ThumbnailComputationStatusSet united(const ThumbnailComputationStatusSet& other) const;
    ThumbnailComputationStatusSet intersected(const ThumbnailComputationStatusSet& other) const;
    std::size_t size() const { return statuses_.size(); }
    friend bool operator==(const ThumbnailComputationStatusSet&, const ThumbnailComputationStatusSet&) = default;

    Core::ThumbnailFormat thumbnailFormat() const;
    bool isPresent(Size size) const;
    bool hasCreateFailed(Size size) const;
    bool hasNoWriteFailure(Size size) const;
    bool hasWriteFailure() const;
    bool hasAnyThumbnail() const;
    bool isMissingAny(const std::vector<Size>& sizes) const;
    std::optional<Size> largestAvailableSize() const;
    std::optional<Size> smallestAvailableSize() const;
    std::optional<Size> largestAvailableSize(const std::vector<Size>& among) const;
    bool hasVideoComposite() const { return contains(Status::videoCompositeIsPresent); }
    bool hasVideoSummary() const { return contains(Status::videoSummaryIsPresent); }
    bool hasStoryboardInfo() const { return contains(Status::storyboardInfoIsPresent); }
    bool hasStoryboardImage() const { return contains(Status::storyboardImageIsPresent); }

    static ThumbnailComputationStatusSet presentStatus(Size size);
    static ThumbnailComputationStatusSet createFailedStatus(Size size);
    static ThumbnailComputationStatusSet writeFailedStatus(Size size);
    static ThumbnailComputationStatusSet lowFidelityStatus();
    // By the representation's path column name ("previewPath", ...); any
    // other name gives {noError}.
    static ThumbnailComputationStatusSet missingPathStatus(std::string_view pathField);
    static ThumbnailComputationStatusSet unionOf(const std::vector<ThumbnailComputationStatusSet>& sets);
    // Adds each size's present case, in list order, unless that size's write failed.
    ThumbnailComputationStatusSet markingPresent(const std::vector<Size>& sizes) const;

private:
    std::set<Status> statuses_;
};

// The size's present, create-failed and write-failed cases.
ThumbnailComputationStatuses presentCase(Core::ThumbnailsSize size);
ThumbnailComputationStatuses createFailedCase(Core::ThumbnailsSize size);
ThumbnailComputationStatuses writeFailedCase(Core::ThumbnailsSize size);
inline bool isPresent(Core::ThumbnailsSize size, const ThumbnailComputationStatusSet& in) {
    return in.isPresent(size);
}

// Keyed-document form: an array of the raw texts; an unknown text fails.
void to_json(nlohmann::json& j, const ThumbnailComputationStatusSet& set);
void from_json(const nlohmann::json& j, ThumbnailComputationStatusSet& set);

} // namespace Persistence

// The word in a 64-bit integer column.
template <> struct CorePersistence::DatabaseValueConvertible<Persistence::ThumbnailComputationStatusSet> {
    static DatabaseValue toDatabaseValue(const Persistence::ThumbnailComputationStatusSet& set) {
        return DatabaseValue(DatabaseValue::Storage(set.bitWord()));
    }
    static Persistence::ThumbnailComputationStatusSet fromDatabaseValue(const DatabaseValue& value);
};
