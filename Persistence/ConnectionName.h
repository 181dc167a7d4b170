/*
 * Gives the named connections one shared set of string keys. The backup service spells out "app",
 * "userData" and "sharing" as literals instead of using these constants, so a changed value here
 * must be changed there too or its lookups will miss.
 */
#pragma once

namespace Persistence::ConnectionName {

// Names under which GRDBConnection objects are registered and resolved.
inline constexpr const char* app = "app";
inline constexpr const char* appKeyword = "appKeyword";
inline constexpr const char* appFace = "appFace";
inline constexpr const char* cache = "cache";
inline constexpr const char* signature = "signature";
inline constexpr const char* aesthetic = "aesthetic";
inline constexpr const char* panorama = "panorama";
inline constexpr const char* geocode = "geocode";
inline constexpr const char* map = "map";
inline constexpr const char* userData = "userData";
inline constexpr const char* faces = "faces";
inline constexpr const char* prompt = "prompt";
inline constexpr const char* message = "message";
inline constexpr const char* videoTranscript = "videoTranscript";
inline constexpr const char* sharing = "sharing";

} // namespace Persistence::ConnectionName
