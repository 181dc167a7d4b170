#include "CoreMediaIO/Web/StoryboardThumbnailInfo.h"

#include <cctype>

#include <nlohmann/json.hpp>

namespace CoreMediaIO {

namespace {

template <typename Entry, typename TimeOf>
std::optional<StoryboardThumbnailInfo> describe(const std::vector<Entry>& entries, TimeOf timeOf,
                                                const std::filesystem::path& url, std::int64_t tileWidth,
                                                std::int64_t tileHeight, int columns, int rows) {
    if (entries.empty() || columns <= 0 || rows <= 0)
        return std::nullopt;
    StoryboardThumbnailInfo info;
    info.url = absoluteFileURLString(url);
    info.tileWidth = tileWidth;
    info.tileHeight = tileHeight;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const auto index = static_cast<std::int64_t>(k);
        info.tiles.push_back({timeOf(entries[k]).seconds(), (index % columns) * tileWidth, (index / rows) * tileHeight});
    }
    return info;
}

std::int64_t requiredInteger(const nlohmann::json& j, const char* key) {
    const auto& value = j.at(key);
    if (!value.is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string("'") + key + "' must be an integer", &value);
    return value.get<std::int64_t>();
}

std::optional<std::int64_t> optionalInteger(const nlohmann::json& j, const char* key) {
    const auto found = j.find(key);
    if (found == j.end() || found->is_null())
        return std::nullopt;
    if (!found->is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string("'") + key + "' must be an integer", &*found);
    return found->get<std::int64_t>();
}

const char* errorText(ImageStoryboardWriterErrors::Code code) {
    switch (code) {
    case ImageStoryboardWriterErrors::Code::cannotCreateStoryboardThumbnail: return "cannotCreateStoryboardThumbnail";
    case ImageStoryboardWriterErrors::Code::cannotCreateStoryboardInfo: return "cannotCreateStoryboardInfo";
    case ImageStoryboardWriterErrors::Code::cannotEncodeStoryboardInfo: return "cannotEncodeStoryboardInfo";
    }
    return "unknown";
}

} // namespace

std::optional<StoryboardThumbnailInfo> StoryboardThumbnailInfo::make(const AVURLAsset*,
                                                                     const std::vector<StoryboardSnapshot>& snapshots,
                                                                     const std::filesystem::path& url,
                                                                     std::int64_t tileWidth, std::int64_t tileHeight,
                                                                     int columns, int rows) {
    return describe(snapshots, [](const StoryboardSnapshot& s) { return s.time; }, url, tileWidth, tileHeight, columns,
                    rows);
}

std::optional<StoryboardThumbnailInfo> StoryboardThumbnailInfo::make(const AVURLAsset*, const std::vector<CMTime>& times,
                                                                     const std::filesystem::path& url,
                                                                     std::int64_t tileWidth, std::int64_t tileHeight,
                                                                     int columns, int rows) {
    return describe(times, [](const CMTime& t) { return t; }, url, tileWidth, tileHeight, columns, rows);
}

void to_json(nlohmann::json& j, const ThumbnailStoryboardTile& tile) {
    j = nlohmann::json{{"startTime", tile.startTime}, {"x", tile.x}, {"y", tile.y}};
}

void from_json(const nlohmann::json& j, ThumbnailStoryboardTile& tile) {
    const auto& start = j.at("startTime");
    if (!start.is_number())
        throw nlohmann::json::type_error::create(302, "'startTime' must be a number", &start);
    tile.startTime = start.get<double>();
    tile.x = requiredInteger(j, "x");
    tile.y = requiredInteger(j, "y");
}

void to_json(nlohmann::json& j, const StoryboardThumbnailInfo& info) {
    j = nlohmann::json{{"url", info.url}, {"tileWidth", info.tileWidth}, {"tileHeight", info.tileHeight}, {"tiles", info.tiles}};
    if (info.summaryDurationValue)
        j["summaryDurationValue"] = *info.summaryDurationValue;
    if (info.summaryTimescale)
        j["summaryTimescale"] = *info.summaryTimescale;
    if (info.summaryFrameCount)
        j["summaryFrameCount"] = *info.summaryFrameCount;
}

void from_json(const nlohmann::json& j, StoryboardThumbnailInfo& info) {
    StoryboardThumbnailInfo decoded;
    decoded.url = j.at("url").get<std::string>();
    decoded.tileWidth = requiredInteger(j, "tileWidth");
    decoded.tileHeight = requiredInteger(j, "tileHeight");
    const auto& tiles = j.at("tiles");
    if (!tiles.is_array())
        throw nlohmann::json::type_error::create(302, "'tiles' must be an array", &tiles);
    decoded.tiles = tiles.get<std::vector<ThumbnailStoryboardTile>>();
    decoded.summaryDurationValue = optionalInteger(j, "summaryDurationValue");
    decoded.summaryTimescale = optionalInteger(j, "summaryTimescale");
    decoded.summaryFrameCount = optionalInteger(j, "summaryFrameCount");
    info = std::move(decoded);
}

ImageStoryboardWriterErrors::ImageStoryboardWriterErrors(Code code) : QuilloError(errorText(code)), code_(code) {}

void prepareOutputLocation(const std::filesystem::path& url) {
    std::error_code ec;
    if (std::filesystem::symlink_status(url, ec).type() != std::filesystem::file_type::not_found && !ec) {
        std::filesystem::remove_all(url, ec);
        return;
    }
    std::filesystem::create_directories(url.parent_path(), ec);
}

std::string absoluteFileURLString(const std::filesystem::path& url) {
    // Path characters outside the unreserved set and "/" are percent-encoded, as in a file URL's text.
    static const char* const hex = "0123456789ABCDEF";
    std::string text = "file://";
    for (const unsigned char c : std::filesystem::absolute(url).string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            text.push_back(static_cast<char>(c));
        else
            text += {'%', hex[c >> 4], hex[c & 15]};
    }
    return text;
}

} // namespace CoreMediaIO
