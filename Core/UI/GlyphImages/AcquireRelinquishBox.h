#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/DI/TypeName.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace CoreUI {

// Something shared that counts its holders.
template <typename T> class AcquireRelinquishProtocol {
public:
    virtual ~AcquireRelinquishProtocol() = default;
    virtual T acquire() = 0;
    virtual void relinquish() = 0;
    virtual int acquireCount() const = 0;
};

// A shared value with a count of its holders, 1 at creation (the creator's
// hold). The count changes only on the box's own serial queue; reading it is
// an unsynchronised snapshot.
template <typename T> class AcquireRelinquishBox : public AcquireRelinquishProtocol<T> {
public:
    explicit AcquireRelinquishBox(T value) : value_(std::move(value)) {}

    T acquire() override {
        queue().sync([this] { _acquireCount.fetch_add(1, std::memory_order_relaxed); });
        return value_;
    }
    void relinquish() override {
        queue().sync([this] { _acquireCount.fetch_sub(1, std::memory_order_relaxed); });
    }
    int acquireCount() const override { return _acquireCount.load(std::memory_order_relaxed); }

    const T& value() const { return value_; }

    static std::string queueLabel() {
        return "AcquireRelinquishBox<" + Platform::demangledTypeName<T>() + ">.queue";
    }

private:
    const Platform::DispatchQueue& queue() {
        std::call_once(queueOnce_, [this] { queue_.emplace(queueLabel()); });
        return *queue_;
    }

    std::once_flag queueOnce_;
    std::optional<Platform::DispatchQueue> queue_;
    std::atomic<std::int32_t> _acquireCount{1};
    const T value_;
};

} // namespace CoreUI
