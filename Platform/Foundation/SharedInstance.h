#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Platform/Foundation/QuilloError.h"

namespace Platform {

class SharedInstanceError : public QuilloError {
public:
    enum class Code {
        notInstalled,     // nobody owns a shared instance right now
        alreadyInstalled, // a second owner tried to install one
    };
    SharedInstanceError(Code code, std::string description)
        : QuilloError(std::move(description)), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// Where a process-wide service is reached (`URLSession::shared()`). The slot
// owns nothing: an owner (the application's runtime, or a test) installs the
// instance and keeps the Installation; when that goes, the slot is empty
// again and an instance the installation made is destroyed on the owner's
// thread. So no static owns a thread or outlives main. Declare slots
// `constinit` at namespace scope.
template <typename T> class SharedInstance {
    struct State {
        std::function<std::unique_ptr<T>()> make;
        std::once_flag once;
        std::unique_ptr<T> made;
        T* instance = nullptr;

        T& get() {
            std::call_once(once, [&] {
                if (!instance) {
                    made = make();
                    instance = made.get();
                }
            });
            return *instance;
        }
    };

public:
    // Keeps an instance installed while it lives.
    class Installation {
    public:
        Installation() = default;
        Installation(Installation&& other) noexcept
            : slot_(std::exchange(other.slot_, nullptr)), state_(std::move(other.state_)) {}
        Installation& operator=(Installation&& other) noexcept {
            if (this != &other) {
                reset();
                slot_ = std::exchange(other.slot_, nullptr);
                state_ = std::move(other.state_);
            }
            return *this;
        }
        ~Installation() { reset(); }

        // Empties the slot, then destroys what the installation made.
        void reset() {
            if (slot_)
                std::exchange(slot_, nullptr)->state_.store(nullptr);
            state_.reset();
        }

    private:
        friend class SharedInstance;
        Installation(SharedInstance* slot, std::unique_ptr<State> state)
            : slot_(slot), state_(std::move(state)) {}

        SharedInstance* slot_ = nullptr;
        std::unique_ptr<State> state_;
    };

    constexpr explicit SharedInstance(const char* name) : name_(name) {}
    SharedInstance(const SharedInstance&) = delete;
    SharedInstance& operator=(const SharedInstance&) = delete;

    // The installed instance, made by its `make` on the first call.
    T& get() const {
        if (auto* state = state_.load())
            return state->get();
        throw SharedInstanceError(SharedInstanceError::Code::notInstalled,
                                  std::string("There is no shared ") + name_ +
                                      ": the application's runtime owns it and was not created.");
    }
    bool isInstalled() const { return state_.load() != nullptr; }

    // The instance is made on first use and owned by the installation.
    [[nodiscard]] Installation install(std::function<std::unique_ptr<T>()> make) {
        auto state = std::make_unique<State>();
        state->make = std::move(make);
        return publish(std::move(state));
    }
    // An instance the caller owns; it must outlive the installation.
    [[nodiscard]] Installation install(T& instance) {
        auto state = std::make_unique<State>();
        state->instance = &instance;
        return publish(std::move(state));
    }

private:
    Installation publish(std::unique_ptr<State> state) {
        State* expected = nullptr;
        if (!state_.compare_exchange_strong(expected, state.get()))
            throw SharedInstanceError(SharedInstanceError::Code::alreadyInstalled,
                                      std::string("A shared ") + name_ + " is installed already.");
        return Installation(this, std::move(state));
    }

    const char* name_;
    std::atomic<State*> state_{nullptr};
};

} // namespace Platform
