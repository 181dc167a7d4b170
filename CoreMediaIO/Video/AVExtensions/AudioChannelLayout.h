#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "CoreMediaIO/Video/AVExtensions/AVAsset.h"

namespace CoreMediaIO {

// The track's channel-layout tag (none when the layout is not one of the
// tagged standard layouts) and its channel count.
std::pair<std::optional<std::uint32_t>, std::uint32_t> audioLayoutInfo(const AVAssetTrack& of);
// The tag of a standard channel order given as a channel mask, none when no tag names it.
std::optional<std::uint32_t> layoutTag(std::uint64_t channelMask);
std::optional<int> layoutChannelIndex(std::int32_t forTag);

} // namespace CoreMediaIO
