#pragma once

#include <string_view>

namespace Shared {

// The default of every analysis setting of a source: what a source gets when
// the user changes nothing, and what readers fall back to.
namespace GlobalDefaults {
inline constexpr std::string_view mediaScope = "photoAndVideo";
inline constexpr bool computeNima = true;
inline constexpr bool detectFaces = true;
inline constexpr bool detectStyles = true;
inline constexpr bool detectDefects = true;
inline constexpr bool computeSaliency = true;
inline constexpr bool computeColorHarmony = true;
inline constexpr bool computeColorScores = true;
inline constexpr bool useKeywordDetection = true;
inline constexpr bool useTwoColorsPalette = true;
inline constexpr bool computeClip = true;
inline constexpr bool transcriptAudio = false; // the only analysis off by default
inline constexpr bool videoDetectFaces = true;
inline constexpr bool videoComputeClip = true;
inline constexpr bool shouldCreateSummary = true;
inline constexpr bool shouldGenerateWebAssets = true;
inline constexpr std::string_view frameSampling = "auto";
inline constexpr std::string_view proxyResolution = "w1280";
inline constexpr std::string_view summaryFormat = "h264";
inline constexpr std::string_view summaryPreset = "medium";
} // namespace GlobalDefaults

} // namespace Shared
