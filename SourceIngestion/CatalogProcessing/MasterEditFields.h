#pragma once

// The edit-tracking values of one master, handed to the master repository
// when only the metadata of its versions is refreshed. Fixed at creation.

#include <cstdint>
#include <optional>

#include "Platform/Foundation/Date.h"

namespace SourceIngestion {

class MasterEditFields {
public:
    MasterEditFields(std::optional<Platform::Date> lastEditedDate, std::optional<Platform::Date> lastMetadataSyncDate,
                     std::optional<std::int64_t> changeTag, std::optional<Platform::Date> captureDate)
        : lastEditedDate_(lastEditedDate), lastMetadataSyncDate_(lastMetadataSyncDate), changeTag_(changeTag),
          captureDate_(captureDate) {}

    const std::optional<Platform::Date>& lastEditedDate() const { return lastEditedDate_; }
    const std::optional<Platform::Date>& lastMetadataSyncDate() const { return lastMetadataSyncDate_; }
    const std::optional<std::int64_t>& changeTag() const { return changeTag_; }
    const std::optional<Platform::Date>& captureDate() const { return captureDate_; }

    // Exact: dates without tolerance, an absent tag differs from 0.
    friend bool operator==(const MasterEditFields&, const MasterEditFields&) = default;

private:
    std::optional<Platform::Date> lastEditedDate_;
    std::optional<Platform::Date> lastMetadataSyncDate_;
    std::optional<std::int64_t> changeTag_;
    std::optional<Platform::Date> captureDate_;
};

} // namespace SourceIngestion
