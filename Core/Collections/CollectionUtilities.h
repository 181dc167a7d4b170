#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Generic operations on ordered arrays; each returns a new value.
namespace Core::Collections {

template <typename T> std::vector<std::vector<T>> chunked(const std::vector<T>& array, long into) {
    if (into < 1)
        return {array};
    std::vector<std::vector<T>> chunks;
    for (std::size_t i = 0; i < array.size(); i += std::size_t(into))
        chunks.emplace_back(array.begin() + long(i),
                            array.begin() + long(std::min(array.size(), i + std::size_t(into))));
    return chunks;
}

template <typename T> std::vector<T> removingDuplicates(const std::vector<T>& array) {
    std::unordered_set<T> seen;
    std::vector<T> out;
    for (const auto& e : array)
        if (seen.insert(e).second)
            out.push_back(e);
    return out;
}

template <typename T> void removeDuplicates(std::vector<T>& array) {
    array = removingDuplicates(array);
}

template <typename T, typename F> std::vector<T> removingDuplicates(const std::vector<T>& array, F by) {
    std::unordered_set<std::decay_t<std::invoke_result_t<F&, const T&>>> seen;
    std::vector<T> out;
    out.reserve(array.size());
    for (const auto& e : array)
        if (seen.insert(by(e)).second)
            out.push_back(e);
    return out;
}

template <typename T, typename F> auto keyed(const std::vector<T>& array, F by) {
    std::unordered_map<std::decay_t<std::invoke_result_t<F&, const T&>>, T> out;
    for (const auto& e : array)
        out.insert_or_assign(by(e), e);
    return out;
}

namespace detail {
// The first value `better` than every earlier one, and its index; not-a-number counts as `nanAs`.
template <typename T, typename Better>
std::optional<std::pair<T, std::int64_t>> extremeWithIndex(const std::vector<T>& array, double nanAs,
                                                           Better better) {
    std::optional<std::pair<T, std::int64_t>> best;
    double bestValue = 0;
    for (std::size_t i = 0; i < array.size(); ++i) {
        double v = double(array[i]);
        if (std::isnan(v))
            v = nanAs;
        if (!best || better(v, bestValue)) {
            best = std::make_pair(T(v), std::int64_t(i));
            bestValue = v;
        }
    }
    return best;
}
} // namespace detail

// The smallest value and its index; none for an empty array. Not-a-number never wins.
template <typename T> std::optional<std::pair<T, std::int64_t>> minWithIndex(const std::vector<T>& array) {
    return detail::extremeWithIndex(array, std::numeric_limits<double>::infinity(),
                                    [](double v, double best) { return v < best; });
}

template <typename T> std::optional<std::pair<T, std::int64_t>> maxWithIndex(const std::vector<T>& array) {
    return detail::extremeWithIndex(array, -std::numeric_limits<double>::infinity(),
                                    [](double v, double best) { return v > best; });
}

// At most k parts; k below 1 gives no part.
template <typename T> std::vector<std::vector<T>> split(const std::vector<T>& array, long into) {
    std::vector<std::vector<T>> parts;
    if (array.empty() || into < 1)
        return parts;
    if (std::size_t(into) >= array.size()) {
        for (const auto& e : array)
            parts.push_back({e});
        return parts;
    }
    auto size = std::size_t(std::round(double(array.size()) / double(into)));
    if (size == 0)
        size = 1;
    long j = 1;
    for (std::size_t start = 0; start < array.size() && j <= into; start += size, ++j) {
        auto end = j < into ? std::min(start + size, array.size()) : array.size();
        parts.emplace_back(array.begin() + long(start), array.begin() + long(end));
    }
    return parts;
}

template <typename T> std::optional<T> lowerMedian(const std::vector<T>& array) {
    if (array.empty())
        return std::nullopt;
    auto sorted = array;
    std::sort(sorted.begin(), sorted.end());
    auto n = sorted.size();
    return n % 2 ? sorted[n / 2] : sorted[n / 2 - 1];
}

} // namespace Core::Collections
