/*
 * Keeps the list of downloadable resources in one macro and expands it wherever the list is
 * needed: as the enumerators of Entry, as the table behind build and as the accessors of
 * QuilloResources. One new row therefore extends all of them, in the same order. A call to an
 * accessor goes to the shared catalogue, whose descriptor method builds the resource the first
 * time and afterwards returns the stored one. The zone setting matters only at that first build,
 * whereas serverUrl reads it at every call.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Defaults/UserDefaults.h"
#include "Shared/OnDemandResources/OnDemandResource.h"

// Where the downloadable resources live. The hosts are build settings.
#ifndef QUILLO_RESOURCES_EUR_BASE
#define QUILLO_RESOURCES_EUR_BASE "https://cdn-eu.resources.quillo.invalid/"
#endif
#ifndef QUILLO_RESOURCES_US_BASE
// Used only when the setting is "US", and then only for rows that are not fixed. An override
// without the final slash still gives correct resource URLs, because appendingPath puts one in
// where it is lacking.
#define QUILLO_RESOURCES_US_BASE "https://cdn-us.resources.quillo.invalid/"
#endif
#ifndef QUILLO_RESOURCES_DO_BASE
// Chosen by the setting text "DO"; the catalogue does not turn to it by itself when a download
// fails. The same row locations are appended here as for the other zones, so this host has to
// offer the same folder layout.
#define QUILLO_RESOURCES_DO_BASE "https://www.quillo.invalid/"
#endif
#ifndef QUILLO_RELAY_RELEASES_BASE
// Here the final slash is required: the release folder is joined by plain concatenation, without
// the slash handling that the zone bases get.
#define QUILLO_RELAY_RELEASES_BASE "https://github.com/fatedier/frp/releases/download/"
#endif

namespace Shared {

// The download server zones, stored by their raw text.
enum class QuilloResourcesServer { S3_EUR, S3_USA, DO_FALLBACK };

// "EUR", "US", "DO".
std::string rawValue(QuilloResourcesServer server);
// Never fails: "US" and "DO" name their zones, any other text the Europe one.
QuilloResourcesServer quilloResourcesServer(std::string_view raw);
// The zone's base location, a secure URL whose path is "/".
std::string baseLocation(QuilloResourcesServer server);

// The user setting that chooses the zone, read at each use; default "EUR".
inline constexpr const char* kPreferredResourcesServerKey = "PreferredResourcesServer";
// Stands in when the setting is absent or not a string. An unknown string such as "FR" does not
// come here: it is logged as it stands and then mapped to the Europe zone.
inline constexpr const char* kPreferredResourcesServerDefault = "EUR";

// Every resource the application downloads on demand, one descriptor each.
// Descriptors are built once, on first use, with the zone then in force.
//
// X(constant, id, name, location, version, size, critical, fixed): a fixed
// location is a full path on the Europe host whatever the zone; the others
// are appended to the preferred zone's base.
#define QUILLO_RESOURCE_CATALOGUE(X)                                                                         \
    X(pcaCompressor, "io.tavik.cvlfeat.pca", "Compressor",                                                   \
      "Quillo/Resources/PCA_Compress_200_size_From_princeton.pca.zip", "1.0.0", 167400251, true, false)      \
    X(nimaAesthetics, "io.tavik.model.nima.aesthetics", "Aesthetics model",                                  \
      "Quillo/Resources/encrypted/nima_aest.mlmodelc.encrypted", "1.0.2", 11947127, true, false)             \
    X(nimaTechnical, "io.tavik.model.nima.tech", "Technical model",                                          \
      "Quillo/Resources/encrypted/nima_tech.mlmodelc.encrypted", "1.0.2", 11944687, true, false)             \
    X(placesDetector, "io.tavik.model.keywords.places", "Places detector",                                   \
      "Quillo/Resources/encrypted/googlenet_places365WithPreprocessing.mlmodelc.encrypted", "1.0.2",         \
      23707011, false, false)                                                                                \
    X(contentDetector, "io.tavik.model.keywords.resnet", "Content detector",                                 \
      "Quillo/Resources/encrypted/resnet101ImageNet.mlmodelc.encrypted", "1.0.2", 165544209, false, false)   \
    X(deitDetector, "io.tavik.model.keywords.deit", "Deit detector",                                         \
      "Quillo/Resources/encrypted/Deit3.mlmodelc.encrypted", "1.0.0", 159673919, false, false)               \
    X(objectDetector, "io.tavik.model.keywords.yolo", "Object detector",                                     \
      "Quillo/Resources/encrypted/yolov8s.mlmodelc.encrypted", "1.0.4", 21286614, false, false)              \
    X(facesDetector, "io.tavik.model.faces.retina_carr", "Faces detector",                                   \
      "Quillo/Resources/encrypted/RetinaFaceSquare720.mlmodelc.encrypted", "2.0.0", 50700801, false, false)  \
    X(demoDatabase, "io.tavik.quillo.demodatabase", "Demo Database",                                         \
      "Quillo/Resources/catalogs/v270/demodatabase.zip", "2.7.0", 175408063, false, false)                   \
    X(documentation, "io.tavik.quillo.documentation", "QuilloDocumentation",                                 \
      "Quillo/Resources/documentation/v200", "2.0.0", 10702614, false, false)                                \
    X(skyDetector, "io.tavik.model.tavikimagekit.sky_segmentation", "Sky detector",                          \
      "/Quillo/Resources/encrypted/sky_segmentation_mobilenet_256x256.mlmodelc.encrypted", "1.0.2", 8647494, \
      false, true)                                                                                           \
    X(hazeDetector, "io.tavik.model.tavikimagekit.hazeNet", "Haze detector",                                 \
      "/Quillo/Resources/encrypted/hazeNet.mlmodelc.encrypted", "1.0.2", 133378, false, true)                \
    X(planDetector, "io.tavik.model.tavikimagekit.vgg_best", "Plan detector",                                \
      "Quillo/Resources/encrypted/vgg_best_preprocessing.mlmodelc.encrypted", "1.0.2", 73066969, false,      \
      false)                                                                                                 \
    X(reverseGeocodingDatabase, "io.tavik.reversegeocode.database", "ReverseGeoCoding Database",             \
      "Quillo/Resources/geolocdata/geocitydb.sqlite.zip", "2.0.0", 181196461, true, false)                   \
    X(reverseGeocodingAnalyticDatabase, "io.tavik.reversegeocode.duckdatabase", "ReverseGeoCoding Database", \
      "Quillo/Resources/geolocdata/1.1.0/geocity.db.zip", "1.1.0", 85706381, true, false)                    \
    X(whisperBase, "whisper.ggml-base.bin", "Whisper Base", "/Quillo/Resources/whisper/ggml-base.bin",       \
      "1.0.0", 147951465, true, true)                                                                        \
    X(whisperSmall, "whisper.ggml-small.bin", "Whisper Small", "/Quillo/Resources/whisper/ggml-small.bin",   \
      "1.0.0", 487601967, false, true)                                                                       \
    X(whisperLargeV3Turbo, "whisper.ggml-large-v3-turbo-q5_0.bin", "Whisper Large v3 Turbo",                 \
      "/Quillo/Resources/whisper/ggml-large-v3-turbo-q5_0.bin", "1.0.0", 574041195, false, true)             \
    X(parakeetV3, "parakeet.tdt-0.6b-v3.zip", "Parakeet v3",                                                 \
      "Quillo/Resources/parakeet/parakeet-tdt-0.6b-v3.zip", "1.0.0", 465766477, false, false)                \
    X(faceSignator, "io.tavik.model.faces.magface", "Face signator",                                         \
      "Quillo/Resources/encrypted/MagFaceFloat16.mlmodelc.encrypted", "2.0.0", 111321832, false, false)      \
    X(clipTextEncoder, "io.tavik.clip.textEncoder", "clipTextEncoder",                                       \
      "Quillo/Resources/clip/TavikTextEncoder_MLP_float32.mlmodelc.zip", "1.0.0", 116905394, true, false)    \
    X(clipImageEncoder, "io.tavik.clip.imageEncoder", "clipImageEncoder",                                    \
      "Quillo/Resources/clip/TavikImageEncoder_MLP_float32.mlmodelc.zip", "1.0.0", 162599992, true, false)   \
    X(clipTextEncoderMacOS, "io.tavik.clip.textEncoder.macos", "clipTextEncoder",                            \
      "Quillo/Resources/clip/TavikTextEncoder_macOS_float32.mlmodelc.zip", "1.0.0", 183746727, true, false)  \
    X(clipImageEncoderMacOS, "io.tavik.clip.imageEncoder.macos", "clipImageEncoder",                         \
      "Quillo/Resources/clip/TavikImageEncoder_macOS_float32.mlmodelc.zip", "1.0.0", 207948368, true, false) \
    X(clipTextTransformer, "io.tavik.clip.clipTextTransformer", "clipTextTransformer",                       \
      "Quillo/Resources/encrypted/clip/ClipTextTransformerFlatMap.mlmodelc.encrypted", "1.0.0", 88589931,    \
      true, false)                                                                                           \
    X(clipMultilingualTextTransformer, "io.tavik.clip.clipMultilangueTextTransformer",                       \
      "clipMultiLangueTextTransformer",                                                                      \
      "Quillo/Resources/clip/MultilingualTextEncoder_SEQ_8Bits.mlmodelc.zip", "1.0.0", 128114267, true,      \
      false)                                                                                                 \
    X(siglipImageEncoder, "io.tavik.clip.siglip2.imageEncoder", "siglipImageEncoder",                        \
      "Quillo/Resources/siglip/SigLIP2ImageEncoder_256.mlmodelc.zip", "1.0.0", 170623648, true, false)       \
    X(siglipTextEncoder, "io.tavik.clip.siglip2.textEncoder", "siglipTextEncoder",                           \
      "Quillo/Resources/siglip/SigLIP2TextEncoder_64.mlmodelc.zip", "1.0.0", 262436708, true, false)

// The catalogue over one user-defaults domain; each descriptor is built once.
class QuilloResourceCatalogue {
public:
    // An enumerator's number is the index of its row in the table and of its slot in built_, so
    // pcaCompressor is 0 and nimaAesthetics is 1. Moving or inserting rows shifts the numbers, so
    // they are fit for use within one build of the program, not for storage.
    enum class Entry {
// Only the first column is used; the variadic part swallows the rest, so further columns would not
// disturb this expansion.
#define QUILLO_RESOURCE_ENUM(constant, ...) constant,
        // The rows come before count, which therefore equals their number. Two rows with the same
        // constant, or one named count, would fail to compile as a repeated enumerator.
        QUILLO_RESOURCE_CATALOGUE(QUILLO_RESOURCE_ENUM)
#undef QUILLO_RESOURCE_ENUM
            count
    };

    // Nothing is read from the defaults here; the zone setting is first consulted when serverUrl
    // is called or a row that is not fixed is built. The mutex member makes the catalogue neither
    // copyable nor movable, so descriptors stay where they were built.
    explicit QuilloResourceCatalogue(Platform::UserDefaults defaults) : defaults_(std::move(defaults)) {}

    // The preferred zone's base, the setting read (and logged) anew.
    std::string serverUrl() const;
    // May be called from several threads. The reference lasts as long as the catalogue, and
    // Entry::count is answered with std::out_of_range.
    const OnDemandResource& descriptor(Entry entry);
    // Built anew at each call: the relay tool's release archive for this
    // machine's processor.
    OnDemandResource relayServerTool() const;

private:
    // Indexes the table without a check and relies on descriptor having tested the entry. It runs
    // with mutex_ held, so it must not call descriptor in turn: std::mutex is not recursive and
    // the thread would block itself.
    OnDemandResource build(Entry entry) const;

    // serverUrl takes no lock of its own to read this; mutex_ is there for the slots.
    Platform::UserDefaults defaults_;
    // One lock serves all slots, so a first build of one resource makes requests for the others
    // wait.
    std::mutex mutex_;
    // An empty slot means not built yet. The array never grows or moves its elements, unlike a
    // vector, and the references handed out by descriptor depend on that.
    std::array<std::optional<OnDemandResource>, static_cast<std::size_t>(Entry::count)> built_;
};

// The catalogue over the standard user defaults, one accessor per resource.
struct QuilloResources {
    // All accessors share this instance, so a descriptor is built once for the whole program, not
    // once per caller.
    static QuilloResourceCatalogue& catalogue();
    // Reflects the setting as it is now, which can differ from the zone inside descriptors already
    // built: after a change from "EUR" to "US" this gives the US base, while a resource requested
    // earlier keeps its Europe URL.
    static std::string serverUrl() { return catalogue().serverUrl(); }
// Makes a static function named after the row's constant, so skyDetector() returns the descriptor
// of Entry::skyDetector. A constant must therefore not repeat the name of another member here,
// such as catalogue or serverUrl.
#define QUILLO_RESOURCE_ACCESSOR(constant, ...)                                                              \
    static const OnDemandResource& constant() {                                                              \
        return catalogue().descriptor(QuilloResourceCatalogue::Entry::constant);                             \
    }
    QUILLO_RESOURCE_CATALOGUE(QUILLO_RESOURCE_ACCESSOR)
#undef QUILLO_RESOURCE_ACCESSOR
    static OnDemandResource relayServerTool() {
        // Returned by value, since no slot stores it; the caller owns the result and each call
        // asks the system for the processor again.
        return catalogue().relayServerTool();
    }
};

} // namespace Shared
