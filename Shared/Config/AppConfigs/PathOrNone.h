#pragma once

#include <exception>
#include <filesystem>
#include <optional>

namespace Shared::ConfigDetail {

// The folder `f` finds, or none where finding it throws.
template <typename F> std::optional<std::filesystem::path> orNone(F&& f) {
    try {
        return f();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace Shared::ConfigDetail
