#include "CatalogKit/Utils/VideoType.h"

#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MetaUtilities.h"

namespace CatalogKit {

VideoType VideoTypes::fromFileExtension(const std::optional<std::string>& fileExtension, bool restricted) {
    if (!fileExtension)
        return VideoType::Unknown;
    const auto e = MetaUtilities::lowercased(*fileExtension);
    using M = MetaUtilities;
    const std::pair<const M::Extensions&, VideoType> groups[] = {
        {M::mpegExtensions(), VideoType::MPEG}, {M::mp4Extensions(), VideoType::MP4},
        {M::mtsExtensions(), VideoType::MTS},   {M::mkvExtensions(), VideoType::MKV},
        {M::hevcExtensions(), VideoType::HEVC}, {M::movExtensions(), VideoType::MOV},
        {M::dvExtensions(), VideoType::DV},     {M::mxfExtensions(), VideoType::MXF},
        {M::aviExtensions(), VideoType::AVI},   {M::rawVideoExtensions(), VideoType::RAW},
    };
    for (const auto& [set, type] : groups)
        if (set.count(e))
            return type;
    if (!restricted && M::cinemaRawExtensions().count(e))
        return VideoType::RAW;
    return VideoType::Unknown;
}

std::string VideoTypes::rawValue(VideoType type) {
    static const char* names[] = {"MOV", "MP4", "MPEG", "MKV", "AVI", "MTS", "HEVC", "DV", "MXF", "RAW", "Unknown"};
    return names[static_cast<int>(type)];
}

const std::vector<VideoType>& VideoTypes::allCases() {
    static const std::vector<VideoType> all{VideoType::MOV, VideoType::MP4, VideoType::MPEG, VideoType::MKV,
                                            VideoType::AVI, VideoType::MTS, VideoType::HEVC, VideoType::DV,
                                            VideoType::MXF, VideoType::RAW, VideoType::Unknown};
    return all;
}

std::optional<VideoType> VideoTypes::fromRawValue(const std::string& text) {
    for (auto type : allCases())
        if (rawValue(type) == text)
            return type;
    return std::nullopt;
}

bool VideoTypes::isVideo(const std::string& url) {
    const auto e = MetaUtilities::lowercased(MetaUtilities::pathExtension(url));
    if (e.empty())
        return false;
    using M = MetaUtilities;
    for (const auto* set : {&M::mpegExtensions(), &M::mp4Extensions(), &M::hevcExtensions(), &M::movExtensions(),
                            &M::mtsExtensions(), &M::mkvExtensions(), &M::aviExtensions(), &M::dvExtensions(),
                            &M::rawVideoExtensions()})
        if (set->count(e))
            return true;
    return false;
}

bool isImageFilePath(const std::string& path) {
    return ImageTypes::fromFileExtension(MetaUtilities::pathExtension(path)) != ImageType::Unknown;
}
bool isVideoFilePath(const std::string& path) {
    return VideoTypes::fromFileExtension(MetaUtilities::pathExtension(path)) != VideoType::Unknown;
}
bool isImageOrVideoPath(const std::string& path) { return isImageFilePath(path) || isVideoFilePath(path); }

} // namespace CatalogKit
