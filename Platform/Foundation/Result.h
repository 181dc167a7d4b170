#pragma once

#include <exception>
#include <utility>
#include <variant>

namespace Platform {

// A value or the error that prevented it. The error is any exception.
template <typename T> class Result {
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(std::exception_ptr error) {
        return Result(std::in_place_index<1>, std::move(error));
    }
    template <typename E> static Result failure(E error) {
        return failure(std::make_exception_ptr(std::move(error)));
    }

    bool isSuccess() const { return storage_.index() == 0; }
    // The value; rethrows the error of a failure.
    const T& get() const {
        if (!isSuccess())
            std::rethrow_exception(std::get<1>(storage_));
        return std::get<0>(storage_);
    }
    T& get() {
        if (!isSuccess())
            std::rethrow_exception(std::get<1>(storage_));
        return std::get<0>(storage_);
    }
    std::exception_ptr error() const { return isSuccess() ? nullptr : std::get<1>(storage_); }

private:
    template <std::size_t I, typename V>
    Result(std::in_place_index_t<I> i, V&& v) : storage_(i, std::forward<V>(v)) {}
    std::variant<T, std::exception_ptr> storage_;
};

} // namespace Platform
