#include "Persistence/Models/Cache/IdList.h"

#include <charconv>

namespace Persistence::IdList {

std::optional<std::string> make(const std::vector<std::int64_t>& ids) {
    if (ids.empty())
        return std::nullopt;
    std::string out;
    for (auto id : ids)
        out += separator + std::to_string(id) + separator;
    return out;
}

std::vector<std::int64_t> ids(const std::optional<std::string>& list) {
    std::vector<std::int64_t> out;
    if (!list)
        return out;
    std::string_view rest(*list);
    while (!rest.empty()) {
        auto bar = rest.find('|');
        std::string_view piece = rest.substr(0, bar);
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (!piece.empty() && ec == std::errc() && end == piece.data() + piece.size())
            out.push_back(value);
    }
    return out;
}

bool contains(const std::optional<std::string>& list, std::int64_t id) {
    return list && list->find(separator + std::to_string(id) + separator) != std::string::npos;
}

std::string likePattern(std::int64_t id) {
    return std::string("%") + separator + std::to_string(id) + separator + "%";
}

} // namespace Persistence::IdList
