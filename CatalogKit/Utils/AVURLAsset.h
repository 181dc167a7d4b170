#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Utils/VideoMetadata.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Date.h"

namespace CatalogKit {

// One metadata item of a movie: its identifier ("keySpace/key", for
// example "mdta/com.blackmagic-design.iso" or the common "common/creationDate")
// and its value as text, bytes or date.
struct AVMetadataItem {
    std::optional<std::string> identifier;
    std::optional<std::string> stringValue;
    std::optional<Platform::Data> dataValue;
    std::optional<Platform::Date> dateValue;
};

// The common identifiers the metadata readers use.
namespace AVMetadataCommonIdentifier {
inline constexpr const char* Title = "common/title";
inline constexpr const char* Creator = "common/creator";
inline constexpr const char* Description = "common/description";
inline constexpr const char* Copyrights = "common/copyrights";
inline constexpr const char* CreationDate = "common/creationDate";
inline constexpr const char* Make = "common/make";
inline constexpr const char* Model = "common/model";
inline constexpr const char* Location = "common/location";
} // namespace AVMetadataCommonIdentifier

enum class AVMetadataFormat { quickTimeUserData, isoUserData, quickTimeMetadata };

// A track's format as the media framework describes it.
struct AVFormatDescription {
    // The media subtype as a four-character code ("avc1", "hvc1", "lpcm", "aac ").
    std::string mediaSubType;
    std::int64_t encodedWidth = 0;
    std::int64_t encodedHeight = 0;
    std::optional<std::int64_t> depth;
    // Audio: the last stream description's rate and bits per channel.
    double sampleRate = 0;
    std::int64_t bitsPerChannel = 0;
    bool hasStreamDescription = false;
};

struct AVAssetTrack {
    enum class MediaType { video, audio, other } mediaType = MediaType::other;
    // The first two entries (a, b) of the preferred transform.
    double transformA = 1;
    double transformB = 0;
    double nominalFrameRate = 0;
    double estimatedDataRate = 0;
    double naturalWidth = 0;
    double naturalHeight = 0;
    std::vector<AVFormatDescription> formatDescriptions;
};

// A movie file opened through the media libraries; read only.
class AVURLAsset {
public:
    // Opens the file; nothing when the libraries cannot read it.
    static std::shared_ptr<AVURLAsset> make(const std::filesystem::path& url);
    // An asset that describes a file without reading it (for callers that
    // fill the description themselves, and tests).
    explicit AVURLAsset(std::filesystem::path url) : url_(std::move(url)) {}

    const std::filesystem::path& url() const { return url_; }
    std::optional<MediaTime> duration() const { return duration_; }
    const std::vector<AVMetadataItem>& commonMetadata() const { return commonMetadata_; }
    const std::vector<AVMetadataItem>& metadata(AVMetadataFormat format) const;
    std::optional<AVMetadataItem> creationDate() const { return creationDate_; }
    const std::vector<AVAssetTrack>& tracks() const { return tracks_; }
    const AVAssetTrack* firstTrack(AVAssetTrack::MediaType type) const;

    std::optional<MediaTime> duration_;
    std::vector<AVMetadataItem> commonMetadata_;
    std::vector<AVMetadataItem> quickTimeUserData_;
    std::vector<AVMetadataItem> isoUserData_;
    std::vector<AVMetadataItem> quickTimeMetadata_;
    std::optional<AVMetadataItem> creationDate_;
    std::vector<AVAssetTrack> tracks_;

private:
    std::filesystem::path url_;
};

// The items of a list with this identifier, in order.
std::vector<AVMetadataItem> metadataItems(const std::vector<AVMetadataItem>& items, const std::string& identifier);

} // namespace CatalogKit
