/*
 * Converts a ThumbnailComputationScope to and from a bare JSON integer, throwing a DecodingError
 * for another JSON type or for a value outside the signed 32-bit range and leaving the target
 * scope untouched when it throws.
 */
#include "SourceIngestion/Thumbnail/ThumbnailComputationScope.h"

#include <limits>

namespace SourceIngestion {

void to_json(Platform::JSON& j, const ThumbnailComputationScope& scope) {
    j = scope.rawValue;
}

void from_json(const Platform::JSON& j, ThumbnailComputationScope& scope) {
    if (!j.is_number_integer())
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch,
                                      "expected an integer for ThumbnailComputationScope");
    // Large unsigned values must be tested before any signed read: 18446744073709551615 read as
    // int64 would come out as -1 and pass the range check below.
    if (j.is_number_unsigned()) {
        auto value = j.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                          "ThumbnailComputationScope does not fit in 32 bits");
        scope.rawValue = static_cast<std::int32_t>(value);
        return;
    }
    auto value = j.get<std::int64_t>();
    // Both bounds matter here: -2147483648 is accepted, -2147483649 throws.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      "ThumbnailComputationScope does not fit in 32 bits");
    scope.rawValue = static_cast<std::int32_t>(value);
}

} // namespace SourceIngestion
