#include "Persistence/Models/Signature/FVImageSignatureFloat.h"

#include <bit>
#include <cstring>
#include <string>

namespace Persistence {

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

namespace {
void putLittleEndian(Platform::Data& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t readLittleEndian(const std::uint8_t* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t(p[i]) << (8 * i);
    return value;
}
} // namespace

Platform::Data FVImageSignatureFloat::binaryEncoded() const {
    Platform::Data out;
    out.reserve(8 + 4 * _data.size());
    putLittleEndian(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(_data.size())), 8);
    for (float f : _data)
        putLittleEndian(out, std::bit_cast<std::uint32_t>(f), 4);
    return out;
}

FVImageSignatureFloat FVImageSignatureFloat::binaryDecoded(std::span<const std::uint8_t> bytes) {
    using Platform::DecodingError;
    if (bytes.size() < 8)
        throw DecodingError(DecodingError::Code::dataCorrupted,
                            "a signature needs 8 bytes of count, there are " + std::to_string(bytes.size()));
    const auto count = static_cast<std::int64_t>(readLittleEndian(bytes.data(), 8));
    const std::uint64_t available = (bytes.size() - 8) / 4;
    if (count < 0 || static_cast<std::uint64_t>(count) > available)
        throw DecodingError(DecodingError::Code::dataCorrupted, "the signature announces " +
                                                                    std::to_string(count) + " values, " +
                                                                    std::to_string(available) + " follow");
    FVImageSignatureFloat signature;
    signature._data.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < signature._data.size(); ++i)
        signature._data[i] =
            std::bit_cast<float>(static_cast<std::uint32_t>(readLittleEndian(bytes.data() + 8 + 4 * i, 4)));
    return signature;
}

void to_json(Platform::JSON& j, const FVImageSignatureFloat& signature) {
    j = Platform::JSON{{"_data", signature._data}};
}

void from_json(const Platform::JSON& j, FVImageSignatureFloat& signature) {
    signature._data = j.at("_data").get<std::vector<float>>();
}

} // namespace Persistence
