/*
 * Picks the largest thumbnail size and overlays one source's frame sampling choice on a base
 * configuration. The sampling text is read from the payload on each call and compared with known
 * names; a name without a branch falls through to the base.
 */
#include "MediaIO/MediaIOModuleConfig.h"

namespace MediaIO {

Core::ThumbnailsSize largestThumbnailSize(const std::vector<Core::ThumbnailsSize>& sizes) {
    if (sizes.empty())
        return Core::ThumbnailsSize::large;
    // Starts from a real element, so the result is one of the given sizes whatever their order.
    auto largest = sizes.front();
    for (auto size : sizes)
        if (largest < size)
            largest = size;
    return largest;
}

Core::ThumbnailsSize MediaIOModuleConfig::largestThumbnailSize() const {
    // The qualified name is needed: unqualified, it would find this member, which takes no
    // argument.
    return MediaIO::largestThumbnailSize(thumbnailSizes());
}

SourceMediaIOConfig::SourceMediaIOConfig(std::shared_ptr<const MediaIOModuleConfig> base,
                                         Shared::SourceConfigPayload payload)
    : base_(std::move(base)), payload_(std::move(payload)) {}

std::string SourceMediaIOConfig::frameSampling() const {
    return payload_.stringForKey(frameSamplingKey, "auto");
}

double SourceMediaIOConfig::summaryCaptureInterval() const {
    auto sampling = frameSampling();
    if (sampling == "thumbnailOnly")
        return 0;
    if (sampling == "oneSec")
        return 1;
    if (sampling == "tenSec")
        return 10;
    if (sampling == "oneMinute")
        return 60;
    return base_->summaryCaptureInterval();
}

std::vector<CoreMediaIO::VideoSnapshotPolicy> SourceMediaIOConfig::videoSnapshotPolicies() const {
    auto sampling = frameSampling();
    // The pair is a duration threshold and an interval, so a threshold of 0 with 1 makes a single
    // rule. The names auto and thumbnailOnly have no branch here and take the base's policies.
    if (sampling == "oneSec")
        return {CoreMediaIO::VideoSnapshotPolicy::by(0, 1)};
    if (sampling == "tenSec")
        return {CoreMediaIO::VideoSnapshotPolicy::by(0, 10)};
    if (sampling == "oneMinute")
        return {CoreMediaIO::VideoSnapshotPolicy::by(0, 60)};
    return base_->videoSnapshotPolicies();
}

} // namespace MediaIO
