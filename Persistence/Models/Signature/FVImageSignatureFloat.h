#pragma once

// A Fisher-vector image signature: one array of 32-bit floats. Its binary
// form is the element count (signed 64-bit, little-endian) followed by the
// elements' bytes (little-endian IEEE-754), nothing else.

#include <cstdint>
#include <span>
#include <vector>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

struct FVImageSignatureFloat {
    std::vector<float> _data;

    Platform::Data binaryEncoded() const;
    // Throws Platform::DecodingError when the bytes are too few for the count
    // they announce; the count is checked before anything is allocated.
    // Bytes after the announced elements are ignored.
    static FVImageSignatureFloat binaryDecoded(std::span<const std::uint8_t> bytes);

    friend bool operator==(const FVImageSignatureFloat&, const FVImageSignatureFloat&) = default;
};

// The keyed form: {"_data": [...]}.
void to_json(Platform::JSON& j, const FVImageSignatureFloat& signature);
void from_json(const Platform::JSON& j, FVImageSignatureFloat& signature);

} // namespace Persistence
