#pragma once

#include <functional>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace Shared {

// Lets values of different encodable types be encoded through one type; the
// output is exactly the wrapped value's encoding.
class AnyEncodable {
public:
    template <typename T>
    explicit AnyEncodable(T value) : encode_([v = std::move(value)](nlohmann::json& j) { j = v; }) {}

    void encode(nlohmann::json& j) const { encode_(j); }

private:
    std::function<void(nlohmann::json&)> encode_;
};

inline void to_json(nlohmann::json& j, const AnyEncodable& value) {
    value.encode(j);
}

} // namespace Shared
