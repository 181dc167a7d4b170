#pragma once

#include <filesystem>

namespace CoreMediaIO {

// Writes a video's storyboard sheet (JPEG, 10 × 10 cells) and its JSON description.
class StoryboardAssetsWriter {
public:
    virtual ~StoryboardAssetsWriter() = default;
    virtual void createStoryboardAssets(const std::filesystem::path& outputStoryboardThumbnailURL,
                                        const std::filesystem::path& outputStoryboardInfoURL) = 0;
};

} // namespace CoreMediaIO
