#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Image/CGImage.h"
#include "CoreMediaIO/Video/AVExtensions/CMTime.h"
#include "Platform/Foundation/QuilloError.h"

namespace CoreMediaIO {

class AVURLAsset;

// One cell of a storyboard sheet: the source time of its frame and its top-left corner.
struct ThumbnailStoryboardTile {
    double startTime = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const ThumbnailStoryboardTile&, const ThumbnailStoryboardTile&) = default;
};

// A decoded frame and its time in the source.
struct StoryboardSnapshot {
    Core::CGImageRef image;
    CMTime time;
};

// The JSON description of a storyboard sheet.
struct StoryboardThumbnailInfo {
    std::string url;
    std::int64_t tileWidth = 0;
    std::int64_t tileHeight = 0;
    std::vector<ThumbnailStoryboardTile> tiles;
    std::optional<std::int64_t> summaryDurationValue;
    std::optional<std::int64_t> summaryTimescale;
    std::optional<std::int64_t> summaryFrameCount;

    // Nothing for an empty list; tiles in input order, filled row by row. The asset contributes nothing.
    static std::optional<StoryboardThumbnailInfo> make(const AVURLAsset* asset,
                                                       const std::vector<StoryboardSnapshot>& snapshots,
                                                       const std::filesystem::path& url, std::int64_t tileWidth,
                                                       std::int64_t tileHeight, int columns, int rows);
    static std::optional<StoryboardThumbnailInfo> make(const AVURLAsset* asset, const std::vector<CMTime>& times,
                                                       const std::filesystem::path& url, std::int64_t tileWidth,
                                                       std::int64_t tileHeight, int columns, int rows);

    friend bool operator==(const StoryboardThumbnailInfo&, const StoryboardThumbnailInfo&) = default;
};

void to_json(nlohmann::json& j, const ThumbnailStoryboardTile& tile);
void from_json(const nlohmann::json& j, ThumbnailStoryboardTile& tile);
void to_json(nlohmann::json& j, const StoryboardThumbnailInfo& info);
// Throws nlohmann::json::exception on a missing required key or a mistyped value.
void from_json(const nlohmann::json& j, StoryboardThumbnailInfo& info);

class ImageStoryboardWriterErrors : public Platform::QuilloError {
public:
    enum class Code { cannotCreateStoryboardThumbnail, cannotCreateStoryboardInfo, cannotEncodeStoryboardInfo };
    explicit ImageStoryboardWriterErrors(Code code);
    Code code() const { return code_; }

private:
    Code code_;
};

// Removes whatever is at the path (a folder with its contents), else creates the parent folders.
// Never fails: the writes that follow report what goes wrong.
void prepareOutputLocation(const std::filesystem::path& url);

// The file URL text of an absolute path: "file://" and the path.
std::string absoluteFileURLString(const std::filesystem::path& url);

} // namespace CoreMediaIO
