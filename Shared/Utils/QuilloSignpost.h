#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "Platform/Log/Logger.h"

namespace Shared {

// A handle of one named performance interval on a log. Each handle gets an
// identifier of its own, so overlapping intervals of one name stay apart.
class QuilloSignpost {
public:
    QuilloSignpost(std::string_view name, std::shared_ptr<Platform::Logger> log)
        : name_(name), id_(nextId()), log_(std::move(log)) {}

    std::string_view name() const { return name_; }
    std::uint64_t id() const { return id_; }
    const std::shared_ptr<Platform::Logger>& log() const { return log_; }

private:
    static std::uint64_t nextId() {
        static std::atomic<std::uint64_t> counter{0};
        return ++counter;
    }
    std::string_view name_;
    std::uint64_t id_;
    std::shared_ptr<Platform::Logger> log_;
};

} // namespace Shared
